/*
 * Builds JSON text piece by piece in a buffer kept larger than the text. Containers, keys and
 * values first pass through before_value(), which uses the stack of open levels and the after-key
 * flag to place commas and line breaks. String contents are scanned eight bytes at a time and
 * copied in runs between escapes. The caller must balance begin and end calls and follow a key
 * with one value, as nothing here checks it.
 */
#include "util/json_writer.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

#include <nlohmann/json.hpp>

#include "util/double_format.hpp"
#include "util/hex.hpp"

namespace dornavelt {

namespace {

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

// Whether any of the eight bytes needs an escape: below 0x20, a quote or a backslash. Bytes of 0x80 and above never do.
bool word_needs_escape(uint64_t word) {
    // Subtracting one sets the high bit of a zero byte, and ~v drops bytes that had it already. A
    // borrow can also mark the byte above a zero one, so the result tells whether there is a
    // match, not where.
    const auto has_zero = [](uint64_t v) { return (v - kOnes) & ~v & kHighBits; };
    // For 0x0a, subtracting 0x20 gives 0xea, whose high bit survives; 0x41 gives 0x21 and does
    // not. 0xc3 gives 0xa3, but ~word clears it, which leaves UTF-8 bytes alone.
    const uint64_t below_space = (word - kOnes * 0x20) & ~word & kHighBits;
    // The XOR turns a byte equal to the sought character into zero, which has_zero then finds.
    return (below_space | has_zero(word ^ (kOnes * '"')) | has_zero(word ^ (kOnes * '\\'))) != 0;
}

bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// The first byte at or after `from` that needs an escape, or the end.
size_t next_escape(std::string_view text, size_t from) {
    size_t i = from;
    for (uint64_t word; i + sizeof word <= text.size(); i += sizeof word) {
        // memcpy reads the word without needing the text to be aligned.
        std::memcpy(&word, text.data() + i, sizeof word);
        // i stays at the start of this word; the byte loop below finds the exact place, and also
        // covers a tail shorter than eight bytes.
        if (word_needs_escape(word)) break;
    }
    while (i < text.size() && !needs_escape(static_cast<unsigned char>(text[i]))) ++i;
    return i;
}

// The text of an escape for a byte that needs one.
std::string_view escape_of(unsigned char c, char (&buffer)[6]) {
    switch (c) {
        case '"': return "\\\"";
        case '\\': return "\\\\";
        case '\b': return "\\b";
        case '\f': return "\\f";
        case '\n': return "\\n";
        case '\r': return "\\r";
        case '\t': return "\\t";
        default:
            buffer[0] = '\\';
            buffer[1] = 'u';
            buffer[2] = '0';
            buffer[3] = '0';
            write_hex(std::string_view(reinterpret_cast<const char*>(&c), 1), buffer + 4);
            return {buffer, 6};
    }
}

// Hands `text` to `append` as runs that need no escape and the escapes between them.
template <class Append>
void escape_json(std::string_view text, Append&& append) {
    char buffer[6];
    size_t run = 0;
    // For a"b this appends a, then the escaped quote, and leaves b to the call after the loop.
    for (size_t i; (i = next_escape(text, run)) < text.size(); run = i + 1) {
        append(text.substr(run, i - run));
        append(escape_of(static_cast<unsigned char>(text[i]), buffer));
    }
    append(text.substr(run));
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    escape_json(text, [&](std::string_view piece) { out += piece; });
    out += '"';
}

void JsonWriter::grow(size_t bytes) {
    constexpr size_t kFirstRoom = 256;
    // Doubling keeps the copying small over many short pieces: with 250 of 256 bytes used and 10
    // more wanted, the buffer becomes 512, not 260.
    const size_t size = std::max({used_ + bytes, out_.size() * 2, kFirstRoom});
    // The bytes past used_ are written before they are read, so the new ones need no value.
    out_.resize_and_overwrite(size, [](char*, size_t n) { return n; });
}

void JsonWriter::append_string(std::string_view text) {
    put('"');
    escape_json(text, [&](std::string_view piece) { put(piece); });
    put('"');
}

template <class Integer>
void JsonWriter::append_number(Integer value) {
    // The longest 64-bit integers take 20 characters, sign included, so to_chars cannot run out of
    // room.
    constexpr size_t kDigits = 24;
    char* at = room(kDigits);
    used_ = static_cast<size_t>(std::to_chars(at, at + kDigits, value).ptr - out_.data());
}

void JsonWriter::newline(size_t depth) {
    const size_t spaces = depth * static_cast<size_t>(indent_);
    put('\n');
    std::memset(room(spaces), ' ', spaces);
    used_ += spaces;
}

// Must run once before a key or value is written. For {"a":1,"b":2}, key a finds the level empty,
// 1 only clears the flag, and key b gets the comma.
void JsonWriter::before_value() {
    if (after_key_) {
        // The value sits right behind its key's colon; the key has already placed the comma and
        // line break.
        after_key_ = false;
        return;
    }
    // A value at the top level has no neighbours to be separated from.
    if (levels_.empty()) return;
    Level& level = levels_.back();
    if (!level.empty) put(',');
    level.empty = false;
    if (indent_ > 0) newline(levels_.size());
}

void JsonWriter::open(char bracket, bool is_object) {
    before_value();
    put(bracket);
    // Pushed after before_value(), so that the comma and indentation of the bracket belong to the
    // enclosing level.
    levels_.push_back(Level{is_object});
}

void JsonWriter::close(char bracket) {
    // Needs an open level. Popping it first puts the closing bracket at the parent's indentation,
    // and an empty container stays on one line, as in {}.
    const bool empty = levels_.back().empty;
    levels_.pop_back();
    if (indent_ > 0 && !empty) newline(levels_.size());
    put(bracket);
}

void JsonWriter::begin_object() { open('{', true); }
void JsonWriter::end_object() { close('}'); }
void JsonWriter::begin_array() { open('[', false); }
void JsonWriter::end_array() { close(']'); }

void JsonWriter::key(std::string_view name) {
    before_value();
    append_string(name);
    put(indent_ > 0 ? ": " : ":");
    after_key_ = true;
}

void JsonWriter::string(std::string_view text) {
    before_value();
    append_string(text);
}

void JsonWriter::integer(int64_t value) {
    before_value();
    append_number(value);
}

void JsonWriter::unsigned_integer(uint64_t value) {
    before_value();
    append_number(value);
}

void JsonWriter::number(double value) {
    before_value();
    put(format_double(value));
}

void JsonWriter::boolean(bool value) {
    before_value();
    put(value ? "true" : "false");
}

void JsonWriter::null() {
    before_value();
    put("null");
}

// Recurses through the same public calls that records use, so separators and indentation come out
// alike; the recursion is as deep as the nesting.
void JsonWriter::value(const nlohmann::json& v) {
    switch (v.type()) {
        case nlohmann::json::value_t::object:
            begin_object();
            for (const auto& [k, item] : v.items()) {
                key(k);
                value(item);
            }
            end_object();
            break;
        case nlohmann::json::value_t::array:
            begin_array();
            for (const auto& item : v) value(item);
            end_array();
            break;
        // Takes a reference, so the string is not copied before it is escaped.
        case nlohmann::json::value_t::string: string(v.get_ref<const std::string&>()); break;
        case nlohmann::json::value_t::boolean: boolean(v.get<bool>()); break;
        case nlohmann::json::value_t::number_integer: integer(v.get<int64_t>()); break;
        case nlohmann::json::value_t::number_unsigned: unsigned_integer(v.get<uint64_t>()); break;
        case nlohmann::json::value_t::number_float: number(v.get<double>()); break;
        // Null lands here, and so do the library's binary and discarded kinds, which have no JSON
        // text.
        default: null(); break;
    }
}

}  // namespace dornavelt
