#pragma once

#include <string>

namespace dornavelt {

// A random version-4 UUID, lower-case and hyphenated.
std::string new_uuid_v4();

}  // namespace dornavelt
