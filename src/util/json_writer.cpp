#include "util/json_writer.hpp"

#include <charconv>
#include <cstring>

#include <nlohmann/json.hpp>

#include "util/double_format.hpp"

namespace dornavelt {

namespace {

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

// Whether any of the eight bytes needs an escape: below 0x20, a quote or a backslash. Bytes of 0x80 and above never do.
bool word_needs_escape(uint64_t word) {
    const auto has_zero = [](uint64_t v) { return (v - kOnes) & ~v & kHighBits; };
    const uint64_t below_space = (word - kOnes * 0x20) & ~word & kHighBits;
    return (below_space | has_zero(word ^ (kOnes * '"')) | has_zero(word ^ (kOnes * '\\'))) != 0;
}

bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// The first byte at or after `from` that needs an escape, or the end.
size_t next_escape(std::string_view text, size_t from) {
    size_t i = from;
    for (uint64_t word; i + sizeof word <= text.size(); i += sizeof word) {
        std::memcpy(&word, text.data() + i, sizeof word);
        if (word_needs_escape(word)) break;
    }
    while (i < text.size() && !needs_escape(static_cast<unsigned char>(text[i]))) ++i;
    return i;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    // Runs of characters that need no escape go in with one append each, found eight bytes at a time.
    size_t run = 0;
    for (size_t i; (i = next_escape(text, run)) < text.size(); run = i + 1) {
        out.append(text.data() + run, i - run);
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0x0f];
        }
    }
    out.append(text.data() + run, text.size() - run);
    out += '"';
}

template <class Integer>
void JsonWriter::append_number(Integer value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out_.append(digits, end);
}

void JsonWriter::newline(size_t depth) {
    out_ += '\n';
    out_.append(depth * static_cast<size_t>(indent_), ' ');
}

void JsonWriter::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (levels_.empty()) return;
    Level& level = levels_.back();
    if (!level.empty) out_ += ',';
    level.empty = false;
    if (indent_ > 0) newline(levels_.size());
}

void JsonWriter::open(char bracket, bool is_object) {
    before_value();
    out_ += bracket;
    levels_.push_back(Level{is_object});
}

void JsonWriter::close(char bracket) {
    const bool empty = levels_.back().empty;
    levels_.pop_back();
    if (indent_ > 0 && !empty) newline(levels_.size());
    out_ += bracket;
}

void JsonWriter::begin_object() { open('{', true); }
void JsonWriter::end_object() { close('}'); }
void JsonWriter::begin_array() { open('[', false); }
void JsonWriter::end_array() { close(']'); }

void JsonWriter::key(std::string_view name) {
    before_value();
    append_json_string(out_, name);
    out_ += indent_ > 0 ? ": " : ":";
    after_key_ = true;
}

void JsonWriter::string(std::string_view text) {
    before_value();
    append_json_string(out_, text);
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
    out_ += format_double(value);
}

void JsonWriter::boolean(bool value) {
    before_value();
    out_ += value ? "true" : "false";
}

void JsonWriter::null() {
    before_value();
    out_ += "null";
}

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
        case nlohmann::json::value_t::string: string(v.get_ref<const std::string&>()); break;
        case nlohmann::json::value_t::boolean: boolean(v.get<bool>()); break;
        case nlohmann::json::value_t::number_integer: integer(v.get<int64_t>()); break;
        case nlohmann::json::value_t::number_unsigned: unsigned_integer(v.get<uint64_t>()); break;
        case nlohmann::json::value_t::number_float: number(v.get<double>()); break;
        default: null(); break;
    }
}

}  // namespace dornavelt
