/*
 * Reads the JSON scalars, strings and numbers, into C++ values. Each reader first peeks at the
 * next character, so a value of another JSON type is named as such before the cursor tries to
 * parse it. Numbers come back as a Number of one of three kinds, which the reader narrows to its
 * own range. A false return travels up to read_json, which takes the error from the cursor.
 */
#include "util/strict_json/record.hpp"

namespace dornavelt::strict_json {

namespace {

bool starts_number(std::optional<char> c) { return c && (*c == '-' || (*c >= '0' && *c <= '9')); }

bool wrong_number(Cursor& c, std::string_view problem, const Number& n, std::string_view expected) {
    return c.fail(std::string(problem) + ": " + n.describe() + ", expected " + std::string(expected));
}

// Shared by the u64 and u32 readers: `max` sets the range and `name` the wording of the message.
// `out` is written only on success.
bool read_unsigned(Cursor& c, uint64_t& out, uint64_t max, std::string_view name) {
    if (!starts_number(c.peek())) return c.invalid_type(name);
    const auto n = c.number();
    if (!n) return false;
    switch (n->kind) {
        case Number::Kind::Unsigned:
            if (n->u > max) return wrong_number(c, "invalid value", *n, name);
            out = n->u;
            return true;
        case Number::Kind::Signed:
            if (n->i < 0) return wrong_number(c, "invalid value", *n, name);
            out = 0;  // "-0"
            return true;
        case Number::Kind::Float: return wrong_number(c, "invalid type", *n, name);
    }
    return false;
}

}  // namespace

bool Kind<std::string>::read(Cursor& c, std::string& out) {
    if (c.peek() != '"') return c.invalid_type("a string");
    c.advance();
    out.clear();
    return c.string(&out);
}

bool Kind<double>::read(Cursor& c, double& out) {
    if (!starts_number(c.peek())) return c.invalid_type("f64");
    const auto n = c.number();
    if (!n) return false;
    switch (n->kind) {
        // Integers above 2^53 may lose their last digits here: 9007199254740993 becomes
        // 9007199254740992.
        case Number::Kind::Unsigned: out = static_cast<double>(n->u); break;
        case Number::Kind::Signed: out = static_cast<double>(n->i); break;
        case Number::Kind::Float: out = n->f; break;
    }
    return true;
}

bool Kind<int64_t>::read(Cursor& c, int64_t& out) {
    if (!starts_number(c.peek())) return c.invalid_type("i64");
    const auto n = c.number();
    if (!n) return false;
    switch (n->kind) {
        case Number::Kind::Unsigned:
            // Checked before the cast: 9223372036854775808 is one past INT64_MAX and would come
            // out negative.
            if (n->u > static_cast<uint64_t>(INT64_MAX)) return wrong_number(c, "invalid value", *n, "i64");
            out = static_cast<int64_t>(n->u);
            return true;
        case Number::Kind::Signed: out = n->i; return true;
        case Number::Kind::Float: return wrong_number(c, "invalid type", *n, "i64");
    }
    return false;
}

bool Kind<uint64_t>::read(Cursor& c, uint64_t& out) { return read_unsigned(c, out, UINT64_MAX, "u64"); }

bool Kind<uint32_t>::read(Cursor& c, uint32_t& out) {
    uint64_t value = 0;
    if (!read_unsigned(c, value, UINT32_MAX, "u32")) return false;
    // Loses nothing, as read_unsigned has already refused anything above UINT32_MAX.
    out = static_cast<uint32_t>(value);
    return true;
}

}  // namespace dornavelt::strict_json
