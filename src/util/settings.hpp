#pragma once

#include <string>
#include <string_view>

namespace dornavelt {

// An installation setting read anew on every call: the environment variable trimmed of white space when it is set,
// valid UTF-8 and not blank, else the built-in default.
std::string setting_value(const char* variable, std::string_view fallback);

// A service base address: the setting with every trailing "/" removed.
std::string base_address_setting(const char* variable, std::string_view fallback);

}  // namespace dornavelt
