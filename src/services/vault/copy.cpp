#include "services/vault/copy.hpp"

#include <sys/stat.h>

#include <system_error>
#include <utility>
#include <vector>

#include "util/paths.hpp"

namespace dornavelt::services::vault {
namespace fs = std::filesystem;
namespace {

using FolderId = std::pair<dev_t, ino_t>;

AppError io_error(const std::error_code& ec) { return AppError::io(ec.value()); }

bool exists_following_links(const fs::path& p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0;
}

// `open` holds the identities of the source folders on the current branch, to refuse a link back into one of them.
Result<void> copy_tree(const fs::path& source, const fs::path& destination, std::vector<FolderId>& open) {
    if (exists_following_links(destination)) return fail(AppError::skill_exists(path_to_text(destination)));
    std::error_code ec;
    fs::create_directories(destination, ec);
    if (ec) return fail(io_error(ec));

    fs::directory_iterator it(source, ec);
    if (ec) return fail(io_error(ec));
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        const fs::path entry = it->path();
        const fs::path target = destination / entry.filename();
        struct stat st {};
        if (stat(entry.c_str(), &st) != 0) continue;  // dangling link or unreadable: not copied
        if (S_ISDIR(st.st_mode)) {
            const FolderId id{st.st_dev, st.st_ino};
            for (const auto& ancestor : open) {
                if (ancestor == id) {
                    return fail(AppError::io("Link leads back into a folder being copied: " + path_to_text(entry)));
                }
            }
            open.push_back(id);
            if (auto r = copy_tree(entry, target, open); !r) return r;
            open.pop_back();
        } else if (S_ISREG(st.st_mode)) {
            // copy_file reads through links and gives the target the source's permission bits.
            fs::copy_file(entry, target, fs::copy_options::overwrite_existing, ec);
            if (ec) return fail(io_error(ec));
        }
    }
    if (ec) return fail(io_error(ec));
    return {};
}

// The outermost folder on the way to `destination` that does not exist yet (not even as a link): what creating the
// destination adds. Empty when the destination itself is there.
fs::path first_missing(const fs::path& destination) {
    fs::path missing;
    for (fs::path p = destination; !p.empty(); p = p.parent_path()) {
        struct stat st {};
        if (lstat(p.c_str(), &st) == 0) break;
        missing = p;
        if (p == p.parent_path()) break;
    }
    return missing;
}

// Whether `inner` lies at or below `outer`, both resolved through links.
bool lies_within(const fs::path& inner, const fs::path& outer) {
    std::error_code ec;
    const fs::path a = fs::weakly_canonical(inner, ec);
    if (ec) return false;
    const fs::path b = fs::weakly_canonical(outer, ec);
    if (ec) return false;
    auto ai = a.begin();
    for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
        if (bi->empty()) continue;  // trailing separator
        if (ai == a.end() || *ai != *bi) return false;
    }
    return true;
}

}  // namespace

Result<void> copy_dir_recursive(const fs::path& source, const fs::path& destination) {
    if (exists_following_links(destination)) return fail(AppError::skill_exists(path_to_text(destination)));
    // Copying a folder into itself (a source that holds the Vault) would walk into its own copy without end.
    if (lies_within(destination, source)) {
        return fail(AppError::io("Cannot copy a folder into itself: " + path_to_text(source)));
    }
    struct stat root {};
    std::vector<FolderId> open;
    if (stat(source.c_str(), &root) == 0) open.push_back({root.st_dev, root.st_ino});
    const fs::path created = first_missing(destination);
    auto result = copy_tree(source, destination, open);
    if (!result && !created.empty()) {
        std::error_code ignored;
        fs::remove_all(created, ignored);
    }
    return result;
}

}  // namespace dornavelt::services::vault
