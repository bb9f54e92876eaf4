/*
 * Exercises the commands that suggest, create, list, change, delete and open deployment targets,
 * from JSON arguments to JSON reply. Each test builds its own app with its own home folder, so
 * paths starting with a tilde resolve inside that folder and no state passes between tests. Error
 * replies are compared word for word, which makes their wording part of what is checked. Later
 * steps in a test often use the id or the text of an earlier reply, so the order of calls matters.
 */
#include <gtest/gtest.h>

#include "app_fixture.hpp"

namespace dornavelt {
namespace {
namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TestApp;

// Wrap the expected text as a success or an error reply, so that one comparison checks both the
// kind of reply and its exact content.
framework::Reply ok(std::string json) { return framework::Reply(std::move(json)); }
framework::Reply err(std::string text) { return framework::reply_error(std::move(text)); }

std::string id_of(const framework::Reply& reply) { return nlohmann::json::parse(reply.value()).at("id"); }

TEST(TargetCommands, CatalogueAndSuggestionsUseTheHomeFolder) {
    TestApp app;
    const std::string home = (app.dir() / "home").string();
    const auto adapters = nlohmann::json::parse(app.call("list_agent_adapters").value());
    ASSERT_EQ(adapters.size(), 12u);
    EXPECT_EQ(adapters[0]["global_path"], home + "/.claude/skills");
    EXPECT_EQ(nlohmann::json::parse(app.call("suggest_global_targets").value()).size(), 11u);

    // Makes the folder exist, which is what turns exists and is_dir to true in the codex
    // suggestion below.
    fs::create_directories(app.dir() / "home/work/app/.codex/skills");
    // In a raw string the \t reaches the JSON parser as an escape and becomes a real tab. The root
    // is therefore trimmed at both ends before the tilde is expanded.
    const auto project = nlohmann::json::parse(app.call("suggest_project_targets", R"({"projectRoot":"  ~/work/app \t"})").value());
    ASSERT_EQ(project.size(), 10u);
    EXPECT_EQ(project[1], nlohmann::json::parse(R"({"agent_id":"codex","name":"Codex Project","scope":"project","path":")" + home +
                                                R"(/work/app/.codex/skills","project_root":")" + home +
                                                R"(/work/app","deploy_strategy":"symlink","exists":true,"is_dir":true})"));
    EXPECT_EQ(project[2]["agent_id"], "custom");
    // A blank root and a missing one fail differently: the first is refused as an invalid path,
    // the second as a missing argument.
    EXPECT_EQ(app.call("suggest_project_targets", R"({"projectRoot":"  "})"), err("Invalid input: Path cannot be empty"));
    EXPECT_EQ(app.call("suggest_project_targets"),
              err("invalid args `projectRoot` for command `suggest_project_targets`: command suggest_project_targets "
                  "missing required key projectRoot"));
}

TEST(TargetCommands, TargetsAreCreatedListedChangedAndDeleted) {
    TestApp app;
    const std::string home = (app.dir() / "home").string();
    const auto created = app.call("create_target", R"({"request":{"agentId":"gemini","name":" Mine ","scope":"project",
        "path":"~/proj/.gemini/skills","projectRoot":"~/proj","deployStrategy":"copy"}})");
    ASSERT_TRUE(created) << created.error();
    const std::string id = id_of(created);
    auto record = nlohmann::json::parse(*created);
    EXPECT_EQ(record["name"], "Mine");
    EXPECT_EQ(record["path"], home + "/proj/.gemini/skills");
    EXPECT_EQ(record["project_root"], home + "/proj");
    // The folder was never made, so a target may be created ahead of its folder.
    EXPECT_EQ(record["exists"], false);

    // The listing must hold exactly the text that create replied with, so both commands have to
    // write a target the same way.
    EXPECT_EQ(app.call("list_targets"), ok("[" + *created + "]"));

    // An update replaces the whole record: leaving out projectRoot clears the stored root to null,
    // while created_at is carried over.
    const auto updated = app.call("update_target", R"({"request":{"id":")" + id +
                                                       R"(","agentId":"claude","name":"Renamed","scope":"global",
        "path":"/elsewhere","deployStrategy":"symlink"}})");
    ASSERT_TRUE(updated) << updated.error();
    record = nlohmann::json::parse(*updated);
    EXPECT_EQ(record["agent_id"], "claude");
    EXPECT_EQ(record["project_root"], nullptr);
    EXPECT_EQ(record["created_at"], nlohmann::json::parse(*created)["created_at"]);

    EXPECT_EQ(app.call("update_target", R"({"request":{"id":"nope","agentId":"claude","name":"","scope":"global",
        "path":"","deployStrategy":"symlink"}})"),
              err("Invalid input: Target not found: nope"));
    EXPECT_EQ(app.call("create_target", R"({"request":{"name":"x"}})"),
              err("invalid args `request` for command `create_target`: missing field `agentId`"));

    // Deleting an unknown id succeeds just like deleting a real one, so a repeated delete does no
    // harm.
    EXPECT_EQ(app.call("delete_target", R"({"targetId":"nope"})"), ok("null"));
    EXPECT_EQ(app.call("delete_target", R"({"targetId":")" + id + R"("})"), ok("null"));
    EXPECT_EQ(app.call("list_targets"), ok("[]"));
}

TEST(TargetCommands, AnUnreadableRowFailsTheListUntilDeleted) {
    TestApp app;
    {
        // Writes the row straight into the table to get an agent id the code does not know. The
        // block lets go of the database lock before the next command runs.
        auto db = app.state().db.lock();
        ASSERT_TRUE((*db)->execute_batch(
            "INSERT INTO targets VALUES ('bad', 'robot', 'B', 'global', '/p', NULL, 'copy', 'c', 'u')"));
    }
    // Columns count from zero, so index 1 is the agent id. One such row fails the whole list
    // rather than being skipped.
    EXPECT_EQ(app.call("list_targets"),
              err("Database error: Conversion error from type Text at index: 1, Invalid input: Unknown agent id: robot"));
    EXPECT_EQ(app.call("open_target_folder", R"({"targetId":"bad"})"), app.call("list_targets"));
    // Deleting still works on a row that cannot be read, which is how the list is made usable
    // again.
    EXPECT_EQ(app.call("delete_target", R"({"targetId":"bad"})"), ok("null"));
    EXPECT_EQ(app.call("list_targets"), ok("[]"));
}

TEST(TargetCommands, OpenTargetFolderRunsTheOpener) {
    TestApp app;
    const auto created = app.call("create_target", R"({"request":{"agentId":"codex","name":"T","scope":"global",
        "path":"/some/where","deployStrategy":"symlink"}})");
    ASSERT_TRUE(created);
    const std::string args = R"({"targetId":")" + id_of(created) + R"("})";
    const fs::path bin = app.dir() / "bin";
    testing::write_file(bin / "xdg-open", "#!/bin/sh\n[ \"$1\" = /some/where ] && [ $# -eq 1 ]\n");
    fs::permissions(bin / "xdg-open", fs::perms(0755));
    {
        // PATH holds nothing but the test's folder, which keeps a desktop opener installed on the
        // machine from being run.
        ScopedEnv path("PATH", bin.c_str());
        EXPECT_EQ(app.call("open_target_folder", args), ok("null"));
        testing::write_file(bin / "xdg-open", "#!/bin/sh\nexit 4\n");
        EXPECT_EQ(app.call("open_target_folder", args), err("Failed to open folder: /some/where"));
    }
    {
        // With no opener to be found, the reply carries the system's error text instead of the
        // folder message used when an opener runs and fails.
        ScopedEnv path("PATH", (app.dir() / "no-bin").c_str());
        EXPECT_EQ(app.call("open_target_folder", args), err("No such file or directory (os error 2)"));
    }
    EXPECT_EQ(app.call("open_target_folder", R"({"targetId":"nope"})"), err("Invalid input: Target not found: nope"));
}

}  // namespace
}  // namespace dornavelt
