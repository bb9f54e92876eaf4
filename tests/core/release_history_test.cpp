/*
 * Checks two parts of a deployment: taking an owner off a manifest, and writing a finished run to
 * the database. The release changes the manifest in place, returns the items it dropped, and moves
 * a folder to the backup tree when nobody owns it any more and a stored proof shows that the
 * program placed it. place_copies therefore has to run before a release, as it makes both the
 * folders and their proofs. The recording tests compare whole rows through counting queries.
 */
#include <gtest/gtest.h>

#include "db_fixture.hpp"
#include "services/deployments/history_rows.hpp"
#include "services/deployments/placement_proofs.hpp"
#include "services/deployments/run/release.hpp"
#include "util/file_identity.hpp"
#include "util/json_forms.hpp"

namespace dornavelt::services::deployments {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// Becomes a folder name in the backup tree: target "t" and slug "c" end up in Backups/t/42/c.
constexpr int64_t kStamp = 42;
const ManifestOwner kLoadout{ManifestOwnerKind::Loadout, "L"};

// The stored target path is made up and differs from the real folder. The results repeat
// "/stored/c", while the folder that moves is `target`/c, found from the target argument and the
// slug.
ManifestItem item(const std::string& slug, std::vector<ManifestOwner> owners) {
    return ManifestItem{"id-" + slug, slug, "sum-" + slug, "/v/" + slug, "/stored/" + slug, "d", std::move(owners)};
}

// Writes each item as slug and number of owners, such as "a:1 b:1 d:1 ", with a space after the
// last one too.
std::string slugs(const DeploymentManifest& m) {
    std::string out;
    for (const auto& i : m.items) out += i.slug + ":" + std::to_string(i.owners.size()) + " ";
    return out;
}

// A target row, and the folders at the slugs given, each with the proof of a placed copy.
void place_copies(testing::TestDatabase& db, const fs::path& target, std::initializer_list<const char*> slugs) {
    // The target row goes in first, because the proofs below are saved under its id "t".
    db.exec("INSERT OR IGNORE INTO targets VALUES ('t', 'codex', 'T', 'global', '/t', NULL, 'copy', 'c', 'u')");
    ProofChanges proofs;
    for (const char* slug : slugs) {
        write_file(target / slug / "SKILL.md", slug);
        // The proof holds the identity of the folder on disk, so it can be taken only after the
        // files are written.
        proofs.placed.emplace_back(slug, PlacementProof::of_copy(entry_identity(target / slug).value()));
    }
    // A failed ASSERT leaves this helper but not the test that called it, which would then go on
    // without proofs.
    ASSERT_TRUE(apply_proof_changes(db.connection(), "t", proofs));
}

TEST(ReleaseOwner, ReleasesItemsLeftWithoutOwnersIntoTheBackupTree) {
    TempDir dir;
    testing::TestDatabase db;
    const fs::path target = dir / "target";
    place_copies(db, target, {"c", "a", "b", "d"});
    // Written to disk but given no proof, which is the one difference from the folder "c".
    write_file(target / "theirs/SKILL.md", "listed, never placed by the program");
    DeploymentManifest manifest = fresh_manifest("t");
    // Taking away the loadout leaves "c" and "theirs" without an owner, while "b" keeps its second
    // one. "a" and "d" never had this owner. "orphan" has none from the start and no folder
    // either. The slugs are out of order on purpose, as the check on the remaining items shows.
    manifest.items = {item("c", {kLoadout}),
                      item("b", {kLoadout, {ManifestOwnerKind::Skill, "id-b"}}),
                      item("a", {{ManifestOwnerKind::Skill, "id-a"}}),
                      item("orphan", {}),
                      item("d", {{ManifestOwnerKind::Skill, "L"}}),  // same id, other kind: not the owner
                      item("theirs", {kLoadout})};

    auto released = remove_owner_from_manifest(db.connection(), manifest, "t", target, dir / "Backups", kStamp, kLoadout, std::nullopt);
    ASSERT_TRUE(released) << released.error().display();
    // Three items leave the manifest, but just "c" has a backup path: "orphan" has no folder to
    // move, and "theirs" has no proof, so its folder is left where it is.
    EXPECT_EQ(to_json_text(*released),
              R"([{"skill_id":"id-c","slug":"c","source_path":"/v/c","target_path":"/stored/c","checksum":"sum-c",)"
              R"("action":"removed","backup_path":")" + (dir / "Backups/t/42/c").string() + R"("},)"
              R"({"skill_id":"id-orphan","slug":"orphan","source_path":"/v/orphan","target_path":"/stored/orphan",)"
              R"("checksum":"sum-orphan","action":"removed","backup_path":null},)"
              R"({"skill_id":"id-theirs","slug":"theirs","source_path":"/v/theirs","target_path":"/stored/theirs",)"
              R"("checksum":"sum-theirs","action":"removed","backup_path":null}])");
    // "b" went from two owners to one. The items were given as b before a and come back in order
    // of slug.
    EXPECT_EQ(slugs(manifest), "a:1 b:1 d:1 ");
    EXPECT_FALSE(fs::exists(target / "c"));
    EXPECT_TRUE(fs::exists(dir / "Backups/t/42/c/SKILL.md"));
    // The folder stays in place as long as one owner is left.
    EXPECT_TRUE(fs::exists(target / "b"));
    EXPECT_EQ(testing::read_file(target / "theirs/SKILL.md"), "listed, never placed by the program");
}

TEST(ReleaseOwner, ASlugFilterTouchesOneItemButStillReleasesOrphans) {
    TempDir dir;
    testing::TestDatabase db;
    place_copies(db, dir / "target", {"x", "y", "z"});
    DeploymentManifest manifest = fresh_manifest("t");
    // All three folders carry proofs. The filter "y" keeps the loadout on "x" although it owns
    // that too, while "z" goes because it has no owner at all.
    manifest.items = {item("x", {kLoadout}), item("y", {kLoadout}), item("z", {})};
    auto released = remove_owner_from_manifest(db.connection(), manifest, "t", dir / "target", dir / "Backups", kStamp, kLoadout, "y");
    ASSERT_TRUE(released);
    ASSERT_EQ(released->size(), 2u);
    EXPECT_EQ((*released)[0].slug, "y");
    EXPECT_EQ((*released)[1].slug, "z");
    // Unlike the orphan in the test above, this one has a placed folder on disk, so it gets a
    // backup.
    EXPECT_TRUE((*released)[1].backup_path);
    EXPECT_EQ(slugs(manifest), "x:1 ");
}

TEST(ReleaseOwner, AFailedBackupLeavesTheManifestAsItWas) {
    TempDir dir;
    testing::TestDatabase db;
    place_copies(db, dir / "target", {"x"});
    // A plain file at this path makes it impossible to create folders below it, which is how the
    // backup is made to fail.
    write_file(dir / "Backups", "a file where the backup folder belongs");
    DeploymentManifest manifest = fresh_manifest("t");
    manifest.items = {item("x", {kLoadout})};
    auto released = remove_owner_from_manifest(db.connection(), manifest, "t", dir / "target", dir / "Backups", kStamp, kLoadout, {});
    ASSERT_FALSE(released);
    EXPECT_EQ(released.error().kind(), AppError::Kind::Io);
    // The manifest is changed in place, so a release that dropped the owner before the backup had
    // worked would show here as "x:0 " or as nothing.
    EXPECT_EQ(slugs(manifest), "x:1 ");
    EXPECT_TRUE(fs::exists(dir / "target/x/SKILL.md"));
}

TEST(RecordDeployment, WritesTheRunAndTheItemsOfSkillsStillInTheLibrary) {
    testing::TestDatabase db;
    db.exec(R"(INSERT INTO targets VALUES ('t', 'codex', 'T', 'global', '/t', NULL, 'copy', 'c', 'u');
               INSERT INTO skills (id, slug, name, description, vault_path, checksum, created_at, updated_at)
               VALUES ('kept', 'kept', 'Kept', '', '/v/kept', 'sum', 'c', 'u');)");
    DeploymentResult result{"run-1", "t", "T", AgentId::Codex, "L", DeploymentMode::LoadoutSync,
                            DeploymentStatus::Success, "Synced Loadout to T", {}, "2024-05-06T07:08:09+00:00"};
    // "gone" has no row in `skills` and comes first, so leaving it out must not stop the items
    // after it from being written.
    result.items = {
        {"gone", "gone", "/v/gone", "/t/gone", "s1", DeploymentItemAction::Removed, "/b/gone"},
        {"kept", "kept", "/v/kept", "/t/kept", "s2", DeploymentItemAction::Symlinked, std::nullopt},
    };
    ASSERT_TRUE(record_deployment(db.connection(), result));

    // The count is 1 only if every column named holds the expected text. The subject kind is not
    // among the values given above; it comes out as 'loadout' for this mode and as 'target' for
    // the clearing run below.
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM deployments WHERE id = 'run-1' AND target_id = 't' AND agent_id = "
                       "'codex' AND subject_id = 'L' AND subject_kind = 'loadout' AND mode = 'loadout_sync' AND status "
                       "= 'success' AND message = 'Synced Loadout to T' AND created_at = '2024-05-06T07:08:09+00:00'"),
              1);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM deployment_items"), 1);
    // The result holds no id for its items, so one is made while recording and just its length can
    // be checked. The time is that of the run.
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM deployment_items WHERE length(id) = 36 AND deployment_id = 'run-1' AND "
                       "target_id = 't' AND skill_id = 'kept' AND slug = 'kept' AND source_path = '/v/kept' AND "
                       "target_path = '/t/kept' AND checksum = 's2' AND action = 'symlinked' AND backup_path IS NULL "
                       "AND created_at = '2024-05-06T07:08:09+00:00'"),
              1);

    DeploymentResult clear{"run-2", "t", "T", AgentId::Codex, "codex", DeploymentMode::Clear,
                           DeploymentStatus::Failed, "m", {}, "c"};
    ASSERT_TRUE(record_deployment(db.connection(), clear));
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM deployments WHERE id = 'run-2' AND subject_kind = 'target' AND mode = "
                       "'clear' AND status = 'failed'"),
              1);
    // A run id used twice is a database error.
    auto again = record_deployment(db.connection(), clear);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind(), AppError::Kind::Database);
}

}  // namespace
}  // namespace dornavelt::services::deployments
