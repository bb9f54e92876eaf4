/*
 * Checks the two reports on deployments: the state of each skill in each target, and the history
 * of past runs. The state tests deploy through real commands, then alter the disk, the skill rows
 * or the manifest directly, so that the report has differences to find. The history test writes
 * its rows straight into the tables, which gives it known times, counts and odd texts. Each test
 * builds its own DeployApp and shares nothing with the others.
 */
#include <gtest/gtest.h>

#include "deploy_fixture.hpp"

namespace dornavelt::testing {
namespace {

using nlohmann::json;

// "<target name>/<slug>: <status>" for every state, in order.
std::vector<std::string> statuses(const json& states) {
    std::vector<std::string> out;
    for (const json& s : states) {
        out.push_back(s["target_name"].get<std::string>() + "/" + s["slug"].get<std::string>() + ": " +
                      s["status"].get<std::string>());
    }
    return out;
}

// Builds one case for each status, then reads them all from a single answer. Later checks pick
// states by index, so they rely on the order that the full list comparison confirms first.
TEST(DeploymentStates, FiveStatusesFromManifestAndDiskWithOwners) {
    DeployApp app;
    const fs::path one = app.dir() / "one";
    const fs::path two = app.dir() / "two";
    const std::string one_id = app.add_target(AgentId::Claude, "One", one);
    const std::string two_id = app.add_target(AgentId::Codex, "Two", two, DeployStrategy::Copy);
    app.add_target(AgentId::Gemini, "Absent", app.dir() / "absent");
    // This target's path lies inside the vault, and the expected list below has no state for it:
    // four targets and two skills give six states, not eight.
    app.add_target(AgentId::Cursor, "Inside", app.vault() / "beta");
    app.add_loadout("L", "Daily", {app.alpha.id, app.beta.id});

    app.ok("deploy_skill_to_target", {{"skillId", app.alpha.id}, {"targetId", one_id}});
    // alpha is already in this target by its own deployment. Syncing the loadout adds a second
    // owner, so both owner lists are filled below, and updated_at is the time of this later run.
    const json synced = app.ok("sync_loadout_to_target", {{"loadoutId", "L"}, {"targetId", one_id}});
    // This also creates the folder `two`, which must exist before the link to "nowhere" can be put
    // in it.
    app.ok("deploy_skill_to_target", {{"skillId", app.alpha.id}, {"targetId", two_id}});
    fs::remove_all(two / "alpha");                                     // listed, gone: missing
    // A lookup that followed the link would find nothing and report not_deployed; the expected
    // conflict shows that the link itself counts as something standing there.
    fs::create_symlink(app.dir() / "nowhere", two / "beta");          // not listed, a dangling link: conflict
    // Only the skill's row changes. The manifest keeps the checksum from the sync, and that
    // difference makes the state stale.
    app.exec("UPDATE skills SET checksum = 'newer' WHERE id = 'id-beta'");  // one/beta: stale

    const json states = app.ok("list_deployment_states");
    EXPECT_EQ(statuses(states), (std::vector<std::string>{
                                    "One/alpha: deployed", "One/beta: stale", "Two/alpha: missing",
                                    "Two/beta: conflict", "Absent/alpha: not_deployed", "Absent/beta: not_deployed"}));
    const json& alpha_one = states[0];
    EXPECT_EQ(alpha_one["target_id"], one_id);
    EXPECT_EQ(alpha_one["agent_id"], "claude");
    EXPECT_EQ(alpha_one["target_path"], (one / "alpha").string());
    EXPECT_EQ(alpha_one["deployed_checksum"], alpha_one["current_checksum"]);
    EXPECT_EQ(alpha_one["updated_at"], synced["created_at"]);
    EXPECT_EQ(alpha_one["owner_skill_ids"], json::array({app.alpha.id}));
    EXPECT_EQ(alpha_one["owner_loadout_ids"], json::array({"L"}));
    EXPECT_EQ(states[1]["current_checksum"], "newer");
    EXPECT_NE(states[1]["deployed_checksum"], "newer");
    const json& conflict = states[3];
    // With no manifest entry for the slug there is no checksum, time or owner to report.
    EXPECT_TRUE(conflict["deployed_checksum"].is_null());
    EXPECT_TRUE(conflict["updated_at"].is_null());
    EXPECT_TRUE(conflict["owner_skill_ids"].empty());

    // A damaged manifest counts as empty: what stands there is then a conflict.
    write_file(one / ".dornavelt/manifest.json", "{ not json");
    // alpha still stands in the folder, but no readable entry claims it any more. The command
    // answers all the same instead of failing.
    EXPECT_EQ(app.ok("list_deployment_states")[0]["status"], "conflict");
}

// What stands in a target is looked up through its folder as its path names it: through a link to a folder, and not
// below a file. A second saved target on the same folder finds the first one's manifest, which claims nothing there.
TEST(DeploymentStates, ATargetReachedByALinkOrNamingAFile) {
    DeployApp app;
    const fs::path real = app.dir() / "real";
    fs::create_directories(real);
    fs::create_directory_symlink(real, app.dir() / "link");
    const std::string link_id = app.add_target(AgentId::Codex, "Link", app.dir() / "link");
    app.ok("deploy_skill_to_target", {{"skillId", app.alpha.id}, {"targetId", link_id}});
    app.add_target(AgentId::Claude, "Real", real);
    write_file(app.dir() / "file", "not a folder");
    app.add_target(AgentId::Gemini, "File", app.dir() / "file");

    const json states = app.ok("list_deployment_states");
    // Real comes before Link although it was saved later, so the order is not that of creation.
    EXPECT_EQ(statuses(states), (std::vector<std::string>{"Real/alpha: conflict", "Real/beta: not_deployed",
                                                          "Link/alpha: deployed", "Link/beta: not_deployed",
                                                          "File/alpha: not_deployed", "File/beta: not_deployed"}));
    // The path is reported as the target was saved, with "link" not resolved to "real".
    EXPECT_EQ(states[2]["target_path"], (app.dir() / "link/alpha").string());
    EXPECT_EQ(states[4]["target_path"], (app.dir() / "file/alpha").string());
}

// Run times follow from the run number: run-120 is at 00:02:00 and run-119 at 00:01:59, so the
// newest run has the highest number.
TEST(DeploymentHistory, NewestFirstClampedWithCountsAndLenientTexts) {
    DeployApp app;
    const std::string id = app.add_target(AgentId::Claude, "Claude Code", app.dir() / "t");
    // 120 runs; run n was made at second n. The newest has three items written out of slug order, two with backups.
    app.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 120) "
             "INSERT INTO deployments SELECT 'run-' || i, '" + id + "', 'claude', 's', 'skill', 'skill', 'success', "
             "'m', printf('2024-01-01T00:%02d:%02d+00:00', i / 60, i % 60) FROM n");
    app.exec("INSERT INTO deployment_items VALUES "
             "('i1', 'run-120', '" + id + "', 'id-beta', 'beta', '/v/beta', '/t/beta', 'c', 'symlinked', '/b/beta', 'x'),"
             "('i2', 'run-120', '" + id + "', 'id-alpha', 'alpha', '/v/alpha', '/t/alpha', 'c', 'removed', NULL, 'x'),"
             "('i3', 'run-120', '" + id + "', 'id-alpha', 'alpha-2', '/v', '/t', 'c', 'zzz', '/b/a2', 'x')");
    // A row written by another version of the program: texts this one does not know.
    app.exec("UPDATE deployments SET agent_id = 'Claude', mode = 'sync', status = 'failed' WHERE id = 'run-119'");

    struct Case {
        json args;
        size_t count;
    };
    // A missing or null limit means 20. Other values are brought into the range 1 to 100, so 0 and
    // -5 give one run and 500 gives 100 of the 120.
    for (const Case& c : std::vector<Case>{{json::object(), 20}, {{{"limit", nullptr}}, 20}, {{{"limit", 0}}, 1},
                                           {{{"limit", -5}}, 1}, {{{"limit", 7}}, 7}, {{{"limit", 500}}, 100}}) {
        SCOPED_TRACE(c.args.dump());
        const json runs = app.ok("list_deployment_history", c.args);
        // ASSERT stops the test here on a wrong size, since the next lines index the first and
        // last run.
        ASSERT_EQ(runs.size(), c.count);
        EXPECT_EQ(runs[0]["id"], "run-120");
        // The last run in the window is the oldest one: a count of 20 ends at run-101, and 100
        // ends at run-21.
        EXPECT_EQ(runs[c.count - 1]["id"], "run-" + std::to_string(121 - c.count));
    }

    const json runs = app.ok("list_deployment_history", {{"limit", 2}});
    EXPECT_EQ(runs[0]["target_name"], "Claude Code");
    EXPECT_EQ(runs[0]["item_count"], 3);
    // Only items with a backup path count: i1 and i3 have one, i2 has NULL.
    EXPECT_EQ(runs[0]["backup_count"], 2);
    // Items come in slug order, though beta was inserted first. The unknown action 'zzz' is read
    // as "copied".
    EXPECT_EQ(runs[0]["items"], json::parse(R"([
        {"skill_id":"id-alpha","slug":"alpha","target_path":"/t/alpha","action":"removed","backup_path":null},
        {"skill_id":"id-alpha","slug":"alpha-2","target_path":"/t","action":"copied","backup_path":"/b/a2"},
        {"skill_id":"id-beta","slug":"beta","target_path":"/t/beta","action":"symlinked","backup_path":"/b/beta"}])"));
    // Agent names match by exact case: 'Claude' is not 'claude' and falls back to "custom". The
    // unknown mode 'sync' becomes "skill", while 'failed' is a known status and stays.
    EXPECT_EQ(runs[1]["agent_id"], "custom");
    EXPECT_EQ(runs[1]["mode"], "skill");
    EXPECT_EQ(runs[1]["status"], "failed");
    EXPECT_EQ(runs[1]["item_count"], 0);
    EXPECT_EQ(runs[1]["backup_count"], 0);
    EXPECT_TRUE(runs[1]["items"].empty());

    // Runs of the same time come in id order, also where the window cuts through them.
    app.exec("UPDATE deployments SET created_at = (SELECT created_at FROM deployments WHERE id = 'run-116') "
             "WHERE id IN ('run-117', 'run-118')");
    std::vector<std::string> ids;
    for (const json& run : app.ok("list_deployment_history", {{"limit", 4}})) ids.push_back(run["id"]);
    // Runs 116, 117 and 118 now share one time and sort by rising id, so the window of four ends
    // at run-117 and leaves out run-118. Before the update it would have held 120, 119, 118 and
    // 117.
    EXPECT_EQ(ids, (std::vector<std::string>{"run-120", "run-119", "run-116", "run-117"}));
}

}  // namespace
}  // namespace dornavelt::testing
