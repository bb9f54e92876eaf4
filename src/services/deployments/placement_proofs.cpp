/*
 * Decides which of a manifest's items are the program's own placements, by comparing what stands
 * in the target with proofs kept in the database. read_placement_proofs loads a target's proofs,
 * item_standings holds each item against them through a FolderProbe, and drop_unproven_items
 * removes the items that fail. After a run, proofs_left_without_items finds proofs that no item
 * needs, and apply_proof_changes writes the changes back. Lookups and walks rely on slugs being in
 * byte order throughout.
 */
#include "services/deployments/placement_proofs.hpp"

#include <algorithm>
#include <functional>

namespace dornavelt::services::deployments {
namespace {

// SQLite keeps signed 64-bit integers: device and inode numbers are stored as their bit patterns.
int64_t stored(uint64_t value) { return static_cast<int64_t>(value); }

}  // namespace

// Gives offsets rather than a view, since a later append may move the text block. Keeping "ab" and
// then "cde" gives {0, 2} and {2, 3}.
TargetProofs::Span TargetProofs::keep(std::string_view text) {
    const Span span{texts_.size(), text.size()};
    texts_.append(text);
    return span;
}

std::optional<ProofView> TargetProofs::find(std::string_view slug) const {
    const auto at = std::lower_bound(entries_.begin(), entries_.end(), slug,
                                     [&](const Entry& entry, std::string_view key) { return text(entry.slug) < key; });
    // lower_bound gives the first slug not below the key, which may be a greater one: looking for
    // "b" among "a" and "c" lands on "c".
    if (at == entries_.end() || text(at->slug) != slug) return std::nullopt;
    return ProofView(at->link, at->entry);
}

PlacementStanding TargetProofs::standing(const FolderProbe& probe, const std::string& slug) const {
    const std::optional<ProofView> proof = find(slug);
    // The proof is asked for before the place is looked at, so a slug without one is Unproven even
    // where nothing stands; Gone always means that a proof exists.
    if (!proof) return PlacementStanding::Unproven;
    const std::optional<EntryLook> look = probe.look(slug);
    if (!look) return PlacementStanding::Gone;
    return proof_matches(*proof, *look) ? PlacementStanding::Proven : PlacementStanding::Unproven;
}

Result<TargetProofs> read_placement_proofs(database::Connection& db, std::string_view target_id) {
    // In slug order, as the table keeps them.
    auto rows = database::bound_statement(
        db,
        "SELECT slug, link_text IS NOT NULL, device, inode, birth_ns FROM placement_proofs WHERE target_id = ?1 "
        "ORDER BY slug",
        target_id);
    if (!rows) return fail(rows.error());
    TargetProofs proofs;
    for (;;) {
        auto row = rows->step();
        if (!row) return fail(row.error());
        // The end of the rows is the only way out with a result; an error in any row gives up the
        // whole read, so callers never get a partial set of proofs.
        if (!*row) return proofs;
        auto slug = rows->column_bytes(0);
        if (!slug) return fail(slug.error());
        auto link = rows->column_int64(1);
        if (!link) return fail(link.error());
        auto device = rows->column_int64(2);
        if (!device) return fail(device.error());
        auto inode = rows->column_int64(3);
        if (!inode) return fail(inode.error());
        auto birth = rows->column_optional_int64(4);  // NULL where the file system gave no birth time
        if (!birth) return fail(birth.error());
        if (!*slug) return fail(AppError::invalid_input("a placement proof names no slug"));
        TargetProofs::Entry entry;
        // The slug is copied into the text block before the next step, as SQLite keeps a column's
        // bytes only until then.
        entry.slug = proofs.keep(**slug);
        entry.link = *link != 0;
        // Undoes stored(): a device or inode number of 2^64 - 1 is kept as -1 and comes back as
        // 2^64 - 1.
        entry.entry = {static_cast<uint64_t>(*device), static_cast<uint64_t>(*inode), *birth};
        proofs.entries_.push_back(entry);
    }
}

namespace {

bool holds(const std::vector<std::string>& sorted, std::string_view slug) {
    return std::binary_search(sorted.begin(), sorted.end(), slug, std::less<>());
}

// The lists must end up sorted for the binary search in holds(), and unique() only removes
// neighbours that are equal. Items usually sorted by slug cost just the check: "a", "b", "b"
// becomes "a", "b" without a sort.
void sort_unique(std::vector<std::string>& slugs) {
    if (!std::is_sorted(slugs.begin(), slugs.end())) std::sort(slugs.begin(), slugs.end());
    slugs.erase(std::unique(slugs.begin(), slugs.end()), slugs.end());
}

}  // namespace

bool ItemStandings::stands(std::string_view slug) const { return holds(standing, slug); }

bool ItemStandings::is_unproven(std::string_view slug) const { return holds(unproven, slug); }

ItemStandings item_standings(const DeploymentManifest& manifest, std::string_view target_id,
                             const TargetProofs& proofs, const FolderProbe& probe) {
    ItemStandings standings;
    const bool own_manifest = manifest.target_id == target_id;
    for (const ManifestItem& item : manifest.items) {
        // For another target's manifest no place is looked at. Items whose placement is Gone enter
        // neither list, so drop_unproven_items leaves them in the manifest.
        const PlacementStanding standing =
            own_manifest ? proofs.standing(probe, item.slug) : PlacementStanding::Unproven;
        if (standing == PlacementStanding::Proven) standings.standing.push_back(item.slug);
        if (standing == PlacementStanding::Unproven) standings.unproven.push_back(item.slug);
    }
    sort_unique(standings.standing);
    sort_unique(standings.unproven);
    return standings;
}

void drop_unproven_items(DeploymentManifest& manifest, const ItemStandings& standings) {
    if (standings.unproven.empty()) return;
    // The remaining items keep their order, which proofs_left_without_items needs.
    std::erase_if(manifest.items, [&](const ManifestItem& item) { return standings.is_unproven(item.slug); });
}

std::vector<std::string> proofs_left_without_items(const TargetProofs& proofs, const DeploymentManifest& manifest) {
    // Both in slug order: one walk.
    std::vector<std::string> left;
    // The position in the items only moves forward. With proofs a, b, d and items b, c: a is left
    // over as b is already greater, b matches, and d is left over once b and c are passed. Items
    // out of order could make a proof in use look left over.
    auto item = manifest.items.begin();
    for (size_t i = 0; i < proofs.size(); ++i) {
        const std::string_view slug = proofs.slug(i);
        while (item != manifest.items.end() && item->slug < slug) ++item;
        if (item == manifest.items.end() || item->slug != slug) left.emplace_back(slug);
    }
    return left;
}

Result<void> apply_proof_changes(database::Connection& db, std::string_view target_id, const ProofChanges& changes) {
    // Drops come first, so a slug that is in both lists ends up with its new proof. A failure
    // returns at once with the earlier changes already made, which is why the caller's transaction
    // has to surround the call.
    for (const std::string& slug : changes.dropped) {
        auto dropped =
            database::execute(db, "DELETE FROM placement_proofs WHERE target_id = ?1 AND slug = ?2", target_id, slug);
        if (!dropped) return dropped;
    }
    // Of the link text, read_placement_proofs reads back only whether it is null, which tells a
    // link from a copy.
    for (const auto& [slug, proof] : changes.placed) {
        auto placed = database::execute(
            db,
            "INSERT OR REPLACE INTO placement_proofs (target_id, slug, link_text, device, inode, birth_ns) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
            target_id, slug, proof.link_text, stored(proof.entry.device), stored(proof.entry.inode),
            proof.entry.birth_ns);
        if (!placed) return placed;
    }
    return {};
}

}  // namespace dornavelt::services::deployments
