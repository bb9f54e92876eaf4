/*
 * Turns path text into native paths and reports what stands at them. normalize_native_path trims,
 * refuses empty text and hands the rest to expand_tilde; normalize_path and path_info build on it
 * and pass its error on. In path_status a missing path is an ordinary answer, not an error.
 */
#include "services/path_utils/path_utils.hpp"

#include <sys/stat.h>

#include "util/home_dir.hpp"
#include "util/paths.hpp"
#include "util/text.hpp"

namespace dornavelt::services::path_utils {

Result<std::filesystem::path> expand_tilde(std::string_view text) {
    // Only the bare tilde and "~/" are expanded; "~bob/x" goes on as an ordinary path.
    if (text != "~" && !text.starts_with("~/")) return native_path(text);
    auto home = home_dir();
    if (!home) return fail(AppError::missing_home_dir());
    if (text == "~") return *home;
    // Joining the empty rest of "~/" keeps the trailing separator.
    return *home / std::filesystem::path(text.substr(2));
}

Result<std::filesystem::path> normalize_native_path(std::string_view text) {
    const std::string_view trimmed = trim(text);
    if (trimmed.empty()) return fail(AppError::invalid_input("Path cannot be empty"));
    return expand_tilde(trimmed);
}

Result<std::string> normalize_path(std::string_view text) {
    auto path = normalize_native_path(text);
    if (!path) return fail(path.error());
    return path_to_text(*path);
}

PathStatus path_status(const std::filesystem::path& path) {
    struct stat st {};
    const bool exists = stat(path.c_str(), &st) == 0;
    // st holds meaningful data only after a successful stat, so `exists` guards the mode test. Any
    // stat failure, denied permission included, counts as not existing.
    return PathStatus{path_to_text(path), exists, exists && S_ISDIR(st.st_mode)};
}

Result<PathStatus> path_info(std::string_view text) {
    auto path = normalize_native_path(text);
    if (!path) return fail(path.error());
    return path_status(*path);
}

}  // namespace dornavelt::services::path_utils
