/*
 * Drives the install command end to end: a listing goes in, the package is fetched from fake
 * peers, and the tests inspect the reply, the database rows, the Vault folder, the staging folder
 * and the requests. ClawHub listings are downloaded as a zip, directory listings are built from
 * the files in a snapshot. An install also starts a background summary job, so tests wait for the
 * app's tasks before they count requests or events. Refusals and parallel installs must leave no
 * half-made skill behind.
 */
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_fixture.hpp"
#include "online_fixture.hpp"
#include "services/database/sqlite.hpp"
#include "skill_fixture.hpp"
#include "zip_package.hpp"

namespace dornavelt {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kDownload = "/api/v1/download";
constexpr const char* kSnapshot = "/api/v1/market/skills-sh/detail";
constexpr const char* kSummarize = "/api/v1/skills/summarize";

// The remote id defaults to "owner/slug", such as acme/pdf-kit. Directory listings have a
// three-part id and pass it themselves.
json listing(std::string source, std::string owner, std::string slug, json version = nullptr,
             std::optional<std::string> remote_id = std::nullopt) {
    return {{"source", source},
            {"remote_id", remote_id.value_or(owner + "/" + slug)},
            {"owner", owner},
            {"slug", slug},
            {"name", slug},
            {"summary", ""},
            {"version", std::move(version)},
            {"downloads", 0},
            {"installs", 0},
            {"stars", 0},
            {"updated_at", nullptr},
            {"canonical_url", "https://listing.test/" + slug},
            {"official", false},
            {"security_status", "clean"},
            {"requires_api_key", false},
            {"local_status", "available"}};
}

// Has no version, so the install takes the latest one named by the detail response.
const json kPdfKit = listing("clawhub", "acme", "pdf-kit");
const json kNotes = listing("skills-sh", "acme", "notes", nullptr, "acme/skills/notes");

fake::Answer zip_answer(const std::vector<fake::ZipEntrySpec>& entries) {
    return fake::Answer{200, {{"Content-Type", "application/zip"}}, fake::build_zip(entries), std::nullopt};
}

// The package data the registry fixtures hold for acme/pdf-kit, so that another listing can serve
// the same content.
std::vector<fake::ZipEntrySpec> fixture_package() {
    return fake::zip_entries_from_json(
        json::parse(testing::read_file(std::string(DORNAVELT_TEST_FIXTURES) + "/market/registry/packages/acme/pdf-kit.json")));
}

fake::Answer detail_answer(const std::string& display_name, json version) {
    json answer = {{"skill", {{"displayName", display_name}, {"description", "# Skill\n"}}}};
    // A null version leaves latestVersion out altogether instead of sending it as null.
    if (!version.is_null()) answer["latestVersion"] = {{"version", version}};
    return fake::Answer{200, {{"Content-Type", "application/json"}}, answer.dump(), std::nullopt};
}

// The peers are built before the app and destroyed after it, so background jobs of the app find
// them there.
struct InstallCommand : ::testing::Test {
    testing::OnlineEnv online;
    testing::TestApp app;

    fake::FakePeers& peers() { return online.peers(); }
    // Sits beside the Vault folder, not inside it, so vault() does not list it.
    fs::path staging() { return app.state().vault_dir.parent_path() / "Staging"; }

    // Returns as soon as the command answers; the summary job may still be running then.
    framework::Reply install(const json& skill, json locale = "en") {
        return app.call("install_market_skill", json{{"request", {{"skill", skill}, {"locale", locale}}}}.dump());
    }
    json installed(const json& skill, json locale = "en") {
        auto reply = install(skill, locale);
        EXPECT_TRUE(reply) << reply.error();
        // Without this wait, counts of summary requests and events would depend on timing.
        app.app().wait_for_tasks();
        return reply ? json::parse(*reply) : json();
    }
    std::string refused(const json& skill) {
        auto reply = install(skill);
        // The reply is read only when the check fails, which is just when it holds an answer.
        EXPECT_FALSE(reply) << *reply;
        return reply ? "" : reply.error();
    }
    int64_t count(std::string_view sql) {
        auto db = app.state().db.lock();
        // A failed query gives -1, which cannot be mistaken for an expected count of zero.
        return services::database::query_row(**db, sql, [](const auto& s) { return s.column_int64(0); }).value_or(-1);
    }
    std::vector<std::string> vault() {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(app.state().vault_dir)) out.push_back(e.path().filename());
        // directory_iterator promises no order, so the names are sorted before they are compared.
        std::sort(out.begin(), out.end());
        return out;
    }
    void expect_staging_empty() {
        // A staging folder that was never made is as good as an empty one.
        EXPECT_TRUE(!fs::exists(staging()) || fs::is_empty(staging()));
    }
    // The signature stands in the requests; the key itself never does.
    void expect_key_never_sent() {
        // Covers targets, bodies and header values, but only of requests made since the last
        // reset.
        for (const auto& request : peers().requests()) {
            EXPECT_EQ(request.target.find(fake::kTestSigningKey), std::string::npos);
            EXPECT_EQ(request.body.find(fake::kTestSigningKey), std::string::npos);
            for (const auto& [name, value] : request.headers) {
                EXPECT_EQ(value.find(fake::kTestSigningKey), std::string::npos) << name;
            }
        }
    }
};

// First a full install is checked from request to files, then the same listing again, which must
// be answered from the recorded origin.
TEST_F(InstallCommand, AClawhubListingInstallsOnceAndAnswersAtOnceAfterwards) {
    const json result = installed(kPdfKit, "zh");
    // The detail's latest version, downloaded and recorded.
    const auto downloads = peers().requests(kDownload);
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads[0].target, "/api/v1/download?slug=pdf-kit&owner=acme&version=2.0.0");
    EXPECT_FALSE(result["already_installed"].get<bool>());
    // The listing's slug is pdf-kit; the library takes the name from the package's SKILL.md.
    EXPECT_EQ(result["skill"]["slug"], "pdf-toolkit");
    EXPECT_EQ(result["origin"]["source_id"], "clawhub");
    EXPECT_EQ(result["origin"]["remote_id"], "acme/pdf-kit");
    EXPECT_EQ(result["origin"]["version"], "2.0.0");
    // Stored hash and skill checksum are the same value right after the install.
    EXPECT_EQ(result["origin"]["installed_hash"], result["skill"]["checksum"]);
    EXPECT_EQ(result["origin"]["skill_id"], result["skill"]["id"]);
    // Built from the registry's address; the listing's own canonical_url on listing.test is not
    // taken over.
    EXPECT_EQ(result["origin"]["canonical_url"], peers().base_url() + "/acme/skills/pdf-kit");
    // Named by its SKILL.md; the macOS entries stay behind.
    EXPECT_EQ(vault(), std::vector<std::string>{"pdf-toolkit"});
    const fs::path folder = app.state().vault_dir / "pdf-toolkit";
    EXPECT_TRUE(fs::is_regular_file(folder / "SKILL.md"));
    EXPECT_TRUE(fs::is_regular_file(folder / "scripts/extract.sh"));
    EXPECT_FALSE(fs::exists(folder / ".DS_Store"));
    EXPECT_FALSE(fs::exists(app.state().vault_dir / "__MACOSX"));
    expect_staging_empty();

    // The summary job asked for the new skill in the mapped locale.
    const auto summaries = peers().requests(kSummarize);
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(json::parse(summaries[0].body)["locale"], "zh-CN");
    expect_key_never_sent();

    auto search = app.call("search_market_skills", R"({"query": "pdf"})");
    ASSERT_TRUE(search) << search.error();
    // The search reads the origin row just written, so the two commands agree on what identifies a
    // listing.
    EXPECT_EQ(json::parse(*search)["items"][0]["local_status"], "installed");

    // Again: the recorded install, with nothing sent, staged or started.
    peers().reset();
    // fs::remove deletes a folder only when it is empty. With it gone, the later check can tell
    // whether the second call staged anything.
    fs::remove(staging());
    const size_t events = app.app().events().size();
    const json again = installed(kPdfKit, "zh");
    EXPECT_TRUE(again["already_installed"].get<bool>());
    EXPECT_EQ(again["skill"]["id"], result["skill"]["id"]);
    EXPECT_EQ(again["origin"], result["origin"]);
    EXPECT_TRUE(peers().requests().empty());
    EXPECT_FALSE(fs::exists(staging()));
    // installed() has waited for the tasks, so an event from a late job would be counted here.
    EXPECT_EQ(app.app().events().size(), events);
}

// Content that is already in the library is recognised even when it arrives under another listing.
// The second origin then points to the first skill.
TEST_F(InstallCommand, TheSameContentFromAnotherListingAddsAnOriginOnly) {
    const json first = installed(kPdfKit);
    peers().reset();
    const size_t events = app.app().events().size();
    // The path is for pdf-mirror, and the detail names no version, so the 0.9 of the listing is
    // the one to be requested.
    peers().answer("/api/v1/skills/pdf-mirror", detail_answer("Mirror", nullptr));
    peers().answer(kDownload, zip_answer(fixture_package()));
    const json mirror = installed(listing("clawhub", "acme", "pdf-mirror", "0.9"));
    // True although this listing was not installed before: the flag speaks of the skill, not of
    // the origin.
    EXPECT_TRUE(mirror["already_installed"].get<bool>());
    EXPECT_EQ(mirror["skill"]["id"], first["skill"]["id"]);
    EXPECT_EQ(mirror["origin"]["remote_id"], "acme/pdf-mirror");
    // The listing's own version wins over the detail's.
    EXPECT_EQ(mirror["origin"]["version"], "0.9");
    EXPECT_EQ(peers().requests(kDownload)[0].target, "/api/v1/download?slug=pdf-mirror&owner=acme&version=0.9");
    EXPECT_EQ(vault(), std::vector<std::string>{"pdf-toolkit"});
    EXPECT_EQ(count("SELECT COUNT(*) FROM skill_origins"), 2);
    // No new skill means no new summary; the log was reset after the first install.
    EXPECT_TRUE(peers().requests(kSummarize).empty());
    EXPECT_EQ(app.app().events().size(), events);
    expect_staging_empty();
}

// Each case fails at a different stage, and after each one files, rows and staging must be as
// before.
TEST_F(InstallCommand, RefusedInstallsLeaveTheLibraryAsItWas) {
    const fs::path local = testing::make_skill(app.dir() / "local/taken", "Taken");
    ASSERT_TRUE(app.call("import_skill", json{{"candidatePath", local.string()}}.dump()));
    app.app().wait_for_tasks();
    // A skill row whose Vault folder is missing holds the name the next package's SKILL.md gives.
    {
        auto db = app.state().db.lock();
        // With no folder on disk the clash on 'derived' goes unnoticed until the row is inserted.
        // That gives a failure inside the transaction, after the package has been unpacked.
        ASSERT_TRUE((**db).execute_batch(
            "INSERT INTO skills (id, slug, name, description, vault_path, checksum, created_at, updated_at) "
            "VALUES ('ghost', 'derived', 'Derived', '', '/nowhere', 'c0', 't', 't')"));
    }
    // Taken after both skills are set up, so it is the state each refusal must return to.
    const auto vault_before = vault();
    const auto skill = [](std::string name) {
        return fake::ZipEntrySpec{"SKILL.md", testing::skill_md(std::move(name)), std::nullopt, std::nullopt, false};
    };
    struct Case {
        std::string label;
        json listing;
        // Empty for cases that are refused without a package being served.
        std::optional<fake::Answer> package;
        std::string error;
    };
    // In the first case the listing's slug is taken although SKILL.md has another name; in the
    // second "listed" is free but the derived name is not. Mode 0120777 marks a symlink in Unix
    // file modes, and its target is the entry's content. The last two are refused for the listing
    // itself.
    const Case cases[] = {
        {"name taken", listing("clawhub", "acme", "taken", "1"), zip_answer({skill("Other Content")}),
         "A different skill already uses the name 'taken'. Review the existing skill before adding this one."},
        {"transaction", listing("clawhub", "acme", "listed", "1"), zip_answer({skill("Derived")}),
         "Database error: UNIQUE constraint failed: skills.slug"},
        {"symlink", listing("clawhub", "acme", "linked", "1"),
         zip_answer({skill("Linked"), {"link", "/etc/passwd", 0120777, std::nullopt, false}}),
         "Invalid input: Skill package contains an unsupported symlink: link"},
        {"unknown source", listing("github", "acme", "x"), std::nullopt, "Unsupported market source: github"},
        {"bad owner", listing("clawhub", "ac me", "x"), std::nullopt, "Invalid input: Invalid market owner"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        peers().reset();
        if (c.package) {
            // The detail path holds the slug alone, without the owner.
            peers().answer("/api/v1/skills/" + c.listing["slug"].get<std::string>(), detail_answer("Any", nullptr));
            peers().answer(kDownload, *c.package);
        }
        EXPECT_EQ(refused(c.listing), c.error);
        EXPECT_EQ(vault(), vault_before);
        // The two skills are the imported one and the ghost row.
        EXPECT_EQ(count("SELECT COUNT(*) FROM skills"), 2);
        EXPECT_EQ(count("SELECT COUNT(*) FROM skill_origins"), 0);
        expect_staging_empty();
        EXPECT_TRUE(peers().requests(kSummarize).empty());
    }
}

// The package holds a folder called Staging itself. A cleanup that looked for its root by that
// name could stop at the inner folder and leave the outer ones behind.
TEST_F(InstallCommand, APackageWithAStagingFolderOfItsOwnIsRemovedWhole) {
    peers().answer(kDownload, zip_answer({{"pkg/Staging/x/SKILL.md", testing::skill_md("Nested"), 0100644,
                                           std::nullopt, false}}));
    const json result = installed(kPdfKit);
    // SKILL.md is found although it lies three folders deep, and its name gives the slug.
    EXPECT_EQ(result["skill"]["slug"], "nested");
    expect_staging_empty();
}

// A directory skill is put together from the files in the snapshot, so the zip download is not
// used.
TEST_F(InstallCommand, ADirectoryListingInstallsFromItsSnapshot) {
    const json result = installed(kNotes, "zh");
    const auto snapshots = peers().requests(kSnapshot);
    ASSERT_EQ(snapshots.size(), 1u);
    ASSERT_NE(snapshots[0].header("Accept-Language"), nullptr);
    EXPECT_EQ(*snapshots[0].header("Accept-Language"), "en-US");
    EXPECT_TRUE(peers().requests(kDownload).empty());
    EXPECT_EQ(result["skill"]["slug"], "meeting-notes");
    EXPECT_EQ(result["origin"]["source_id"], "skills-sh");
    // The listing has no version, so this one comes from the snapshot.
    EXPECT_EQ(result["origin"]["version"], "9e107d9d372bb6826bd81d3542a419d6");
    const fs::path folder = app.state().vault_dir / "meeting-notes";
    // Files in subfolders keep their relative paths and their exact content.
    EXPECT_EQ(testing::read_file(folder / "docs/guide.md"), "Guide\n");
    EXPECT_EQ(testing::read_file(folder / "templates/weekly.md"), "Weekly\n");
    const auto summaries = peers().requests(kSummarize);
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(json::parse(summaries[0].body)["locale"], "zh-CN");
    expect_key_never_sent();
    expect_staging_empty();

    const auto snapshot_answer = [](json snapshot) {
        return fake::Answer{200, {{"Content-Type", "application/json"}}, snapshot.dump(), std::nullopt};
    };
    // No files, an id without the needed parts, and a path that climbs out of the skill's folder.
    const std::pair<json, std::string> bad[] = {
        {json{{"id", "acme/skills/bare"}, {"installs", 1}, {"hash", nullptr}, {"files", nullptr}},
         "No SKILL.md found in: Public skills directory provided no files for acme/skills/bare"},
        {json{{"id", "acme"}, {"installs", 1}, {"files", {{{"path", "SKILL.md"}, {"contents", "x"}}}}},
         "Invalid input: Invalid public skills directory id: acme"},
        {json{{"id", "acme/skills/escape"}, {"installs", 1},
              {"files", {{{"path", "SKILL.md"}, {"contents", "x"}}, {{"path", "../x"}, {"contents", "x"}}}}},
         "Invalid input: Public skills directory file path is unsafe: ../x"},
    };
    for (const auto& [snapshot, error] : bad) {
        peers().reset();
        peers().answer(kSnapshot, snapshot_answer(snapshot));
        const std::string id = snapshot["id"];
        // The listing is given the snapshot's own id; otherwise a mismatch between the two would
        // be reported in place of the error under test.
        EXPECT_EQ(refused(listing("skills-sh", "acme", "other", nullptr, id)), error);
        expect_staging_empty();
    }
    // Checked after the loop, so none of the bad snapshots has left a folder.
    EXPECT_EQ(vault(), std::vector<std::string>{"meeting-notes"});
}

// Both installs start before anything is recorded, so the early answer for an installed listing
// cannot help; the clash has to be settled when they write.
TEST_F(InstallCommand, TwoInstallsOfOneListingAtOnceMakeOneSkill) {
    fake::PathScript held;
    held.hold = true;
    peers().script(kDownload, held);
    auto first = std::async(std::launch::async, [&] { return install(kPdfKit); });
    auto second = std::async(std::launch::async, [&] { return install(kPdfKit); });
    // Two waiting downloads prove that both calls have passed the check for an existing install.
    ASSERT_TRUE(peers().wait_for_requests(kDownload, 2));
    peers().release(kDownload);
    const framework::Reply replies[] = {first.get(), second.get()};
    app.app().wait_for_tasks();
    // One call succeeds and the other is refused. Which one is left open, as it depends on timing.
    EXPECT_EQ(std::count_if(std::begin(replies), std::end(replies), [](const auto& r) { return r.has_value(); }), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM skills"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM skill_origins"), 1);
    EXPECT_EQ(vault(), std::vector<std::string>{"pdf-toolkit"});
    expect_staging_empty();
}

// While one download hangs, a search, a database write and a complete second install must get
// through, so the waiting install cannot be holding the database lock.
TEST_F(InstallCommand, AHeldDownloadBlocksNeitherSearchesNorOtherCommands) {
    fake::PathScript held;
    held.hold = true;
    peers().script(kDownload, held);
    auto pending = std::async(std::launch::async, [&] { return install(kPdfKit); });
    ASSERT_TRUE(peers().wait_for_requests(kDownload, 1));
    EXPECT_TRUE(app.call("search_market_skills", R"({"query": "pdf"})"));
    EXPECT_TRUE(app.call("create_loadout", R"({"request": {"name": "Meanwhile", "skillIds": []}})"));
    // Notes come from the snapshot path, which is not held, so this install can finish first.
    EXPECT_TRUE(install(kNotes));
    // Must precede get(), since the pending install cannot end before its download does.
    peers().release(kDownload);
    auto reply = pending.get();
    EXPECT_TRUE(reply) << reply.error();
    // install() does not wait for the summary jobs, so the test does it before looking at the
    // Vault.
    app.app().wait_for_tasks();
    EXPECT_EQ(vault(), (std::vector<std::string>{"meeting-notes", "pdf-toolkit"}));
}

}  // namespace
}  // namespace dornavelt
