/*
 * Converts parsed JSON into typed command arguments, or into a text saying what was found and what
 * was expected. read_json picks a reader from the type at compile time, and records lead back into
 * it field by field, so nested lists, optionals and records are handled by recursion. The fields
 * of a record come from its describe overload, which visits them in a fixed order; the counting,
 * object and array readers all depend on that order being the same at each call. The first failure
 * ends the read and its text is passed up unchanged, without the path to the value.
 */
#include "commands/request_readers.hpp"

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "error/app_error.hpp"
#include "models/request_records.hpp"
#include "util/double_format.hpp"
#include "util/enum_text.hpp"
#include "util/json_forms.hpp"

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

// How a found value is named in the reasons: "null", "integer `5`", "string \"x\"", "map", ...
std::string found_text(const json& value) {
    // Signed and unsigned integers are separate JSON types here and need their own cases, or
    // values above the int64_t maximum would be printed wrongly.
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

// Integers only: a number with a fraction or an exponent is floating point and refused.
Reading<int64_t> read_i64(const json& value) {
    // The unsigned test has to come first because is_number_integer is also true for unsigned
    // values. The parser stores non-negative integers as unsigned, so a plain 5 takes this branch,
    // while 9223372036854775808, one above the maximum, is refused.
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
        // Only signed values get this far. -1 gives "invalid value: integer `-1`, expected u64",
        // while a signed 7, as code may build it, is accepted.
        const auto n = value.get<int64_t>();
        if (n < 0) return std::unexpected(invalid_value(integer_text(std::to_string(n)), "u64"));
        return static_cast<uint64_t>(n);
    }
    return std::unexpected(invalid_type(value, "u64"));
}

// The index of the accepted text given as a string or as a one-key object whose value is null.
Reading<size_t> read_variant(const json& value, std::span<const std::string_view> accepted) {
    // Both pointers refer into `value`, so nothing is copied; `unit` stays null for the plain
    // string form.
    const std::string* text = nullptr;
    const json* unit = nullptr;
    if (value.is_string()) {
        text = &value.get_ref<const std::string&>();
    } else if (value.is_object()) {
        const auto& object = value.get_ref<const json::object_t&>();
        // An empty object is refused here too, which makes the begin() below valid.
        if (object.size() != 1) return std::unexpected(invalid_value("map", "map with a single key"));
        text = &object.begin()->first;
        unit = &object.begin()->second;
    } else {
        return std::unexpected(invalid_type(value, "string or map"));
    }
    for (size_t i = 0; i < accepted.size(); ++i) {
        if (accepted[i] != *text) continue;
        // The payload is looked at only once the name has matched, so an unknown name is reported
        // ahead of a wrong payload. For an accepted `a`, {"a": null} is read like "a", and {"a":
        // 1} gives "invalid type: integer `1`, expected unit".
        if (unit && !unit->is_null()) return std::unexpected(invalid_type(*unit, "unit"));
        return i;
    }
    return std::unexpected("unknown variant `" + *text + "`, expected " + accepted_list(accepted));
}

// A type qualifies when it has both a field description and a record_name overload; the null
// pointers passed to these only select the overload by type.
template <class T>
concept RequestRecord = Described<T> && requires { record_name(static_cast<T*>(nullptr)); };

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

template <RequestRecord T>
Reading<T> read_record(const nlohmann::json& value);

// Counts by letting describe visit each field with a callback that only increments. Being
// constexpr, the result can size the `seen` array in read_record_object.
template <class T>
constexpr size_t field_count() {
    size_t n = 0;
    describe(static_cast<T*>(nullptr), [&](const char*, auto) { ++n; });
    return n;
}

// Takes the field's type from the member pointer and reads the value as that type. On success
// `failure` is left untouched, so callers can test it after the visit.
template <class Member, class Record>
void read_field(Record& record, Member member, const nlohmann::json& value, std::optional<std::string>& failure) {
    using Field = std::remove_cvref_t<decltype(record.*member)>;
    auto field = read_json<Field>(value);
    if (field) {
        record.*member = std::move(*field);
    } else {
        failure = std::move(field.error());
    }
}

// Works in two passes: the first goes through the keys that are present and stores their values,
// the second goes through the declared fields and looks for required ones that were not seen. A
// bad value is therefore reported before a missing field.
template <class T>
Reading<T> read_record_object(const nlohmann::json::object_t& object) {
    constexpr size_t count = field_count<T>();
    T record{};
    std::array<bool, count> seen{};
    std::optional<std::string> failure;
    for (const auto& [key, value] : object) {
        size_t index = 0;
        describe(static_cast<T*>(nullptr), [&](const char* name, auto member) {
            if (key == name) {
                seen[index] = true;
                read_field(record, member, value, failure);
            }
            // Advances for each field, matching or not, so that `index` names the same slot of
            // `seen` as in the second pass.
            ++index;
        });
        // The visitor cannot leave the key loop itself, so the failure is checked here after each
        // key.
        if (failure) return std::unexpected(std::move(*failure));
    }
    size_t index = 0;
    describe(static_cast<T*>(nullptr), [&](const char* name, auto member) {
        using Field = std::remove_cvref_t<decltype(record.*member)>;
        // An absent optional keeps its empty default, and the first missing field in declaration
        // order is the one named: {} for required fields `a` and `b` gives "missing field `a`". A
        // required field given as null counts as seen and is judged by its own reader.
        if (!failure && !seen[index] && !IsOptional<Field>::value) failure = missing_field(name);
        ++index;
    });
    if (failure) return std::unexpected(std::move(*failure));
    return record;
}

// Position decides the field, so optionals get no leniency here: each needs an element, which may
// be null. For a record of three fields, two good elements give "invalid length 2, expected struct
// ... with 3 elements", and four give "invalid length 4, expected fewer elements in array".
template <class T>
Reading<T> read_record_array(const nlohmann::json::array_t& array, std::string_view expected) {
    constexpr size_t count = field_count<T>();
    T record{};
    std::optional<std::string> failure;
    size_t index = 0;
    describe(static_cast<T*>(nullptr), [&](const char*, auto member) {
        // The visit cannot be cut short, so the remaining fields are passed over once one has
        // failed.
        if (failure) return;
        if (index < array.size()) {
            read_field(record, member, array[index], failure);
        } else {
            failure = invalid_length(array.size(),
                                     std::string(expected) + " with " + std::to_string(count) + " elements");
        }
        ++index;
    });
    if (failure) return std::unexpected(std::move(*failure));
    // Surplus elements are checked last, so a bad element among the expected ones is reported
    // first.
    if (array.size() > count) return std::unexpected(invalid_length(array.size(), "fewer elements in array"));
    return record;
}

template <RequestRecord T>
Reading<T> read_record(const nlohmann::json& value) {
    const std::string expected = "struct " + std::string(record_name(static_cast<T*>(nullptr)));
    if (value.is_object()) return read_record_object<T>(value.get_ref<const nlohmann::json::object_t&>());
    if (value.is_array()) return read_record_array<T>(value.get_ref<const nlohmann::json::array_t&>(), expected);
    return std::unexpected(invalid_type(value, expected));
}

}  // namespace

template <class T>
Reading<T> read_json(const nlohmann::json& value) {
    if constexpr (std::same_as<T, std::string>) {
        return read_text(value);
    } else if constexpr (std::same_as<T, bool>) {
        return read_bool(value);
    } else if constexpr (std::same_as<T, int64_t>) {
        return read_i64(value);
    } else if constexpr (std::same_as<T, uint64_t>) {
        return read_u64(value);
    } else if constexpr (WireEnum<T>) {
        auto index = read_variant(value, EnumTexts<T>::texts);
        if (!index) return std::unexpected(std::move(index.error()));
        // The index becomes the enumerator directly, so the texts must stand in the order of the
        // enumerators, counted from 0 without gaps.
        return static_cast<T>(*index);
    } else if constexpr (IsOptional<T>::value) {
        // An explicit null gives the same empty optional as a key left out of an object.
        if (value.is_null()) return T{};
        auto inner = read_json<typename T::value_type>(value);
        if (!inner) return std::unexpected(std::move(inner.error()));
        return T{std::move(*inner)};
    } else if constexpr (IsVector<T>::value) {
        if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
        // A single bad element fails the whole list, and its reason does not say which element it
        // was. An empty array gives an empty list.
        T items;
        items.reserve(value.size());
        for (const auto& element : value) {
            auto item = read_json<typename T::value_type>(element);
            if (!item) return std::unexpected(std::move(item.error()));
            items.push_back(std::move(*item));
        }
        return items;
    } else {
        // read_record is constrained to RequestRecord, so a type that no branch covers and that
        // lacks a description fails to compile.
        return read_record<T>(value);
    }
}

// The types the commands take.
template Reading<std::string> read_json(const nlohmann::json&);
template Reading<std::optional<std::string>> read_json(const nlohmann::json&);
template Reading<std::optional<int64_t>> read_json(const nlohmann::json&);
template Reading<std::optional<uint64_t>> read_json(const nlohmann::json&);
template Reading<std::vector<std::string>> read_json(const nlohmann::json&);
template Reading<AgentId> read_json(const nlohmann::json&);
template Reading<MoveDirection> read_json(const nlohmann::json&);
template Reading<CreateTargetRequest> read_json(const nlohmann::json&);
template Reading<UpdateTargetRequest> read_json(const nlohmann::json&);
template Reading<CreateLoadoutRequest> read_json(const nlohmann::json&);
template Reading<UpdateLoadoutRequest> read_json(const nlohmann::json&);
template Reading<std::vector<ImportPlan>> read_json(const nlohmann::json&);
template Reading<MarketInstallRequest> read_json(const nlohmann::json&);
template Reading<MarketSkill> read_json(const nlohmann::json&);

}  // namespace dornavelt::commands
