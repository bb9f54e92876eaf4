/*
 * Makes and recognises random UUIDs as 36 characters of lower-case hex and hyphens. new_uuid_v4
 * stamps version and variant into 16 random bytes before writing them out. is_uuid_v4 checks the
 * same layout, so upper-case digits are refused.
 */
#include "util/uuid.hpp"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "util/hex.hpp"

namespace dornavelt {

std::string new_uuid_v4() {
    std::array<uint8_t, 16> b{};
    // Unlike a random source that can report failure, this one cannot: there is no identifier left unmade.
    arc4random_buf(b.data(), b.size());
    // These two lines make text[14] a '4' and text[19] one of 8, 9, a or b.
    b[6] = static_cast<uint8_t>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<uint8_t>((b[8] & 0x3f) | 0x80);
    const std::string_view bytes(reinterpret_cast<const char*>(b.data()), b.size());
    std::string out(36, '-');
    char* at = out.data();
    for (const auto& [from, to] : {std::pair{0, 4}, {4, 6}, {6, 8}, {8, 10}, {10, 16}}) {
        // The + 1 steps over a hyphen already in place: the first group fills 0 to 7, the next
        // starts at 9.
        at = write_hex(bytes.substr(from, to - from), at) + 1;
    }
    return out;
}

bool is_uuid_v4(std::string_view text) {
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen_place ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return text[14] == '4' && (text[19] == '8' || text[19] == '9' || text[19] == 'a' || text[19] == 'b');
}

}  // namespace dornavelt
