/*
 * Pins down how a target's deployment manifest is written to and read from
 * .dornavelt/manifest.json. Saving is checked byte for byte and against links, loading against
 * damaged, unusual and hostile texts written by hand. Loading has three outcomes: the stored
 * manifest, a fresh one when the file is missing or its JSON is unusable, and an I/O error when
 * the file cannot be read as text. A separate test covers the index that finds an item by skill id
 * or slug.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "services/deployments/manifest.hpp"
#include "fs_fixture.hpp"

namespace dornavelt::services::deployments {
namespace {
namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Id and paths are derived from the slug, so the expected JSON can be told from the slug alone.
ManifestItem item(std::string slug, std::vector<ManifestOwner> owners) {
    return ManifestItem{"id-" + slug, slug, "sum", "/vault/" + slug, "/target/" + slug, "2024-01-02T03:04:05+00:00",
                        std::move(owners)};
}

TEST(Manifest, SavesExactPrettyBytesAndReadsThemBack) {
    TempDir dir;
    DeploymentManifest manifest{2, "t-1", "2024-01-02T03:04:05.120+00:00", {}};
    manifest.items.push_back(item("alpha", {{ManifestOwnerKind::Skill, "id-alpha"}, {ManifestOwnerKind::Loadout, "l"}}));
    manifest.items.push_back(item("beta", {}));
    manifest.items[1].source_path = "/v/q\"b\\s\x01\t\xC3\xA9";
    ASSERT_TRUE(save_manifest(dir.path(), manifest));

    const std::string expected = R"({
  "version": 2,
  "target_id": "t-1",
  "updated_at": "2024-01-02T03:04:05.120+00:00",
  "items": [
    {
      "skill_id": "id-alpha",
      "slug": "alpha",
      "checksum": "sum",
      "source_path": "/vault/alpha",
      "target_path": "/target/alpha",
      "deployed_at": "2024-01-02T03:04:05+00:00",
      "owners": [
        {
          "kind": "skill",
          "id": "id-alpha"
        },
        {
          "kind": "loadout",
          "id": "l"
        }
      ]
    },
    {
      "skill_id": "id-beta",
      "slug": "beta",
      "checksum": "sum",
      "source_path": "/v/q\"b\\s\u0001\t)" "\xC3\xA9" R"(",
      "target_path": "/target/beta",
      "deployed_at": "2024-01-02T03:04:05+00:00",
      "owners": []
    }
  ]
})";
    EXPECT_EQ(read_file(dir / ".dornavelt/manifest.json"), expected);
    // Nothing but the manifest is left in its folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / ".dornavelt"), fs::directory_iterator()), 1);

    auto loaded = load_manifest(dir.path(), "other");
    ASSERT_TRUE(loaded);
    // The id given to load_manifest is only a fallback, so the stored "t-1" wins over "other".
    EXPECT_EQ(loaded->target_id, "t-1");
    ASSERT_EQ(loaded->items.size(), 2u);
    EXPECT_EQ(loaded->items[0].owners, manifest.items[0].owners);
    EXPECT_EQ(loaded->items[1].source_path, manifest.items[1].source_path);

    // Saves over the existing file, which must be replaced entirely. The empty list is written as
    // [] on one line.
    ASSERT_TRUE(save_manifest(dir.path(), fresh_manifest("t-2")));
    EXPECT_EQ(read_file(dir / ".dornavelt/manifest.json"),
              "{\n  \"version\": 2,\n  \"target_id\": \"t-2\",\n  \"updated_at\": \"\",\n  \"items\": []\n}");
}

// One item in object form, with the owner given in array form.
std::string one_item(const std::string& slug, const std::string& kind = "skill") {
    return R"({"skill_id":"s","slug":")" + slug +
           R"(","checksum":"c","source_path":"/v","target_path":"/t","deployed_at":"d","owners":[[")" + kind +
           R"(","s"]]})";
}
// head can be replaced to spoil the version or target id while the rest stays valid.
std::string document(const std::string& items, const std::string& head = R"("version":2,"target_id":"t")") {
    return "{" + head + R"(,"updated_at":"u","items":[)" + items + "]}";
}

TEST(Manifest, DamagedTextGivesAFreshManifest) {
    // Each text has one reason to be refused, such as trailing text, a repeated or missing key, a
    // wrong type or an unknown owner kind. 4294967296 is 2^32, one more than an unsigned 32-bit
    // version can hold, and "Skill" fails because kinds are matched with their case. One bad item
    // costs the whole document, unlike a bad slug, which costs only its own item.
    const std::string cases[] = {
        "",
        " \n\t ",
        "not json",
        document(one_item("a")) + " x",
        document(one_item("a")) + "{}",
        R"({"version":2,"version":2,"target_id":"t","updated_at":"u","items":[]})",
        document(R"({"skill_id":"s","skill_id":"s","slug":"a","checksum":"c","source_path":"/v","target_path":"/t","deployed_at":"d","owners":[]})"),
        R"({"version":2,"target_id":"t","items":[]})",
        document(R"({"skill_id":"s","slug":"a","checksum":"c","source_path":"/v","target_path":"/t","deployed_at":"d"})"),
        document("", R"("version":-1,"target_id":"t")"),
        document("", R"("version":1.5,"target_id":"t")"),
        document("", R"("version":4294967296,"target_id":"t")"),
        document("", R"("version":"2","target_id":"t")"),
        document("", R"("version":2,"target_id":7)"),
        document("", R"("version":2,"target_id":null)"),
        document(one_item("a", "target")),
        document(one_item("a", "Skill")),
        R"([2,"t","u"])",
        R"("just a string")",
        R"({"version":2,"target_id":"t","updated_at":"u","items":{}})",
    };
    for (const auto& text : cases) {
        TempDir dir;
        write_file(dir / ".dornavelt/manifest.json", text);
        auto loaded = load_manifest(dir.path(), "target-9");
        // Damaged text is not an error: loading succeeds with version 2 and the caller's target
        // id, as if there had been no manifest.
        ASSERT_TRUE(loaded) << text;
        EXPECT_EQ(loaded->version, 2u) << text;
        EXPECT_EQ(loaded->target_id, "target-9") << text;
        EXPECT_EQ(loaded->updated_at, "") << text;
        EXPECT_TRUE(loaded->items.empty()) << text;
    }
}

TEST(Manifest, AcceptsArrayFormsUnknownKeysAndKeepsTheStoredTarget) {
    TempDir dir;
    write_file(dir / ".dornavelt/manifest.json",
               R"([7, "", "u", [["s","a","c","/v","/t","d",[{"id":"l","kind":"loadout","extra":[[{}]]}]]]])");
    auto loaded = load_manifest(dir.path(), "mine");
    ASSERT_TRUE(loaded);
    // A version other than 2 is kept as stored, while the empty target id gives way to the
    // caller's.
    EXPECT_EQ(loaded->version, 7u);
    EXPECT_EQ(loaded->target_id, "mine");
    ASSERT_EQ(loaded->items.size(), 1u);
    // The owner was in object form inside an array-form item, with its keys reversed and an
    // unknown nested one, so the two forms may be mixed.
    EXPECT_EQ(loaded->items[0].owners, (std::vector<ManifestOwner>{{ManifestOwnerKind::Loadout, "l"}}));

    write_file(dir / ".dornavelt/manifest.json", document(one_item("a"), R"("note":{"x":[1,2]},"version":2,"target_id":"theirs")"));
    loaded = load_manifest(dir.path(), "mine");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->target_id, "theirs");
    EXPECT_EQ(loaded->items.size(), 1u);
}

TEST(Manifest, DropsItemsWhoseSlugCouldLeaveTheTarget) {
    // Besides paths that climb or split, this covers capitals, spaces, non-ASCII letters and
    // hyphens that are doubled or at either end.
    const char* hostile[] = {"", ".", "..", "../x", "/etc", "a/b", "A", "a--b", "-a", "a-", "a b", "a\\b", "\xC3\xA9"};
    std::string items = one_item("good-1");
    for (const char* slug : hostile) {
        std::string escaped;
        // Without the doubling, the \b in a\b would be read as JSON's backspace escape, and the
        // backslash slug would go untested.
        for (char c : std::string(slug)) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
        items += "," + one_item(escaped);
    }
    // A good item after the bad ones shows that loading goes on past those it drops.
    items += "," + one_item("x9-y");
    TempDir dir;
    write_file(dir / ".dornavelt/manifest.json", document(items));
    auto loaded = load_manifest(dir.path(), "t");
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->items.size(), 2u);
    EXPECT_EQ(loaded->items[0].slug, "good-1");
    EXPECT_EQ(loaded->items[1].slug, "x9-y");
}

// The first item in manifest order whose id or slug is the skill's, in an index built at once and in one grown by
// appending well past its first size.
TEST(Manifest, ItemIndexFindsTheFirstItemByIdOrSlug) {
    std::vector<ManifestItem> items;
    // The repeated id "a" at 0 and 2, the repeated slug "x" at 0 and 3, and "x" as an id at 5 are
    // what the cases below rely on.
    for (const auto& [id, slug] : std::vector<std::pair<std::string, std::string>>{
             {"a", "x"}, {"b", "y"}, {"a", "z"}, {"c", "x"}, {"d", "w"}, {"x", "v"}}) {
        items.push_back(ManifestItem{id, slug, "sum", "/v", "/t", "at", {}});
    }
    struct Case {
        std::string id, slug;
        std::optional<size_t> found;
    };
    // When id and slug match different items, the lower position wins: c is the id at 3 and x the
    // slug at 0, so the answer is 0. Ids and slugs are looked up separately, so "x" as an id finds
    // 5, not 0.
    std::vector<Case> cases = {
        {"a", "q", 0}, {"q", "y", 1}, {"q", "z", 2}, {"c", "q", 3}, {"c", "x", 0}, {"d", "y", 1},
        {"x", "q", 5}, {"q", "x", 0}, {"q", "q", std::nullopt}, {"", "", std::nullopt},
    };
    const ManifestItemIndex built(items);
    for (const Case& c : cases) EXPECT_EQ(built.find(c.id, c.slug), c.found) << c.id << " " << c.slug;

    std::vector<ManifestItem> grown;
    // Made over a vector that is still empty. add() receives just a position, so the item has to
    // be in grown before the call, and the index must cope with the vector moving its elements as
    // it grows.
    ManifestItemIndex index(grown);
    EXPECT_EQ(index.find("a", "x"), std::nullopt);
    for (const ManifestItem& i : items) {
        grown.push_back(i);
        index.add(grown.size() - 1);
    }
    for (size_t n = 0; n < 200; ++n) {
        grown.push_back(ManifestItem{"id-" + std::to_string(n), "s-" + std::to_string(n), "sum", "/v", "/t", "at", {}});
        index.add(grown.size() - 1);
        // Six items come first, so the one numbered n sits at 6 + n; for n = 7 that is 13.
        cases.push_back({"id-" + std::to_string(n), "q", grown.size() - 1});
    }
    // Both texts exist, but each in the other field, so nothing may match.
    cases.push_back({"s-7", "id-7", std::nullopt});
    // The earlier cases are run again as well, since growing must not lose or reorder the first
    // six.
    for (const Case& c : cases) EXPECT_EQ(index.find(c.id, c.slug), c.found) << c.id << " " << c.slug;
}

TEST(Manifest, MissingIsFreshButUnreadableIsAnError) {
    TempDir dir;
    auto missing = load_manifest(dir / "nowhere", "t");
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->items.empty());

    // The byte 0xFF cannot occur in UTF-8. Bytes that are not text give an error, where text that
    // is not a usable manifest would give a fresh one.
    write_file(dir / ".dornavelt/manifest.json", "{\"version\":2,\"target_id\":\"\xFF\"}");
    auto not_utf8 = load_manifest(dir.path(), "t");
    ASSERT_FALSE(not_utf8);
    EXPECT_EQ(not_utf8.error().kind(), AppError::Kind::Io);

    // A pipe in the manifest's place is refused at once instead of waiting for a writer.
    fs::remove(dir / ".dornavelt/manifest.json");
    // mkfifo fails if the name is taken, which is why the manifest is removed first.
    ASSERT_EQ(mkfifo((dir / ".dornavelt/manifest.json").c_str(), 0600), 0);
    auto pipe = load_manifest(dir.path(), "t");
    ASSERT_FALSE(pipe);
    EXPECT_EQ(pipe.error().kind(), AppError::Kind::Io);
}

TEST(Manifest, IsNeverWrittenThroughALink) {
    TempDir dir;
    write_file(dir / "outside.txt", "keep me");
    fs::create_directories(dir / "target/.dornavelt");
    fs::create_symlink(dir / "outside.txt", dir / "target/.dornavelt/manifest.json");
    // Saving has to replace the link itself; opening the path for writing would follow it and
    // overwrite outside.txt.
    ASSERT_TRUE(save_manifest(dir / "target", fresh_manifest("t")));
    EXPECT_EQ(read_file(dir / "outside.txt"), "keep me");
    EXPECT_FALSE(fs::is_symlink(dir / "target/.dornavelt/manifest.json"));
    EXPECT_NE(read_file(dir / "target/.dornavelt/manifest.json").find("\"target_id\": \"t\""), std::string::npos);

    // A manifest folder that is a link to somewhere else is refused.
    fs::create_directories(dir / "elsewhere");
    fs::create_directories(dir / "other");
    // Here the folder is the link, so replacing the manifest file alone would still write into
    // elsewhere.
    fs::create_directory_symlink(dir / "elsewhere", dir / "other/.dornavelt");
    auto saved = save_manifest(dir / "other", fresh_manifest("t"));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind(), AppError::Kind::Io);
    // Not even a temporary file may have been created behind the link before the refusal.
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

}  // namespace
}  // namespace dornavelt::services::deployments
