#include "util/json_writer.hpp"

#include <charconv>

#include <nlohmann/json.hpp>

#include "util/double_format.hpp"

namespace dornavelt {

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    // Runs of characters that need no escape go in with one append each.
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.data() + run, i - run);
        run = i + 1;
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
