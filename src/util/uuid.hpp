#pragma once

#include <string>
#include <string_view>

namespace dornavelt {

// A random version-4 UUID, lower-case and hyphenated.
std::string new_uuid_v4();
// Whether the text has the form new_uuid_v4 gives.
bool is_uuid_v4(std::string_view text);

}  // namespace dornavelt
