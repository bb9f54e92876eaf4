#pragma once

// The manifest that a target folder carries: which skill folders this program placed there and who wants each.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.hpp"
#include "util/enum_text.hpp"
#include "util/unique_fd.hpp"

namespace dornavelt::services::deployments {

enum class ManifestOwnerKind { Skill, Loadout };

}  // namespace dornavelt::services::deployments

namespace dornavelt {
template <>
struct EnumTexts<services::deployments::ManifestOwnerKind> {
    static constexpr std::array<std::string_view, 2> texts = {"skill", "loadout"};
};
}  // namespace dornavelt

namespace dornavelt::services::deployments {

inline constexpr uint32_t kManifestVersion = 2;

struct ManifestOwner {
    ManifestOwnerKind kind = ManifestOwnerKind::Skill;
    std::string id;
    bool operator==(const ManifestOwner&) const = default;
};

struct ManifestItem {
    std::string skill_id;
    std::string slug;
    std::string checksum;
    std::string source_path;
    std::string target_path;
    std::string deployed_at;
    std::vector<ManifestOwner> owners;
};

struct DeploymentManifest {
    uint32_t version = kManifestVersion;
    std::string target_id;
    std::string updated_at;
    std::vector<ManifestItem> items;
};

template <class F>
constexpr void describe(ManifestOwner*, F&& field) {
    field("kind", &ManifestOwner::kind);
    field("id", &ManifestOwner::id);
}

template <class F>
constexpr void describe(ManifestItem*, F&& field) {
    field("skill_id", &ManifestItem::skill_id);
    field("slug", &ManifestItem::slug);
    field("checksum", &ManifestItem::checksum);
    field("source_path", &ManifestItem::source_path);
    field("target_path", &ManifestItem::target_path);
    field("deployed_at", &ManifestItem::deployed_at);
    field("owners", &ManifestItem::owners);
}

template <class F>
constexpr void describe(DeploymentManifest*, F&& field) {
    field("version", &DeploymentManifest::version);
    field("target_id", &DeploymentManifest::target_id);
    field("updated_at", &DeploymentManifest::updated_at);
    field("items", &DeploymentManifest::items);
}

DeploymentManifest fresh_manifest(std::string target_id);

// <target>/.dornavelt/manifest.json
std::filesystem::path manifest_path(const std::filesystem::path& target_path);

// The manifest file of a target opened for reading, links followed, without blocking: a pipe put in the manifest's
// place cannot stall the reader. Not open when it cannot be opened (errno tells why).
UniqueFd open_manifest(const std::filesystem::path& target_path);

// A slug this program can produce: lower-case ASCII letters and digits in runs joined by single hyphens. Only such a
// slug may be joined to a target or backup path.
bool is_safe_slug(std::string_view slug);

// Finds a skill's item among a manifest's items, which it reads through `skill_id_at` and `slug_at` (the key of the
// item at an index). The items must keep their keys while the index is used; add() follows an item appended at the
// end, and any other change to the items' order, ids or slugs needs a new index.
class ManifestItemIndex {
public:
    using KeyAt = std::function<std::string_view(size_t index)>;
    ManifestItemIndex(size_t count, KeyAt skill_id_at, KeyAt slug_at);
    // Over a manifest's items as they are, read in place, so the vector must stay where it is.
    explicit ManifestItemIndex(const std::vector<ManifestItem>& items);
    // The index of the first item, in manifest order, whose skill id or slug is the skill's; none when no item
    // matches.
    std::optional<size_t> find(std::string_view skill_id, std::string_view slug) const;
    // Follows the item just appended at `index`.
    void add(size_t index);

private:
    // The first item of each key: open addressing over the items' places, each slot keeping its key's hash.
    class Firsts {
    public:
        // Room for `count` keys without growing.
        void reserve(size_t count);
        void add(size_t index, const KeyAt& key_at);
        std::optional<size_t> find(std::string_view key, const KeyAt& key_at) const;

    private:
        struct Slot {
            size_t hash = 0;
            size_t place = 0;  // the item's index plus one; zero for an empty slot
        };
        // Spreads the slots over `size` (a power of two).
        void resize(size_t size);

        std::vector<Slot> slots_;  // a power of two in size, at most half full
        size_t used_ = 0;
    };

    KeyAt skill_id_at_;
    KeyAt slug_at_;
    Firsts by_id_;
    Firsts by_slug_;
};

// The text of a manifest, or none when it does not have the manifest's shape.
std::optional<DeploymentManifest> parse_manifest(std::string_view text);

// The manifest a text gives, items whose slug is not safe dropped; none when the text does not have the manifest's
// shape.
std::optional<DeploymentManifest> manifest_from_text(std::string_view text);

// A missing or damaged manifest gives a fresh one; items whose slug is not safe are dropped. Only a file that exists
// and cannot be read is an error.
Result<DeploymentManifest> load_manifest(const std::filesystem::path& target_path, std::string_view target_id);

// Replaces the manifest file whole through a temporary file of one fixed name in the same folder (one a kill left
// there is replaced); never writes through a link.
Result<void> save_manifest(const std::filesystem::path& target_path, const DeploymentManifest& manifest);

// Removes the temporary file that a save cut short left beside the manifest. A work folder that is missing or not a
// folder holds none.
Result<void> remove_manifest_temp(const std::filesystem::path& target_path);

}  // namespace dornavelt::services::deployments
