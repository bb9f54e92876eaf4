#include "commands/request_readers.hpp"

#include <limits>

#include "error/app_error.hpp"
#include "util/double_format.hpp"

namespace dornavelt::commands {

using nlohmann::json;

namespace {

std::string integer_text(const std::string& digits) { return "integer `" + digits + "`"; }

// "one of `a`, `b`, `c`", or "`a` or `b`" for two texts.
std::string accepted_list(std::span<const std::string_view> accepted) {
    if (accepted.size() == 2) return "`" + std::string(accepted[0]) + "` or `" + std::string(accepted[1]) + "`";
    std::string out = "one of ";
    for (size_t i = 0; i < accepted.size(); ++i) {
        if (i > 0) out += ", ";
        out += "`" + std::string(accepted[i]) + "`";
    }
    return out;
}

}  // namespace

std::string found_text(const json& value) {
    switch (value.type()) {
        case json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case json::value_t::number_integer: return integer_text(std::to_string(value.get<int64_t>()));
        case json::value_t::number_unsigned: return integer_text(std::to_string(value.get<uint64_t>()));
        case json::value_t::number_float: return "floating point `" + format_double(value.get<double>()) + "`";
        case json::value_t::string: return "string " + debug_quote(value.get_ref<const std::string&>());
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        default: return "null";
    }
}

std::string invalid_type(const json& found, std::string_view expected) {
    return "invalid type: " + found_text(found) + ", expected " + std::string(expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
    return "invalid value: " + std::string(found) + ", expected " + std::string(expected);
}

std::string invalid_length(size_t length, std::string_view expected) {
    return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }

Reading<std::string> read_text(const json& value) {
    if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
    return value.get<std::string>();
}

Reading<bool> read_bool(const json& value) {
    if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
    return value.get<bool>();
}

Reading<int64_t> read_i64(const json& value) {
    if (value.is_number_unsigned()) {
        const auto n = value.get<uint64_t>();
        if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            return std::unexpected(invalid_value(integer_text(std::to_string(n)), "i64"));
        }
        return static_cast<int64_t>(n);
    }
    if (value.is_number_integer()) return value.get<int64_t>();
    return std::unexpected(invalid_type(value, "i64"));
}

Reading<uint64_t> read_u64(const json& value) {
    if (value.is_number_unsigned()) return value.get<uint64_t>();
    if (value.is_number_integer()) {
        const auto n = value.get<int64_t>();
        if (n < 0) return std::unexpected(invalid_value(integer_text(std::to_string(n)), "u64"));
        return static_cast<uint64_t>(n);
    }
    return std::unexpected(invalid_type(value, "u64"));
}

Reading<size_t> read_variant(const json& value, std::span<const std::string_view> accepted) {
    const std::string* text = nullptr;
    const json* unit = nullptr;
    if (value.is_string()) {
        text = &value.get_ref<const std::string&>();
    } else if (value.is_object()) {
        const auto& object = value.get_ref<const json::object_t&>();
        if (object.size() != 1) return std::unexpected(invalid_value("map", "map with a single key"));
        text = &object.begin()->first;
        unit = &object.begin()->second;
    } else {
        return std::unexpected(invalid_type(value, "string or map"));
    }
    for (size_t i = 0; i < accepted.size(); ++i) {
        if (accepted[i] != *text) continue;
        if (unit && !unit->is_null()) return std::unexpected(invalid_type(*unit, "unit"));
        return i;
    }
    return std::unexpected("unknown variant `" + *text + "`, expected " + accepted_list(accepted));
}

}  // namespace dornavelt::commands
