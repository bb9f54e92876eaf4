#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dornavelt::services::parser {

// Each carriage return plus line feed becomes a line feed.
std::string normalize_line_ends(std::string_view text);

// The text between an opening "---" line and the next line that begins with "---", line ends normalised; none
// when either is missing.
std::optional<std::string> front_matter(std::string_view text);

struct FrontMatterFields {
    std::string name;
    std::string description;
};

// The last non-empty `name` and `description` values, block scalars included.
FrontMatterFields read_front_matter_fields(std::string_view front_matter);

}  // namespace dornavelt::services::parser
