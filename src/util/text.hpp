#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dornavelt {

// Membership in the Unicode White_Space set.
bool is_white_space(char32_t c);
// Removes White_Space from both ends of valid UTF-8 text.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
// Removes every `c` from both ends, or from the start only.
std::string_view trim_matches(std::string_view text, char c);
std::string_view trim_start_matches(std::string_view text, char c);
// The piece of `text` from `pos`, where a character starts, up to the next White_Space character or the end.
std::string_view white_space_part_at(std::string_view text, size_t pos);
bool is_blank(std::string_view text);
// The pieces between line feeds, without a carriage return just before a line feed; a final line feed starts no
// further line.
std::vector<std::string_view> split_lines(std::string_view text);
// Changes only A to Z.
std::string ascii_lower(std::string_view text);
// Full Unicode lower-casing (root locale), which may change the length of the text.
std::string unicode_lower(std::string_view text);
bool starts_with_ascii_ci(std::string_view text, std::string_view prefix);

}  // namespace dornavelt
