/*
 * Trims, splits and lower-cases UTF-8 text. The trimming and splitting functions return views into
 * the caller's text, which must outlive them, while the lower-casing ones return new strings.
 * White space is found by decoding one character at a time and asking is_white_space, so bytes
 * that do not decode count as text and stop a trim.
 */
#include "util/text.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "util/utf8.hpp"

namespace dornavelt {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view trim_start(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
        utf8::Decoded d = utf8::decode(text, pos);
        if (!d.scalar || !is_white_space(*d.scalar)) break;
        pos += d.length;
    }
    return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
    size_t end = text.size();
    while (end > 0) {
        // Steps back over at most three continuation bytes to where the last character should
        // start. For U+3000 (E3 80 80) with end at 3, start goes from 2 to 0.
        size_t start = end - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
        utf8::Decoded d = utf8::decode(text, start);
        // A sequence that ends before `end` leaves stray bytes behind it: for a space followed by
        // 80, decode gives length 1 while end is 2, so nothing is cut.
        if (!d.scalar || start + d.length != end || !is_white_space(*d.scalar)) break;
        end = start;
    }
    return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::string_view trim_start_matches(std::string_view text, char c) {
    while (!text.empty() && text.front() == c) text.remove_prefix(1);
    return text;
}

std::string_view trim_matches(std::string_view text, char c) {
    text = trim_start_matches(text, c);
    while (!text.empty() && text.back() == c) text.remove_suffix(1);
    return text;
}

bool is_blank(std::string_view text) { return trim(text).empty(); }

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Without a line feed the carriage return stays: "a\r\nb\r" gives "a" and "b\r".
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string_view white_space_part_at(std::string_view text, size_t pos) {
    size_t end = pos;
    while (end < text.size()) {
        utf8::Decoded d = utf8::decode(text, end);
        if (d.scalar && is_white_space(*d.scalar)) break;
        end += d.length;
    }
    return text.substr(pos, end - pos);
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string unicode_lower(std::string_view text) {
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale keeps the result the same on each system; under a Turkish locale "I" would
    // become a dotless i.
    s.toLower(icu::Locale::getRoot());
    std::string out;
    s.toUTF8String(out);
    return out;
}

bool starts_with_ascii_ci(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    return ascii_lower(text.substr(0, prefix.size())) == ascii_lower(prefix);
}

}  // namespace dornavelt
