// Loadout benchmark: on a library of 1000 imported skills deployed to 12 targets, creating a loadout of all 1000,
// adding the 1000th member to a loadout of 999 (each with the tray rebuild that follows it) and the tray rebuild on
// its own. The goals are bounds; each figure is also printed as a ratio of a baseline measured in this run: reading
// every member's SKILL.md, which a loadout's answer carries, and for the tray one lstat() per deployment state plus a
// read of each manifest. Sets no limits.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app_fixture.hpp"
#include "util/executor.hpp"
#include "commands/deployments.hpp"
#include "commands/loadouts.hpp"
#include "models/request_records.hpp"
#include "commands/targets.hpp"
#include "commands/vault_commands.hpp"
#include "library_fixture.hpp"
#include "lib/tray/actions.hpp"
#include "lib/tray/tray_refresh.hpp"

namespace fs = std::filesystem;
using namespace dornavelt;
using bench::die;
using bench::must;
using bench::seconds;

namespace {

constexpr size_t kSkills = 1000;
constexpr size_t kTargets = 12;
constexpr int kRepeats = 5;

// What build() prepares and the timed steps share. Members are destroyed in reverse order, so the
// app handle goes before the state, tray and tray_refresh it was built on; keep it declared after
// them.
struct World {
    fs::path work;
    Executor executor;  // the program's lanes, whose helpers share out the reads; outlives the state
    std::unique_ptr<AppState> state;
    bench::MenuKeepingTray tray;
    app_tray::TrayRefreshAfterLoadoutChange tray_refresh;
    std::unique_ptr<bench::InlineAppHandle> app;
    std::vector<SkillRecord> skills;
    std::vector<fs::path> targets;
};

// The ids of the first `count` skills. `count` must not exceed the list's length, as the index is
// unchecked.
std::vector<std::string> ids_of(const std::vector<SkillRecord>& skills, size_t count) {
    std::vector<std::string> ids;
    for (size_t i = 0; i < count; ++i) ids.push_back(skills[i].id);
    return ids;
}

// The library imported, a loadout of every skill synced by symlink to 12 targets, the tray's agents' among them.
void build(World& w) {
    w.state = bench::fresh_state(w.work / "home", w.executor.parallel_helpers());
    w.app = std::make_unique<bench::InlineAppHandle>(*w.state, &w.tray, &w.tray_refresh);
    if (auto tray = app_tray::setup_tray(*w.app); !tray) die("tray: " + tray.error());
    const auto lib = bench::make_library(w.work / "library", kSkills);
    std::vector<ImportPlan> plans;
    for (const auto& skill : lib.skills) plans.push_back({skill.string(), ImportAction::Import, std::nullopt});
    must(commands::batch_import_skills(plans, std::nullopt, *w.state, *w.app), "import");
    w.skills = must(commands::list_vault_skills(std::nullopt, *w.state), "list");
    if (w.skills.size() != kSkills) die("not every skill was imported");
    const LoadoutDetail all = must(
        commands::create_loadout({"Everything", std::nullopt, ids_of(w.skills, kSkills)}, *w.state, *w.app), "loadout");
    // Setting the tray up saved the primary targets of its agents; the others are added beside them.
    for (size_t i = must(commands::list_targets(*w.state), "targets").size(); i < kTargets; ++i) {
        // The index doubles as the agent's number: with 3 targets already saved, i runs from 3 to
        // 11 and picks agents 3 to 11.
        const auto agent = static_cast<AgentId>(i);
        must(commands::create_target({agent, "Target " + std::to_string(i),
                                      agent == AgentId::Custom ? TargetScope::Custom : TargetScope::Global,
                                      (w.work / "targets" / std::to_string(i)).string(), std::nullopt,
                                      DeployStrategy::Symlink},
                                     *w.state),
             "target");
    }
    // Listed afresh so that the targets saved by the tray setup are synced too, not just those
    // created above.
    for (const TargetRecord& target : must(commands::list_targets(*w.state), "targets")) {
        must(commands::sync_loadout_to_target(all.loadout.id, target.id, *w.state), "sync");
        w.targets.push_back(target.path);
    }
    // This also stops a run in which the tray setup saved more than 12 targets, since the loop
    // above then adds none.
    if (w.targets.size() != kTargets) die("unexpected number of targets");
}

// Reads each member's SKILL.md to its end, one after another, and drops the bytes. One buffer
// serves all the files, so no allocation per file's contents enters the figure.
void read_skill_mds(const World& w) {
    std::vector<char> buf(64 * 1024);
    for (const SkillRecord& skill : w.skills) {
        const int fd = open((w.state->vault_dir / skill.slug / "SKILL.md").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) die("cannot open a SKILL.md");
        while (read(fd, buf.data(), buf.size()) > 0) {
        }
        close(fd);
    }
}

void states_baseline(const World& w) {
    for (const fs::path& target : w.targets) {
        std::ifstream in(target / ".dornavelt/manifest.json", std::ios::binary);
        // The manifest is read whole but not parsed. A file that cannot be opened also leaves the
        // text empty, so the next check covers both cases.
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text.empty()) die("no manifest in " + target.string());
        for (const SkillRecord& skill : w.skills) {
            struct stat st {};
            // lstat looks at the symlink itself, not the skill behind it, and fails where the sync
            // left no entry. 12 targets times 1000 skills make 12000 calls.
            if (::lstat((target / skill.slug).c_str(), &st) != 0) die("lstat");
        }
    }
}

// Searches depth first for an entry whose text starts with a check mark and a space, so a mark
// inside a submenu counts too.
bool menu_marks_active(const Menu& menu) {
    for (const auto& entry : menu) {
        if (entry.text.starts_with("\u2713 ") || menu_marks_active(entry.children)) return true;
    }
    return false;
}

// Both times come in seconds: 0.03 against a baseline of 0.02 prints 30.00 ms, 20.00 ms and ratio
// 1.50. The bound is printed as the goal and compared with nothing.
void print(const char* name, double took, double bound_ms, const char* baseline_name, double baseline) {
    std::printf("  baseline: %-40s %8.2f ms\n", baseline_name, baseline * 1e3);
    std::printf("  %-50s %8.2f ms  ratio %5.2f (goal <= %.0f ms)\n", name, took * 1e3, took / baseline, bound_ms);
}

}  // namespace

int main() {
    char pattern[] = "/tmp/dornavelt-loadout-bench-XXXXXX";
    // mkdtemp fills in the X's in place, so afterwards `pattern` names the folder it created.
    if (mkdtemp(pattern) == nullptr) die("mkdtemp failed");
    World w;
    w.work = pattern;
    build(w);

    // Starting far above any real time lets the first round replace each value; after that the
    // fastest of the five rounds is kept, the one least disturbed by other load.
    double read_base = 1e300, create = 1e300, add = 1e300, states_base = 1e300, rebuild = 1e300;
    for (int i = 0; i < kRepeats; ++i) {
        read_base = std::min(read_base, seconds([&] { read_skill_mds(w); }));
        LoadoutDetail made;
        // The time includes building the list of 1000 ids as well as the call.
        create = std::min(create, seconds([&] {
                              made = must(commands::create_loadout({"Bench " + std::to_string(i), std::nullopt,
                                                                    ids_of(w.skills, kSkills)},
                                                                   *w.state, *w.app),
                                          "create");
                          }));
        if (made.skills.size() != kSkills) die("the loadout lacks members");
        // Deleted outside the timing, so that loadouts do not pile up and make later rounds differ
        // from the first.
        must(commands::delete_loadout(made.loadout.id, *w.state, *w.app), "delete");

        // Holds the first 999 skills, which leaves w.skills.back() as the one still to add.
        // Creating it is not timed.
        const LoadoutDetail most = must(
            commands::create_loadout({"Most", std::nullopt, ids_of(w.skills, kSkills - 1)}, *w.state, *w.app), "most");
        add = std::min(add, seconds([&] {
                           made = must(commands::add_skill_to_loadout(most.loadout.id, w.skills.back().id, *w.state,
                                                                      *w.app),
                                       "add");
                       }));
        if (made.skills.size() != kSkills) die("the member was not added");
        must(commands::delete_loadout(most.loadout.id, *w.state, *w.app), "delete");

        states_base = std::min(states_base, seconds([&] { states_baseline(w); }));
        // Both loadouts of this round are deleted by now, so they do not add to the rebuilt menu.
        rebuild = std::min(rebuild, seconds([&] {
                               if (auto done = app_tray::refresh_tray_menu(*w.app); !done) die(done.error());
                           }));
        // The loadout from build() is synced to each target, so a menu without a mark does not
        // reflect the deployments and its time would mean nothing.
        if (!menu_marks_active(w.tray.menu())) die("the tray shows no active loadout");
    }

    std::printf("loadouts of %zu members on %zu targets x %zu skills, tray rebuild included\n", kSkills, kTargets,
                kSkills);
    print("create_loadout", create, 50, "read of every member's SKILL.md", read_base);
    print("add_skill_to_loadout (the 1000th member)", add, 50, "read of every member's SKILL.md", read_base);
    std::printf("tray rebuild\n");
    print("refresh_tray_menu", rebuild, 50, "lstat per state + manifests", states_base);

    // The app handle was built on the state, so it goes first. Both go before the folder is
    // removed, because the state's home lies inside it.
    w.app.reset();
    w.state.reset();
    fs::remove_all(w.work);
    return 0;
}
