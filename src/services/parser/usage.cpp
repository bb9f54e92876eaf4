/*
 * Draws usage hints from a skill's Markdown: slash commands, trigger phrases and examples.
 * parse_skill_usage makes separate passes over the same text and fills one SkillUsage. Triggers
 * come from the front matter first and then from sections with a matching heading; push_unique
 * keeps them in the order found and drops repeats. extract_sections returns whole section bodies
 * for triggers and examples alike, and the caller applies the limits. Text without a match simply
 * leaves the lists empty.
 */
#include <optional>
#include <string>
#include <vector>

#include "services/parser/front_matter.hpp"
#include "services/parser/parser.hpp"
#include "util/text.hpp"

namespace dornavelt::services::parser {

namespace {

constexpr size_t kTriggerSectionLines = 6;
constexpr size_t kExampleSections = 3;
constexpr size_t kExampleLines = 8;

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool is_token_punctuation(char c) {
    constexpr std::string_view set = "\"'(),.:;[]`{}";
    return set.find(c) != std::string_view::npos;
}

bool is_command_char(char c) {
    return is_ascii_alpha(c) || is_ascii_digit(c) || c == '-' || c == '.' || c == '/' || c == ':' || c == '_';
}

// Whether the slash at `slash` begins a piece between runs of White_Space, once the piece's leading punctuation is
// set aside. Punctuation is ASCII, which always begins a character, so the text before it can be read backwards.
bool begins_piece(std::string_view markdown, size_t slash) {
    // In "use (/run" the bracket is stepped over and the space before it makes this a beginning;
    // in "and/or" the "d" prevents it.
    size_t start = slash;
    while (start > 0 && is_token_punctuation(markdown[start - 1])) --start;
    const std::string_view before = markdown.substr(0, start);
    // Trimming shortens the text exactly when it ends in white space, which spares a backward
    // decoder.
    return before.empty() || trim_end(before).size() < before.size();
}

// Each piece between runs of White_Space that, without the punctuation at its ends, begins with "/" and a letter
// gives the command its first characters spell. Only a slash can begin one, so the search goes from slash to slash.
void collect_slash_commands(std::string_view markdown, std::vector<std::string>& out) {
    for (size_t slash = markdown.find('/'); slash != std::string_view::npos;) {
        // Reaches from this slash to the next white space, so the search can resume behind the
        // whole piece.
        std::string_view token = white_space_part_at(markdown, slash);
        const size_t next = markdown.find('/', slash + token.size());  // a later slash of this piece begins none
        if (begins_piece(markdown, slash)) {
            while (!token.empty() && is_token_punctuation(token.back())) token.remove_suffix(1);
            // Points and colons may stand inside a command, but the loop above has already cut
            // them from the end: "/git:push)." gives "/git:push".
            size_t end = 0;
            while (end < token.size() && is_command_char(token[end])) ++end;
            const std::string_view command = token.substr(0, end);
            // The letter must follow the slash directly, so "/", "/2" and "//x" give nothing.
            if (command.size() >= 2 && is_ascii_alpha(command[1])) push_unique(out, std::string(command));
        }
        slash = next;
    }
}

// Expects a key already trimmed and in lower case, as the caller passes it.
bool is_trigger_key(std::string_view key) {
    return key == "trigger" || key == "triggers" || key == "use_when" || key == "use when";
}

void collect_front_matter_triggers(std::string_view markdown, std::vector<std::string>& out) {
    const std::optional<std::string> matter = front_matter(markdown);
    if (!matter) return;
    // Set by a trigger key with nothing after its colon, and decided anew at each later line that
    // has a colon.
    bool list_open = false;
    for (std::string_view raw_line : split_lines(*matter)) {
        const std::string_view line = trim(raw_line);
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            // Inside an open list only "-" items count; other lines neither add nor close it.
            if (!list_open || !line.starts_with('-')) continue;
            std::string item = clean_scalar(trim_start_matches(line, '-'));
            if (!item.empty()) push_unique(out, std::move(item));
            continue;
        }
        const std::string key = ascii_lower(trim(line.substr(0, colon)));
        if (!is_trigger_key(key)) {
            list_open = false;
            continue;
        }
        const std::string_view raw = line.substr(colon + 1);
        // Looks at the raw text, not the cleaned value, so "triggers:" opens a list but a value of
        // two bare quotes does not.
        list_open = trim(raw).empty();
        const std::string value = clean_scalar(raw);
        if (value.empty()) continue;
        // A single value, a comma-separated one and a bracketed list all take this path: ["a", b]
        // loses its brackets and gives a and b. Commas inside quotes split too.
        std::string_view inner = trim_matches(trim_matches(value, '['), ']');
        while (true) {
            // Without a comma this is npos and substr takes all that is left, so the last piece is
            // added before the loop ends.
            const size_t comma = inner.find(',');
            std::string piece = clean_scalar(inner.substr(0, comma));
            if (!piece.empty()) push_unique(out, std::move(piece));
            if (comma == std::string_view::npos) break;
            inner.remove_prefix(comma + 1);
        }
    }
}

}  // namespace

std::vector<std::string> extract_sections(std::string_view markdown, const std::vector<std::string_view>& keywords) {
    const std::string normalized = normalize_line_ends(markdown);
    std::vector<std::string> sections;
    // No value means outside a matching section, while an empty vector is a matching section
    // without lines, which still yields an empty body. The views point into `normalized`, so flush
    // copies them into strings that outlive it.
    std::optional<std::vector<std::string_view>> current;
    const auto flush = [&] {
        if (!current) return;
        std::string body;
        for (size_t i = 0; i < current->size(); ++i) {
            if (i > 0) body += '\n';
            body += (*current)[i];
        }
        sections.push_back(std::move(body));
        current.reset();
    };
    for (std::string_view line : split_lines(normalized)) {
        const std::string_view trimmed = trim(line);
        // The heading level is not looked at, so a "###" line under a matching "##" heading ends
        // that section and is judged afresh.
        if (!trimmed.starts_with('#')) {
            if (current) current->push_back(line);
            continue;
        }
        flush();
        const std::string heading = ascii_lower(trim(trim_start_matches(trimmed, '#')));
        for (std::string_view keyword : keywords) {
            // Matches anywhere in the heading, so "Usage notes" fits "usage". Only the heading is
            // lower-cased, so keywords must be given in lower case.
            if (heading.find(keyword) != std::string::npos) {
                current.emplace();
                break;
            }
        }
    }
    // The last section has no later heading to close it.
    flush();
    return sections;
}

std::vector<std::string> parse_slash_commands(std::string_view markdown) {
    std::vector<std::string> commands;
    collect_slash_commands(markdown, commands);
    return commands;
}

SkillUsage parse_skill_usage(std::string_view markdown) {
    SkillUsage usage;
    collect_slash_commands(markdown, usage.slash_commands);
    collect_front_matter_triggers(markdown, usage.triggers);

    for (const std::string& section : extract_sections(markdown, {"trigger", "triggers", "use when", "when to use"})) {
        const auto lines = split_lines(section);
        // The limit counts lines, not triggers kept, so a blank line after the heading uses up one
        // of the six.
        for (size_t i = 0; i < lines.size() && i < kTriggerSectionLines; ++i) {
            std::string trigger = clean_list_line(lines[i]);
            if (!trigger.empty()) push_unique(usage.triggers, std::move(trigger));
        }
    }

    const auto examples = extract_sections(markdown, {"example", "examples", "usage", "使用示例"});
    // n also numbers the titles, so an empty second section leaves "Example 1" and "Example 3".
    for (size_t n = 0; n < examples.size() && n < kExampleSections; ++n) {
        std::string content;
        size_t kept = 0;
        for (std::string_view line : split_lines(examples[n])) {
            const std::string cleaned = clean_list_line(line);
            // Skipped before counting, so here, unlike with the triggers, blank lines do not use
            // up the limit.
            if (cleaned.empty()) continue;
            if (kept++ > 0) content += '\n';
            content += cleaned;
            if (kept == kExampleLines) break;
        }
        // An empty section still uses up its number.
        if (!content.empty()) usage.examples.push_back(SkillExample{"Example " + std::to_string(n + 1), content});
    }
    return usage;
}

}  // namespace dornavelt::services::parser
