/*
 * Builds paths under a root name by name and looks at what stands there, so that work does not
 * pass through a link or a misplaced file. folder_stands judges one path; below_without_links
 * applies it along a chain of names, the other two to the target's work folder.
 */
#include "services/deployments/run/target_work.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "services/path_utils/work_names.hpp"
#include "util/paths.hpp"

namespace dornavelt::services::deployments {
namespace fs = std::filesystem;
namespace {

AppError refused(const fs::path& path, std::string_view why) {
    return AppError::io("Refused to work at " + path_to_text(path) + ": " + std::string(why));
}

// Whether something stands at the path; a link (unless it is the last name and `last` takes any kind), or a file
// where a folder belongs, is refused.
Result<bool> folder_stands(const fs::path& path, bool is_last, LastEntry last = LastEntry::NotLink) {
    struct stat st {};
    // lstat reports on a link itself, where stat would follow it and hide it from the test below.
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return false;
        return fail(AppError::io(errno));
    }
    if (S_ISLNK(st.st_mode) && !(is_last && last == LastEntry::AnyKind)) {
        return fail(refused(path, "it is a symbolic link"));
    }
    if (!is_last && !S_ISDIR(st.st_mode)) return fail(refused(path, "it is not a folder"));
    return true;
}

}  // namespace

Result<fs::path> below_without_links(const fs::path& root, std::initializer_list<std::string_view> names,
                                     LastEntry last) {
    fs::path path = root;
    size_t left = names.size();
    bool missing = false;
    for (std::string_view name : names) {
        --left;
        // Judged before the name joins the working path: joining an absolute name would replace
        // everything before it.
        if (!is_plain_name(name)) return fail(refused(path / name, "the name leaves its folder"));
        path /= name;
        // Nothing can stand below a missing folder, so later names are only checked and joined.
        if (missing) continue;
        auto stands = folder_stands(path, left == 0, last);
        if (!stands) return fail(stands.error());
        missing = !*stands;
    }
    return path;
}

Result<std::optional<fs::path>> existing_work_folder(const fs::path& target) {
    const fs::path folder = target / path_utils::kTargetWorkFolder;
    // Passed as not the last name, so that a plain file here is refused as well as a link.
    auto stands = folder_stands(folder, false);
    if (!stands) return fail(stands.error());
    if (!*stands) return std::nullopt;
    return folder;
}

Result<fs::path> make_work_folder(const fs::path& target) {
    const fs::path folder = target / path_utils::kTargetWorkFolder;
    // EEXIST also comes back for a link or a file of that name, so the look below decides whether
    // it is a folder.
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return fail(AppError::io(errno));
    auto stands = folder_stands(folder, false);
    if (!stands) return fail(stands.error());
    return folder;
}

}  // namespace dornavelt::services::deployments
