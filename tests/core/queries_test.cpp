/*
 * Runs the skill, summary, analysis and origin queries against a test database, with a folder
 * named Vault beside it for the skills' files. Rows go in through the insert and save functions,
 * and raw SQL then makes the states those calls are not used for here, such as a damaged summary
 * or a chosen acceptance time. Stored columns and the parts taken from SKILL.md are separate: a
 * listing comes from the database first and is completed from the folders afterwards. Results are
 * often compared as JSON text, so one comparison covers a whole record. A query's outer result
 * says whether it ran, and the optional inside says whether a row was found.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "db_fixture.hpp"
#include "util/json_forms.hpp"
#include "services/database/analyses.hpp"
#include "services/database/origins.hpp"
#include "services/vault/skill_md.hpp"
#include "services/vault/skill_md_cache.hpp"
#include "services/database/skills.hpp"
#include "services/database/summaries.hpp"
#include "util/executor.hpp"
#include "util/strict_json/record.hpp"
#include "util/utf8.hpp"

namespace dornavelt::services::database {
namespace {

namespace fs = std::filesystem;
using dornavelt::testing::TempDir;
using dornavelt::testing::write_file;
using vault::add_skill_md_parts;
using vault::completed_listing;
using vault::read_excerpt;
using vault::read_skill_md;

// GoogleTest builds a new fixture for each test, so no rows or folders carry over. `database` has
// to stay the first member: `db` and `dir` are references taken from it, and members are
// initialised in the order they are declared.
struct Queries : ::testing::Test {
    dornavelt::testing::TestDatabase database;
    Connection& db = database.connection();
    const TempDir& dir = database.dir();

    // A skill whose Vault folder holds `skill_md` (or no SKILL.md at all).
    SkillRecord add_skill(const std::string& name, std::optional<std::string_view> skill_md = std::nullopt,
                          const std::string& checksum = "c0") {
        // The fields are derived from the name, and tests spell the results out in lookups and
        // SQL: "one" gives the id "id-one", the slug "slug-one" and the description "about one".
        // Changing a prefix here breaks those literals.
        SkillRecord skill;
        skill.id = "id-" + name;
        skill.slug = "slug-" + name;
        skill.name = name;
        skill.description = "about " + name;
        skill.vault_path = (dir / "Vault" / skill.slug).string();
        skill.checksum = checksum;
        skill.created_at = "2025-01-01T00:00:00+00:00";
        skill.updated_at = "2025-01-02T00:00:00+00:00";
        // The folder is made even without a SKILL.md, so that a test can put a pipe or a link in
        // the file's place afterwards.
        fs::create_directories(skill.vault_path);
        if (skill_md) write_file(fs::path(skill.vault_path) / "SKILL.md", *skill_md);
        auto inserted = insert_skill(db, skill);
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and this
        // function has to return the record.
        EXPECT_TRUE(inserted) << inserted.error().display();
        return skill;
    }

    void exec(std::string_view sql) { database.exec(sql); }
};

// Two samples differ in the one-liner alone, which is enough to tell which one a query gave back.
// The generated locale stays "zh-CN" whatever locale a test saves the summary under, so it says
// nothing about the row's locale column.
SkillHumanSummary sample_summary(std::string one_liner) {
    SkillHumanSummary s;
    s.one_liner = std::move(one_liner);
    s.best_for = {"reviews", "diffs"};
    s.tagline = "Sharp eyes";
    s.category = "quality";
    s.confidence = 0.75;
    s.generated_locale = "zh-CN";
    s.generated_at = "2025-03-01T10:00:00+00:00";
    s.summary_version = "3";
    return s;
}

// Keeps the order of the records, so comparing the names checks the sorting as well as which rows
// came back.
std::vector<std::string> names_of(const std::vector<SkillRecord>& skills) {
    std::vector<std::string> names;
    for (const auto& s : skills) names.push_back(s.name);
    return names;
}

TEST_F(Queries, ListOrdersByAsciiFoldedName) {
    // Added in an order unlike the expected one, so insertion order cannot pass for sorting. 'É'
    // is 0xC3 0x89 and 'é' is 0xC3 0xA9, which puts "Éclair" first although it is added later. '_'
    // (0x5F) lies between 'Z' and 'a', so it comes before "Alpha" just because the names are
    // folded to lower case.
    for (const char* name : {"éclair", "Zed", "beta", "Éclair", "_under", "Alpha"}) add_skill(name, "# x\n");
    auto listed = list_skills_for_locale(db, std::nullopt);
    ASSERT_TRUE(listed) << listed.error().display();
    // lower() folds A-Z only and the folded names compare as bytes: '_' sorts before the letters, non-ASCII after.
    EXPECT_EQ(names_of(*listed), (std::vector<std::string>{"_under", "Alpha", "beta", "Zed", "Éclair", "éclair"}));
}

TEST_F(Queries, RecordsCarryWhatSkillMdGives) {
    const SkillRecord plain = add_skill("plain", "Run /review-pr or (/deploy:prod).\n");
    add_skill("bare");  // the folder lost its SKILL.md
    const SkillRecord piped = add_skill("piped");
    // Opening a pipe for reading normally waits for a writer, so a reader that took this for a
    // plain file would hang here.
    ASSERT_EQ(mkfifo((fs::path(piped.vault_path) / "SKILL.md").c_str(), 0600), 0);
    const SkillRecord linked = add_skill("linked");
    write_file(fs::path(linked.vault_path) / "docs/skill.md", "Run /review-pr or (/deploy:prod).\n");
    // The relative text is resolved from the folder holding the link, so this one stays inside its
    // own skill and may be followed although the target has another name.
    fs::create_symlink("docs/skill.md", fs::path(linked.vault_path) / "SKILL.md");
    // A link out of its own folder is followed only to a file that is itself a SKILL.md, such as another skill's.
    const SkillRecord borrowed = add_skill("borrowed");
    fs::create_symlink(fs::path(plain.vault_path) / "SKILL.md", fs::path(borrowed.vault_path) / "SKILL.md");
    const SkillRecord device = add_skill("device");
    // Reading /dev/zero has no end, so the reader has to turn it down by its kind and not wait for
    // the end of the file.
    fs::create_symlink("/dev/zero", fs::path(device.vault_path) / "SKILL.md");

    auto rows = list_skills_with_stored_summaries(db, "en");
    ASSERT_TRUE(rows) << rows.error().display();
    ASSERT_EQ(rows->size(), 6u);
    // The database gives the stored columns; the parts come from the skill's folder below the Vault.
    for (const auto& row : *rows) EXPECT_TRUE(row.skill.skill_md_excerpt.empty() && row.skill.slash_commands.empty());
    // The same cache serves the listing and the single lookup further down, so the record compared
    // there is completed with a cache that has already been used.
    vault::SkillMdCache kept;
    Executor executor;
    // The rows are moved into the call, so from here on `listed` is the one to read.
    const auto listed =
        std::optional(completed_listing(std::move(*rows), dir / "Vault", kept, executor.parallel_helpers()));
    for (const auto& skill : *listed) {
        SCOPED_TRACE(skill.name);
        const bool readable = skill.name == "plain" || skill.name == "linked" || skill.name == "borrowed";
        EXPECT_EQ(skill.skill_md_excerpt, readable ? "Run /review-pr or (/deploy:prod).\n" : "");
        // The slash belongs to the command, while the brackets and the full stop around it do not:
        // "(/deploy:prod)." gives "/deploy:prod".
        const std::vector<std::string> commands{"/review-pr", "/deploy:prod"};
        EXPECT_EQ(skill.slash_commands, readable ? commands : std::vector<std::string>());
        EXPECT_EQ(skill.summary, std::nullopt);
    }

    auto found = find_skill_by_field(db, SkillLookupField::Slug, "slug-plain");
    ASSERT_TRUE(found && *found);
    add_skill_md_parts(**found, dir / "Vault", kept);
    // A record completed by itself has to equal the one completed as part of the listing, field
    // for field.
    EXPECT_EQ(to_json_text(**found), to_json_text((*listed)[5]));  // bare, borrowed, device, linked, piped, plain
    EXPECT_EQ((*found)->description, "about plain");
    EXPECT_EQ((*found)->updated_at, "2025-01-02T00:00:00+00:00");
}

TEST_F(Queries, ExcerptCountsCharacters) {
    std::string long_text;
    for (int i = 0; i < 3000; ++i) long_text += "\xc3\xa9";  // é, two bytes
    // The limit counts characters, not bytes: 3000 two-byte letters are 6000 bytes, and the 2200
    // kept take up 4400. Cutting at 2200 bytes would leave 1100 letters. 0xFF cannot occur in
    // UTF-8, and text holding it gives an empty excerpt, not the part before the bad byte.
    const std::pair<std::string, std::string> cases[] = {
        {long_text, std::string(utf8::take_chars(long_text, 2200))},
        {"ten chars!", "ten chars!"},
        {"bad \xff byte", ""},
    };
    for (const auto& [text, expected] : cases) {
        // A folder for each case, so none of them can read a SKILL.md written by another.
        TempDir folder;
        write_file(folder / "SKILL.md", text);
        const std::string excerpt = read_excerpt(folder.path());
        EXPECT_EQ(excerpt, expected);
    }
    // A missing folder is not an error for the excerpt, which is just empty. read_skill_md returns
    // nullopt instead, which can be told apart from an empty file.
    EXPECT_EQ(read_excerpt(dir / "Vault" / "missing"), "");
    EXPECT_EQ(read_skill_md(dir.path()), std::nullopt);
    // A folder that bears the name SKILL.md counts as no file at all.
    fs::create_directories(dir / "SKILL.md");
    EXPECT_EQ(read_skill_md(dir.path()), std::nullopt);
}

TEST_F(Queries, FindsSkillsByEachFieldAndDeletes) {
    add_skill("one", std::nullopt, "shared");
    add_skill("two", std::nullopt, "shared");
    // The third value is the name of the expected skill, "none" when no row may match, or nullopt
    // when a row must match but its name is left open, as both skills share a checksum. The last
    // slug would match rows if it were pasted into the SQL text, so finding nothing shows it is
    // compared as plain data.
    const std::tuple<SkillLookupField, std::string, std::optional<std::string>> cases[] = {
        {SkillLookupField::Id, "id-two", "two"},
        {SkillLookupField::Slug, "slug-one", "one"},
        {SkillLookupField::Checksum, "shared", std::nullopt},  // either row
        {SkillLookupField::Id, "slug-one", "none"},            // the value only meets its own column
        {SkillLookupField::Slug, "' OR 1=1 --", "none"},
    };
    for (const auto& [field, value, expected] : cases) {
        SCOPED_TRACE(value);
        auto found = find_skill_by_field(db, field, value);
        ASSERT_TRUE(found) << found.error().display();
        if (expected == "none") {
            EXPECT_EQ(*found, std::nullopt);
        } else {
            ASSERT_TRUE(*found);
            if (expected) { EXPECT_EQ((*found)->name, *expected); }
        }
    }

    // The id is new and the slug is taken, so the slug's constraint is what refuses the row, and
    // the message names that column.
    SkillRecord duplicate;
    duplicate.id = "id-three";
    duplicate.slug = "slug-one";
    auto refused = insert_skill(db, duplicate);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "Database error: UNIQUE constraint failed: skills.slug");

    // Deleting an id that does not exist counts as success, so callers cannot learn from the
    // result whether a row went away.
    EXPECT_TRUE(delete_skill(db, "no-such-id"));
    EXPECT_TRUE(delete_skill(db, "id-one"));
    auto listed = list_skills_for_locale(db, std::nullopt);
    ASSERT_TRUE(listed);
    // Besides the deletion, this shows that the refused insert left no row behind.
    EXPECT_EQ(names_of(*listed), (std::vector<std::string>{"two"}));
}

TEST_F(Queries, SummaryCacheFollowsLocaleChecksumAndSchema) {
    // The skill row keeps the checksum "c0" throughout. The reads below succeed with "c1" and
    // "c2", so what counts is the checksum passed in against the one saved with the summary.
    const SkillRecord skill = add_skill("reviewer");
    const SkillHumanSummary first = sample_summary("first");
    ASSERT_TRUE(save_skill_summary(db, skill.id, "zh_TW", "c1", first));

    // Turns a found summary into JSON text for comparison. A failed query is reported by the
    // expectation and then also gives nullopt, so a check for nullopt cannot hide an error.
    auto read = [&](std::optional<std::string_view> locale, std::string_view checksum) {
        auto cached = read_cached_skill_summary(db, skill.id, locale, checksum);
        EXPECT_TRUE(cached) << cached.error().display();
        return cached ? cached->transform([](const auto& s) { return to_json_text(s); }) : std::nullopt;
    };
    // Saved as "zh_TW" and read as "ZH": both stand for the one stored locale zh-CN, whatever the
    // case, separator or region.
    EXPECT_EQ(read("ZH", "c1"), to_json_text(first));
    EXPECT_EQ(read("en-GB", "c1"), std::nullopt);
    EXPECT_EQ(read("zh", "c2"), std::nullopt);  // the folder changed since

    const SkillHumanSummary second = sample_summary("second");
    // Spaces around the locale are ignored, and this lands on the same row as before. A skill has
    // one summary for a locale, so "c2" replaces "c1" and the old checksum finds nothing.
    ASSERT_TRUE(save_skill_summary(db, skill.id, " zh-Hant ", "c2", second));
    EXPECT_EQ(read("zh", "c2"), to_json_text(second));
    EXPECT_EQ(read("zh", "c1"), std::nullopt);
    // Saving without a locale stores en-US, and asking for "fr" is answered from that row too.
    ASSERT_TRUE(save_skill_summary(db, skill.id, std::nullopt, "c1", first));
    EXPECT_EQ(read("fr", "c1"), to_json_text(first));

    // Joins the rows into one string, so their number, locales and checksums are checked together.
    // A failed query gives "", which does not match either.
    auto rows = query_row(db, "SELECT group_concat(row, ',') FROM "
                          "(SELECT locale || ':' || checksum AS row FROM skill_summaries ORDER BY locale)",
                          [](const Statement& s) { return s.column_text(0); });
    EXPECT_EQ(rows.value_or(""), "en-US:c1,zh-CN:c2");

    // Locale and checksum still match, so the schema version alone makes the row count as absent.
    // That is a miss, not an error.
    exec("UPDATE skill_summaries SET schema_version = 'skill-human-summary-v2' WHERE locale = 'zh-CN'");
    EXPECT_EQ(read("zh", "c2"), std::nullopt);
}

TEST_F(Queries, CorruptSummaryIsNullInListAndAnErrorInDetail) {
    // The summaries are saved under the skills' own checksums, so a missing one in the list cannot
    // be put down to a changed folder.
    const SkillRecord broken = add_skill("broken", std::nullopt, "cb");
    const SkillRecord fine = add_skill("fine", std::nullopt, "cf");
    ASSERT_TRUE(save_skill_summary(db, broken.id, "en", "cb", sample_summary("b")));
    ASSERT_TRUE(save_skill_summary(db, fine.id, "en", "cf", sample_summary("f")));
    // Valid JSON with a number where a string belongs, so it is the typed reading that fails. It
    // holds no single quote, which lets it be pasted into the SQL literal below.
    const std::string bad_json = R"({"one_liner": 7})";
    exec("UPDATE skill_summaries SET summary_json = '" + bad_json + "' WHERE skill_id = 'id-broken'");

    auto detail = read_cached_skill_summary(db, broken.id, "en", "cb");
    ASSERT_FALSE(detail);
    EXPECT_EQ(detail.error().kind(), AppError::Kind::InvalidInput);
    // The expected text comes from reading the same JSON directly, so this test does not fix the
    // reader's wording, just that it is passed on unchanged.
    EXPECT_EQ(detail.error().text(), strict_json::read_json<SkillHumanSummary>(bad_json).error().display());

    auto listed = list_skills_for_locale(db, "en-US");
    ASSERT_TRUE(listed) << listed.error().display();
    ASSERT_EQ(listed->size(), 2u);
    // "broken" sorts before "fine". The damaged row loses its own summary, but the skill stays
    // listed and the other summary is still read.
    EXPECT_EQ((*listed)[0].summary, std::nullopt);
    ASSERT_TRUE((*listed)[1].summary);
    EXPECT_EQ((*listed)[1].summary->one_liner, "f");
}

// The parameters are what the tests vary: the id, and the version and locale by which a snapshot
// is picked. One category with one skill keeps the nested JSON from being empty.
SkillAnalysis sample_analysis(std::string id, int64_t taxonomy_version, std::string locale) {
    SkillAnalysis a;
    a.analysis_id = std::move(id);
    a.taxonomy_version = taxonomy_version;
    a.locale = std::move(locale);
    a.total_skills = 1;
    CategoryResult category;
    category.id = "quality";
    category.label = "Quality";
    category.confidence = 0.5;
    // The values are matched to the members by position, so a change in the order of
    // SkillCategorized's members has to be followed here.
    category.skills.push_back(SkillCategorized{"s1", "review", "Review", "", "quality", "reads diffs", 0.9, {"git"}});
    a.categories.push_back(category);
    a.analyzed_at = "2025-02-01T00:00:00+00:00";
    return a;
}

TEST_F(Queries, LatestAnalysisSnapshotPrefersVersionThenAcceptance) {
    // Version 3 accepted before version 2, and two version-3 snapshots accepted in turn.
    const SkillAnalysis v3_early = sample_analysis("a-3-early", 3, "en");
    const SkillAnalysis v3_late = sample_analysis("a-3-late", 3, "en-US");
    const SkillAnalysis v2 = sample_analysis("a-2", 2, "en");
    const SkillAnalysis zh = sample_analysis("a-zh", 1, "zh_TW");
    for (const auto* a : {&v3_early, &v3_late, &v2, &zh}) ASSERT_TRUE(save_skill_analysis_snapshot(db, *a));
    // Sets the acceptance times by hand. The two version-3 snapshots are half a second apart, and
    // "a-2" is a month newer than both, so choosing by time alone would return the wrong one for
    // English.
    exec("UPDATE skill_analysis_snapshots SET accepted_at = CASE id "
         "WHEN 'a-3-early' THEN '2025-05-01T00:00:00+00:00' WHEN 'a-3-late' THEN '2025-05-01T00:00:00.5+00:00' "
         "ELSE '2025-06-01T00:00:00+00:00' END");

    auto latest = [&](std::optional<std::string_view> locale) {
        auto snapshot = latest_skill_analysis_snapshot(db, locale);
        EXPECT_TRUE(snapshot) << snapshot.error().display();
        return snapshot ? snapshot->transform([](const auto& a) { return to_json_text(a); }) : std::nullopt;
    };
    // The version decides first and the time breaks the tie. "a-3-late" was saved under "en-US"
    // and is found for "en", so both are the same locale here.
    EXPECT_EQ(latest("en"), to_json_text(v3_late));
    EXPECT_EQ(latest("zh-CN"), to_json_text(zh));  // the stored JSON keeps its own locale text

    // With the later one gone, the older version-3 snapshot still wins over the newer "a-2".
    // Asking without a locale looks among the English ones.
    exec("DELETE FROM skill_analysis_snapshots WHERE id = 'a-3-late'");
    EXPECT_EQ(latest(std::nullopt), to_json_text(v3_early));

    // A snapshot id can be saved once; saving it again is refused and does not replace the row,
    // unlike a summary saved twice.
    auto again = save_skill_analysis_snapshot(db, v2);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().display(), "Database error: UNIQUE constraint failed: skill_analysis_snapshots.id");

    // An array is valid JSON but not an analysis. The query reports the damage as an error, so the
    // caller does not take it for "no snapshot yet".
    exec("UPDATE skill_analysis_snapshots SET analysis_json = '[]' WHERE id = 'a-zh'");
    auto broken = latest_skill_analysis_snapshot(db, "zh");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().kind(), AppError::Kind::InvalidInput);
}

TEST_F(Queries, OriginsMapNullVersionAndPinned) {
    add_skill("market");
    // The first row leaves out `pinned`, so the column's default has to read as false. The second
    // gives its values by position, with `pinned` as the 1 before the times, and so depends on the
    // table's column order. Both share the remote id "r1", so a lookup has to use the source as
    // well.
    exec(R"sql(
INSERT INTO skill_origins (id, skill_id, source_id, remote_id, owner, slug, canonical_url, version, installed_hash,
    security_status, signature_status, installed_at, checked_at)
    VALUES ('o1', 'id-market', 'clawhub', 'r1', 'ann', 'market', 'https://example.test/m', NULL, 'h1', 'clean',
            'unsigned', '2025-01-01T00:00:00+00:00', '2025-01-03T00:00:00+00:00');
INSERT INTO skill_origins VALUES ('o2', 'id-market', 'skills-sh', 'r1', 'bob', 'market', 'u2', '1.2.0', 'h2', 'clean',
    'signed', 1, 'i2', 'c2');
)sql");
    auto unpinned = find_skill_origin(db, "clawhub", "r1");
    ASSERT_TRUE(unpinned && *unpinned);
    // The text fixes the order of the keys, a missing version written as null and not left out,
    // and `pinned` as a boolean and not a number.
    EXPECT_EQ(to_json_text(**unpinned),
              R"({"id":"o1","skill_id":"id-market","source_id":"clawhub","remote_id":"r1","owner":"ann",)"
              R"("slug":"market","canonical_url":"https://example.test/m","version":null,"installed_hash":"h1",)"
              R"("security_status":"clean","signature_status":"unsigned","pinned":false,)"
              R"("installed_at":"2025-01-01T00:00:00+00:00","checked_at":"2025-01-03T00:00:00+00:00"})");
    auto pinned = find_skill_origin(db, "skills-sh", "r1");
    ASSERT_TRUE(pinned && *pinned);
    EXPECT_EQ((*pinned)->version, "1.2.0");
    EXPECT_TRUE((*pinned)->pinned);
    // Times come back as the text that was stored: "c2" is no date and is still returned
    // unchanged.
    EXPECT_EQ((*pinned)->checked_at, "c2");
    auto missing = find_skill_origin(db, "clawhub", "r2");
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, std::nullopt);
}

}  // namespace
}  // namespace dornavelt::services::database
