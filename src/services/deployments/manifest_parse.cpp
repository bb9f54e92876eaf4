/*
 * Reads a manifest's JSON text into a DeploymentManifest, or gives nothing when the strict reader
 * refuses it. The record_name and required_keys overloads are picked by the type of a pointer
 * whose value is never used, so each record's rules sit beside its type. Owner kinds go through
 * their own Kind specialisation, which has to be declared before parse_manifest makes the reader
 * need it.
 */
#include <array>
#include <string_view>

#include "services/deployments/manifest.hpp"
#include "util/strict_json/record.hpp"

namespace dornavelt::services::deployments {

// Every key of the manifest is required at every level.
constexpr std::string_view record_name(ManifestOwner*) { return "ManifestOwner"; }
constexpr auto required_keys(ManifestOwner*) { return std::array<std::string_view, 2>{"kind", "id"}; }
constexpr std::string_view record_name(ManifestItem*) { return "ManifestItem"; }
constexpr auto required_keys(ManifestItem*) {
    return std::array<std::string_view, 7>{"skill_id",    "slug",        "checksum", "source_path",
                                           "target_path", "deployed_at", "owners"};
}
constexpr std::string_view record_name(DeploymentManifest*) { return "DeploymentManifest"; }
constexpr auto required_keys(DeploymentManifest*) {
    return std::array<std::string_view, 4>{"version", "target_id", "updated_at", "items"};
}

}  // namespace dornavelt::services::deployments

namespace dornavelt::strict_json {

template <>
struct Kind<services::deployments::ManifestOwnerKind> {
    static bool read(Cursor& c, services::deployments::ManifestOwnerKind& out) {
        std::string text;
        if (!Kind<std::string>::read(c, text)) return false;
        const auto kind = enum_from_text<services::deployments::ManifestOwnerKind>(text);
        // The accepted names are spelled out here by hand, so a new owner kind has to be added to
        // this text as well. On this path `out` keeps its old value.
        if (!kind) return c.fail("unknown variant `" + text + "`, expected `skill` or `loadout`");
        out = *kind;
        return true;
    }
};

}  // namespace dornavelt::strict_json

namespace dornavelt::services::deployments {

std::optional<DeploymentManifest> parse_manifest(std::string_view text) {
    auto manifest = strict_json::read_json<DeploymentManifest>(text);
    // The reader's error is dropped here: callers learn that the text was refused, not why.
    if (!manifest) return std::nullopt;
    return std::move(*manifest);
}

}  // namespace dornavelt::services::deployments
