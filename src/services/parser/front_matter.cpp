/*
 * Finds the front matter at the head of a text and reads two fields from it by plain line rules,
 * not as full YAML. front_matter normalises the line ends first, so its searches need to know only
 * "\n", and returns a copy of the text between the fences. read_front_matter_fields walks that
 * text line by line and consumes the lines of a block scalar together with the key that opened it.
 * Other keys and lines without a colon are passed over without an error.
 */
#include "services/parser/front_matter.hpp"

#include <array>
#include <vector>

#include "services/parser/parser.hpp"
#include "util/text.hpp"
#include "util/utf8.hpp"

namespace dornavelt::services::parser {

namespace {

bool is_block_indicator(std::string_view value) {
    constexpr std::array<std::string_view, 6> indicators = {">", "|", ">-", ">+", "|-", "|+"};
    for (std::string_view i : indicators) {
        if (value == i) return true;
    }
    return false;
}

// An empty line gives false, so the caller tests for blank lines separately; bytes that decode to
// no character give false too.
bool starts_with_white_space(std::string_view line) {
    if (line.empty()) return false;
    const auto d = utf8::decode(line, 0);
    return d.scalar && is_white_space(*d.scalar);
}

}  // namespace

std::string normalize_line_ends(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t start = 0;
    // Each "\r\n" loses its "\r"; the "\n" starts the next piece.
    for (size_t cr; (cr = text.find("\r\n", start)) != std::string_view::npos; start = cr + 1) {
        out.append(text.substr(start, cr - start));
    }
    out.append(text.substr(start));
    return out;
}

std::optional<std::string> front_matter(std::string_view text) {
    const std::string normalized = normalize_line_ends(text);
    if (!normalized.starts_with("---\n")) return std::nullopt;
    // In "---\nname: a\n---\n" the match is at 11, so the result is the 7 characters "name: a".
    const size_t end = normalized.find("\n---", 4);
    if (end == std::string::npos) return std::nullopt;
    return normalized.substr(4, end - 4);
}

FrontMatterFields read_front_matter_fields(std::string_view front_matter) {
    FrontMatterFields fields;
    const std::vector<std::string_view> lines = split_lines(front_matter);
    size_t next = 0;
    while (next < lines.size()) {
        const std::string_view line = lines[next++];
        // Only the first colon splits, so "description: a: b" has the value "a: b".
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view key = trim(line.substr(0, colon));
        const std::string_view raw = line.substr(colon + 1);
        std::string value;
        if (const std::string_view indicator = trim(raw); is_block_indicator(indicator)) {
            // A block runs over the following blank or indented lines, whatever key opened it.
            const char* joiner = indicator.front() == '>' ? " " : "\n";
            std::string block;
            bool first = true;
            // Stops at the first unindented line without consuming it, so the outer loop reads it
            // as the next key. A blank line adds an empty piece: under ">", the lines "a", "" and
            // "b" join to "a" and "b" with two spaces between.
            while (next < lines.size() && (is_blank(lines[next]) || starts_with_white_space(lines[next]))) {
                if (!first) block += joiner;
                block += trim(lines[next++]);
                first = false;
            }
            value = clean_scalar(block);
        } else {
            value = clean_scalar(raw);
        }
        // An empty value never replaces one found earlier.
        if (value.empty()) continue;
        if (key == "name") {
            fields.name = std::move(value);
        } else if (key == "description") {
            fields.description = std::move(value);
        }
    }
    return fields;
}

}  // namespace dornavelt::services::parser
