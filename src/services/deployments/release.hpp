#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "error/app_error.hpp"
#include "models/deployment.hpp"
#include "services/deployments/manifest.hpp"

namespace dornavelt::services::deployments {

// Takes `owner` off every item (only off the item of `slug_filter` when one is given), then releases every item left
// without owners: its folder <target>/<slug> moves to the run's stamp folder and the item leaves the manifest. The
// kept items are sorted by slug. Returns the released items as `removed` deployment items, in manifest order. Only
// the manifest in memory changes; on failure it stays as it was, though folders moved before the failure stay in the
// backup tree.
Result<std::vector<DeploymentItem>> remove_owner_from_manifest(DeploymentManifest& manifest,
                                                               std::string_view target_id,
                                                               const std::filesystem::path& target_path,
                                                               const std::filesystem::path& backups, int64_t stamp,
                                                               const ManifestOwner& owner,
                                                               std::optional<std::string_view> slug_filter);

// Releases one item whatever its owners: its folder <target>/<slug> moves to the run's stamp folder, and the item
// comes back as a `removed` deployment item whose backup path is where the folder went (none when nothing stood there).
Result<DeploymentItem> release_item(ManifestItem item, std::string_view target_id,
                                    const std::filesystem::path& target_path, const std::filesystem::path& backups,
                                    int64_t stamp);

// Sorts items by slug, byte by byte, keeping the order of equal slugs; whether any item moved.
bool sort_items_by_slug(std::vector<ManifestItem>& items);

}  // namespace dornavelt::services::deployments
