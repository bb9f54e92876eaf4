#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "error/app_error.hpp"
#include "models/deployment.hpp"
#include "services/database/sqlite.hpp"
#include "services/deployments/manifest.hpp"

namespace dornavelt::services::deployments {

// Takes `owner` off every item whose slug `loses_owner` accepts, then takes every item left without owners out of the
// manifest and returns those, in manifest order; the kept items are sorted by slug. Only the manifest in memory
// changes: a run releases the returned items' folders itself.
std::vector<ManifestItem> take_owner_off(DeploymentManifest& manifest, const ManifestOwner& owner,
                                         const std::function<bool(std::string_view slug)>& loses_owner);

// take_owner_off (all items, or the item of `slug_filter`), then each released item's folder <target>/<slug> moves to
// the run's stamp folder when it is the placement its proof names; what stands at an unproven item's place stays, and
// unproven items leave the manifest. Returns the released items as `removed` deployment items, in manifest order; on
// failure the folders moved before it stay in the backup tree.
Result<std::vector<DeploymentItem>> remove_owner_from_manifest(database::Connection& db, DeploymentManifest& manifest,
                                                               std::string_view target_id,
                                                               const std::filesystem::path& target_path,
                                                               const std::filesystem::path& backups, int64_t stamp,
                                                               const ManifestOwner& owner,
                                                               std::optional<std::string_view> slug_filter);

// The item as a `removed` deployment item whose backup path is where its folder went (none when nothing stood there).
DeploymentItem released_item(ManifestItem item, std::optional<std::string> backup_path);

// Sorts items by slug, byte by byte, keeping the order of equal slugs; whether any item moved.
bool sort_items_by_slug(std::vector<ManifestItem>& items);

}  // namespace dornavelt::services::deployments
