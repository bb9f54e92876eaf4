#pragma once

// Readers of command arguments from a parsed JSON value. Each yields the value or the reason text that the command
// table wraps into the argument error. Objects are read key by key in byte order (a std::map holds them so), unknown
// keys are skipped unseen, and an array is read as the fields in declaration order.

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/enum_text.hpp"
#include "util/json_forms.hpp"

namespace dornavelt::commands {

template <class T>
using Reading = std::expected<T, std::string>;

// How a found value is named in the reasons: "null", "integer `5`", "string \"x\"", "map", ...
std::string found_text(const nlohmann::json& value);
std::string invalid_type(const nlohmann::json& found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(size_t length, std::string_view expected);
std::string missing_field(std::string_view key);

Reading<std::string> read_text(const nlohmann::json& value);
Reading<bool> read_bool(const nlohmann::json& value);
// Integers only: a number with a fraction or an exponent is floating point and refused.
Reading<int64_t> read_i64(const nlohmann::json& value);
Reading<uint64_t> read_u64(const nlohmann::json& value);
// The index of the accepted text given as a string or as a one-key object whose value is null.
Reading<size_t> read_variant(const nlohmann::json& value, std::span<const std::string_view> accepted);

template <class T>
concept RequestRecord = Described<T> && requires { record_name(static_cast<T*>(nullptr)); };

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

template <RequestRecord T>
Reading<T> read_record(const nlohmann::json& value);

// Reads text, bool, i64, u64, an enumeration, an optional (null is none), a list or a record.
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
        return static_cast<T>(*index);
    } else if constexpr (IsOptional<T>::value) {
        if (value.is_null()) return T{};
        auto inner = read_json<typename T::value_type>(value);
        if (!inner) return std::unexpected(std::move(inner.error()));
        return T{std::move(*inner)};
    } else if constexpr (IsVector<T>::value) {
        if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
        T items;
        items.reserve(value.size());
        for (const auto& element : value) {
            auto item = read_json<typename T::value_type>(element);
            if (!item) return std::unexpected(std::move(item.error()));
            items.push_back(std::move(*item));
        }
        return items;
    } else {
        return read_record<T>(value);
    }
}

template <class T>
constexpr size_t field_count() {
    size_t n = 0;
    describe(static_cast<T*>(nullptr), [&](const char*, auto) { ++n; });
    return n;
}

namespace detail {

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
            ++index;
        });
        if (failure) return std::unexpected(std::move(*failure));
    }
    size_t index = 0;
    describe(static_cast<T*>(nullptr), [&](const char* name, auto member) {
        using Field = std::remove_cvref_t<decltype(record.*member)>;
        if (!failure && !seen[index] && !IsOptional<Field>::value) failure = missing_field(name);
        ++index;
    });
    if (failure) return std::unexpected(std::move(*failure));
    return record;
}

template <class T>
Reading<T> read_record_array(const nlohmann::json::array_t& array, std::string_view expected) {
    constexpr size_t count = field_count<T>();
    T record{};
    std::optional<std::string> failure;
    size_t index = 0;
    describe(static_cast<T*>(nullptr), [&](const char*, auto member) {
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
    if (array.size() > count) return std::unexpected(invalid_length(array.size(), "fewer elements in array"));
    return record;
}

}  // namespace detail

template <RequestRecord T>
Reading<T> read_record(const nlohmann::json& value) {
    const std::string expected = "struct " + std::string(record_name(static_cast<T*>(nullptr)));
    if (value.is_object()) return detail::read_record_object<T>(value.get_ref<const nlohmann::json::object_t&>());
    if (value.is_array()) return detail::read_record_array<T>(value.get_ref<const nlohmann::json::array_t&>(), expected);
    return std::unexpected(invalid_type(value, expected));
}

}  // namespace dornavelt::commands
