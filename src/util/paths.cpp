/*
 * Turns native paths into text and back, treating the home folder as the one special prefix.
 * path_to_text() can lose bytes, so native_path() matches a text against the home folder's
 * converted text and puts the folder's native bytes back in its place. shown_path() compares
 * native bytes and converts only what it shows.
 */
#include "util/paths.hpp"

#include "util/home_dir.hpp"
#include "util/utf8.hpp"

namespace dornavelt {

std::string path_to_text(const std::filesystem::path& path) { return utf8::lossy(path.native()); }

std::filesystem::path native_path(std::string_view text) {
    const auto home = home_dir();
    if (!home) return std::filesystem::path(text);
    const std::string home_text = path_to_text(*home);
    if (!text.starts_with(home_text)) return std::filesystem::path(text);
    const std::string_view rest = text.substr(home_text.size());
    // Keeps siblings apart: with the home folder /home/al, the text /home/alice/x matches the
    // prefix, but its rest "ice/x" starts no new component.
    const bool whole_component = rest.empty() || rest.front() == '/' || home_text.ends_with('/');
    if (!whole_component) return std::filesystem::path(text);
    // Joined as bytes: `/` would drop the home folder before a rest that begins with a separator.
    return std::filesystem::path(home->native() + std::string(rest));
}

std::string shown_path(const std::filesystem::path& path) {
    const auto home = home_dir();
    if (home) {
        std::string_view home_text = home->native();
        while (home_text.size() > 1 && home_text.ends_with('/')) home_text.remove_suffix(1);
        const std::string_view text = path.native();
        // A home folder of "/" is not shortened, or every absolute path would begin with "~".
        if (home_text != "/" && text.starts_with(home_text)) {
            const std::string_view rest = text.substr(home_text.size());
            if (rest.empty() || rest.front() == '/') return "~" + utf8::lossy(rest);
        }
    }
    return path_to_text(path);
}

bool is_plain_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

}  // namespace dornavelt
