#include "services/deployments/vault_guard.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "services/path_utils/path_utils.hpp"
#include "services/targets/targets.hpp"
#include "util/home_dir.hpp"
#include "util/utf8.hpp"

namespace dornavelt::services::deployments {
namespace fs = std::filesystem;
namespace {

using Identity = std::pair<dev_t, ino_t>;

std::optional<Identity> identity_of(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return Identity{st.st_dev, st.st_ino};
}

// Whether `target` begins with every component of `folder`.
bool starts_with(const fs::path& target, const fs::path& folder) {
    return std::mismatch(folder.begin(), folder.end(), target.begin(), target.end()).first == folder.end();
}

// The same folder can be reached under other names than links resolve (a bind mount of the folder, of its parent or
// of the home folder), so a target is also judged by device and inode numbers along its way: a folder on the way is
// `folder` itself, or is `folder`'s parent with `folder`'s name next. Without `below`, only the whole target counts.
bool reaches_folder(const fs::path& target, const fs::path& folder, bool below) {
    if (below ? starts_with(target, folder) : target == folder) return true;
    const auto folder_id = identity_of(folder);
    const auto parent_id = identity_of(folder.parent_path());
    fs::path prefix;
    for (auto part = target.begin(); part != target.end(); ++part) {
        prefix /= *part;
        const auto id = identity_of(prefix);
        if (!id) return false;  // what lies below a missing folder cannot exist yet
        const auto next = std::next(part);
        if (id == folder_id && (below || next == target.end())) return true;
        if (id == parent_id && next != target.end() && *next == folder.filename() &&
            (below || std::next(next) == target.end())) {
            return true;
        }
    }
    return false;
}

// A folder of the program's own that no target may be, or with `below` lie in, and what refusing it says.
struct OwnFolder {
    fs::path folder;
    bool below;
    const char* refusal;
};

}  // namespace

Result<fs::path> comparable_path(std::string_view path_text) {
    auto expanded = path_utils::expand_tilde(utf8::lossy(path_text));
    if (!expanded) return fail(expanded.error());
    return comparable_native_path(*expanded);
}

Result<fs::path> comparable_native_path(const fs::path& given) {
    fs::path path = given;
    std::error_code ec;
    if (!path.is_absolute()) {
        const fs::path cwd = fs::current_path(ec);
        if (ec) return fail(AppError::io(ec.value()));
        path = cwd / path;
    }
    // One component at a time, as the system resolves the path once the folders a deployment creates exist: a name
    // that exists is resolved through its links, a missing one is kept as it is, and ".." steps back from what has
    // been resolved so far. (Walking back from the end instead would let "missing/../../Vault" pass for a folder
    // named Vault below "missing".)
    fs::path resolved = path.root_path();
    for (const fs::path& part : path.relative_path()) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            resolved = resolved.parent_path();
            continue;
        }
        fs::path next = resolved / part;
        struct stat st {};
        if (::stat(next.c_str(), &st) == 0) {
            next = fs::canonical(next, ec);
            if (ec) return fail(AppError::io(ec.value()));
        }
        resolved = std::move(next);
    }
    return resolved;
}

Result<bool> target_path_is_inside_vault(std::string_view target_path, const fs::path& vault_folder) {
    auto target = comparable_path(target_path);
    if (!target) return fail(target.error());
    auto vault = comparable_native_path(vault_folder);
    if (!vault) return fail(vault.error());
    return reaches_folder(*target, *vault, true);
}

Result<void> refuse_program_folder_target(std::string_view target_path, const fs::path& vault) {
    auto expanded = path_utils::expand_tilde(target_path);
    if (!expanded) return fail(expanded.error());
    if (auto absolute = targets::require_absolute_target(*expanded); !absolute) return absolute;
    auto inside = target_path_is_inside_vault(target_path, vault);
    if (!inside) return fail(inside.error());
    if (*inside) return fail(AppError::invalid_input("Target path cannot be the Vault directory or a child of it"));

    // The Vault's parent folder only as itself: a sibling of the Vault such as Vault-old stays a possible target.
    fs::path vault_path = vault.lexically_normal();
    if (!vault_path.has_filename()) vault_path = vault_path.parent_path();
    std::vector<OwnFolder> own{
        {vault_path.parent_path(), false, "Target path cannot be the Dornavelt directory"},
        {vault_path.parent_path() / kBackupsName, true, "Target path cannot be the Backups directory or a child of it"},
    };
    if (auto data = app_data_folder()) {
        own.push_back({*data, true, "Target path cannot be the application data directory or a child of it"});
    }
    auto target = comparable_path(target_path);
    if (!target) return fail(target.error());
    for (const OwnFolder& folder : own) {
        auto compared = comparable_native_path(folder.folder);
        if (!compared) return fail(compared.error());
        if (reaches_folder(*target, *compared, folder.below)) return fail(AppError::invalid_input(folder.refusal));
    }
    return {};
}

}  // namespace dornavelt::services::deployments
