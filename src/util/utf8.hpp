#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dornavelt::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
    // The scalar value, or none when the bytes at the position start no valid sequence.
    std::optional<char32_t> scalar;
    // Bytes consumed: the sequence, or the maximal invalid subpart (at least 1).
    size_t length;
};

// Decodes a sequence whose first byte is not ASCII.
Decoded decode_multibyte(std::string_view text, size_t pos);

// Decodes the sequence that starts at `pos` (pos < text.size()). ASCII, the common case, is decided here.
inline Decoded decode(std::string_view text, size_t pos) {
    const auto b0 = static_cast<uint8_t>(text[pos]);
    if (b0 < 0x80) return {b0, 1};
    return decode_multibyte(text, pos);
}
bool is_valid(std::string_view text);
// Replaces each maximal invalid subpart by one U+FFFD.
std::string lossy(std::string_view bytes);
void append(std::string& out, char32_t scalar);
// The first `n` scalar values of valid UTF-8 text.
std::string_view take_chars(std::string_view text, size_t n);

}  // namespace dornavelt::utf8
