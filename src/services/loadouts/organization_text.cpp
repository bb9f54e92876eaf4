// The stored texts of the organisation snapshots and the loadout fingerprint. The fingerprint is compared with stored
// values, so every byte here is fixed: compact, no white space, only the escapes JSON requires.

#include <array>
#include <string_view>

#include "util/json_forms.hpp"
#include "services/loadouts/organization.hpp"
#include "util/json_writer.hpp"
#include "util/sha256.hpp"
#include "util/strict_json/record.hpp"

namespace dornavelt::services::loadouts {

// The pointer parameter is unnamed and only selects the overload by type. The key must agree with
// the one skill_snapshot_json writes, or stored text could not be read back.
template <class F>
constexpr void describe(SkillOrganizationSnapshot*, F&& field) {
    field("checksums", &SkillOrganizationSnapshot::checksums);
}
constexpr std::string_view record_name(SkillOrganizationSnapshot*) { return "SkillOrganizationSnapshot"; }
constexpr auto required_keys(SkillOrganizationSnapshot*) { return std::array<std::string_view, 1>{"checksums"}; }

template <class F>
constexpr void describe(LoadoutOrganizationSnapshotEntry*, F&& field) {
    using R = LoadoutOrganizationSnapshotEntry;
    field("name", &R::name);
    field("source", &R::source);
    field("goal", &R::goal);
    field("skill_slugs", &R::skill_slugs);
}
constexpr std::string_view record_name(LoadoutOrganizationSnapshotEntry*) {
    return "LoadoutOrganizationSnapshotEntry";
}
// `goal` is not listed because it is the entry's one optional field.
constexpr auto required_keys(LoadoutOrganizationSnapshotEntry*) {
    return std::array<std::string_view, 3>{"name", "source", "skill_slugs"};
}

template <class F>
constexpr void describe(LoadoutOrganizationSnapshot*, F&& field) {
    field("loadouts", &LoadoutOrganizationSnapshot::loadouts);
}
constexpr std::string_view record_name(LoadoutOrganizationSnapshot*) { return "LoadoutOrganizationSnapshot"; }
constexpr auto required_keys(LoadoutOrganizationSnapshot*) { return std::array<std::string_view, 1>{"loadouts"}; }

// Walking the map writes slugs in ascending order, so equal snapshots give identical text however
// the skills were listed. An empty snapshot still gets its "checksums" object.
std::string skill_snapshot_json(const SkillOrganizationSnapshot& snapshot) {
    JsonWriter w;
    w.begin_object();
    w.key("checksums");
    w.begin_object();
    for (const auto& [slug, marker] : snapshot.checksums) {
        w.key(slug);
        w.string(marker);
    }
    w.end_object();
    w.end_object();
    return w.take();
}

// Entries are written by ascending id, not in listing order, and the id appears only as the key.
std::string loadout_snapshot_json(const LoadoutOrganizationSnapshot& snapshot) {
    JsonWriter w;
    w.begin_object();
    w.key("loadouts");
    w.begin_object();
    for (const auto& [id, entry] : snapshot.loadouts) {
        w.key(id);
        write_value(w, entry);
    }
    w.end_object();
    w.end_object();
    return w.take();
}

// Hashes an array of entries, not the stored snapshot text. A change of name, goal, source or
// member set alters it; reordering the loadouts does not, as their sort order is in no entry.
// Changing the keys or their order here would make every loadout set differ from its stored
// fingerprint. No loadouts hashes "[]".
Result<std::string> loadout_fingerprint(const LoadoutOrganizationSnapshot& snapshot) {
    // The entry plus its id, keys in alphabetical order.
    JsonWriter w;
    w.begin_array();
    for (const auto& [id, entry] : snapshot.loadouts) {
        w.begin_object();
        w.key("goal");
        write_value(w, entry.goal);
        w.key("id");
        w.string(id);
        w.key("name");
        w.string(entry.name);
        w.key("skill_slugs");
        write_value(w, entry.skill_slugs);
        w.key("source");
        w.string(entry.source);
        w.end_object();
    }
    w.end_array();
    return sha256_hex(w.text());
}

// The parse error is dropped; loadout_organization_delta replaces none with an empty snapshot.
std::optional<SkillOrganizationSnapshot> read_skill_snapshot(std::string_view text) {
    auto snapshot = strict_json::read_json<SkillOrganizationSnapshot>(text);
    if (!snapshot) return std::nullopt;
    return std::move(*snapshot);
}

// None must stay distinct from an empty snapshot: the delta answers none by putting every current
// skill in focus, whereas an empty one would give nothing to reconcile.
std::optional<LoadoutOrganizationSnapshot> read_loadout_snapshot(std::string_view text) {
    auto snapshot = strict_json::read_json<LoadoutOrganizationSnapshot>(text);
    if (!snapshot) return std::nullopt;
    return std::move(*snapshot);
}

}  // namespace dornavelt::services::loadouts
