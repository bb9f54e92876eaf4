#include "services/deployments/placement_proofs.hpp"

#include <algorithm>
#include <functional>

namespace dornavelt::services::deployments {
namespace {

// SQLite keeps signed 64-bit integers: device and inode numbers are stored as their bit patterns.
int64_t stored(uint64_t value) { return static_cast<int64_t>(value); }

Result<std::pair<std::string, PlacementProof>> proof_from_row(const database::Statement& row) {
    auto slug = row.column_text(0);
    if (!slug) return fail(slug.error());
    auto link = row.column_optional_text(1);
    if (!link) return fail(link.error());
    if (*link) return std::pair{std::move(*slug), PlacementProof::of_link(std::move(**link))};
    auto device = row.column_int64(2);
    if (!device) return fail(device.error());
    auto inode = row.column_int64(3);
    if (!inode) return fail(inode.error());
    auto birth = row.column_optional_int64(4);  // NULL where the file system gave no birth time
    if (!birth) return fail(birth.error());
    const EntryIdentity folder{static_cast<uint64_t>(*device), static_cast<uint64_t>(*inode), *birth};
    return std::pair{std::move(*slug), PlacementProof::of_copy(folder)};
}

}  // namespace

const PlacementProof* TargetProofs::find(std::string_view slug) const {
    const auto found = by_slug_.find(slug);
    return found == by_slug_.end() ? nullptr : &found->second;
}

PlacementStanding TargetProofs::standing(const FolderProbe& probe, const std::string& slug) const {
    const PlacementProof* proof = find(slug);
    if (proof == nullptr) return PlacementStanding::Unproven;
    const std::optional<EntryLook> look = probe.look(slug);
    if (!look) return PlacementStanding::Gone;
    return proof_matches(*proof, *look, [&] { return probe.link_text(slug); }) ? PlacementStanding::Proven
                                                                                : PlacementStanding::Unproven;
}

Result<TargetProofs> read_placement_proofs(database::Connection& db, std::string_view target_id) {
    auto rows = database::query_all(
        db, "SELECT slug, link_text, device, inode, birth_ns FROM placement_proofs WHERE target_id = ?1",
        proof_from_row, target_id);
    if (!rows) return fail(rows.error());
    TargetProofs::BySlug by_slug;
    by_slug.reserve(rows->size());
    for (auto& [slug, proof] : *rows) by_slug.emplace(std::move(slug), std::move(proof));
    return TargetProofs(std::move(by_slug));
}

namespace {

bool holds(const std::vector<std::string>& sorted, std::string_view slug) {
    return std::binary_search(sorted.begin(), sorted.end(), slug, std::less<>());
}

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
    std::erase_if(manifest.items, [&](const ManifestItem& item) { return standings.is_unproven(item.slug); });
}

std::vector<std::string> proofs_left_without_items(const TargetProofs& proofs, const DeploymentManifest& manifest) {
    const auto by_slug = [](const ManifestItem& item, const std::string& slug) { return item.slug < slug; };
    std::vector<std::string> left;
    for (const auto& [slug, proof] : proofs.by_slug()) {
        const auto at = std::lower_bound(manifest.items.begin(), manifest.items.end(), slug, by_slug);
        if (at == manifest.items.end() || at->slug != slug) left.push_back(slug);
    }
    return left;
}

Result<void> apply_proof_changes(database::Connection& db, std::string_view target_id, const ProofChanges& changes) {
    for (const std::string& slug : changes.dropped) {
        auto dropped =
            database::execute(db, "DELETE FROM placement_proofs WHERE target_id = ?1 AND slug = ?2", target_id, slug);
        if (!dropped) return dropped;
    }
    for (const auto& [slug, proof] : changes.placed) {
        const bool copy = !proof.link_text;
        auto placed = database::execute(
            db,
            "INSERT OR REPLACE INTO placement_proofs (target_id, slug, link_text, device, inode, birth_ns) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
            target_id, slug, proof.link_text, copy ? std::optional(stored(proof.folder.device)) : std::nullopt,
            copy ? std::optional(stored(proof.folder.inode)) : std::nullopt,
            copy ? proof.folder.birth_ns : std::nullopt);
        if (!placed) return placed;
    }
    return {};
}

}  // namespace dornavelt::services::deployments
