#include "services/deployments/vault_guard.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "services/path_utils/path_utils.hpp"
#include "util/utf8.hpp"

namespace dornavelt::services::deployments {
namespace fs = std::filesystem;

Result<fs::path> comparable_path(std::string_view path_text) {
    auto expanded = path_utils::expand_tilde(utf8::lossy(path_text));
    if (!expanded) return fail(expanded.error());
    fs::path path = std::move(*expanded);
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

Result<bool> target_path_is_inside_vault(std::string_view target_path, std::string_view vault_path) {
    auto target = comparable_path(target_path);
    if (!target) return fail(target.error());
    auto vault = comparable_path(vault_path);
    if (!vault) return fail(vault.error());
    const auto mismatch = std::mismatch(vault->begin(), vault->end(), target->begin(), target->end());
    return mismatch.first == vault->end();
}

Result<void> refuse_target_inside_vault(std::string_view target_path, std::string_view vault_path) {
    auto inside = target_path_is_inside_vault(target_path, vault_path);
    if (!inside) return fail(inside.error());
    if (*inside) return fail(AppError::invalid_input("Target path cannot be the Vault directory or a child of it"));
    return {};
}

}  // namespace dornavelt::services::deployments
