#pragma once

#include <string>
#include <string_view>

namespace dornavelt {

enum class HexDigits { lower, upper };

// Two hexadecimal digits per byte, in byte order, written from `out` on; returns the end of what it wrote.
char* write_hex(std::string_view bytes, char* out, HexDigits digits = HexDigits::lower);
std::string hex_lower(std::string_view bytes);

}  // namespace dornavelt
