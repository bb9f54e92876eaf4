/*
 * Checks which target paths the deployment commands refuse, and that a refusal leaves the disk,
 * the saved targets and the history as they were. The rules act at different moments: the
 * program's own folders can be saved as targets but are refused by the runs, a relative path is
 * refused both on saving and by the runs, and a NUL in a path argument is refused for commands of
 * several kinds. The tests run tables of inputs against exact error texts and then look at the
 * state again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deploy_fixture.hpp"

namespace dornavelt::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A request that is valid apart from the path under test, so an error can be put down to that
// path. The copy strategy means a run that got through would leave real files behind.
json target_request(const std::string& path) {
    return {{"agentId", "codex"}, {"name", "T"}, {"scope", "global"}, {"path", path}, {"deployStrategy", "copy"}};
}

// The program's own folders are refused by every run, however the path reaches them, and nothing is made there; a
// sibling of the Vault stays a target like any other.
TEST(OwnFolderTargets, RunsRefuseTheProgramsFoldersAndMakeNothingThere) {
    DeployApp app;
    const fs::path app_home = app.home() / ".dornavelt";
    const fs::path data = app.dir() / "data" / "Dornavelt";
    // This folder exists but its child "missing" does not. The row
    // elsewhere/missing/../../home/.dornavelt/Backups climbs from missing to elsewhere, then to
    // the test folder, and ends in the real Backups, so the check has to cope with a part that is
    // not on disk.
    fs::create_directories(app.dir() / "elsewhere");
    fs::create_directory_symlink(app.backups(), app.dir() / "link-to-backups");
    fs::create_directory_symlink(data, app.dir() / "link-to-data");
    app.add_loadout("L", "Daily", {app.alpha.id});

    // Unlike the other two texts this one says nothing of children: the folder itself is refused,
    // yet Vault-old below it is accepted at the end of the test.
    const std::string home_text = "Invalid input: Target path cannot be the Dornavelt directory";
    const std::string backups_text = "Invalid input: Target path cannot be the Backups directory or a child of it";
    const std::string data_text =
        "Invalid input: Target path cannot be the application data directory or a child of it";
    // Different spellings of the same three places: trailing slash, tilde, parent steps and links.
    // For example, Vault-old/../Backups/x comes down to Backups/x, and the Vault's parent is the
    // program's folder.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {app_home.string(), home_text},
        {app_home.string() + "/", home_text},
        {"~/.dornavelt", home_text},
        {(app.vault() / "..").string(), home_text},
        {app.backups().string(), backups_text},
        {(app.backups() / "stamp/new").string(), backups_text},
        {(app_home / "Vault-old/../Backups/x").string(), backups_text},
        {(app.dir() / "link-to-backups/t").string(), backups_text},
        {(app.dir() / "elsewhere/missing/../../home/.dornavelt/Backups").string(), backups_text},
        {data.string(), data_text},
        {(data / "skills").string(), data_text},
        {(app.dir() / "link-to-data").string(), data_text},
    };
    const auto backups_before = tree_of(app.backups());
    for (const auto& [path, text] : refused) {
        SCOPED_TRACE(path);
        // Saving is expected to succeed for every row, so the refusal has to come from the runs.
        // The undeploy commands answer with the path error too, although nothing was deployed
        // there.
        const std::string id = app.ok("create_target", {{"request", target_request(path)}})["id"];
        EXPECT_EQ(app.err("deploy_skill_to_target", {{"skillId", app.alpha.id}, {"targetId", id}}), text);
        EXPECT_EQ(app.err("sync_loadout_to_target", {{"loadoutId", "L"}, {"targetId", id}}), text);
        EXPECT_EQ(app.err("undeploy_skill_from_target", {{"skillId", app.alpha.id}, {"targetId", id}}), text);
        EXPECT_EQ(app.err("undeploy_loadout_from_target", {{"loadoutId", "L"}, {"targetId", id}}), text);
    }
    EXPECT_FALSE(fs::exists(app_home / ".dornavelt"));
    EXPECT_FALSE(fs::exists(app_home / "alpha"));
    EXPECT_EQ(tree_of(app.backups()), backups_before);
    EXPECT_FALSE(fs::exists(data / ".dornavelt"));
    EXPECT_FALSE(fs::exists(data / "alpha"));
    EXPECT_FALSE(fs::exists(data / "skills"));
    // Refused runs are not recorded: 12 paths times 4 commands leave the history empty.
    EXPECT_TRUE(app.ok("list_deployment_history").empty());

    // The name begins with "Vault", so a check that compared plain text prefixes would take this
    // folder for part of the Vault.
    const fs::path sibling = app_home / "Vault-old";
    const std::string id = app.ok("create_target", {{"request", target_request(sibling.string())}})["id"];
    app.ok("deploy_skill_to_target", {{"skillId", app.alpha.id}, {"targetId", id}});
    EXPECT_TRUE(fs::exists(sibling / "alpha" / "SKILL.md"));
}

// A relative target would name another folder on each start: it is refused when saved, and a row that holds one
// anyway is refused by every run, before anything is made under the current folder.
TEST(OwnFolderTargets, EmptyAndRelativeTargetPathsAreRefused) {
    DeployApp app;
    const fs::path cwd = app.dir() / "cwd";
    fs::create_directories(cwd);
    testing::CurrentFolder in(cwd);
    // A valid target whose id the update calls reuse; comparing the list after the loop shows that
    // a refused update left it unchanged.
    const std::string saved = app.ok("create_target", {{"request", target_request((app.dir() / "t").string())}})["id"];
    const json targets_before = app.ok("list_targets");

    const std::string empty = "Invalid input: Path cannot be empty";
    // The message quotes the path after trimming, so "  rel/skills " is reported as "rel/skills".
    // Text that trims to nothing gets the empty-path message instead.
    const auto relative = [](const std::string& path) {
        return "Invalid input: Target path must be absolute: \"" + path + "\"";
    };
    // "~skills" counts as relative, in contrast to "~/.dornavelt" in the test above, which leads
    // to the home folder.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"", empty},
        {" \t ", empty},
        {"rel/skills", relative("rel/skills")},
        {"  rel/skills ", relative("rel/skills")},
        {"./skills", relative("./skills")},
        {"../skills", relative("../skills")},
        {"~skills", relative("~skills")},
    };
    for (const auto& [path, text] : refused) {
        SCOPED_TRACE(path);
        EXPECT_EQ(app.err("create_target", {{"request", target_request(path)}}), text);
        json update = target_request(path);
        update["id"] = saved;
        EXPECT_EQ(app.err("update_target", {{"request", update}}), text);
    }
    EXPECT_EQ(app.ok("list_targets"), targets_before);

    // Written straight into the table because create_target would refuse this path. Without a
    // column list, the nine values must keep the table's column order.
    app.exec("INSERT INTO targets VALUES ('rel', 'gemini', 'R', 'global', 'rel/skills', NULL, 'copy', 'c', 'u')");
    app.add_loadout("L", "Daily", {app.alpha.id});
    struct Run {
        const char* command;
        json args;
    };
    // Four runs name the target by its id; the last two reach the same row through its agent,
    // gemini.
    const std::vector<Run> runs = {
        {"deploy_skill_to_target", {{"skillId", app.alpha.id}, {"targetId", "rel"}}},
        {"sync_loadout_to_target", {{"loadoutId", "L"}, {"targetId", "rel"}}},
        {"undeploy_skill_from_target", {{"skillId", app.alpha.id}, {"targetId", "rel"}}},
        {"undeploy_loadout_from_target", {{"loadoutId", "L"}, {"targetId", "rel"}}},
        {"deploy_skill_to_agent", {{"skillId", app.alpha.id}, {"agentId", "gemini"}}},
        {"clear_agent_deployment", {{"agentId", "gemini"}}},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.command);
        EXPECT_EQ(app.err(run.command, run.args), relative("rel/skills"));
    }
    // "rel/skills" would resolve below this folder, so an empty folder shows that the runs stopped
    // before creating anything.
    EXPECT_TRUE(fs::is_empty(cwd));
    EXPECT_TRUE(app.ok("list_deployment_history").empty());
}

// A path that holds a NUL would act on the text before it: every path argument is refused before the command runs.
TEST(OwnFolderTargets, PathArgumentsHoldingNulAreRefused) {
    DeployApp app;
    const std::string base = (app.dir() / "a").string();
    const std::string with_nul = base + std::string("\0b", 2);
    const std::string text = "Invalid input: Path cannot hold a NUL character: \"" + base + "\\u{0}b\"";
    const std::string saved = app.ok("create_target", {{"request", target_request(base)}})["id"];
    json update = target_request(base);
    update["id"] = saved;
    update["path"] = with_nul;
    // Here the target path is good and only the project root holds the NUL, so the check has to
    // cover both fields.
    json with_root = target_request(base);
    with_root["projectRoot"] = with_nul;

    struct Case {
        const char* command;
        json args;
    };
    // The batch import and the scan put a good path before the bad one: one bad element refuses
    // the whole call, and the position in the list does not matter.
    const std::vector<Case> cases = {
        {"create_target", {{"request", target_request(with_nul)}}},
        {"create_target", {{"request", with_root}}},
        {"update_target", {{"request", update}}},
        {"import_skill", {{"candidatePath", with_nul}}},
        {"batch_import_skills", {{"plans", {{{"candidatePath", base}, {"action", "import"}},
                                            {{"candidatePath", with_nul}, {"action", "import"}}}}}},
        {"scan_skill_dirs", {{"paths", {base, with_nul}}}},
        {"get_path_info", {{"path", with_nul}}},
        {"get_scan_source", {{"path", with_nul}}},
        {"suggest_project_targets", {{"projectRoot", with_nul}}},
    };
    const json targets_before = app.ok("list_targets");
    const json skills_before = app.ok("list_vault_skills");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(app.err(c.command, c.args), text);
    }
    EXPECT_EQ(app.ok("list_targets"), targets_before);
    EXPECT_EQ(app.ok("list_vault_skills"), skills_before);
    // A NUL elsewhere than in a path is left to the command's own reading.
    EXPECT_TRUE(app.call("list_vault_skills", json{{"locale", std::string("en\0x", 4)}}.dump()));
}

}  // namespace
}  // namespace dornavelt::testing
