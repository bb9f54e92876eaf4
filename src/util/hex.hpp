#pragma once

#include <string>
#include <string_view>

namespace dornavelt {

// Two lower-case hexadecimal digits per byte, in byte order, written from `out` on; returns the end of what it wrote.
char* write_hex(std::string_view bytes, char* out);
std::string hex_lower(std::string_view bytes);

}  // namespace dornavelt
