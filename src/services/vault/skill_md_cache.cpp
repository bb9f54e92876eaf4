#include "services/vault/skill_md_cache.hpp"

#include <unistd.h>

#include <cerrno>

#include "services/skill_tree/skill_tree.hpp"
#include "util/text_file.hpp"

namespace dornavelt::services::vault {

namespace {

// The first `size` bytes of the open file; none when it holds fewer.
std::optional<std::string> read_head(int fd, size_t size) {
    std::string head(size, '\0');
    size_t used = 0;
    while (used < size) {
        const ssize_t n = ::pread(fd, head.data() + used, size - used, static_cast<off_t>(used));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        used += static_cast<size_t>(n);
    }
    return head;
}

}  // namespace

SkillMdParts SkillMdCache::parts(const std::filesystem::path& folder) {
    const std::string& key = folder.native();
    // Taken before the file is looked at: a change after it gives another identity unless it came in the same tick.
    const int64_t looked_at = change_clock_ns();
    auto opened = skill_tree::open_skill_text(folder, "SKILL.md");
    if (!opened || !*opened) {
        forget(key);
        return {};
    }
    const int fd = (*opened)->get();
    const auto identity = file_identity(fd);
    if (!identity) return {};
    if (auto kept = kept_for(key, *identity)) {
        if (auto excerpt = read_head(fd, kept->excerpt_bytes)) {
            return SkillMdParts{std::move(*excerpt), std::move(kept->slash_commands)};
        }
    }
    auto text = read_text_fd(fd);
    if (!text) {
        forget(key);
        return {};
    }
    SkillMdParts parts = skill_md_parts(*text);
    if (settled_before(*identity, looked_at)) keep(key, {*identity, parts.excerpt.size(), parts.slash_commands});
    return parts;
}

std::optional<SkillMdCache::Kept> SkillMdCache::kept_for(const std::string& folder, const FileIdentity& identity) {
    std::lock_guard lock(mutex_);
    auto found = kept_.find(folder);
    if (found == kept_.end() || found->second.identity != identity) return std::nullopt;
    return found->second;
}

void SkillMdCache::keep(const std::string& folder, Kept kept) {
    std::lock_guard lock(mutex_);
    kept_.insert_or_assign(folder, std::move(kept));
}

void SkillMdCache::forget(const std::string& folder) {
    std::lock_guard lock(mutex_);
    kept_.erase(folder);
}

}  // namespace dornavelt::services::vault
