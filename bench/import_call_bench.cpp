// One-plan import calls, as the onboarding makes them: `batch_import_skills` with a single plan into a Vault that
// already holds 100 and then 5000 skills, against the same number of direct `import_skill` calls into a Vault of the
// same size, alternately in one run. A call's cost should follow its own plan, not the Vault's size: the ratio of a
// call at 5000 to one at 100 is the figure (1.00 is flat). Calls the commands as the page does, without the bridge,
// so the same source builds against an older core. Sets no limits.
// Usage: ./build/import_call_bench [SKILLS ...] (default 100 and 5000)

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app_fixture.hpp"
#include "commands/vault_commands.hpp"
#include "library_fixture.hpp"
#include "util/executor.hpp"

namespace fs = std::filesystem;
using namespace dornavelt;
using bench::die;
using bench::seconds;

namespace {

constexpr size_t kCalls = 100;  // timed calls per round
constexpr int kRounds = 5;

// A state whose Vault holds the first `count` skills of the library, imported in one untimed batch.
struct FilledState {
    std::unique_ptr<AppState> state;
    std::unique_ptr<bench::InlineAppHandle> app;
};

FilledState filled_state(const fs::path& home, const bench::Library& lib, size_t count, ParallelHelpers& helpers) {
    FilledState filled{bench::fresh_state(home, helpers), nullptr};
    filled.app = std::make_unique<bench::InlineAppHandle>(*filled.state);
    std::vector<ImportPlan> plans;
    for (size_t i = 0; i < count; ++i) plans.push_back({lib.skills[i].string(), ImportAction::Import, std::nullopt});
    auto results = commands::batch_import_skills(plans, std::nullopt, *filled.state, *filled.app);
    if (!results) die("filling the Vault failed: " + results.error());
    return filled;
}

// Seconds per call of `kCalls` one-plan batches, skills [first, first + kCalls) of the library.
double one_plan_calls(FilledState& s, const bench::Library& lib, size_t first) {
    return seconds([&] {
               for (size_t i = first; i < first + kCalls; ++i) {
                   const std::vector<ImportPlan> plan{{lib.skills[i].string(), ImportAction::Import, std::nullopt}};
                   auto results = commands::batch_import_skills(plan, std::nullopt, *s.state, *s.app);
                   if (!results || results->size() != 1 || results->front().status != ImportStatus::Imported) {
                       die("a one-plan import did not import " + lib.skills[i].string());
                   }
               }
           }) /
           double(kCalls);
}

// The same skills by direct `import_skill` calls.
double direct_calls(FilledState& s, const bench::Library& lib, size_t first) {
    return seconds([&] {
               for (size_t i = first; i < first + kCalls; ++i) {
                   if (!commands::import_skill(lib.skills[i].string(), std::nullopt, *s.state, *s.app)) {
                       die("import_skill failed for " + lib.skills[i].string());
                   }
               }
           }) /
           double(kCalls);
}

struct Range {
    double best = 1e300, worst = 0;
    void add(double v) {
        best = std::min(best, v);
        worst = std::max(worst, v);
    }
};

struct Figures {
    size_t size = 0;
    Range batch, direct;
};

Figures run_size(const fs::path& work, size_t size, ParallelHelpers& helpers) {
    const auto lib = bench::make_library(work / ("library-" + std::to_string(size)), size + kRounds * kCalls);
    FilledState batch = filled_state(work / ("batch-home-" + std::to_string(size)), lib, size, helpers);
    FilledState direct = filled_state(work / ("direct-home-" + std::to_string(size)), lib, size, helpers);
    Figures f{size, {}, {}};
    for (int round = 0; round < kRounds; ++round) {
        const size_t first = size + size_t(round) * kCalls;
        f.batch.add(one_plan_calls(batch, lib, first));
        f.direct.add(direct_calls(direct, lib, first));
    }
    std::printf("Vault of %zu skills: one-plan batch_import_skills %.2f ms a call (%.2f-%.2f), direct import_skill "
                "%.2f ms (%.2f-%.2f), ratio %.2f\n",
                size, f.batch.best * 1e3, f.batch.best * 1e3, f.batch.worst * 1e3, f.direct.best * 1e3,
                f.direct.best * 1e3, f.direct.worst * 1e3, f.batch.best / f.direct.best);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    Executor executor;  // the program's lanes, whose helpers share out the reads and copies
    std::vector<size_t> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoul(argv[i], nullptr, 10));
    if (sizes.empty()) sizes = {100, 5000};
    char pattern[] = "/tmp/dv-import-XXXXXX";
    if (mkdtemp(pattern) == nullptr) die("mkdtemp failed");
    const fs::path work = pattern;
    std::vector<Figures> all;
    for (size_t size : sizes) all.push_back(run_size(work, size, executor.parallel_helpers()));
    const Figures& small = all.front();
    const Figures& large = all.back();
    if (all.size() > 1) {
        std::printf("a call into %zu skills against one into %zu (1.00 = flat): one-plan batch %.2f, direct %.2f\n",
                    large.size, small.size, large.batch.best / small.batch.best,
                    large.direct.best / small.direct.best);
    }
    fs::remove_all(work);
    return 0;
}
