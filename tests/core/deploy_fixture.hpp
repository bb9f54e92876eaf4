/*
 * Sets up disk and database together, so that a test begins with two skills whose vault folders
 * match their rows. The constructor copies each folder into the vault, takes its checksum there
 * and inserts the row; targets are then saved through the service function, and loadouts by plain
 * SQL. Commands run through `call`, with arguments and answers passed as JSON text.
 */
#pragma once

// An application in a temporary home whose library holds the two fixture skills "alpha" and "beta", with helpers to
// save targets and loadouts and to read back trees, manifests and answers.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_fixture.hpp"
#include "commands/db_lock.hpp"
#include "services/checksum/checksum.hpp"
#include "services/targets/targets.hpp"

namespace dornavelt::testing {

namespace fs = std::filesystem;

// The id is "id-" plus the slug, as in "id-alpha"; tests also write these ids out literally in
// their SQL.
struct FixtureSkill {
    std::string id;
    std::string slug;
    fs::path vault_path;
};

// Every entry below `root`, by relative path: "file <mode> <contents>", "link <text>" or "dir".
inline std::map<std::string, std::string> tree_of(const fs::path& root) {
    std::map<std::string, std::string> tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = fs::relative(it->path(), root).string();
        // symlink_status does not follow links, so a link to a folder is recorded as a link and
        // not as "dir". The iterator does not enter such links either, so nothing behind them
        // shows up in the tree.
        const auto status = it->symlink_status();
        if (fs::is_symlink(status)) {
            tree[rel] = "link " + fs::read_symlink(it->path()).string();
        } else if (fs::is_directory(status)) {
            tree[rel] = "dir";
        } else {
            // The mode is printed in decimal: a file with octal mode 0644 reads "file 420 ...".
            tree[rel] = "file " + std::to_string(static_cast<int>(status.permissions())) + " " + read_file(it->path());
        }
    }
    return tree;
}

class DeployApp : public TestApp {
public:
    DeployApp() {
        alpha = add_skill("alpha");
        beta = add_skill("beta");
    }

    fs::path home() const { return dir() / "home"; }
    fs::path vault() { return state().vault_dir; }
    fs::path backups() { return state().backups_dir; }

    // Runs SQL that the test needs to succeed, under the database lock.
    void exec(std::string_view sql) {
        auto db = commands::lock_db(state());
        // ASSERT_TRUE leaves only this function. The test is marked as failed, but the caller
        // carries on with its next line.
        ASSERT_TRUE(db);
        auto done = (**db).execute_batch(sql);
        ASSERT_TRUE(done) << done.error().display() << "\n" << sql;
    }

    std::string add_target(AgentId agent, std::string name, const fs::path& path,
                           DeployStrategy strategy = DeployStrategy::Symlink,
                           TargetScope scope = TargetScope::Global) {
        auto db = commands::lock_db(state());
        auto created = services::targets::create_target(
            **db, CreateTargetRequest{agent, std::move(name), scope, path.string(), std::nullopt, strategy});
        // EXPECT is used because ASSERT cannot return from a function that has a result. After a
        // failure the caller gets an empty id.
        EXPECT_TRUE(created) << created.error().display();
        return created ? created->id : std::string();
    }

    void add_loadout(std::string_view id, std::string_view name, const std::vector<std::string>& skill_ids) {
        exec("INSERT INTO loadouts (id, name, icon, sort_order, created_at, updated_at) VALUES ('" + std::string(id) +
             "', '" + std::string(name) + "', 'i', 0, 'c', 'u')");
        set_members(id, skill_ids);
    }

    // Replaces the whole member list. The position in the vector becomes the last value of the
    // row, so {alpha, beta} gives 0 and 1, and an empty vector just clears the loadout.
    void set_members(std::string_view loadout_id, const std::vector<std::string>& skill_ids) {
        std::string sql = "DELETE FROM loadout_skills WHERE loadout_id = '" + std::string(loadout_id) + "';";
        for (size_t i = 0; i < skill_ids.size(); ++i) {
            sql += "INSERT INTO loadout_skills VALUES ('" + std::string(loadout_id) + "', '" + skill_ids[i] + "', " +
                   std::to_string(i) + ");";
        }
        exec(sql);
    }

    // The answer's JSON; a failed call fails the test.
    nlohmann::json ok(std::string_view command, const nlohmann::json& args = nlohmann::json::object()) {
        auto reply = call(command, args.dump());
        EXPECT_TRUE(reply) << command << ": " << reply.error();
        // After a failed call the result is a null JSON value, so the caller still has something
        // to hold.
        return reply ? nlohmann::json::parse(*reply) : nlohmann::json();
    }

    // The error text; a call that succeeds fails the test.
    std::string err(std::string_view command, const nlohmann::json& args) {
        auto reply = call(command, args.dump());
        // The streamed `*reply` is evaluated only when the expectation fails, which is just when
        // there is an answer to print.
        EXPECT_FALSE(reply) << command << " answered " << *reply;
        return reply ? std::string() : reply.error();
    }

    nlohmann::json manifest_of(const fs::path& target) {
        return nlohmann::json::parse(read_file(target / ".dornavelt" / "manifest.json"));
    }

    FixtureSkill alpha;
    FixtureSkill beta;

private:
    FixtureSkill add_skill(const std::string& slug) {
        const fs::path folder = vault() / slug;
        fs::copy(fs::path(DORNAVELT_TEST_FIXTURES) / "deploy" / slug, folder, fs::copy_options::recursive);
        // The checksum is taken from the copy in the vault, the folder that the row's vault_path
        // names.
        auto checksum = services::checksum::directory_checksum(folder);
        EXPECT_TRUE(checksum);
        const std::string id = "id-" + slug;
        // The name is the slug with a capital first letter, "alpha" giving "Alpha". toupper
        // returns an int, which cannot be joined to a string, hence the cast to char.
        exec("INSERT INTO skills (id, slug, name, description, vault_path, checksum, created_at, updated_at) VALUES ('" +
             id + "', '" + slug + "', '" + char(std::toupper(slug[0])) + slug.substr(1) + "', '', '" + folder.string() +
             "', '" + checksum.value_or("") + "', 'c', 'u')");
        return {id, slug, folder};
    }
};

}  // namespace dornavelt::testing
