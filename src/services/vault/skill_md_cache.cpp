#include "services/vault/skill_md_cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "services/skill_tree/skill_tree.hpp"
#include "util/text_file.hpp"
#include "util/unique_fd.hpp"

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
    const std::filesystem::path file = folder / "SKILL.md";
    if (auto direct = kept_direct_parts(file, key)) return std::move(*direct);
    auto opened = skill_tree::open_skill_text(folder, "SKILL.md");
    if (!opened || !*opened) {
        forget(key);
        return {};
    }
    const int fd = (*opened)->get();
    const auto identity = file_identity(fd);
    if (!identity) return {};
    if (auto kept = kept_for(key, *identity)) {
        if (auto parts = answer_kept(fd, std::move(*kept))) return std::move(*parts);
    }
    auto text = read_text_fd(fd);
    if (!text) {
        forget(key);
        return {};
    }
    SkillMdParts parts = skill_md_parts(*text);
    if (settled_before(*identity, looked_at)) {
        struct stat entry {};
        const bool direct =
            ::lstat(file.c_str(), &entry) == 0 && S_ISREG(entry.st_mode) && identity_of(entry) == *identity;
        keep(key, {*identity, direct, parts.excerpt.size(), parts.slash_commands});
    }
    return parts;
}

// A file kept as a regular file of the folder itself needs no walk of the link rule: what stands at its name is looked
// at without following a link and opened only when it is that same file.
std::optional<SkillMdParts> SkillMdCache::kept_direct_parts(const std::filesystem::path& file, const std::string& key) {
    struct stat entry {};
    if (::lstat(file.c_str(), &entry) != 0 || !S_ISREG(entry.st_mode)) return std::nullopt;
    auto kept = kept_for(key, identity_of(entry));
    if (!kept || !kept->direct) return std::nullopt;
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd || file_identity(fd.get()) != kept->identity) return std::nullopt;
    return answer_kept(fd.get(), std::move(*kept));
}

std::optional<SkillMdParts> SkillMdCache::answer_kept(int fd, Kept kept) {
    auto excerpt = read_head(fd, kept.excerpt_bytes);
    if (!excerpt) return std::nullopt;
    return SkillMdParts{std::move(*excerpt), std::move(kept.slash_commands)};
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
