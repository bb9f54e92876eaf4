// Deployment benchmark: syncing a loadout of 1000 skills to a target by symlink and by copy, first run and up-to-date
// rerun, and listing the deployment states of 12 targets x 1000 skills. Each figure is printed as a ratio of a baseline
// measured in this run: the same number of symlink() calls, `cp -r` of the same tree, and one lstat() per state plus a
// read of each manifest. Then, for libraries of each size given (default 1000 and 10,000 skills) deployed to 11
// targets by symlink (and one more by copy), the runs and the listing that grow with the library, and how their cost
// per skill grows from the smallest size to the largest (1.00 is linear). Sets no limits.
//
// Usage: ./build/deploy_bench [SKILLS ...]

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app_fixture.hpp"
#include "library_fixture.hpp"
#include "services/checksum/checksum.hpp"
#include "services/database/schema.hpp"
#include "services/database/sqlite.hpp"
#include "services/deployments/run/run.hpp"
#include "services/deployments/states.hpp"
#include "services/targets/targets.hpp"
#include "util/json_forms.hpp"
#include "util/executor.hpp"

namespace fs = std::filesystem;
using namespace dornavelt;
using services::database::Connection;
using bench::die;
using bench::must;
using bench::seconds;

namespace {

constexpr size_t kSkills = 1000;
constexpr size_t kTargets = 12;
constexpr int kRepeats = 5;
// Targets deployed before the growth figures are taken, one per agent but custom, as the scale benchmark has them.
constexpr size_t kDeployedTargets = 11;
// Runs of each growth figure, each on a target of its own where the run changes it; the best is reported.
constexpr int kGrowthRepeats = 3;

struct World {
    fs::path work;
    fs::path vault;
    fs::path backups;
    Connection db;
    ParallelHelpers& helpers;
    std::string loadout_id = "bench-loadout";
    int targets_made = 0;

    // A fresh, empty target folder saved as a target.
    std::string new_target(DeployStrategy strategy) {
        const int n = targets_made++;
        const fs::path path = work / "targets" / std::to_string(n);
        const AgentId agent = static_cast<AgentId>(n % kTargets);
        return must(services::targets::create_target(
                        db, CreateTargetRequest{agent, "Target " + std::to_string(n), TargetScope::Global,
                                                path.string(), std::nullopt, strategy}),
                    "create target")
            .id;
    }

    void sync(const std::string& target_id) {
        auto result =
            services::deployments::sync_loadout_to_target(db, loadout_id, target_id, vault.string(), backups);
        if (!result) die("sync: " + result.error().display());
    }

    void list_states(services::deployments::ManifestCache& manifests) {
        // The states are made as their answer is written, so the listing is timed with it.
        const auto states =
            must(services::deployments::list_deployment_states(db, vault.string(), manifests, helpers), "states");
        if (to_json_text(states).empty()) die("no states answer");
    }
};

World make_world(const fs::path& work, size_t skills, ParallelHelpers& helpers) {
    const fs::path vault = work / "Vault";
    const auto lib = bench::make_library(vault, skills);
    World world{work, vault, work / "Backups", must(Connection::open(work / "bench.db"), "open database"), helpers};
    must(services::database::initialize_database(world.db), "migrate");
    must(world.db.execute_batch("INSERT INTO loadouts (id, name, icon, sort_order, created_at, updated_at) "
                                "VALUES ('bench-loadout', 'Bench', 'b', 0, 'c', 'u')"),
         "loadout");
    must(world.db.execute_batch("BEGIN"), "begin");
    for (size_t i = 0; i < lib.skills.size(); ++i) {
        const fs::path& folder = lib.skills[i];
        const std::string id = "skill-" + std::to_string(i);
        const std::string checksum = must(services::checksum::directory_checksum(folder), "checksum");
        must(services::database::execute(
                 world.db,
                 "INSERT INTO skills (id, slug, name, description, vault_path, checksum, created_at, updated_at) "
                 "VALUES (?1, ?2, ?3, '', ?4, ?5, 'c', 'u')",
                 id, folder.filename().string(), "Bench Skill " + std::to_string(i), folder.string(), checksum),
             "skill");
        must(services::database::execute(world.db, "INSERT INTO loadout_skills VALUES ('bench-loadout', ?1, ?2)", id,
                                          static_cast<int64_t>(i)),
             "member");
    }
    must(world.db.execute_batch("COMMIT"), "commit");
    return world;
}

void symlink_baseline(const World& world, const fs::path& into) {
    fs::create_directories(into);
    for (const auto& entry : fs::directory_iterator(world.vault)) {
        if (::symlink(entry.path().c_str(), (into / entry.path().filename()).c_str()) != 0) die("symlink");
    }
}

void cp_baseline(const World& world, const fs::path& into) {
    bench::run_program({"cp", "-r", world.vault.string(), into.string()});
}

// One lstat() per pair of target and skill, and a whole read of each target's manifest.
void states_baseline(const std::vector<fs::path>& targets, const std::vector<std::string>& slugs) {
    for (const fs::path& target : targets) {
        std::ifstream in(target / ".dornavelt/manifest.json", std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text.empty()) die("no manifest in " + target.string());
        for (const std::string& slug : slugs) {
            struct stat st {};
            if (::lstat((target / slug).c_str(), &st) != 0) die("lstat");
        }
    }
}

struct Pair {
    double baseline = 1e300, first = 1e300, rerun = 1e300;
};

// Baseline and run alternate, so both meet the same cache state.
Pair measure_sync(World& world, DeployStrategy strategy) {
    Pair p;
    for (int i = 0; i < kRepeats; ++i) {
        const fs::path scratch = world.work / "baseline";
        if (strategy == DeployStrategy::Symlink) {
            p.baseline = std::min(p.baseline, seconds([&] { symlink_baseline(world, scratch); }));
        } else {
            p.baseline = std::min(p.baseline, seconds([&] { cp_baseline(world, scratch); }));
        }
        fs::remove_all(scratch);
        const std::string target = world.new_target(strategy);
        p.first = std::min(p.first, seconds([&] { world.sync(target); }));
        p.rerun = std::min(p.rerun, seconds([&] { world.sync(target); }));
    }
    return p;
}

// `rerun_goal` is a bound in milliseconds on the up-to-date rerun, or 0 for none.
void print_sync(const char* name, const char* baseline_name, const Pair& p, double rerun_goal) {
    std::printf("sync of %zu skills by %s\n", kSkills, name);
    std::printf("  baseline: %-28s %9.2f ms\n", baseline_name, p.baseline * 1e3);
    std::printf("  first run                          %9.2f ms  ratio %6.2f\n", p.first * 1e3, p.first / p.baseline);
    std::printf("  up-to-date rerun                   %9.2f ms  ratio %6.2f", p.rerun * 1e3, p.rerun / p.baseline);
    if (rerun_goal > 0) std::printf(" (goal <= %.0f ms)", rerun_goal);
    std::printf("\n");
}

// Seconds per skill of the steps that grow with the library, on a library of `skills` deployed to kDeployedTargets.
struct Steps {
    size_t skills = 0;
    double resync = 1e300, copy_resync = 1e300, further = 1e300, states = 1e300, undeploy = 1e300, clear = 1e300;
};

Steps measure_steps(const fs::path& work, size_t skills, ParallelHelpers& helpers) {
    World world = make_world(work, skills, helpers);
    std::vector<TargetRecord> deployed;
    for (size_t i = 0; i < kDeployedTargets; ++i) {
        const std::string id = world.new_target(DeployStrategy::Symlink);
        world.sync(id);
        deployed.push_back(must(services::targets::require_target_by_id(world.db, id), "target"));
    }
    Steps s{skills};
    const auto best = [&](double& into, const std::function<void()>& run) {
        into = std::min(into, seconds(run) / static_cast<double>(skills));
    };
    services::deployments::ManifestCache manifests;
    for (int i = 0; i < kGrowthRepeats; ++i) best(s.states, [&] { world.list_states(manifests); });
    for (int i = 0; i < kGrowthRepeats; ++i) {
        best(s.resync, [&] { world.sync(deployed[0].id); });
        const std::string further = world.new_target(DeployStrategy::Symlink);
        best(s.further, [&] { world.sync(further); });
    }
    // A target of copies besides, whose re-sync looks at each copy where the links' looks at each link.
    const std::string copies = world.new_target(DeployStrategy::Copy);
    world.sync(copies);
    for (int i = 0; i < kGrowthRepeats; ++i) best(s.copy_resync, [&] { world.sync(copies); });
    // Each undeploy and clear empties a target of its own; the agents cleared have no other target.
    for (int i = 0; i < kGrowthRepeats; ++i) {
        const TargetRecord& undeployed = deployed[1 + i];
        best(s.undeploy, [&] {
            must(services::deployments::undeploy_loadout_from_target(world.db, world.loadout_id, undeployed.id,
                                                                     world.vault, world.backups),
                 "undeploy");
        });
        const TargetRecord& cleared = deployed[1 + kGrowthRepeats + i];
        best(s.clear, [&] {
            must(services::deployments::clear_agent_deployment(world.db, cleared.agent_id, world.work / "home",
                                                               world.vault, world.backups),
                 "clear");
        });
    }
    fs::remove_all(work);
    return s;
}

void print_growth(const std::vector<Steps>& sizes) {
    const Steps& small = sizes.front();
    for (const Steps& s : sizes) {
        std::printf("library of %zu skills deployed to %zu targets by symlink (best of %d)\n", s.skills,
                    kDeployedTargets, kGrowthRepeats);
        const double n = static_cast<double>(s.skills) * 1e3;
        std::printf("  re-sync, nothing changed           %9.2f ms\n", s.resync * n);
        std::printf("  the same on a target of copies     %9.2f ms\n", s.copy_resync * n);
        std::printf("  first sync to a further target     %9.2f ms\n", s.further * n);
        std::printf("  list_deployment_states, %2zu targets %9.2f ms\n", kDeployedTargets, s.states * n);
        std::printf("  undeploy_loadout_from_target       %9.2f ms\n", s.undeploy * n);
        std::printf("  clear_agent_deployment             %9.2f ms\n", s.clear * n);
    }
    if (sizes.size() < 2) return;
    const Steps& large = sizes.back();
    std::printf("growth of the cost per skill, %zu -> %zu skills (goal <= 1.2; 1.00 is linear)\n", small.skills,
                large.skills);
    std::printf("  re-sync, nothing changed           %6.2f\n", large.resync / small.resync);
    std::printf("  the same on a target of copies     %6.2f\n", large.copy_resync / small.copy_resync);
    std::printf("  first sync to a further target     %6.2f\n", large.further / small.further);
    std::printf("  list_deployment_states             %6.2f\n", large.states / small.states);
    std::printf("  undeploy_loadout_from_target       %6.2f\n", large.undeploy / small.undeploy);
    std::printf("  clear_agent_deployment             %6.2f\n", large.clear / small.clear);
}

}  // namespace

int main(int argc, char** argv) {
    dornavelt::Executor executor;  // the program's lanes, whose helpers share out the reads
    std::vector<size_t> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::stoul(argv[i]));
    if (sizes.empty()) sizes = {1000, 10000};

    char pattern[] = "/tmp/dornavelt-deploy-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) die("mkdtemp failed");
    World world = make_world(pattern, kSkills, executor.parallel_helpers());

    const Pair by_link = measure_sync(world, DeployStrategy::Symlink);
    print_sync("symlink", "1000 symlink() calls", by_link, 30);
    const Pair by_copy = measure_sync(world, DeployStrategy::Copy);
    print_sync("copy", "cp -r of the same tree", by_copy, 0);

    // Twelve fully deployed targets: the ones made above, topped up with fresh ones.
    must(world.db.execute_batch("DELETE FROM targets"), "reset targets");
    fs::remove_all(world.work / "targets");
    std::vector<fs::path> target_paths;
    for (size_t i = 0; i < kTargets; ++i) {
        const std::string id = world.new_target(DeployStrategy::Symlink);
        world.sync(id);
        target_paths.push_back(must(services::targets::require_target_by_id(world.db, id), "target").path);
    }
    std::vector<std::string> slugs;
    for (const auto& entry : fs::directory_iterator(world.vault)) slugs.push_back(entry.path().filename().string());
    services::deployments::ManifestCache manifests;
    double baseline = 1e300, listing = 1e300;
    size_t count = 0, answer_bytes = 0;
    for (int i = 0; i < kRepeats; ++i) {
        baseline = std::min(baseline, seconds([&] { states_baseline(target_paths, slugs); }));
        listing = std::min(listing, seconds([&] {
                               // The states are made as their answer is written, so the listing is timed with it.
                               const auto states = must(services::deployments::list_deployment_states(
                                                            world.db, world.vault.string(), manifests, world.helpers),
                                                        "states");
                               count = states.size();
                               answer_bytes = to_json_text(states).size();
                           }));
    }
    if (count != kTargets * kSkills) die("unexpected number of states: " + std::to_string(count));
    std::printf("list_deployment_states over %zu targets x %zu skills (answer %.1f MB)\n", kTargets, kSkills,
                static_cast<double>(answer_bytes) / 1e6);
    std::printf("  baseline: %-28s %9.2f ms\n", "lstat per state + manifests", baseline * 1e3);
    std::printf("  listing                            %9.2f ms  ratio %6.2f (goal <= 50 ms)\n", listing * 1e3,
                listing / baseline);

    fs::remove_all(world.work);

    std::vector<Steps> measured;
    for (size_t skills : sizes) {
        char growth[] = "/tmp/dornavelt-deploy-growth-XXXXXX";
        if (mkdtemp(growth) == nullptr) die("mkdtemp failed");
        measured.push_back(measure_steps(growth, skills, executor.parallel_helpers()));
    }
    print_growth(measured);
    return 0;
}
