/*
 * Takes an owner off manifest items and moves the folders of items left without one into the
 * backup tree. remove_owner_from_manifest hands each ownerless item to release_item and puts the
 * rest back into the manifest once every release has succeeded. The disk changes item by item but
 * the manifest only at the end, so a failure midway leaves folders moved that the manifest still
 * lists.
 */
#include "services/deployments/release.hpp"

#include <algorithm>

#include "services/deployments/backup.hpp"

namespace dornavelt::services::deployments {
namespace fs = std::filesystem;

bool sort_items_by_slug(std::vector<ManifestItem>& items) {
    const auto by_slug = [](const ManifestItem& a, const ManifestItem& b) { return a.slug < b.slug; };
    // The list is nearly always in order already.
    if (std::is_sorted(items.begin(), items.end(), by_slug)) return false;
    // Stable, so items sharing a slug keep their order: b1, a, b2 becomes a, b1, b2.
    std::stable_sort(items.begin(), items.end(), by_slug);
    return true;
}

Result<DeploymentItem> release_item(ManifestItem item, std::string_view target_id, const fs::path& target_path,
                                    const fs::path& backups, int64_t stamp) {
    // Only slugs that cannot leave the target survive loading, so the folder is always inside it.
    auto backup = backup_existing_path(target_path / item.slug, backups, target_id, stamp, item.slug);
    if (!backup) return fail(backup.error());
    // The slug is moved out only here, after the backup call has read it.
    return DeploymentItem{std::move(item.skill_id), std::move(item.slug), std::move(item.source_path),
                          std::move(item.target_path), std::move(item.checksum), DeploymentItemAction::Removed,
                          std::move(*backup)};
}

Result<std::vector<DeploymentItem>> remove_owner_from_manifest(DeploymentManifest& manifest,
                                                               std::string_view target_id,
                                                               const fs::path& target_path, const fs::path& backups,
                                                               int64_t stamp, const ManifestOwner& owner,
                                                               std::optional<std::string_view> slug_filter) {
    std::vector<ManifestItem> kept;
    std::vector<DeploymentItem> released;
    // Each item is a copy, so the early return below leaves the manifest's own list whole.
    for (ManifestItem item : manifest.items) {
        if (!slug_filter || item.slug == *slug_filter) std::erase(item.owners, owner);
        // Tested for items the filter skipped too: one that came in without owners is released
        // whatever its slug.
        if (!item.owners.empty()) {
            kept.push_back(std::move(item));
            continue;
        }
        auto done = release_item(std::move(item), target_id, target_path, backups, stamp);
        if (!done) return fail(done.error());
        released.push_back(std::move(*done));
    }
    sort_items_by_slug(kept);
    manifest.items = std::move(kept);
    return released;
}

}  // namespace dornavelt::services::deployments
