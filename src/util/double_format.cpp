/*
 * Turns a double into text by taking the shortest round-trip digits from to_chars, then placing
 * the decimal point itself. The position of the point alone decides between plain and exponent
 * layout.
 */
#include "util/double_format.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace dornavelt {

std::string format_double(double value) {
    if (!std::isfinite(value)) return "null";
    if (value == 0.0) return "0.0";  // negative zero too
    char buf[64];
    // Without a precision argument, to_chars writes the fewest digits that read back to the same
    // value.
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
    std::string out;
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    const size_t e_pos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_pos)) {
        if (c != '.') digits += c;
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    const int exp10 = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());
    const int n = static_cast<int>(digits.size());
    // For 1500 the digits are "15", exp10 is 3 and k is 4, so two zeros and ".0" follow. For
    // 0.00001, k is -4, which puts four zeros after "0.".
    const int k = exp10 + 1;  // value = 0.d1...dn x 10^k
    if (n <= k && k <= 16) {
        out += digits;
        out.append(static_cast<size_t>(k - n), '0');
        out += ".0";
    } else if (0 < k && k <= 16) {
        out += digits.substr(0, static_cast<size_t>(k));
        out += '.';
        out += digits.substr(static_cast<size_t>(k));
    } else if (-5 < k && k <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-k), '0');
        out += digits;
    } else {
        out += digits[0];
        if (n > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += std::to_string(k - 1);
    }
    return out;
}

}  // namespace dornavelt
