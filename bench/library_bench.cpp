// Library benchmark: the folder checksum against plain SHA-256 over the same bytes read the same way, a full scan
// against `sha256sum` of the same files, and a batch import against `cp -r` of the tree followed by `sha256sum`, for
// libraries of 100 and 1000 skills. Prints ratios measured in this run next to their goals; sets no limits.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app_fixture.hpp"
#include "util/executor.hpp"
#include "commands/scan_commands.hpp"
#include "commands/vault_commands.hpp"
#include "library_fixture.hpp"
#include "services/checksum/checksum.hpp"
#include "util/sha256.hpp"

namespace fs = std::filesystem;
using namespace dornavelt;
using bench::die;
using bench::seconds;

namespace {

constexpr int kRepeats = 7;
constexpr int kImportRepeats = 3;

// The baseline: each file opened and streamed in chunks into SHA-256, as the checksum reads it.
void raw_sha256(const bench::Library& lib) {
    std::vector<char> buf(64 * 1024);
    for (const auto& files : lib.files) {
        Sha256 hash;
        for (const auto& file : files) {
            const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            if (fd < 0) die("cannot open " + file.string());
            for (ssize_t n; (n = read(fd, buf.data(), buf.size())) > 0;) hash.update({buf.data(), size_t(n)});
            close(fd);
        }
        (void)hash.hex_digest();
    }
}

void checksum_all(const bench::Library& lib) {
    for (const auto& skill : lib.skills) {
        if (!services::checksum::directory_checksum(skill)) die("checksum failed for " + skill.string());
    }
}

// `sha256sum` over every file of the library, in one run of the program.
void sha256sum_all(const bench::Library& lib) {
    std::vector<std::string> argv{"sha256sum"};
    for (const auto& files : lib.files) {
        for (const auto& file : files) argv.push_back(file.string());
    }
    bench::run_program(argv);
}

void scan(const bench::Library& lib, AppState& state) {
    auto found = commands::scan_skill_dirs({lib.root.string()}, state);
    if (!found || found->size() != lib.skills.size()) die("scan failed");
}

// A batch import of every skill into a fresh state; the state's home is removed afterwards, untimed.
double import_all(const fs::path& home, const bench::Library& lib, ParallelHelpers& helpers) {
    std::vector<ImportPlan> plans;
    for (const auto& skill : lib.skills) plans.push_back({skill.string(), ImportAction::Import, std::nullopt});
    auto state = bench::fresh_state(home, helpers);
    bench::InlineAppHandle app(*state);
    const double took = seconds([&] {
        auto results = commands::batch_import_skills(plans, std::nullopt, *state, app);
        if (!results) die("batch import failed: " + results.error());
        for (const auto& r : *results) {
            if (r.status != ImportStatus::Imported) die("not imported: " + r.message);
        }
    });
    state.reset();
    fs::remove_all(home);
    return took;
}

// `cp -r` of the library, then `sha256sum` of its files: copying and hashing the tree with plain tools.
double copy_and_hash(const fs::path& into, const bench::Library& lib) {
    const double took = seconds([&] {
        bench::run_program({"cp", "-r", lib.root.string(), into.string()});
        sha256sum_all(lib);
    });
    fs::remove_all(into);
    return took;
}

struct Figures {
    size_t count = 0;
    double checksum = 1e300, raw = 1e300, scan = 1e300, sha256sum = 1e300, import = 1e300, copy_hash = 1e300;
};

// Each measurement alternates with its baseline, so both meet the same cache state and machine load.
Figures run_size(const fs::path& work, size_t count, ParallelHelpers& helpers) {
    const fs::path root = work / ("library-" + std::to_string(count));
    const auto lib = bench::make_library(root, count);
    Figures f{count};
    for (int i = 0; i < kRepeats; ++i) {
        f.raw = std::min(f.raw, seconds([&] { raw_sha256(lib); }));
        f.checksum = std::min(f.checksum, seconds([&] { checksum_all(lib); }));
    }
    auto scan_state = bench::fresh_state(work / "scan-home", helpers);
    for (int i = 0; i < kRepeats; ++i) {
        f.sha256sum = std::min(f.sha256sum, seconds([&] { sha256sum_all(lib); }));
        f.scan = std::min(f.scan, seconds([&] { scan(lib, *scan_state); }));
    }
    for (int i = 0; i < kImportRepeats; ++i) {
        f.copy_hash = std::min(f.copy_hash, copy_and_hash(work / "copy", lib));
        f.import = std::min(f.import, import_all(work / ("import-home-" + std::to_string(i)), lib, helpers));
    }
    const double mb = double(lib.bytes) / (1024.0 * 1024.0);
    std::printf("N=%zu skills, %zu files, %.2f MiB\n", count, count * lib.files.front().size(), mb);
    std::printf("  raw SHA-256              %8.2f ms  %8.1f MiB/s\n", f.raw * 1e3, mb / f.raw);
    std::printf("  directory_checksum       %8.2f ms  %8.1f MiB/s  throughput ratio %.2f (goal >= 0.80)\n",
                f.checksum * 1e3,
                mb / f.checksum, f.raw / f.checksum);
    std::printf("  baseline: sha256sum      %8.2f ms  %8.1f MiB/s\n", f.sha256sum * 1e3, mb / f.sha256sum);
    std::printf("  scan_skill_dirs          %8.2f ms  %8.1f MiB/s  throughput ratio %.2f (goal >= 0.80)\n",
                f.scan * 1e3, mb / f.scan, f.sha256sum / f.scan);
    std::printf("  baseline: cp -r + sha256sum %5.2f ms\n", f.copy_hash * 1e3);
    std::printf("  batch_import_skills      %8.2f ms  %8.1f us per skill  ratio %.2f (goal <= 1.00)\n",
                f.import * 1e3, f.import * 1e6 / double(count), f.import / f.copy_hash);
    return f;
}

}  // namespace

int main() {
    Executor executor;  // the program's lanes, whose helpers share out the reads and copies
    char pattern[] = "/tmp/dornavelt-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) die("mkdtemp failed");
    const fs::path work = pattern;
    const Figures small = run_size(work, 100, executor.parallel_helpers());
    const Figures large = run_size(work, 1000, executor.parallel_helpers());
    auto growth = [&](double Figures::*field) { return (large.*field / 1000) / (small.*field / 100); };
    std::printf("cost per skill, N=1000 against N=100 (1.00 = linear): checksum %.2f, scan %.2f, import %.2f\n",
                growth(&Figures::checksum), growth(&Figures::scan), growth(&Figures::import));
    fs::remove_all(work);
    return 0;
}
