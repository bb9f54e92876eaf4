#pragma once

// Default answers read from the fixture tree (tests/fixtures), by names taken from requests.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dornavelt::fake {

// One name taken from a request: letters, digits, "-", "." and "_", and neither "." nor "..", so that it names a
// file inside the fixture tree and nothing outside it.
bool is_safe_name(std::string_view name);

// The text of tests/fixtures/{parts joined by "/"}{suffix}; none when a part is unsafe or the file is missing.
std::optional<std::string> fixture_file(const std::vector<std::string_view>& parts, std::string_view suffix = "");

}  // namespace dornavelt::fake
