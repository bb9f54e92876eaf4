#include <array>
#include <limits>
#include <set>

#include <nlohmann/json.hpp>

#include "services/deployments/manifest.hpp"

namespace dornavelt::services::deployments {
namespace {
using nlohmann::json;

// Parses JSON, refusing an object that names a key twice (the default parser would keep the last one).
std::optional<json> parse_without_duplicates(std::string_view text) {
    std::vector<std::set<std::string>> open_objects;
    bool duplicate = false;
    json::parser_callback_t check = [&](int, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start: open_objects.emplace_back(); break;
            case json::parse_event_t::object_end: open_objects.pop_back(); break;
            case json::parse_event_t::key:
                if (!open_objects.back().insert(parsed.get<std::string>()).second) duplicate = true;
                break;
            default: break;
        }
        return true;
    };
    json value = json::parse(text.begin(), text.end(), check, /*allow_exceptions=*/false);
    if (value.is_discarded() || duplicate) return std::nullopt;
    return value;
}

// The members of one level, from the object (every key required, others ignored) or from an array that holds
// exactly the values in key order.
template <size_t N>
std::optional<std::array<const json*, N>> members(const json& value, const std::array<const char*, N>& keys) {
    std::array<const json*, N> out{};
    if (value.is_object()) {
        for (size_t i = 0; i < N; ++i) {
            const auto it = value.find(keys[i]);
            if (it == value.end()) return std::nullopt;
            out[i] = &*it;
        }
    } else if (value.is_array() && value.size() == N) {
        for (size_t i = 0; i < N; ++i) out[i] = &value[i];
    } else {
        return std::nullopt;
    }
    return out;
}

bool read_text(const json* value, std::string& out) {
    if (!value->is_string()) return false;
    out = value->get<std::string>();
    return true;
}

bool read_version(const json* value, uint32_t& out) {
    uint64_t number = 0;
    if (value->is_number_unsigned()) {
        number = value->get<uint64_t>();
    } else if (value->is_number_integer() && value->get<int64_t>() == 0) {
        number = 0;  // "-0"
    } else {
        return false;
    }
    if (number > std::numeric_limits<uint32_t>::max()) return false;
    out = static_cast<uint32_t>(number);
    return true;
}

template <class T, class ReadOne>
bool read_list(const json* value, std::vector<T>& out, ReadOne read_one) {
    if (!value->is_array()) return false;
    for (const json& element : *value) {
        T item;
        if (!read_one(element, item)) return false;
        out.push_back(std::move(item));
    }
    return true;
}

bool read_owner(const json& value, ManifestOwner& owner) {
    const auto m = members<2>(value, {"kind", "id"});
    if (!m) return false;
    std::string kind;
    if (!read_text((*m)[0], kind)) return false;
    const auto parsed_kind = enum_from_text<ManifestOwnerKind>(kind);
    if (!parsed_kind) return false;
    owner.kind = *parsed_kind;
    return read_text((*m)[1], owner.id);
}

bool read_item(const json& value, ManifestItem& item) {
    const auto m = members<7>(value, {"skill_id", "slug", "checksum", "source_path", "target_path", "deployed_at",
                                      "owners"});
    return m && read_text((*m)[0], item.skill_id) && read_text((*m)[1], item.slug) &&
           read_text((*m)[2], item.checksum) && read_text((*m)[3], item.source_path) &&
           read_text((*m)[4], item.target_path) && read_text((*m)[5], item.deployed_at) &&
           read_list((*m)[6], item.owners, read_owner);
}
}  // namespace

std::optional<DeploymentManifest> parse_manifest(std::string_view text) {
    const auto value = parse_without_duplicates(text);
    if (!value) return std::nullopt;
    const auto m = members<4>(*value, {"version", "target_id", "updated_at", "items"});
    DeploymentManifest manifest;
    if (!m || !read_version((*m)[0], manifest.version) || !read_text((*m)[1], manifest.target_id) ||
        !read_text((*m)[2], manifest.updated_at) || !read_list((*m)[3], manifest.items, read_item)) {
        return std::nullopt;
    }
    return manifest;
}

}  // namespace dornavelt::services::deployments
