/*
 * Checks market names and directory ids against one narrow set of ASCII characters before they are
 * used in requests or on disk.
 */
#include "services/market/validate.hpp"

#include <string>

namespace dornavelt::services::market {

namespace {

constexpr size_t kMaxIdentifierBytes = 128;

// Spelled-out ranges do not depend on the locale, and the bytes of non-ASCII letters fall outside
// them.
bool is_identifier(std::string_view value) {
    if (value.empty() || value.size() > kMaxIdentifierBytes) return false;
    for (char c : value) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                             c == '.' || c == '_';
        if (!allowed) return false;
    }
    return true;
}

}  // namespace

Result<void> validate_identifier(std::string_view value, std::string_view name) {
    if (!is_identifier(value)) return fail(AppError::invalid_input("Invalid market " + std::string(name)));
    return {};
}

Result<void> validate_skills_sh_id(std::string_view id) {
    size_t parts = 0;
    bool valid = true;
    size_t start = 0;
    while (valid) {
        const size_t end = id.find('/', start);
        const std::string_view part = id.substr(start, end == std::string_view::npos ? end : end - start);
        // Dots are allowed characters, so "." and ".." need their own test. "a/b" and "a/b/c"
        // pass; "a//b" and "a/" fail on an empty part, "a/b/c/d" on the fourth.
        valid = ++parts <= 3 && is_identifier(part) && part != "." && part != "..";
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    // A lone "a" passes the loop and is refused here for having one part.
    if (!valid || parts < 2) {
        return fail(AppError::invalid_input("Invalid public skills directory id: " + std::string(id)));
    }
    return {};
}

}  // namespace dornavelt::services::market
