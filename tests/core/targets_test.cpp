/*
 * Checks how targets are stored and read back: list order, tidying of input, refusals with their
 * exact texts, and what a deletion removes. Each test has a database of its own. Rows come from
 * create_target where its handling of input is the point, and from raw SQL where a test needs
 * fixed timestamps or values that the typed requests cannot hold. Lists are mostly compared
 * through names, which turns order, count and failure into one string.
 */
#include <gtest/gtest.h>

#include <regex>

#include "db_fixture.hpp"
#include "services/targets/targets.hpp"

namespace dornavelt::services::targets {
namespace {
namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TestDatabase;

// Two targets give "Alpha,beta", an empty list gives "", and a failed list gives its error text,
// so a failure cannot pass for an empty list.
std::string names(const Result<std::vector<TargetRecord>>& targets) {
    if (!targets) return "error: " + targets.error().display();
    std::string out;
    for (const auto& t : *targets) out += (out.empty() ? "" : ",") + t.name;
    return out;
}

// The insert is positional, so the values must follow the table's column order, where name comes
// before scope, unlike in the parameters. The path does not exist on disk, and 'c' and 'u' are
// fixed timestamps that a test can recognise later.
void insert_row(TestDatabase& db, const std::string& id, const std::string& agent, const std::string& scope,
                const std::string& name, const std::string& strategy = "symlink") {
    db.exec("INSERT INTO targets VALUES ('" + id + "', '" + agent + "', '" + name + "', '" + scope +
            "', '/nowhere/" + id + "', NULL, '" + strategy + "', 'c', 'u')");
}

TEST(Targets, ListOrderIsAgentThenScopeThenAsciiFoldedName) {
    TestDatabase db;
    // Rows are inserted out of order so that insertion order cannot pass. custom, grok and
    // workbuddy share the last rank, which is why their rows sort by scope (global, project,
    // custom) across agents. Folding to lower case puts "_" (0x5F) before "a" (0x61), hence _under
    // before Alpha. Only ASCII is folded, so É (C3 89) and é (C3 A9) stay distinct and follow zed.
    const char* rows[][3] = {
        {"workbuddy", "project", "wb-project"}, {"custom", "custom", "custom-custom"},
        {"grok", "global", "grok-global"},      {"codex", "global", "codex-global"},
        {"claude", "project", "claude-project"}, {"trae", "custom", "trae-custom"},
        {"claude", "global", "zed"},            {"claude", "global", "Éclair"},
        {"claude", "global", "beta"},           {"claude", "global", "Alpha"},
        {"claude", "global", "_under"},         {"claude", "global", "éclair"},
        {"hermes", "project", "hermes-project"}, {"custom", "global", "custom-global"},
    };
    int n = 0;
    for (const auto& r : rows) insert_row(db, "t" + std::to_string(n++), r[0], r[1], r[2]);
    EXPECT_EQ(names(list_targets(db.connection())),
              "_under,Alpha,beta,zed,Éclair,éclair,claude-project,codex-global,hermes-project,trae-custom,"
              "custom-global,grok-global,wb-project,custom-custom");
    EXPECT_EQ(names(list_targets_by_agent(db.connection(), AgentId::Custom)), "custom-global,custom-custom");
    EXPECT_EQ(names(list_targets_by_agent(db.connection(), AgentId::Claude)),
              "_under,Alpha,beta,zed,Éclair,éclair,claude-project");
    // An agent without targets gives an empty list, not an error.
    EXPECT_EQ(names(list_targets_by_agent(db.connection(), AgentId::Gemini)), "");
}

TEST(Targets, CreateNormalisesNameAndPaths) {
    TestDatabase db;
    const fs::path home = db.dir() / "home";
    fs::create_directories(home / "x");
    // "~" in the paths below expands from HOME, so it must be set before the first create_target.
    ScopedEnv env("HOME", home.c_str());
    // Absent, empty and blank roots all have to come back as no root; only the last is a path.
    const std::optional<std::string> roots[] = {std::nullopt, "", " \t ", "  ~/p "};
    for (const auto& root : roots) {
        auto created = create_target(
            db.connection(), {AgentId::Gemini, "  My Target\u3000", TargetScope::Project, "  ~/x ", root,
                              DeployStrategy::Copy});
        ASSERT_TRUE(created) << created.error().display();
        EXPECT_EQ(created->name, "My Target");
        EXPECT_EQ(created->path, (home / "x").string());
        // The size tells the cases apart: " \t " has 3 characters and "  ~/p " has 6, so only the
        // latter expects home/p. That folder is never created, so a project root need not exist.
        EXPECT_EQ(created->project_root, root && root->size() > 3 ? std::optional((home / "p").string()) : std::nullopt);
        EXPECT_TRUE(std::regex_match(created->id, std::regex("[0-9a-f-]{36}")));
        EXPECT_EQ(created->created_at, created->updated_at);
        EXPECT_TRUE(created->exists && created->is_dir);
        EXPECT_EQ(created->deploy_strategy, DeployStrategy::Copy);
    }
    // Nothing is unique but the id.
    EXPECT_EQ(names(list_targets(db.connection())), "My Target,My Target,My Target,My Target");
}

TEST(Targets, RefusedFieldsWriteNothing) {
    TestDatabase db;
    // The second case leaves both name and path empty and expects the name's error, which fixes
    // the order of the checks.
    const std::pair<CreateTargetRequest, std::string> cases[] = {
        {{AgentId::Claude, "   ", TargetScope::Global, "/p", {}, {}}, "Invalid input: Target name cannot be empty"},
        {{AgentId::Claude, "", TargetScope::Global, "", {}, {}}, "Invalid input: Target name cannot be empty"},
        {{AgentId::Claude, "n", TargetScope::Global, " \n", {}, {}}, "Invalid input: Path cannot be empty"},
    };
    for (const auto& [request, text] : cases) {
        auto created = create_target(db.connection(), request);
        ASSERT_FALSE(created);
        EXPECT_EQ(created.error().display(), text);
    }
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM targets"), 0);
}

TEST(Targets, UpdateFindsTheTargetFirstAndKeepsIdAndCreationTime) {
    TestDatabase db;
    // Name and path are empty here too, yet the error is about the missing target: the lookup
    // comes before the checks on the fields.
    auto missing = update_target(db.connection(), {"no-such-id", AgentId::Claude, "", TargetScope::Global, "", {}, {}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), "Invalid input: Target not found: no-such-id");

    // The raw row has "c" and "u" as timestamps, so the assertions below can tell a kept value
    // from a new one.
    insert_row(db, "t1", "claude", "global", "Old");
    auto updated = update_target(db.connection(), {"t1", AgentId::Grok, " New ", TargetScope::Project, "/elsewhere",
                                                   " ", DeployStrategy::Copy});
    ASSERT_TRUE(updated) << updated.error().display();
    EXPECT_EQ(updated->id, "t1");
    EXPECT_EQ(updated->created_at, "c");
    EXPECT_NE(updated->updated_at, "u");
    EXPECT_EQ(updated->agent_id, AgentId::Grok);
    EXPECT_EQ(updated->scope, TargetScope::Project);
    EXPECT_EQ(updated->name, "New");
    EXPECT_EQ(updated->path, "/elsewhere");
    EXPECT_EQ(updated->project_root, std::nullopt);
    // A path that is not on disk is accepted and merely reported as not existing.
    EXPECT_FALSE(updated->exists);

    auto blank = update_target(db.connection(), {"t1", AgentId::Grok, "\t", TargetScope::Project, "/e", {}, {}});
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error().display(), "Invalid input: Target name cannot be empty");
}

TEST(Targets, AnUnreadableRowFailsTheListButCanBeDeleted) {
    TestDatabase db;
    // This row is readable throughout: the list must fail despite it, while finding it by its id
    // still works.
    insert_row(db, "good", "claude", "global", "Good");
    // Each row has one bad value, and the index in the message is its column counted from 0: agent
    // 1, scope 3, path 4, strategy 6. "Global" is refused for its capital letter, so scopes are
    // matched exactly.
    const std::pair<std::string, std::string> cases[] = {
        {"INSERT INTO targets VALUES ('bad', 'robot', 'B', 'global', '/p', NULL, 'copy', 'c', 'u')",
         "Database error: Conversion error from type Text at index: 1, Invalid input: Unknown agent id: robot"},
        {"INSERT INTO targets VALUES ('bad', 'codex', 'B', 'Global', '/p', NULL, 'copy', 'c', 'u')",
         "Database error: Conversion error from type Text at index: 3, Invalid input: Unknown target scope: Global"},
        {"INSERT INTO targets VALUES ('bad', 'codex', 'B', 'global', '/p', NULL, 'hardlink', 'c', 'u')",
         "Database error: Conversion error from type Text at index: 6, Invalid input: Unknown deploy strategy: "
         "hardlink"},
        {"INSERT INTO targets VALUES ('bad', 'codex', 'B', 'global', '   ', NULL, 'copy', 'c', 'u')",
         "Database error: Conversion error from type Text at index: 4, Invalid input: Path cannot be empty"},
    };
    for (const auto& [insert, text] : cases) {
        db.exec(insert);
        auto listed = list_targets(db.connection());
        ASSERT_FALSE(listed);
        EXPECT_EQ(listed.error().display(), text);
        auto found = find_target_by_id(db.connection(), "bad");
        ASSERT_FALSE(found);
        EXPECT_EQ(found.error().display(), text);
        EXPECT_TRUE(find_target_by_id(db.connection(), "good"));

        // Deletion must work without being able to read the row. It also frees the id 'bad' for
        // the next round's insert.
        ASSERT_TRUE(delete_target(db.connection(), "bad"));
        EXPECT_EQ(names(list_targets(db.connection())), "Good");
    }
    // A value of another storage class where a text belongs is the database layer's type error.
    db.exec("INSERT INTO targets VALUES ('bad', 'codex', 'B', 'global', '/p', NULL, 'copy', 'c', 'u');"
            "UPDATE targets SET name = X'41' WHERE id = 'bad'");
    // X'41' is the byte of "A" stored as a blob. It is refused for its storage class, not its
    // content.
    auto listed = list_targets(db.connection());
    ASSERT_FALSE(listed);
    // rfind with position 0 matches only at the start, so this compares the prefix and leaves the
    // rest of the message open.
    EXPECT_EQ(listed.error().display().rfind("Database error: Invalid column type Blob at index: 2", 0), 0u)
        << listed.error().display();
}

TEST(Targets, DeleteTakesTheHistoryAndLeavesTheFolder) {
    TestDatabase db;
    const fs::path folder = db.dir() / "target";
    testing::write_file(folder / ".dornavelt/manifest.json", "{}");
    auto created = create_target(db.connection(), {AgentId::Codex, "T", TargetScope::Global, folder.string(), {}, {}});
    ASSERT_TRUE(created);
    // The rows refer to each other, so the order is skill, then deployment, then its item.
    db.exec("INSERT INTO skills (id, slug, name, description, vault_path, checksum, created_at, updated_at) "
            "VALUES ('s', 's', 'S', '', '/v/s', 'sum', 'c', 'u');"
            "INSERT INTO deployments VALUES ('run', '" + created->id + "', 'codex', 's', 'skill', 'skill', "
            "'success', 'm', 'c');"
            "INSERT INTO deployment_items VALUES ('i', 'run', '" + created->id + "', 's', 's', '/v/s', '/t/s', "
            "'sum', 'copied', NULL, 'c')");
    // Deleting an unknown id succeeds and removes nothing.
    ASSERT_TRUE(delete_target(db.connection(), "no-such-id"));
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM targets"), 1);
    ASSERT_TRUE(delete_target(db.connection(), created->id));
    // Counts are never negative, so a sum of 0 means all three tables are empty.
    EXPECT_EQ(db.count("SELECT (SELECT COUNT(*) FROM targets) + (SELECT COUNT(*) FROM deployments) + "
                       "(SELECT COUNT(*) FROM deployment_items)"),
              0);
    EXPECT_TRUE(fs::exists(folder / ".dornavelt/manifest.json"));
}

}  // namespace
}  // namespace dornavelt::services::targets
