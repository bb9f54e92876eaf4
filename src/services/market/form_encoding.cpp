/*
 * Builds form-encoded query strings byte by byte, with form_query running each key and value
 * through form_encode so that only its own "&" and "=" act as separators.
 */
#include "services/market/form_encoding.hpp"

#include "util/hex.hpp"

namespace dornavelt::services::market {

std::string form_encode(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
                          c == '-' || c == '.' || c == '_';
        if (kept) {
            out += c;
        } else if (c == ' ') {
            out += '+';
        } else {
            // One "%" and two hex digits per byte, with no terminator: "/" becomes %2F, and the
            // two UTF-8 bytes of "é" become %C3%A9.
            char escaped[3] = {'%'};
            write_hex(std::string_view(&c, 1), escaped + 1, HexDigits::upper);
            out.append(escaped, sizeof escaped);
        }
    }
    return out;
}

std::string form_query(std::initializer_list<std::pair<std::string_view, std::string_view>> parameters) {
    std::string out;
    for (const auto& [key, value] : parameters) {
        if (!out.empty()) out += '&';
        out += form_encode(key);
        out += '=';
        out += form_encode(value);
    }
    return out;
}

}  // namespace dornavelt::services::market
