/*
 * Checks that a ManifestCache never answers differently from a fresh read of the manifest on disk.
 * One test changes a deployed target's manifest in ways that are hard to notice and compares the
 * states listing from the application's cache with that from an empty one. The others compare
 * digests item by item with load_manifest, which serves as the reference, and watch how much text
 * the cache holds as manifests change. Files are left to settle after writing, before the answers
 * meant to come from the cache are asked for.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "deploy_fixture.hpp"
#include "services/deployments/manifest_cache.hpp"
#include "services/deployments/states.hpp"
#include "util/json_forms.hpp"

namespace dornavelt::services::deployments {
namespace {

namespace fs = std::filesystem;
using testing::DeployApp;
using testing::kSecondNs;
using testing::set_modified;
using testing::TempDir;
using testing::wait_until_settled;
using testing::write_file;

// The part below one second is not zero, so a cache that compared whole seconds would miss the
// change to kWhen + 1.
constexpr int64_t kWhen = 1'600'000'000 * kSecondNs + 123'456'789;

// Pastes its arguments in unescaped, so they must already be valid inside JSON strings. owners is
// the finished inner text of the list, with an empty string for no owners.
std::string item_text(const std::string& id, const std::string& slug, const std::string& checksum,
                      const std::string& owners) {
    return "{\"skill_id\":\"" + id + "\",\"slug\":\"" + slug + "\",\"checksum\":\"" + checksum +
           "\",\"source_path\":\"/v/" + slug + "\",\"target_path\":\"/t/" + slug +
           "\",\"deployed_at\":\"2026-01-02T03:04:05Z\",\"owners\":[" + owners + "]}";
}

// The items are inserted as they stand, so a caller may also pass one in array form.
std::string manifest_text(const std::vector<std::string>& items) {
    std::string text = "{\"version\":2,\"target_id\":\"\",\"updated_at\":\"\",\"items\":[";
    for (size_t i = 0; i < items.size(); ++i) text += (i ? "," : "") + items[i];
    return text + "]}";
}

std::string owner(const std::string& kind, const std::string& id) {
    return "{\"kind\":\"" + kind + "\",\"id\":\"" + id + "\"}";
}

// The whole states answer, from the manifests `manifests` keeps.
std::string states_answer(DeployApp& app, ManifestCache& manifests) {
    // The lock is held until the function returns, which covers the whole listing, and is free
    // again before expect_fresh_answer makes its second call.
    auto db = commands::lock_db(app.state());
    auto listing = list_deployment_states(**db, app.vault(), manifests, app.state().helpers);
    EXPECT_TRUE(listing) << listing.error().display();
    return listing ? to_json_text(*listing) : std::string();
}

// The answer from what the application keeps equals the one a fresh read gives; that answer.
std::string expect_fresh_answer(DeployApp& app) {
    // An empty cache has nothing to reuse, so its answer comes from the disk. The answer is
    // returned so that a caller can also check that it changed; two caches agreeing would not show
    // that.
    ManifestCache fresh;
    const std::string answer = states_answer(app, fresh);
    EXPECT_EQ(states_answer(app, app.state().manifests), answer);
    return answer;
}

// Each change starts from a manifest the application has already kept. Three of them leave the
// size as it was: the checksum swaps its last 'a' for 'c' and stays 64 characters long, and the
// owner L1 becomes L2.
TEST(ManifestCache, AChangedManifestIsReadAgainEvenAtTheSameSizeAndSecond) {
    const std::string alpha_item =
        item_text("id-alpha", "alpha", std::string(64, 'a'), owner("skill", "id-alpha") + "," + owner("loadout", "L1"));
    const std::string beta_item = item_text("id-beta", "beta", std::string(64, 'b'), owner("loadout", "L1"));
    const std::string first = manifest_text({alpha_item, beta_item});
    // Each of the same size as the first.
    const std::string other_checksum = manifest_text(
        {item_text("id-alpha", "alpha", std::string(63, 'a') + "c", owner("skill", "id-alpha") + "," +
                                                                         owner("loadout", "L1")),
         beta_item});
    const std::string other_owner = manifest_text({alpha_item, item_text("id-beta", "beta", std::string(64, 'b'),
                                                                         owner("loadout", "L2"))});
    struct Change {
        const char* what;
        std::function<void(const fs::path&)> make;
    };
    const Change changes[] = {
        {"rewritten in place, modification time put back",
         [&](const fs::path& file) {
             write_file(file, other_checksum);
             // Size and modification time now match the kept ones, so a cache that compared just
             // those two would serve the old checksum.
             set_modified(file, kWhen);
         }},
        {"an owner rewritten a nanosecond later",
         [&](const fs::path& file) {
             write_file(file, other_owner);
             set_modified(file, kWhen + 1);
         }},
        {"replaced by another file of the same size and time",
         [&](const fs::path& file) {
             write_file(file.parent_path() / "new.json", other_checksum);
             set_modified(file.parent_path() / "new.json", kWhen);
             // A rename keeps the modification time, so the replacement arrives with the old size
             // and time but is a different file.
             fs::rename(file.parent_path() / "new.json", file);
         }},
        {"cut short", [&](const fs::path& file) { write_file(file, manifest_text({beta_item})); }},
        {"damaged", [](const fs::path& file) { write_file(file, "{ not json"); }},
        {"removed", [](const fs::path& file) { fs::remove(file); }},
        {"a folder in its place",
         [](const fs::path& file) {
             // The name has to be free before a folder can take it.
             fs::remove(file);
             fs::create_directory(file);
         }},
        {"a link to another manifest",
         [&](const fs::path& file) {
             write_file(file.parent_path() / "other.json", other_owner);
             fs::remove(file);
             // The link text is relative and so resolves inside the manifest's own folder, where
             // other.json was just written.
             fs::create_symlink("other.json", file);
         }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        // A new application for each change, so nothing kept for an earlier one can affect the
        // result.
        DeployApp app;
        const fs::path target = app.dir() / "target";
        const std::string id = app.add_target(AgentId::Claude, "Target", target);
        // Placed by the program, so that their items count whatever the manifest then says of them.
        for (const auto* skill : {&app.alpha, &app.beta}) {
            app.ok("deploy_skill_to_target", {{"skillId", skill->id}, {"targetId", id}});
        }
        const fs::path file = target / ".dornavelt/manifest.json";
        // Replaces the manifest that the deployments above produced, so the starting bytes are
        // known exactly.
        write_file(file, first);
        set_modified(file, kWhen);
        // Comes after the last write and time change, so that the answers below are taken from a
        // file that has stopped changing.
        wait_until_settled(file);
        const std::string before = expect_fresh_answer(app);
        expect_fresh_answer(app);  // now from what was kept

        change.make(file);
        // Asked straight after the change and once more when the file has settled, so an answer
        // picked up in between must not outlive it. The inequality proves that the change reached
        // the listing at all.
        EXPECT_NE(expect_fresh_answer(app), before);
        wait_until_settled(file);
        expect_fresh_answer(app);
    }
}

// Digest positions must match the positions of the loaded items, not those in the JSON text,
// because loading drops items with unacceptable slugs. ids is reused without being cleared, so
// owner_ids has to replace its contents.
void expect_digest_of(const ManifestDigest& digest, const fs::path& target) {
    auto loaded = load_manifest(target, "t");
    ASSERT_TRUE(loaded) << loaded.error().display();
    const std::vector<ManifestItem>& items = loaded->items;
    ASSERT_EQ(digest.size(), items.size());
    std::vector<std::string_view> ids;
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(digest.skill_id(i), items[i].skill_id);
        EXPECT_EQ(digest.slug(i), items[i].slug);
        EXPECT_EQ(digest.checksum(i), items[i].checksum);
        EXPECT_EQ(digest.deployed_at(i), items[i].deployed_at);
        for (ManifestOwnerKind kind : {ManifestOwnerKind::Skill, ManifestOwnerKind::Loadout}) {
            // Owners are split by kind in their stored order: skill a, loadout x, skill b, loadout
            // y gives a, b for skills and x, y for loadouts.
            std::vector<std::string> expected;
            for (const ManifestOwner& o : items[i].owners) {
                if (o.kind == kind) expected.push_back(o.id);
            }
            digest.owner_ids(i, kind, ids);
            EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.end()), expected) << "item " << i;
        }
    }
}

// In the first text ../up and Upper are dropped on loading, so five items become three and the
// second "a" moves to index 2. The array form has an id with a NUL character inside, which must
// not cut it short. Damaged and incomplete texts must give an empty digest.
TEST(ManifestCache, DigestsTellWhatLoadingTheManifestGives) {
    const std::string texts[] = {
        manifest_text({item_text("a", "alpha", "sum", owner("skill", "a") + "," + owner("loadout", "x") + "," +
                                                          owner("skill", "b") + "," + owner("loadout", "y")),
                       item_text("b", "beta", "", ""), item_text("c", "../up", "s", owner("skill", "c")),
                       item_text("d", "Upper", "s", ""), item_text("a", "alpha", "again", owner("loadout", "z"))}),
        manifest_text({"[\"id\\u0000nul\",\"gamma\",\"\\u00e9t\\u00e9\",\"/v\",\"/t\",\"\",[[\"loadout\",\"\"]]]"}),
        manifest_text({}),
        "",
        "{ not json",
        manifest_text({"{\"skill_id\":\"a\",\"slug\":\"alpha\"}"}),
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        TempDir dir;
        write_file(dir / ".dornavelt/manifest.json", text);
        wait_until_settled(dir / ".dornavelt/manifest.json");
        ManifestCache cache;
        // The temporary that digest() returns lives until the end of the full expression, so the
        // digest outlasts the comparison.
        expect_digest_of(*cache.digest(dir.path()), dir.path());
        expect_digest_of(*cache.digest(dir.path()), dir.path());  // from what was kept
    }
}

TEST(ManifestCache, DigestsStayWholeWhileTheirTextsMoveToAFreshStore) {
    TempDir dir;
    const fs::path kept = dir / "kept";
    const fs::path changing = dir / "changing";
    write_file(kept / ".dornavelt/manifest.json",
               manifest_text({item_text("a", "alpha", "sum", owner("skill", "a")), item_text("b", "beta", "", "")}));
    wait_until_settled(kept / ".dornavelt/manifest.json");
    ManifestCache cache;
    // Kept through all the rounds, so its texts must stay readable however often the cache
    // replaces its store.
    const auto held = cache.digest(kept);

    // Each round's checksums are its own, so what the rounds before kept is held by no digest any more.
    constexpr int kRounds = 12;
    constexpr int kItems = 6000;
    size_t largest = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::string> items;
        for (int i = 0; i < kItems; ++i) {
            const std::string n = std::to_string(i);
            std::string checksum = std::to_string(round) + "-" + n;
            // Pads with 'f' to 64 characters: round 3, item 17 gives "3-17" and sixty f's. The
            // other fields repeat from round to round, so only the checksums are new text.
            checksum.resize(64, 'f');
            items.push_back(item_text("id-" + n, "skill-" + n, checksum, owner("loadout", "L")));
        }
        write_file(changing / ".dornavelt/manifest.json", manifest_text(items));
        wait_until_settled(changing / ".dornavelt/manifest.json");
        expect_digest_of(*cache.digest(changing), changing);
        // Sampled every round, because the total can fall again when texts are dropped, and a
        // reading at the end could miss the peak.
        largest = std::max(largest, cache.text_bytes());
    }
    expect_digest_of(*held, kept);
    expect_digest_of(*cache.digest(kept), kept);
    // Every round's checksums alone, all kept, would come to 64 bytes per item per round.
    EXPECT_LT(largest, size_t{kRounds} * kItems * 64);
}

}  // namespace
}  // namespace dornavelt::services::deployments
