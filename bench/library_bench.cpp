// Library benchmark: the folder checksum against plain SHA-256 over the same bytes read the same way, a full scan
// and a batch import, for libraries of 100 and 1000 skills. Prints ratios measured in this run; sets no limits.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <typeindex>
#include <string>
#include <vector>

#include "commands/scan_commands.hpp"
#include "commands/vault_commands.hpp"
#include "framework/app_handle.hpp"
#include "library_fixture.hpp"
#include "services/checksum/checksum.hpp"
#include "state/app_state.hpp"
#include "util/sha256.hpp"

namespace fs = std::filesystem;
using namespace dornavelt;

namespace {

constexpr int kRepeats = 7;

// The best of several runs, in seconds: the least disturbed by the rest of the machine.
double best_of(int repeats, const std::function<void()>& run) {
    double best = 1e300;
    for (int i = 0; i < repeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

void die(const std::string& what) {
    std::fprintf(stderr, "library_bench: %s\n", what.c_str());
    std::exit(1);
}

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

// Commands need an application handle; the benchmark sends no events, runs any task or main-thread job at once and
// has no window or main loop to end.
class InlineAppHandle final : public framework::AppHandle {
public:
    explicit InlineAppHandle(AppState& state) : state_(state) {}
    std::expected<void, std::string> emit_json(std::string_view, std::string) override { return {}; }
    void spawn(std::function<void()> task) override { task(); }
    // The summary job that an import starts is not part of what is measured.
    void spawn_thread(std::function<void()>) override {}
    void dispatch(std::function<void()> job) override { job(); }
    framework::Window* find_window(std::string_view) override { return nullptr; }
    void exit(int) override {}

protected:
    void* find_state(std::type_index type) override { return type == typeid(AppState) ? &state_ : nullptr; }

private:
    AppState& state_;
};

// A fresh application state (empty Vault and database) under `home`.
std::unique_ptr<AppState> fresh_state(const fs::path& home) {
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    auto state = AppState::create();
    if (!state) die("cannot build the application state: " + state.error().display());
    return std::move(*state);
}

double time_scan(const fs::path& work, const bench::Library& lib) {
    auto state = fresh_state(work / "scan-home");
    return best_of(kRepeats, [&] {
        auto found = commands::scan_skill_dirs({lib.root.string()}, *state);
        if (!found || found->size() != lib.skills.size()) die("scan failed");
    });
}

double time_import(const fs::path& work, const bench::Library& lib) {
    std::vector<ImportPlan> plans;
    for (const auto& skill : lib.skills) plans.push_back({skill.string(), ImportAction::Import, std::nullopt});
    double best = 1e300;
    for (int i = 0; i < 3; ++i) {
        const fs::path home = work / ("import-home-" + std::to_string(i));
        auto state = fresh_state(home);
        InlineAppHandle app(*state);
        best = std::min(best, best_of(1, [&] {
            auto results = commands::batch_import_skills(plans, std::nullopt, *state, app);
            if (!results) die("batch import failed: " + results.error());
            for (const auto& r : *results) {
                if (r.status != ImportStatus::Imported) die("not imported: " + r.message);
            }
        }));
        state.reset();
        fs::remove_all(home);
    }
    return best;
}

struct Figures {
    size_t count = 0;
    double checksum = 0, raw = 0, scan = 0, import = 0;
};

Figures run_size(const fs::path& work, size_t count) {
    const fs::path root = work / ("library-" + std::to_string(count));
    const auto lib = bench::make_library(root, count);
    Figures f{count};
    // Interleaved, so both see the same cache state.
    f.checksum = 1e300;
    f.raw = 1e300;
    for (int i = 0; i < kRepeats; ++i) {
        f.raw = std::min(f.raw, best_of(1, [&] { raw_sha256(lib); }));
        f.checksum = std::min(f.checksum, best_of(1, [&] { checksum_all(lib); }));
    }
    f.scan = time_scan(work, lib);
    f.import = time_import(work, lib);
    const double mb = double(lib.bytes) / (1024.0 * 1024.0);
    std::printf("N=%zu skills, %zu files, %.2f MiB\n", count, count * lib.files.front().size(), mb);
    std::printf("  raw SHA-256          %8.2f ms  %8.1f MiB/s\n", f.raw * 1e3, mb / f.raw);
    std::printf("  directory_checksum   %8.2f ms  %8.1f MiB/s  throughput ratio %.2f (goal >= 0.80)\n",
                f.checksum * 1e3, mb / f.checksum, f.raw / f.checksum);
    std::printf("  scan_skill_dirs      %8.2f ms  %8.1f us per skill\n", f.scan * 1e3, f.scan * 1e6 / double(count));
    std::printf("  batch_import_skills  %8.2f ms  %8.1f us per skill\n", f.import * 1e3,
                f.import * 1e6 / double(count));
    return f;
}

}  // namespace

int main() {
    char pattern[] = "/tmp/dornavelt-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) die("mkdtemp failed");
    const fs::path work = pattern;
    const Figures small = run_size(work, 100);
    const Figures large = run_size(work, 1000);
    auto growth = [&](double Figures::*field) { return (large.*field / 1000) / (small.*field / 100); };
    std::printf("cost per skill, N=1000 against N=100 (1.00 = linear): checksum %.2f, scan %.2f, import %.2f\n",
                growth(&Figures::checksum), growth(&Figures::scan), growth(&Figures::import));
    fs::remove_all(work);
    return 0;
}
