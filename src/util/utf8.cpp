/*
 * Decodes, checks, repairs and writes UTF-8. decode_multibyte holds the rules for well-formed
 * sequences; is_valid and lossy both walk a text through decode, so they agree on what is invalid.
 * They advance by the length it reports, which is at least 1 even for bad bytes, so the walk in
 * lossy always ends.
 */
#include "util/utf8.hpp"

#include <cstring>

namespace dornavelt::utf8 {

Decoded decode_multibyte(std::string_view text, size_t pos) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t b0 = byte(pos);
    size_t need;
    char32_t cp;
    uint8_t lo = 0x80, hi = 0xBF;  // bounds of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        // E0 with a second byte below A0 would be an overlong form of a value under 0x800, and ED
        // with one above 9F a surrogate (D800 to DFFF).
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        // F0 with a second byte below 90 would be overlong for a value under 0x10000, and F4 with
        // one above 8F would pass 10FFFF.
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return {std::nullopt, 1};
    }
    size_t i = 1;
    for (; i <= need; ++i) {
        if (pos + i >= text.size()) return {std::nullopt, i};
        const uint8_t b = byte(pos + i);
        const uint8_t l = i == 1 ? lo : 0x80;
        const uint8_t h = i == 1 ? hi : 0xBF;
        // i counts the bytes that fitted so far, and the offending byte is left for the next call:
        // F0 90 41 gives length 2, then 41 decodes as "A".
        if (b < l || b > h) return {std::nullopt, i};
        // Each byte adds six bits: E2 82 AC goes 2, 0x82, 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, i};
}

bool is_valid(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
        // Eight ASCII bytes at a time, the common case.
        uint64_t word;
        if (pos + sizeof word <= text.size()) {
            std::memcpy(&word, text.data() + pos, sizeof word);
            // Tests the top bit of each byte, so the byte order of the machine does not matter.
            if ((word & 0x8080808080808080ull) == 0) {
                pos += sizeof word;
                continue;
            }
        }
        if (static_cast<uint8_t>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        Decoded d = decode(text, pos);
        if (!d.scalar) return false;
        pos += d.length;
    }
    return true;
}

void append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string lossy(std::string_view bytes) {
    if (is_valid(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size());
    size_t pos = 0;
    while (pos < bytes.size()) {
        Decoded d = decode(bytes, pos);
        if (d.scalar) {
            out.append(bytes.substr(pos, d.length));
        } else {
            append(out, kReplacement);
        }
        pos += d.length;
    }
    return out;
}

std::string_view take_chars(std::string_view text, size_t n) {
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            // Cuts where character n + 1 starts, so the last one kept is whole: C3 A9 78 with n =
            // 1 gives C3 A9.
            if (seen == n) return text.substr(0, i);
            ++seen;
        }
    }
    return text;
}

}  // namespace dornavelt::utf8
