#pragma once

#include <string_view>

#include "error/app_error.hpp"

namespace dornavelt::services::market {

// An owner or slug of the registry: 1 to 128 bytes of ASCII letters, digits, "-", "." and "_" ("." and ".." pass;
// the transport sends paths as written). Else InvalidInput "Invalid market {name}".
Result<void> validate_identifier(std::string_view value, std::string_view name);

// A directory id: 2 or 3 parts between "/", each an identifier other than "." and "..". Else InvalidInput
// "Invalid public skills directory id: {id}".
Result<void> validate_skills_sh_id(std::string_view id);

}  // namespace dornavelt::services::market
