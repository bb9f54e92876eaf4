/*
 * Runs the app's commands from a home folder whose name contains the byte 0xff, so the folder on
 * disk and its JSON text differ. Commands go through ok(), which sends JSON text and parses the
 * reply, and ids and path texts from one answer feed the next command: scan or import, deploy,
 * undeploy. Answers are compared with the U+FFFD text while the disk is checked under the native
 * path, so a mix-up of the two forms shows on one side or the other.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app_fixture.hpp"
#include "skill_fixture.hpp"

namespace dornavelt {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::make_skill;
using testing::read_file;
using testing::TestApp;

// The message reads reply.error() only when the expectation fails, because gtest does not evaluate
// the streamed values otherwise. The check is not fatal: after a refused command the caller gets a
// JSON null and the test goes on, so the first recorded failure is the one to read.
json ok(TestApp& app, std::string_view command, const json& args) {
    auto reply = app.call(command, args.dump());
    EXPECT_TRUE(reply) << command << ": " << reply.error();
    return reply ? json::parse(*reply) : json();
}

// A home folder whose path is not UTF-8: the texts carry U+FFFD, while every file operation on a Vault skill uses the
// native folder.
TEST(NativePaths, AHomeFolderThatIsNotUtf8KeepsImportedSkillsUsable) {
    TestApp app(fs::path("caf\xff") / "home");
    const fs::path vault = app.state().vault_dir;
    const std::string body = "# Usage\n\nRun `/review` to start.\n";
    const fs::path source = make_skill(app.dir() / "in/review", "Code Review", body);

    const json record = ok(app, "import_skill", {{"candidatePath", source.string()}});
    // The single bad byte 0xff becomes the three bytes ef bf bd, the UTF-8 form of U+FFFD. The
    // text alone does not tell which byte was replaced, so the file check after this one goes
    // through the native vault path.
    EXPECT_EQ(record["vault_path"], (app.dir() / "caf\xef\xbf\xbd/home/.dornavelt/Vault/code-review").string());
    EXPECT_EQ(read_file(vault / "code-review/SKILL.md"), read_file(source / "SKILL.md"));

    const json detail = ok(app, "get_skill_detail", {{"skillId", record["id"]}});
    EXPECT_EQ(detail["skill_md"], read_file(source / "SKILL.md"));
    EXPECT_EQ(detail["usage"]["slash_commands"], json::array({"/review"}));

    // Every answer that shows the record reads its excerpt and slash commands from the native Vault folder.
    const fs::path copy = make_skill(app.dir() / "in/again/review", "Code Review", body);
    // Same name and body as the first skill but another folder, so whichever record an answer puts
    // first, the excerpt and commands expected below are the same.
    const json again = ok(app, "batch_import_skills", {{"plans", {{{"candidatePath", copy.string()}, {"action", "import"}}}}});
    const json loadout = ok(app, "create_loadout", {{"request", {{"name", "Reviews"}, {"skillIds", {record["id"]}}}}});
    const json shown[] = {
        record,
        detail["skill"],
        ok(app, "list_vault_skills", json::object())[0],
        again[0]["skill"],
        loadout["skills"][0]["skill"],
        ok(app, "get_loadout_detail", {{"loadoutId", loadout["loadout"]["id"]}})["skills"][0]["skill"],
    };
    for (const json& shown_record : shown) {
        EXPECT_EQ(shown_record["skill_md_excerpt"], read_file(source / "SKILL.md"));
        EXPECT_EQ(shown_record["slash_commands"], json::array({"/review"}));
    }

    for (const char* strategy : {"symlink", "copy"}) {
        SCOPED_TRACE(strategy);
        const fs::path folder = app.dir() / "targets" / strategy;
        const json target = ok(app, "create_target", {{"request", {{"agentId", "custom"}, {"name", strategy},
                                                                   {"scope", "custom"}, {"path", folder.string()},
                                                                   {"deployStrategy", strategy}}}});
        const json result =
            ok(app, "deploy_skill_to_target", {{"skillId", record["id"]}, {"targetId", target["id"]}});
        // The reported source keeps the U+FFFD text even though the deployment has to read from
        // the native folder; the checks after it look at what reached the disk.
        EXPECT_EQ(result["items"][0]["source_path"], record["vault_path"]);
        EXPECT_EQ(read_file(folder / "code-review/SKILL.md"), read_file(source / "SKILL.md"));
        EXPECT_EQ(fs::is_symlink(folder / "code-review"), std::string(strategy) == "symlink");
        // A link built from the text form would point to a folder that does not exist, so the
        // stored link target is compared, not just the presence of a link.
        if (fs::is_symlink(folder / "code-review")) {
            EXPECT_EQ(fs::read_symlink(folder / "code-review"), vault / "code-review");
        }
    }

    // The Vault guard compares against the native Vault too: a target whose path text leads into it through a link.
    fs::create_directory_symlink(vault, app.dir() / "vault-link");
    // This path text has no replacement character and does not name the Vault, so comparing texts
    // would let it pass; following vault-link is what places it inside. Saving the target
    // succeeds, and the refusal comes with the deployment.
    const json inside = ok(app, "create_target", {{"request", {{"agentId", "custom"}, {"name", "inside"},
                                                               {"scope", "custom"},
                                                               {"path", (app.dir() / "vault-link/x").string()},
                                                               {"deployStrategy", "symlink"}}}});
    auto refused = app.call("deploy_skill_to_target", json{{"skillId", record["id"]}, {"targetId", inside["id"]}}.dump());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Invalid input: Target path cannot be the Vault directory or a child of it");
    EXPECT_FALSE(fs::exists(vault / "x"));
}

// Under such a home the agents' folders are the real ones: the texts handed to the page and back lead to the native
// folders for scans, imports, suggestions, targets and deployments, and no folder named with U+FFFD appears.
TEST(NativePaths, AgentFoldersUnderAHomeThatIsNotUtf8AreTheRealOnes) {
    TestApp app(fs::path("caf\xff") / "home");
    const fs::path home = app.dir() / "caf\xff" / "home";
    const fs::path source = make_skill(home / ".claude/skills/review", "Code Review");
    const std::string home_text = (app.dir() / "caf\xef\xbf\xbd/home").string();

    const json sources = ok(app, "get_default_scan_paths", json::object());
    ASSERT_EQ(sources[0]["label"], "Claude Code");
    EXPECT_EQ(sources[0]["path"], home_text + "/.claude/skills");
    EXPECT_EQ(sources[0]["exists"], true);
    // The listed paths go back unchanged, as texts. Only .claude/skills was given a skill, hence
    // the single candidate.
    json paths = json::array();
    for (const json& scan_source : sources) paths.push_back(scan_source["path"]);
    const json candidates = ok(app, "scan_skill_dirs", {{"paths", paths}});
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0]["path"], home_text + "/.claude/skills/review");
    const json record = ok(app, "import_skill", {{"candidatePath", candidates[0]["path"]}});
    EXPECT_EQ(read_file(app.state().vault_dir / "code-review/SKILL.md"), read_file(source / "SKILL.md"));

    const json suggestions = ok(app, "suggest_global_targets", json::object());
    EXPECT_EQ(suggestions[0]["path"], home_text + "/.claude/skills");
    EXPECT_EQ(suggestions[0]["is_dir"], true);

    // By agent (its global target saved from the suggestion's text), and to a target the page saved as "~/...".
    const json custom = ok(app, "create_target", {{"request", {{"agentId", "custom"}, {"name", "Mine"},
                                                               {"scope", "custom"}, {"path", "~/elsewhere/skills"},
                                                               {"deployStrategy", "copy"}}}});
    EXPECT_EQ(custom["path"], home_text + "/elsewhere/skills");
    // The deployed link is named code-review after the skill and lands beside the original review
    // folder, so undeploying must remove the first and leave the second.
    const json by_agent = ok(app, "deploy_skill_to_agent", {{"skillId", record["id"]}, {"agentId", "claude"}});
    EXPECT_EQ(by_agent["items"][0]["target_path"], home_text + "/.claude/skills/code-review");
    ok(app, "deploy_skill_to_target", {{"skillId", record["id"]}, {"targetId", custom["id"]}});
    EXPECT_EQ(fs::read_symlink(home / ".claude/skills/code-review"), app.state().vault_dir / "code-review");
    EXPECT_EQ(read_file(home / "elsewhere/skills/code-review/SKILL.md"), read_file(source / "SKILL.md"));
    for (const json& target : ok(app, "list_targets", json::object())) EXPECT_EQ(target["is_dir"], true);
    for (const json& state : ok(app, "list_deployment_states", json::object())) EXPECT_EQ(state["status"], "deployed");

    ok(app, "undeploy_skill_from_agent", {{"skillId", record["id"]}, {"agentId", "claude"}});
    // symlink_status looks at the link itself; fs::exists on the path would follow it and also
    // answer false for a link left dangling.
    EXPECT_FALSE(fs::exists(fs::symlink_status(home / ".claude/skills/code-review")));
    EXPECT_TRUE(fs::exists(source / "SKILL.md"));

    // Walks the whole temporary folder, so a stray folder made from a path text is found wherever
    // it lies. The iterator does not descend into links, and native() gives the raw bytes to
    // search.
    for (const auto& entry : fs::recursive_directory_iterator(app.dir().path())) {
        EXPECT_EQ(entry.path().native().find("\xef\xbf\xbd"), std::string::npos) << entry.path();
    }
}

}  // namespace
}  // namespace dornavelt
