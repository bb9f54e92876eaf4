#pragma once

// Reading described records from JSON with fixed messages. A record's keys and members come from its
//   template <class F> constexpr void describe(Record*, F&& field)
// and its name from `constexpr std::string_view record_name(Record*)` (util/json_forms.hpp); reading adds only
//   constexpr auto required_keys(Record*) { return std::array<std::string_view, N>{"key", ...}; }
// or, when every key is required, strict_json::every_key<Record>().
// An absent key that is not required keeps the member's value in a default-constructed record.
//
//   auto analysis = strict_json::read_json<SkillAnalysis>(text);   // std::expected<SkillAnalysis, ReadError>
//
// Each JSON kind is read by a Kind<T> specialisation; a later reader adds one for a new member type.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "util/strict_json/cursor.hpp"

namespace dornavelt::strict_json {

template <class T>
concept ReadableRecord = requires(T* record) {
    { record_name(record) } -> std::convertible_to<std::string_view>;
    required_keys(record);
};

template <class T>
struct Kind;

template <>
struct Kind<std::string> {
    static bool read(Cursor& c, std::string& out);
};
template <>
struct Kind<double> {
    static bool read(Cursor& c, double& out);
};
template <>
struct Kind<int64_t> {
    static bool read(Cursor& c, int64_t& out);
};
template <>
struct Kind<uint64_t> {
    static bool read(Cursor& c, uint64_t& out);
};
template <>
struct Kind<uint32_t> {
    static bool read(Cursor& c, uint32_t& out);
};

template <class T>
struct Kind<std::vector<T>> {
    static bool read(Cursor& c, std::vector<T>& out) {
        if (c.peek() != '[') return c.invalid_type("a sequence");
        c.advance();
        out.clear();
        bool first = true;
        while (true) {
            const Step step = c.next_element(first);
            if (step == Step::Failed) return false;
            if (step == Step::End) break;
            // Read in place; a failed element is not kept.
            if (!Kind<T>::read(c, out.emplace_back())) {
                out.pop_back();
                return false;
            }
        }
        c.advance();
        return true;
    }
};

// null is none; nothing else is taken for it.
template <class T>
struct Kind<std::optional<T>> {
    static bool read(Cursor& c, std::optional<T>& out) {
        if (c.peek() == 'n') {
            out.reset();
            return c.skip_value();  // only the literal null starts with n
        }
        T value{};
        if (!Kind<T>::read(c, value)) return false;
        out = std::move(value);
        return true;
    }
};

// An object read as a map from its keys; a key given twice fails the read.
template <class T>
struct Kind<std::map<std::string, T>> {
    static bool read(Cursor& c, std::map<std::string, T>& out) {
        if (c.peek() != '{') return c.invalid_type("a map");
        c.advance();
        out.clear();
        std::string key;
        bool first = true;
        while (true) {
            const Step step = c.next_key(first, &key);
            if (step == Step::Failed) return false;
            if (step == Step::End) break;
            if (out.contains(key)) {
                c.peek();
                return c.fail("duplicate key `" + key + "`");
            }
            T value{};
            if (!c.colon() || !Kind<T>::read(c, value)) return false;
            out.emplace(std::move(key), std::move(value));
        }
        c.advance();
        return true;
    }
};

namespace detail {

template <class T>
constexpr size_t field_count() {
    size_t n = 0;
    describe(static_cast<T*>(nullptr), [&](const char*, auto) { ++n; });
    return n;
}

template <class T>
constexpr std::array<std::string_view, field_count<T>()> field_keys() {
    std::array<std::string_view, field_count<T>()> keys{};
    size_t i = 0;
    describe(static_cast<T*>(nullptr), [&](const char* key, auto) { keys[i++] = key; });
    return keys;
}

template <class T>
constexpr std::array<bool, field_count<T>()> required_flags() {
    constexpr auto keys = field_keys<T>();
    std::array<bool, keys.size()> flags{};
    for (size_t i = 0; i < keys.size(); ++i) {
        for (std::string_view r : required_keys(static_cast<T*>(nullptr))) flags[i] = flags[i] || r == keys[i];
    }
    return flags;
}

}  // namespace detail

// Every described key, for a record whose keys are all required:
//   constexpr auto required_keys(Record*) { return strict_json::every_key<Record>(); }
template <class T>
constexpr auto every_key() {
    return detail::field_keys<T>();
}

namespace detail {

// A required key that names no member would silently make nothing required.
template <class T>
constexpr bool required_keys_exist() {
    constexpr auto keys = field_keys<T>();
    for (std::string_view r : required_keys(static_cast<T*>(nullptr))) {
        bool found = false;
        for (std::string_view k : keys) found = found || k == r;
        if (!found) return false;
    }
    return true;
}

template <class T, class Member>
using MemberType = std::remove_cvref_t<decltype(std::declval<T&>().*std::declval<Member>())>;

}  // namespace detail

template <ReadableRecord T>
struct Kind<T> {
    static_assert(detail::required_keys_exist<T>(), "a required key is not a described key");
    static constexpr auto keys = detail::field_keys<T>();
    static constexpr auto required = detail::required_flags<T>();

    static std::string expectation() { return "struct " + std::string(record_name(static_cast<T*>(nullptr))); }

    static bool read(Cursor& c, T& out) {
        const auto next = c.peek();
        if (next == '{') {
            c.advance();
            return read_object(c, out);
        }
        if (next == '[') {
            c.advance();
            return read_array(c, out);
        }
        return c.invalid_type(expectation());
    }

private:
    static bool read_object(Cursor& c, T& out) {
        std::array<bool, keys.size()> seen{};
        std::string scratch;
        std::string_view key;
        bool first = true;
        while (true) {
            const Step step = c.next_key(first, scratch, key);
            if (step == Step::Failed) return false;
            if (step == Step::End) break;
            // The first described key that matches; keys.size() for a key that names no member.
            const size_t field = static_cast<size_t>(std::find(keys.begin(), keys.end(), key) - keys.begin());
            bool ok = true;
            if (field == keys.size()) {
                ok = c.colon() && c.skip_value();
            } else if (seen[field]) {
                c.peek();  // the position is past the key and the white space after it
                ok = c.fail("duplicate field `" + std::string(key) + "`");
            } else {
                seen[field] = true;
                ok = c.colon() && read_member(c, out, field);
            }
            if (!ok) return false;
        }
        c.advance();
        for (size_t i = 0; i < keys.size(); ++i) {
            if (!seen[i] && required[i]) return c.fail("missing field `" + std::string(keys[i]) + "`");
        }
        return true;
    }

    // Reads the member described at `field`.
    static bool read_member(Cursor& c, T& out, size_t field) {
        bool ok = false;
        size_t i = 0;
        describe(static_cast<T*>(nullptr), [&](const char*, auto member) {
            if (i++ == field) ok = Kind<detail::MemberType<T, decltype(member)>>::read(c, out.*member);
        });
        return ok;
    }

    static bool read_array(Cursor& c, T& out) {
        bool first = true, ended = false, ok = true;
        size_t i = 0, missing = keys.size();
        describe(static_cast<T*>(nullptr), [&](const char*, auto member) {
            if (ok && missing == keys.size()) {
                if (!ended) {
                    const Step step = c.next_element(first);
                    if (step == Step::Failed) ok = false;
                    if (step == Step::End) ended = true;
                    if (step == Step::Item) ok = Kind<detail::MemberType<T, decltype(member)>>::read(c, out.*member);
                }
                if (ok && ended && required[i]) missing = i;
            }
            ++i;
        });
        if (!ok) return false;
        if (ended) {
            c.advance();
        } else if (!c.end_fixed_array()) {
            return false;
        }
        if (missing < keys.size()) {
            return c.fail("invalid length " + std::to_string(missing) + ", expected " + expectation() + " with " +
                          std::to_string(keys.size()) + " elements");
        }
        return true;
    }
};

// One whole JSON document holding a T; only white space may follow it. Every string, keys and skipped values
// included, must be valid UTF-8, so the same reader serves texts from the database and bodies from the network.
template <class T>
std::expected<T, ReadError> read_json(std::string_view input) {
    Cursor c(input);
    T out{};
    if (!Kind<T>::read(c, out) || !c.end_document()) return std::unexpected(*c.take_error());
    return out;
}

}  // namespace dornavelt::strict_json
