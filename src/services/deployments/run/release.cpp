/*
 * Splits manifest items into those that keep an owner and those released, and builds the history
 * entries for the released ones. take_owner_off works on the manifest alone;
 * remove_owner_from_manifest adds the disk side, moving a folder to the backup tree only when the
 * item's placement proof stands. It reads proofs and standings before the first move, since they
 * describe the folder as it was, and changes the caller's manifest last.
 */
#include "services/deployments/run/release.hpp"

#include <algorithm>

#include "services/deployments/backup.hpp"
#include "services/deployments/placement_proofs.hpp"

namespace dornavelt::services::deployments {
namespace fs = std::filesystem;

bool sort_items_by_slug(std::vector<ManifestItem>& items) {
    const auto by_slug = [](const ManifestItem& a, const ManifestItem& b) { return a.slug < b.slug; };
    // The list is nearly always in order already.
    if (std::is_sorted(items.begin(), items.end(), by_slug)) return false;
    // Reached only when some pair is out of order, so at least one item does move.
    std::stable_sort(items.begin(), items.end(), by_slug);
    return true;
}

std::vector<ManifestItem> take_owner_off(DeploymentManifest& manifest, const ManifestOwner& owner,
                                         const std::function<bool(std::string_view slug)>& loses_owner) {
    std::vector<ManifestItem> kept;
    std::vector<ManifestItem> released;
    for (ManifestItem& item : manifest.items) {
        // The slug is asked about before the item is moved away on the next line.
        if (loses_owner(item.slug)) std::erase(item.owners, owner);
        (item.owners.empty() ? released : kept).push_back(std::move(item));
    }
    sort_items_by_slug(kept);
    // Until here the manifest holds moved-from items, so nothing may read its list during the
    // loop.
    manifest.items = std::move(kept);
    return released;
}

DeploymentItem released_item(ManifestItem item, std::optional<std::string> backup_path) {
    return DeploymentItem{std::move(item.skill_id), std::move(item.slug),     std::move(item.source_path),
                          std::move(item.target_path), std::move(item.checksum), DeploymentItemAction::Removed,
                          std::move(backup_path)};
}

Result<std::vector<DeploymentItem>> remove_owner_from_manifest(database::Connection& db, DeploymentManifest& manifest,
                                                               std::string_view target_id,
                                                               const fs::path& target_path, const fs::path& backups,
                                                               int64_t stamp, const ManifestOwner& owner,
                                                               std::optional<std::string_view> slug_filter) {
    auto proofs = read_placement_proofs(db, target_id);
    if (!proofs) return fail(proofs.error());
    const ItemStandings standings = item_standings(manifest, target_id, *proofs, FolderProbe(target_path));
    // Work goes on in a copy because take_owner_off empties items as it goes; an error return then
    // leaves the caller's manifest as it was.
    DeploymentManifest changed = manifest;
    std::vector<DeploymentItem> released;
    for (ManifestItem& item : take_owner_off(changed, owner, [&](std::string_view slug) {
             return !slug_filter || slug == *slug_filter;
         })) {
        std::optional<std::string> backup;
        // An item whose proof does not stand is still released, but without a backup path, and
        // what is at its place stays untouched.
        if (standings.stands(item.slug)) {
            // Only slugs that cannot leave the target survive loading, so the folder is always inside it.
            auto moved = backup_existing_path(db, target_path / item.slug, backups, target_id, stamp, item.slug);
            if (!moved) return fail(moved.error());
            backup = std::move(*moved);
        }
        released.push_back(released_item(std::move(item), std::move(backup)));
    }
    // Kept items without a standing proof go too, whoever owns them, and are not among the
    // returned items: releasing a can also drop an unproven b.
    drop_unproven_items(changed, standings);
    manifest = std::move(changed);
    return released;
}

}  // namespace dornavelt::services::deployments
