/*
 * Turns bytes into hexadecimal text through a digit table, high half first, so 0x4f gives "4f".
 */
#include "util/hex.hpp"

namespace dornavelt {

char* write_hex(std::string_view bytes, char* out, HexDigits digits) {
    const char* table = digits == HexDigits::upper ? "0123456789ABCDEF" : "0123456789abcdef";
    for (const char c : bytes) {
        // Where char is signed, a byte such as 0xe9 would shift to a negative table index without
        // this cast.
        const auto byte = static_cast<unsigned char>(c);
        *out++ = table[byte >> 4];
        *out++ = table[byte & 0x0f];
    }
    return out;
}

std::string hex_lower(std::string_view bytes) {
    // write_hex() checks no bounds, so the full length must exist beforehand.
    std::string out(bytes.size() * 2, '\0');
    write_hex(bytes, out.data());
    return out;
}

}  // namespace dornavelt
