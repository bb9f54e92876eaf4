/*
 * Reads header values strictly: text with other bytes is treated like an absent header, and a
 * number must fill the whole value.
 */
#include "services/market/header_values.hpp"

#include <charconv>

namespace dornavelt::services::market {

bool is_visible_ascii(std::string_view value) {
    for (char c : value) {
        // Bytes from 128 up fail whether char is signed (negative, below 32) or unsigned (above
        // 126).
        if (c != '\t' && (c < 32 || c > 126)) return false;
    }
    return true;
}

const std::string* visible_header(const http::Response& answer, std::string_view name) {
    const std::string* value = answer.header(name);
    return value != nullptr && is_visible_ascii(*value) ? value : nullptr;
}

std::optional<uint64_t> header_number(const http::Response& answer, std::string_view name) {
    const std::string* value = visible_header(answer, name);
    if (value == nullptr) return std::nullopt;
    std::string_view digits = *value;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
    uint64_t number = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // Overflow and trailing characters both give no number: "+42" is 42, while "42 " and
    // 18446744073709551616 are refused.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return number;
}

}  // namespace dornavelt::services::market
