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
    EXPECT_EQ(record["vault_path"], (app.dir() / "caf\xef\xbf\xbd/home/.dornavelt/Vault/code-review").string());
    EXPECT_EQ(read_file(vault / "code-review/SKILL.md"), read_file(source / "SKILL.md"));

    const json detail = ok(app, "get_skill_detail", {{"skillId", record["id"]}});
    EXPECT_EQ(detail["skill_md"], read_file(source / "SKILL.md"));
    EXPECT_EQ(detail["usage"]["slash_commands"], json::array({"/review"}));

    // Every answer that shows the record reads its excerpt and slash commands from the native Vault folder.
    const fs::path copy = make_skill(app.dir() / "in/again/review", "Code Review", body);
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
        EXPECT_EQ(result["items"][0]["source_path"], record["vault_path"]);
        EXPECT_EQ(read_file(folder / "code-review/SKILL.md"), read_file(source / "SKILL.md"));
        EXPECT_EQ(fs::is_symlink(folder / "code-review"), std::string(strategy) == "symlink");
        if (fs::is_symlink(folder / "code-review")) EXPECT_EQ(fs::read_symlink(folder / "code-review"), vault / "code-review");
    }

    // The Vault guard compares against the native Vault too: a target whose path text leads into it through a link.
    fs::create_directory_symlink(vault, app.dir() / "vault-link");
    const json inside = ok(app, "create_target", {{"request", {{"agentId", "custom"}, {"name", "inside"},
                                                               {"scope", "custom"},
                                                               {"path", (app.dir() / "vault-link/x").string()},
                                                               {"deployStrategy", "symlink"}}}});
    auto refused = app.call("deploy_skill_to_target", json{{"skillId", record["id"]}, {"targetId", inside["id"]}}.dump());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Invalid input: Target path cannot be the Vault directory or a child of it");
    EXPECT_FALSE(fs::exists(vault / "x"));
}

}  // namespace
}  // namespace dornavelt
