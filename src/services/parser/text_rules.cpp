/*
 * Holds the small text rules the parser shares: stripping quotes and list marks, adding without
 * duplicates, and making slugs. clean_list_line finishes with clean_scalar, and slugify adds the
 * fallback to slugify_core. None of them keeps state between calls.
 */
#include <algorithm>

#include "services/parser/parser.hpp"
#include "util/text.hpp"
#include "util/utf8.hpp"

namespace dornavelt::services::parser {

namespace {

bool is_digit_or_point(char c) { return (c >= '0' && c <= '9') || c == '.'; }

bool is_ascii_alnum(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

std::string clean_scalar(std::string_view text) {
    // Double quotes go before single ones, so "'a'" becomes a, while '"a"' keeps its double
    // quotes. The outer trim removes space that stood inside the quotes.
    return std::string(trim(trim_matches(trim_matches(trim(text), '"'), '\'')));
}

std::string clean_list_line(std::string_view text) {
    // Nothing is trimmed between the steps, so "1. Run" gives "Run" but "- 1. Run" gives "1. Run".
    std::string_view rest = trim_start_matches(trim_start_matches(trim(text), '-'), '*');
    while (!rest.empty() && is_digit_or_point(rest.front())) rest.remove_prefix(1);
    return clean_scalar(rest);
}

void push_unique(std::vector<std::string>& list, std::string text) {
    if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(std::move(text));
}

std::string slugify_core(std::string_view text) {
    const std::string lower = unicode_lower(text);
    std::string slug;
    bool after_separator = false;
    for (size_t pos = 0; pos < lower.size();) {
        const utf8::Decoded d = utf8::decode(lower, pos);
        // Moves on before the test, so bytes that decode to no character are skipped and cannot
        // stall the loop.
        pos += d.length;
        if (!d.scalar) continue;
        const char32_t c = *d.scalar;
        if (is_ascii_alnum(c)) {
            slug += static_cast<char>(c);
            after_separator = false;
        } else if (c == '-' || c == '_' || is_white_space(c)) {
            // Only the first separator of a run writes a hyphen: "My  Skill_(v2)!" gives
            // "my-skill-v2".
            if (!after_separator) slug += '-';
            after_separator = true;
        }
        // Anything else is dropped and neither separates nor ends a run of separators.
    }
    return std::string(trim_matches(slug, '-'));
}

std::string slugify(std::string_view text) {
    std::string slug = slugify_core(text);
    return slug.empty() ? std::string(kDefaultSlug) : slug;
}

}  // namespace dornavelt::services::parser
