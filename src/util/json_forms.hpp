#pragma once

// The two JSON forms of the records. A record is described once by an overload
//   template <class F> constexpr void describe(Record*, F&& field)
// that calls field("key", &Record::member) for each key in declaration order; both forms, and readers, walk it.
// A record that is read from JSON also has `constexpr std::string_view record_name(Record*)`, the name that the
// readers' messages give it ("struct MarketSkill"). A record read by the strict reader (util/strict_json) also has
// `constexpr auto required_keys(Record*)`, an array of the keys whose absence fails the read.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/enum_text.hpp"
#include "util/json_writer.hpp"

namespace dornavelt {

namespace detail {
struct NoField {
    template <class M>
    void operator()(const char*, M) const {}
};
}  // namespace detail

template <class T>
concept Described = requires { describe(static_cast<T*>(nullptr), detail::NoField{}); };

// Records sent to the analysis service carry `using value_form_only = void;`: the output form would write their
// absent optionals as null, which the service must never see.
template <class T>
concept ValueFormOnly = requires { typename T::value_form_only; };

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

void write_value(JsonWriter& w, const std::string& v);
void write_value(JsonWriter& w, bool v);
void write_value(JsonWriter& w, int64_t v);
void write_value(JsonWriter& w, uint32_t v);
void write_value(JsonWriter& w, uint64_t v);
void write_value(JsonWriter& w, double v);
void write_value(JsonWriter& w, const nlohmann::json& v);

template <WireEnum E>
void write_value(JsonWriter& w, E v) {
    w.string(wire_text(v));
}

template <class T>
void write_value(JsonWriter& w, const std::optional<T>& v);
template <class T>
void write_value(JsonWriter& w, const std::vector<T>& v);

template <Described T>
    requires(!ValueFormOnly<T>)
void write_value(JsonWriter& w, const T& record) {
    w.begin_object();
    describe(static_cast<T*>(nullptr), [&](const char* key, auto member) {
        w.key(key);
        write_value(w, record.*member);
    });
    w.end_object();
}

template <class T>
void write_value(JsonWriter& w, const std::optional<T>& v) {
    if (v) {
        write_value(w, *v);
    } else {
        w.null();
    }
}

template <class T>
void write_value(JsonWriter& w, const std::vector<T>& v) {
    w.begin_array();
    for (const T& item : v) write_value(w, item);
    w.end_array();
}

// The output form: compact, keys in declaration order, absent optionals as null.
template <class T>
std::string to_json_text(const T& value, int indent = 0) {
    JsonWriter w(indent);
    write_value(w, value);
    return w.take();
}

// The value form: an in-memory object whose keys come out in byte order; absent optionals are left out.
nlohmann::json to_value(const std::string& v);
nlohmann::json to_value(bool v);
nlohmann::json to_value(int64_t v);
nlohmann::json to_value(uint32_t v);
nlohmann::json to_value(uint64_t v);
nlohmann::json to_value(double v);

template <WireEnum E>
nlohmann::json to_value(E v) {
    return std::string(wire_text(v));
}

template <class T>
nlohmann::json to_value(const std::vector<T>& v);

template <Described T>
nlohmann::json to_value(const T& record) {
    nlohmann::json obj = nlohmann::json::object();
    describe(static_cast<T*>(nullptr), [&](const char* key, auto member) {
        const auto& field = record.*member;
        using Field = std::remove_cvref_t<decltype(field)>;
        if constexpr (IsOptional<Field>::value) {
            if (field) obj[key] = to_value(*field);
        } else {
            obj[key] = to_value(field);
        }
    });
    return obj;
}

template <class T>
nlohmann::json to_value(const std::vector<T>& v) {
    nlohmann::json arr = nlohmann::json::array();
    for (const auto& item : v) arr.push_back(to_value(item));
    return arr;
}

// A parsed JSON value written in the output form.
std::string json_text(const nlohmann::json& value, int indent = 0);

}  // namespace dornavelt
