/*
 * Looks up fields in loosely shaped JSON by trying several paths. The typed finders share
 * find_first, which resolves each pointer with at_pointer and lets a small picker accept or reject
 * the value found there.
 */
#include "services/market/json_lookup.hpp"

#include <limits>

namespace dornavelt::services::market {

namespace {

std::optional<int64_t> as_integer(const nlohmann::json& value) {
    // The unsigned test has to come first, because is_number_integer is true for unsigned values
    // too and 9223372036854775808 would turn negative in the conversion.
    if (value.is_number_unsigned()) {
        const auto u = value.get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
        return static_cast<int64_t>(u);
    }
    if (value.is_number_integer()) return value.get<int64_t>();
    return std::nullopt;
}

template <class T, class Pick>
std::optional<T> find_first(const nlohmann::json& value, Pointers pointers, Pick pick) {
    for (std::string_view pointer : pointers) {
        if (const nlohmann::json* found = at_pointer(value, pointer)) {
            // A value of the wrong kind does not end the search: with "/a" and "/b", {"a": null,
            // "b": "x"} gives "x".
            if (std::optional<T> picked = pick(*found)) return picked;
        }
    }
    return std::nullopt;
}

}  // namespace

const nlohmann::json* at_pointer(const nlohmann::json& value, std::string_view pointer) {
    // The pointers are the module's own constants, so the constructor's refusal of a malformed one cannot arise.
    const nlohmann::json::json_pointer parsed{std::string(pointer)};
    // The const operator[] must not be used on a missing member, hence the test first. The result
    // points into `value` and lasts no longer than it does.
    return value.contains(parsed) ? &value[parsed] : nullptr;
}

std::optional<std::string> find_text(const nlohmann::json& value, Pointers pointers) {
    return find_first<std::string>(value, pointers, [](const nlohmann::json& v) -> std::optional<std::string> {
        if (v.is_string()) return v.get<std::string>();
        return std::nullopt;
    });
}

std::optional<int64_t> find_integer(const nlohmann::json& value, Pointers pointers) {
    return find_first<int64_t>(value, pointers, as_integer);
}

std::optional<bool> find_flag(const nlohmann::json& value, Pointers pointers) {
    return find_first<bool>(value, pointers, [](const nlohmann::json& v) -> std::optional<bool> {
        if (v.is_boolean()) return v.get<bool>();
        return std::nullopt;
    });
}

}  // namespace dornavelt::services::market
