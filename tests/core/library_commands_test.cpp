/*
 * Runs the library's commands as the page does, JSON text in and JSON text or an error string out,
 * against a temporary home folder with its own Vault and database. Most tests build skill folders
 * outside the Vault, scan or import them, then compare the answer with the Vault's files and the
 * listed rows, because an import has to keep those two in step. Failures are provoked at chosen
 * points, such as the copy, the row insert or the lock, to check that nothing is left that would
 * block a retry. Tests that touch the database directly hold its lock in a short scope, since the
 * commands take the same lock.
 */
#include <gtest/gtest.h>

#include <barrier>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "app_fixture.hpp"
#include "services/checksum/checksum.hpp"
#include "services/database/sqlite.hpp"
#include "skill_fixture.hpp"

namespace dornavelt {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::make_skill;
using testing::read_file;
using testing::ScopedEnv;
using testing::TestApp;
using testing::write_file;

struct LibraryCommands : ::testing::Test {
    TestApp app;
    // Built from app, as vault is from home, so these three members must stay in this order.
    fs::path home = app.dir() / "home";
    fs::path vault = home / ".dornavelt/Vault";

    // The answer's JSON text exactly as the page receives it.
    std::string raw(std::string_view command, const json& args = json::object()) {
        // A failed call is recorded as a test failure but yields an empty string, so the test runs
        // on instead of reading a missing value.
        auto reply = app.call(command, args.dump());
        EXPECT_TRUE(reply) << command << ": " << reply.error();
        return reply.value_or("");
    }
    json ok(std::string_view command, const json& args = json::object()) {
        const std::string text = raw(command, args);
        // Empty text becomes a null value, because json::parse throws on empty input.
        return text.empty() ? json() : json::parse(text);
    }
    // The reverse of ok(): a command that succeeds is the test failure here, and the result is
    // then an empty string.
    std::string err(std::string_view command, const json& args = json::object()) {
        auto reply = app.call(command, args.dump());
        EXPECT_FALSE(reply) << command << " answered " << (reply ? *reply : "");
        return reply ? "" : reply.error();
    }
    json plan(const fs::path& path, const char* action, std::optional<std::string> rename_to = std::nullopt) {
        json p = {{"candidatePath", path.string()}, {"action", action}};
        // The key is left out altogether when no name is given, which is how the batch test asks
        // for a rename without a new name.
        if (rename_to) p["renameTo"] = *rename_to;
        return p;
    }
    // Pass a single plan as json::array({...}): braces around one json value may be taken as that
    // value itself rather than a list, depending on the compiler.
    json batch(const json& plans) { return ok("batch_import_skills", {{"plans", plans}}); }
    // The exception leaves the block while the guard is held, and unwinding through it marks the
    // lock as poisoned. Nothing here clears that mark, so call this only after the steps that need
    // a working database.
    void poison_db() {
        try {
            auto guard = app.state().db.lock();
            throw std::runtime_error("a holder fails");
        } catch (const std::runtime_error&) {
        }
    }
};

TEST_F(LibraryCommands, ScanClassifiesAgainstTheLibrary) {
    const fs::path stored = make_skill(app.dir() / "in/review", "Code Review");
    const json record = ok("import_skill", {{"candidatePath", stored.string()}});

    // The same files under another folder name, another skill of the same name, and a new one.
    const fs::path scan = app.dir() / "scan";
    // fs::copy creates the last folder of its destination but not the parents, so scan has to
    // exist first.
    fs::create_directories(scan);
    fs::copy(stored, scan / "copy", fs::copy_options::recursive);
    make_skill(scan / "other", "Code Review", "Different body\n");
    const fs::path fresh = make_skill(scan / "fresh", "Fresh");

    // The missing folder is passed over without an error and adds no candidates; a path that is a
    // file, tried further down, fails the whole scan.
    const std::string text = raw("scan_skill_dirs", {{"paths", {scan.string(), (app.dir() / "missing").string()}}});
    const json found = json::parse(text);
    ASSERT_EQ(found.size(), 3u);
    // Keyed by folder name because two of the candidates share the name "Code Review".
    std::map<std::string, json> by_folder;
    for (const auto& c : found) by_folder[fs::path(c["path"].get<std::string>()).filename()] = c;
    // Sorted by name: "Code Review" twice (in the order listed), then "Fresh".
    EXPECT_EQ(found[2]["name"], "Fresh");
    // The match is by content: the folder is called "copy", yet it is tied to the stored skill in
    // code-review. The one called "other" shares only the name, so it is a conflict.
    EXPECT_EQ(by_folder["copy"]["status"], "already_imported");
    EXPECT_EQ(by_folder["copy"]["existing_skill_id"], record["id"]);
    EXPECT_EQ(by_folder["copy"]["existing_vault_path"], (vault / "code-review").string());
    EXPECT_EQ(by_folder["other"]["status"], "conflict");
    EXPECT_EQ(by_folder["other"]["existing_skill_id"], record["id"]);

    const std::string checksum = services::checksum::directory_checksum(fresh).value();
    // Compares raw text because parsing into json sorts the keys and would hide a change in field
    // order. The excerpt goes through dump() so that its line breaks are escaped as they are in
    // the answer.
    EXPECT_NE(text.find(R"({"slug":"fresh","name":"Fresh","description":"A test skill","path":")" + fresh.string() +
                          R"(","source_root":")" + scan.string() + R"(","skill_md_path":")" +
                          (fresh / "SKILL.md").string() + R"(","checksum":")" + checksum +
                          R"(","skill_md_excerpt":)" + json(testing::skill_md("Fresh")).dump() +
                          R"(,"status":"new","existing_skill_id":null,"existing_vault_path":null})"),
              std::string::npos)
        << text;

    EXPECT_EQ(ok("scan_skill_dirs", {{"paths", json::array()}}), json::array());
    write_file(app.dir() / "file.txt", "x");
    EXPECT_EQ(err("scan_skill_dirs", {{"paths", json::array({(app.dir() / "file.txt").string()})}}),
              "Path is not a directory: " + (app.dir() / "file.txt").string());
}

// A long list whose first item is far larger than the rest: its size says nothing of theirs.
TEST_F(LibraryCommands, ScanAnswersWhenItsFirstCandidateIsHuge) {
    const fs::path scan = app.dir() / "scan";
    // Taken as typical of all 1000 candidates, this 22 MB description would suggest an answer of
    // about 22 GB, although the others are tiny.
    const std::string description(22 * 1000 * 1000, 'd');
    write_file(scan / "a-huge/SKILL.md", testing::skill_md("A Huge", description));
    constexpr int kOthers = 999;
    for (int i = 0; i < kOthers; ++i) make_skill(scan / ("small-" + std::to_string(i)), "Small " + std::to_string(i));

    const json found = ok("scan_skill_dirs", {{"paths", {scan.string()}}});
    ASSERT_EQ(found.size(), size_t{kOthers + 1});
    EXPECT_EQ(found[0]["name"], "A Huge");
    // get_ref reads the string in place, which avoids another copy of 22 MB. The full length shows
    // that the description is not shortened.
    EXPECT_EQ(found[0]["description"].get_ref<const std::string&>().size(), description.size());
}

TEST_F(LibraryCommands, ImportSkillCopiesBeforeItTakesTheLock) {
    const fs::path src = make_skill(app.dir() / "in/review", "Code Review");
    const json record = ok("import_skill", {{"candidatePath", src.string()}, {"locale", "zh"}});
    EXPECT_EQ(record["slug"], "code-review");
    EXPECT_EQ(record["vault_path"], (vault / "code-review").string());
    EXPECT_EQ(record["summary"], nullptr);
    EXPECT_EQ(ok("list_vault_skills").size(), 1u);

    // A taken name is caught in two places. While the folder exists the Vault answers; once it is
    // removed by hand, the row that remains makes the database refuse the second insert.
    EXPECT_EQ(err("import_skill", {{"candidatePath", src.string()}}), "Skill already exists in Vault: code-review");
    fs::remove_all(vault / "code-review");
    EXPECT_NE(err("import_skill", {{"candidatePath", src.string()}}).find("Database error: "), std::string::npos)
        << "the slug is taken in the database";

    // Scanning and copying happen before the lock; only their own errors come back first.
    const fs::path other = make_skill(app.dir() / "in/other", "Other");
    // From here on a command that reaches the lock fails, so an answer with some other error shows
    // work done before the lock was taken.
    poison_db();
    EXPECT_EQ(err("import_skill", {{"candidatePath", other.string()}}), "Database lock poisoned");
    // Its copy is not placed: a folder without a row would block every later import of it.
    EXPECT_FALSE(fs::exists(vault / "other"));
    write_file(app.dir() / "file.txt", "x");
    EXPECT_EQ(err("scan_skill_dirs", {{"paths", json::array({(app.dir() / "file.txt").string()})}}),
              "Path is not a directory: " + (app.dir() / "file.txt").string());
    EXPECT_EQ(err("scan_skill_dirs", {{"paths", json::array({other.string()})}}), "Database lock poisoned");
    // Even a plan that only skips needs the lock, and its failure is the error of the whole batch,
    // not the result of one plan.
    EXPECT_EQ(err("batch_import_skills", {{"plans", json::array({plan(other, "skip")})}}), "Database lock poisoned");
}

TEST_F(LibraryCommands, BatchImportCarriesOutEachPlan) {
    const fs::path first = make_skill(app.dir() / "in/first", "First Skill");
    // The three plans share one source and run in order, so the rename finds what the import
    // before it has just stored.
    const std::string text = raw("batch_import_skills", {{"plans", {plan(first, "skip"), plan(first, "import"),
                                                                     plan(first, "rename", "Again")}}});
    EXPECT_TRUE(text.starts_with(R"([{"candidate_path":")" + first.string() +
                                 R"(","status":"skipped","skill":null,"message":"Skipped by user"},)"))
        << text;
    const json results = json::parse(text);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[1]["status"], "imported");
    EXPECT_EQ(results[1]["message"], "Imported to Vault");
    EXPECT_EQ(results[1]["skill"]["slug"], "first-skill");
    // Same content is already there, whatever the action.
    EXPECT_EQ(results[2]["status"], "skipped");
    EXPECT_EQ(results[2]["message"], "Already in Vault");
    EXPECT_EQ(results[2]["skill"]["id"], results[1]["skill"]["id"]);

    const fs::path same_name = make_skill(app.dir() / "in/same-name", "First Skill", "Other content\n");
    const fs::path gone = app.dir() / "in/gone";
    // One source goes through four different outcomes. "!!!" is not empty as typed but is refused
    // as an empty target, and the folder at gone was not created. The last plan still succeeds, so
    // earlier failures do not stop the batch.
    const json more = batch({plan(same_name, "import"), plan(same_name, "rename"), plan(same_name, "rename", "!!!"),
                             plan(gone, "import"), plan(same_name, "rename", "My Copy")});
    const std::pair<std::string, std::string> expected[] = {
        {"conflict", "A different Skill with this name already exists"},
        {"failed", "Invalid input: Rename action requires a new name"},
        {"failed", "Invalid input: Rename target cannot be empty"},
        {"failed", "No SKILL.md found in: " + gone.string()},
        {"imported", "Imported to Vault"},
    };
    ASSERT_EQ(more.size(), std::size(expected));
    for (size_t i = 0; i < more.size(); ++i) {
        EXPECT_EQ(more[i]["status"], expected[i].first) << i;
        EXPECT_EQ(more[i]["message"], expected[i].second) << i;
        // Only the last plan stored something, so only its result carries a skill; the conflict
        // does not name the skill it clashes with.
        EXPECT_EQ(more[i]["skill"].is_null(), i != 4) << i;
    }
    EXPECT_EQ(more[4]["skill"]["slug"], "my-copy");
    // A rename decides the slug and the Vault folder; the name still comes from SKILL.md.
    EXPECT_EQ(more[4]["skill"]["name"], "First Skill");
    EXPECT_EQ(ok("list_vault_skills").size(), 2u);
}

// A Vault folder removed by hand: the original reads new again, and importing it puts the folder back under the same
// row, which keeps its loadouts; detail and deploy work again.
TEST_F(LibraryCommands, AVaultFolderRemovedByHandComesBackUnderItsRow) {
    const fs::path src = make_skill(app.dir() / "in/one", "One", "Body of one.\n");
    write_file(src / "refs/guide.md", "guide");
    const json stored = batch(json::array({plan(src, "import")}))[0]["skill"];
    // Membership refers to the skill's id, so this loadout shows whether the restored folder still
    // belongs to the original row.
    const json loadout = ok("create_loadout", {{"request", {{"name", "Kept"}, {"skillIds", {stored["id"]}}}}});
    // Scans afresh on each call. The path given is the skill folder itself, so that folder is the
    // one candidate.
    const auto scanned_status = [&] { return ok("scan_skill_dirs", {{"paths", {src.string()}}})[0]; };
    EXPECT_EQ(scanned_status()["status"], "already_imported");

    // Once by a plain import, once by a rename followed by the same import in one batch: the rename goes back under
    // the row (its slug stays), and the import after it finds the skill in the Vault.
    const json batches[] = {json::array({plan(src, "import")}),
                            json::array({plan(src, "rename", "Another Name"), plan(src, "import")})};
    for (const json& plans : batches) {
        SCOPED_TRACE(plans.dump());
        // Only the folder goes; the row stays in the database, with its id and checksum.
        fs::remove_all(vault / "one");
        const json candidate = scanned_status();
        EXPECT_EQ(candidate["status"], "new");
        EXPECT_TRUE(candidate["existing_skill_id"].is_null());
        const json results = batch(plans);
        EXPECT_EQ(results[0]["status"], "imported") << results[0];
        EXPECT_EQ(results[0]["message"], "Imported to Vault");
        // For the batch that renames to "Another Name", this also proves that the slug stays "one"
        // and the folder returns to its old path.
        for (const char* key : {"id", "slug", "name", "checksum", "created_at", "vault_path"}) {
            EXPECT_EQ(results[0]["skill"][key], stored[key]) << key;
        }
        if (results.size() > 1) {
            EXPECT_EQ(results[1]["message"], "Already in Vault");
            EXPECT_EQ(results[1]["skill"]["id"], stored["id"]);
        }
        const json listed = ok("list_vault_skills");
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0]["id"], stored["id"]);
        // Computed from the files on disk, so it checks that the folder was really restored and
        // not just that the row still says so.
        EXPECT_EQ(services::checksum::directory_checksum(vault / "one").value(), stored["checksum"]);
        EXPECT_EQ(read_file(vault / "one/refs/guide.md"), "guide");
        EXPECT_EQ(scanned_status()["status"], "already_imported");
        EXPECT_EQ(ok("get_skill_detail", {{"skillId", stored["id"]}})["skill_md"], read_file(src / "SKILL.md"));
        const json members = ok("get_loadout_detail", {{"loadoutId", loadout["loadout"]["id"]}})["skills"];
        ASSERT_EQ(members.size(), 1u);
        EXPECT_EQ(members[0]["skill"]["id"], stored["id"]);
    }
    const json deployed = ok("deploy_skill_to_agent", {{"skillId", stored["id"]}, {"agentId", "claude"}});
    EXPECT_EQ(read_file(home / ".claude/skills/one/refs/guide.md"), "guide") << deployed;
}

TEST_F(LibraryCommands, AFailedImportInABatchLeavesNothingSoARetryWorks) {
    const fs::path src = make_skill(app.dir() / "in/loop", "Loop Skill");
    write_file(src / "refs/guide.md", "guide");
    // Links that lead to more than 10000 folders make the copy fail partway through the import.
    testing::make_link_fan(src / "fan", 40);
    const json failed = batch(json::array({plan(src, "import")}));
    EXPECT_EQ(failed[0]["status"], "failed");
    EXPECT_TRUE(failed[0]["message"].get<std::string>().starts_with(
        "IO error: Links inside the skill folder reach more than 10000 folders: " + (src / "fan").string()))
        << failed[0]["message"];
    // A partial folder here would make the retry below fail with the error of a name already in
    // the Vault.
    EXPECT_FALSE(fs::exists(vault / "loop-skill"));
    EXPECT_EQ(ok("list_vault_skills"), json::array());

    fs::remove_all(src / "fan");
    EXPECT_EQ(batch(json::array({plan(src, "import")}))[0]["status"], "imported");
    EXPECT_EQ(read_file(vault / "loop-skill/refs/guide.md"), "guide");
}

TEST_F(LibraryCommands, ARowThatCannotBeWrittenLeavesNoVaultFolderBehind) {
    const fs::path src = make_skill(app.dir() / "in/refused", "Refused Skill");
    {
        // The trigger aborts inserts into skills, so the import gets as far as writing its row and
        // fails there. The inner scope releases the lock before the commands below need it.
        auto db = app.state().db.lock();
        ASSERT_TRUE(services::database::execute(
            **db, "CREATE TRIGGER refuse BEFORE INSERT ON skills BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
    EXPECT_EQ(err("import_skill", {{"candidatePath", src.string()}}), "Database error: refused");
    // The same failure is the command's error for import_skill but one plan's message in a batch,
    // where the call itself succeeds.
    EXPECT_EQ(batch(json::array({plan(src, "import")}))[0]["message"], "Database error: refused");
    EXPECT_FALSE(fs::exists(vault / "refused-skill"));
    {
        auto db = app.state().db.lock();
        ASSERT_TRUE(services::database::execute(**db, "DROP TRIGGER refuse"));
    }
    // With the trigger gone the same source imports, which a leftover folder or row would have
    // prevented.
    EXPECT_EQ(batch(json::array({plan(src, "import")}))[0]["status"], "imported");
}

// Two imports of one slug started together, the second by `import_skill` or by a batch: exactly one of them stores a
// row, its Vault folder holds that call's files, and the other answers the error of a taken name.
TEST_F(LibraryCommands, ConcurrentImportsOfOneSlugKeepTheWinnersFolder) {
    for (const bool second_is_batch : {false, true}) {
        for (int round = 0; round < 60; ++round) {
            // The names differ by variant and round, as in "Race 1 7" with slug race-1-7, so a
            // race meets nothing stored by an earlier one.
            const std::string name = "Race " + std::to_string(second_is_batch) + " " + std::to_string(round);
            const std::string slug = "race-" + std::to_string(second_is_batch) + "-" + std::to_string(round);
            SCOPED_TRACE(slug);
            fs::path sources[2];
            for (int i = 0; i < 2; ++i) {
                sources[i] = make_skill(app.dir() / "in" / (slug + "-" + std::to_string(i)), name);
                // This file is the only difference between the two sources. It gives them
                // different checksums, and its content tells whose files ended up in the Vault.
                write_file(sources[i] / "who", std::to_string(i));
                // Twenty files of 4096 bytes lengthen the copy, which makes it likelier that the
                // two imports overlap.
                for (int f = 0; f < 20; ++f) write_file(sources[i] / "refs" / std::to_string(f), std::string(4096, 'x'));
            }
            std::barrier start(2);
            // Each thread writes only its own element and both are read after the joins, so the
            // array needs no lock.
            framework::Reply replies[2];
            std::thread first([&] {
                start.arrive_and_wait();
                replies[0] = app.call("import_skill", json{{"candidatePath", sources[0].string()}}.dump());
            });
            std::thread second([&] {
                start.arrive_and_wait();
                replies[1] = second_is_batch
                                 ? app.call("batch_import_skills", json{{"plans", {plan(sources[1], "import")}}}.dump())
                                 : app.call("import_skill", json{{"candidatePath", sources[1].string()}}.dump());
            });
            first.join();
            second.join();

            const std::string taken = "Skill already exists in Vault: " + slug;
            bool won[2] = {static_cast<bool>(replies[0]), false};
            EXPECT_TRUE(won[0] || replies[0].error() == taken) << replies[0].error();
            if (second_is_batch) {
                // A batch answers successfully even when its plan lost the race, so the winner has
                // to be read from the plan's status.
                ASSERT_TRUE(replies[1]) << replies[1].error();
                const json result = json::parse(*replies[1])[0];
                won[1] = result["status"] == "imported";
                if (!won[1]) {
                    // The loser in a batch has two valid answers: a conflict, when another skill
                    // of that name is found, or a failure with the error that the slug is taken.
                    const bool expected = (result["status"] == "failed" && result["message"] == taken) ||
                                          (result["status"] == "conflict" &&
                                           result["message"] == "A different Skill with this name already exists");
                    EXPECT_TRUE(expected) << result.dump();
                }
            } else {
                won[1] = static_cast<bool>(replies[1]);
                EXPECT_TRUE(won[1] || replies[1].error() == taken) << replies[1].error();
            }
            // Fails both when the two imports succeed and when neither does.
            ASSERT_NE(won[0], won[1]);
            const int winner = won[0] ? 0 : 1;

            json rows = json::array();
            for (const json& skill : ok("list_vault_skills")) {
                // Rows of earlier rounds are still in the library, so only those with this round's
                // slug count.
                if (skill["slug"] == slug) rows.push_back(skill);
            }
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0]["checksum"], services::checksum::directory_checksum(sources[winner]).value());
            EXPECT_EQ(read_file(vault / slug / "who"), std::to_string(winner));
            // A folder holding a mixture of both sources would not match the row, even with the
            // right "who" file.
            EXPECT_EQ(services::checksum::directory_checksum(vault / slug).value(), rows[0]["checksum"]);
        }
    }
    // Working copies in the Vault have names that start with a dot, such as .install- and an id,
    // so a remaining one would show up here after all 120 races.
    for (const auto& entry : fs::directory_iterator(vault)) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
    }
}

TEST_F(LibraryCommands, StagingLeftoversGoAtStartUp) {
    // An import's copy into the Vault and an install's unpacked package, each cut short by a kill.
    const fs::path staging = vault.parent_path() / "Staging";
    // Inside the Vault a leftover is known by its .install- prefix and id; in Staging the id alone
    // is the name.
    const fs::path leftovers[] = {vault / ".install-0b7d5c56-2f0e-4c55-9d9b-4c3b2f1a0e11",
                                  staging / "6f1c2a7e-93d4-4b1a-8e55-0c2d9a4b7f30"};
    for (const fs::path& leftover : leftovers) write_file(leftover / "pkg/SKILL.md", "half");
    // Neither this folder nor the next is named like a leftover, so the clean-up must not touch
    // them.
    write_file(vault / "kept/SKILL.md", "kept");
    write_file(staging / "not-an-install/file", "kept");
    // Creating the state is what runs the clean-up, so a second one stands in for a restart.
    auto restarted = AppState::create(app.state().helpers);
    ASSERT_TRUE(restarted) << restarted.error().display();
    for (const fs::path& leftover : leftovers) EXPECT_FALSE(fs::exists(leftover)) << leftover;
    EXPECT_EQ(read_file(vault / "kept/SKILL.md"), "kept");
    EXPECT_EQ(read_file(staging / "not-an-install/file"), "kept");
}

TEST_F(LibraryCommands, AFolderHoldingTheVaultIsNotCopiedIntoItself) {
    // The SKILL.md makes the home folder a skill that can be imported. The Vault lies inside it,
    // so the copy's destination would be part of its own source.
    write_file(home / "SKILL.md", "---\nname: Home\n---\n");
    const json result = batch(json::array({plan(home, "import")}));
    EXPECT_EQ(result[0]["status"], "failed");
    EXPECT_EQ(result[0]["message"], "IO error: Cannot copy a folder into itself: " + home.string());
    EXPECT_FALSE(fs::exists(vault / "home"));
}

TEST_F(LibraryCommands, ListAndDetailReadTheVault) {
    const fs::path b = make_skill(app.dir() / "in/b", "beta", "# Usage\n\nRun `/beta` to start.\n");
    const fs::path a = make_skill(app.dir() / "in/a", "Alpha");
    // beta is imported first but listed second, so the list follows the names and not the order of
    // import.
    batch({plan(b, "import"), plan(a, "import")});
    const json listed = ok("list_vault_skills");
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]["name"], "Alpha");
    EXPECT_EQ(listed[1]["name"], "beta");
    // The command is taken from the skill's text, where it stands in backticks.
    EXPECT_EQ(listed[1]["slash_commands"], json::array({"/beta"}));
    EXPECT_EQ(ok("list_vault_skills", {{"locale", nullptr}}), listed);
    EXPECT_EQ(ok("list_vault_skills", {{"locale", "zh"}}), listed);

    const json detail = ok("get_skill_detail", {{"skillId", listed[1]["id"]}, {"locale", "en"}});
    EXPECT_EQ(detail["skill"], listed[1]);
    EXPECT_EQ(detail["usage"]["slash_commands"], json::array({"/beta"}));
    EXPECT_EQ(detail["skill_md"], testing::skill_md("beta", "A test skill", "# Usage\n\nRun `/beta` to start.\n"));

    EXPECT_EQ(err("get_skill_detail", {{"skillId", "nope"}}), "Invalid input: Skill not found: nope");
    EXPECT_EQ(err("get_skill_detail"), "invalid args `skillId` for command `get_skill_detail`: command "
                                       "get_skill_detail missing required key skillId");
    // A stored summary that no longer reads fails the detail, but only once the file has been read.
    {
        auto db = app.state().db.lock();
        ASSERT_TRUE(db);
        const std::string id = listed[1]["id"], checksum = listed[1]["checksum"];
        // The row carries the skill's own id and current checksum, so it counts as its summary,
        // but '{' is JSON that breaks off at once.
        ASSERT_TRUE((*db)->execute_batch(
            "INSERT INTO skill_summaries (skill_id, locale, checksum, schema_version, summary_json, generated_at, "
            "updated_at) VALUES ('" + id + "', 'en-US', '" + checksum + "', 'skill-human-summary-v3', '{', 'g', 'u')"));
    }
    const std::string unreadable = err("get_skill_detail", {{"skillId", listed[1]["id"]}});
    EXPECT_TRUE(unreadable.starts_with("Invalid input: ")) << unreadable;
    // The bad summary is still stored, so getting the missing file's error instead proves that the
    // file is read first.
    fs::remove(vault / "beta/SKILL.md");
    EXPECT_EQ(err("get_skill_detail", {{"skillId", listed[1]["id"]}}),
              "No SKILL.md found in: " + (vault / "beta").string());
}

TEST_F(LibraryCommands, PathCommands) {
    fs::create_directories(home / ".codex/skills");
    const json sources = ok("get_default_scan_paths");
    // The number does not depend on what exists: only the Codex folder was created here, and the
    // first source is listed with exists set to false.
    ASSERT_EQ(sources.size(), 13u);
    EXPECT_NE(raw("get_default_scan_paths").find(R"({"label":"Codex","path":")" + (home / ".codex/skills").string() +
                                                  R"(","exists":true,"is_default":true})"),
              std::string::npos);
    EXPECT_EQ(sources[0]["exists"], false);
    // The path comes back exactly as typed, with spaces and tilde, whereas get_path_info below
    // trims it and expands the tilde to the home folder.
    EXPECT_EQ(raw("get_scan_source", {{"path", " ~/x "}}),
              R"({"label":"Custom","path":" ~/x ","exists":false,"is_default":false})");
    EXPECT_EQ(raw("get_path_info", {{"path", "  ~/.codex  "}}),
              R"({"path":")" + (home / ".codex").string() + R"(","exists":true,"is_dir":true})");
    // Spaces alone are trimmed to nothing and refused.
    EXPECT_EQ(err("get_path_info", {{"path", "   "}}), "Invalid input: Path cannot be empty");
}

// Stand-in desktop programs first on PATH.
void install_program(const fs::path& bin, const std::string& name, const std::string& script) {
    // Writing the same name again replaces the earlier script, so a test can change a program's
    // behaviour between two calls.
    write_file(bin / name, "#!/bin/sh\n" + script);
    fs::permissions(bin / name, fs::perms(0755));
}

TEST_F(LibraryCommands, PickFolderAndOpenSkillFolderRunTheDesktopPrograms) {
    const fs::path bin = app.dir() / "bin";
    // The test's folder comes first, so its scripts are found before installed programs of the
    // same name.
    ScopedEnv path("PATH", (bin.string() + ":/usr/bin:/bin").c_str());
    // The answer loses both the line break that echo adds and the trailing slash.
    install_program(bin, "zenity", "echo /home/ada/skills/\n");
    EXPECT_EQ(ok("pick_folder"), "/home/ada/skills");
    // zenity exits with 1 when the dialog is cancelled; that is an answer of null, not an error.
    install_program(bin, "zenity", "exit 1\n");
    EXPECT_EQ(ok("pick_folder"), nullptr);

    const fs::path src = make_skill(app.dir() / "in/a", "Alpha");
    const std::string id = ok("import_skill", {{"candidatePath", src.string()}})["id"];
    // The script writes its first argument to a file, which shows the exact path that the command
    // passed on.
    install_program(bin, "xdg-open", "printf '%s' \"$1\" > " + (app.dir() / "opened").string() + "\n");
    EXPECT_EQ(ok("open_skill_folder", {{"skillId", id}}), nullptr);
    EXPECT_EQ(read_file(app.dir() / "opened"), (vault / "alpha").string());
    // Unlike the picker's exit code 1, a failing xdg-open is reported as an error that names the
    // folder.
    install_program(bin, "xdg-open", "exit 4\n");
    EXPECT_EQ(err("open_skill_folder", {{"skillId", id}}), "Failed to open folder: " + (vault / "alpha").string());
    EXPECT_EQ(err("open_skill_folder", {{"skillId", "nope"}}), "Invalid input: Skill not found: nope");
}

}  // namespace
}  // namespace dornavelt
