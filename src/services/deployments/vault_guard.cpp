#include "services/deployments/vault_guard.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>

#include "services/path_utils/path_utils.hpp"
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

// The same folder can be reached under other names than links resolve (a bind mount of the Vault, of ~/.dornavelt
// or of the home folder): the target, or a folder on its way, is the Vault itself, or is the Vault's parent with the
// Vault's name next.
bool reaches_vault_by_identity(const fs::path& target, const fs::path& vault) {
    const auto vault_id = identity_of(vault);
    const auto parent_id = identity_of(vault.parent_path());
    fs::path prefix;
    for (auto part = target.begin(); part != target.end(); ++part) {
        prefix /= *part;
        const auto id = identity_of(prefix);
        if (!id) return false;  // what lies below a missing folder cannot exist yet
        if (id == vault_id) return true;
        if (id == parent_id && std::next(part) != target.end() && *std::next(part) == vault.filename()) return true;
    }
    return false;
}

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
    return starts_with(*target, *vault) || reaches_vault_by_identity(*target, *vault);
}

Result<void> refuse_target_inside_vault(std::string_view target_path, const fs::path& vault) {
    auto inside = target_path_is_inside_vault(target_path, vault);
    if (!inside) return fail(inside.error());
    if (*inside) return fail(AppError::invalid_input("Target path cannot be the Vault directory or a child of it"));
    return {};
}

}  // namespace dornavelt::services::deployments
