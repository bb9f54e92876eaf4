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
#include <string>
#include <vector>

#include "library_fixture.hpp"
#include "services/checksum/checksum.hpp"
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

struct Figures {
    size_t count = 0;
    double checksum = 0, raw = 0;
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
    const double mb = double(lib.bytes) / (1024.0 * 1024.0);
    std::printf("N=%zu skills, %zu files, %.2f MiB\n", count, count * lib.files.front().size(), mb);
    std::printf("  raw SHA-256          %8.2f ms  %8.1f MiB/s\n", f.raw * 1e3, mb / f.raw);
    std::printf("  directory_checksum   %8.2f ms  %8.1f MiB/s  throughput ratio %.2f (goal >= 0.80)\n",
                f.checksum * 1e3, mb / f.checksum, f.raw / f.checksum);
    return f;
}

}  // namespace

int main() {
    char pattern[] = "/tmp/dornavelt-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) die("mkdtemp failed");
    const fs::path work = pattern;
    const Figures small = run_size(work, 100);
    const Figures large = run_size(work, 1000);
    std::printf("cost per skill, N=1000 against N=100 (1.00 = linear): checksum %.2f\n",
                (large.checksum / 1000) / (small.checksum / 100));
    fs::remove_all(work);
    return 0;
}
