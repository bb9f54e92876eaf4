#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.hpp"
#include "models/library.hpp"
#include "models/loadouts.hpp"
#include "services/database/sqlite.hpp"

// What the library and the loadouts looked like at the last AI organisation run of a service locale, and what has
// changed since.
namespace dornavelt::services::loadouts {

using database::Connection;

struct SkillOrganizationSnapshot {
    // Slug to "checksum:summary-pending" or "checksum:version:locale:generated_at".
    std::map<std::string, std::string> checksums;
    bool operator==(const SkillOrganizationSnapshot&) const = default;
};

struct LoadoutOrganizationSnapshotEntry {
    std::string name;
    std::string source;
    std::optional<std::string> goal;
    // Ascending byte order.
    std::vector<std::string> skill_slugs;
    bool operator==(const LoadoutOrganizationSnapshotEntry&) const = default;
};

struct LoadoutOrganizationSnapshot {
    // Every loadout, by id.
    std::map<std::string, LoadoutOrganizationSnapshotEntry> loadouts;
    bool operator==(const LoadoutOrganizationSnapshot&) const = default;
};

struct LoadoutOrganizationDelta {
    std::vector<std::string> changed_skill_slugs;
    std::vector<std::string> focus_skill_slugs;
    // "unchanged", "incremental" or "reconcile".
    std::string mode;
    bool nothing_changed = false;
    bool loadouts_changed = false;
};

SkillOrganizationSnapshot skill_organization_snapshot(const std::vector<SkillRecord>& skills);
Result<LoadoutOrganizationSnapshot> loadout_organization_snapshot(Connection& conn);
Result<std::string> loadout_fingerprint(const LoadoutOrganizationSnapshot& snapshot);

// The stored texts; the fingerprint is compared with stored values, so these are byte-exact.
std::string skill_snapshot_json(const SkillOrganizationSnapshot& snapshot);
std::string loadout_snapshot_json(const LoadoutOrganizationSnapshot& snapshot);
// None when the stored text is unreadable; why does not matter to any caller.
std::optional<SkillOrganizationSnapshot> read_skill_snapshot(std::string_view text);
std::optional<LoadoutOrganizationSnapshot> read_loadout_snapshot(std::string_view text);

// `locale` is the service locale text, "en-US" or "zh-CN"; `skills` the whole library as listed for it.
Result<LoadoutOrganizationDelta> loadout_organization_delta(Connection& conn, std::string_view locale,
                                                            const std::vector<SkillRecord>& skills);
Result<void> save_loadout_organization_state(Connection& conn, std::string_view locale,
                                             const std::vector<SkillRecord>& skills);

// How far the library has moved from the organisation last stored for the desktop locale `locale`.
Result<LoadoutOrganizationStatus> loadout_organization_status(Connection& conn,
                                                              const std::optional<std::string>& locale);

}  // namespace dornavelt::services::loadouts
