/*
 * Turns names from a request into the text of a fixture file, refusing names that could lead out
 * of the fixture tree.
 */
#include "fixture_files.hpp"

#include <fstream>
#include <iterator>

namespace dornavelt::fake {

bool is_safe_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '.' || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::optional<std::string> fixture_file(const std::vector<std::string_view>& parts, std::string_view suffix) {
    std::string path = DORNAVELT_TEST_FIXTURES;
    for (std::string_view part : parts) {
        // Each part is checked before joining, so an empty query value or "a/b" gives no file;
        // `suffix` is not checked and must not come from a request.
        if (!is_safe_name(part)) return std::nullopt;
        path += '/';
        path += part;
    }
    path += suffix;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace dornavelt::fake
