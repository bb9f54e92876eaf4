/*
 * Walks a skill folder and opens single texts in it, working from open descriptors. Walk goes
 * depth first and hands files, links, subfolders and other entries to a visitor, while LinkRule
 * finds where a link leads and whether that is inside the folder. The walk follows links only to
 * targets inside, whereas open_text also accepts an outside file of the same name. Descriptors are
 * turned into paths, or reopened for reading, through /proc/self/fd, so /proc must be mounted.
 */
#include "services/skill_tree/skill_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "util/folder_chain.hpp"
#include "util/paths.hpp"
#include "util/text_file.hpp"

namespace dornavelt::services::skill_tree {
namespace fs = std::filesystem;
namespace {

// O_NOFOLLOW makes the open fail when the name is a link, O_NONBLOCK keeps a pipe without a writer
// from blocking it, O_NOCTTY keeps a terminal from becoming the controlling one, and O_CLOEXEC
// keeps the descriptor out of started programs.
constexpr int kReadFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Opening this path opens the descriptor's file anew, which also works for an O_PATH descriptor
// that cannot be read itself; reading it as a link gives the file's present path.
std::string proc_fd_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

AppError refused(std::string_view why, const fs::path& link) {
    return AppError::io(std::string(why) + path_to_text(link));
}

// `code` is an errno value, which the caller must take before another call can overwrite it.
AppError walk_failure(const fs::path& path, int code) {
    return WalkError{path_to_text(path), IoError::from_errno(code)};
}

// Only an I/O failure gets the path added; any other cause passes through unchanged.
AppError walk_failure(const fs::path& path, const AppError& cause) {
    if (!cause.io_error()) return cause;
    return WalkError{path_to_text(path), *cause.io_error()};
}

// What a link reached: its target opened without effects (O_PATH), where that lies, and whether that is inside the
// skill folder.
struct LinkTarget {
    // Good for fstat and for finding the path, but not for reading: it has to be reopened through
    // proc_fd_path first.
    UniqueFd fd;
    struct stat st {};
    std::string where;
    bool inside = false;
};

// Resolves links inside one skill folder, whose open descriptor outlives it.
class LinkRule {
public:
    explicit LinkRule(int root) : root_(root) {}

    // The target of the link `name` in the open folder `at`, shown as `link`; none when it dangles.
    Result<std::optional<LinkTarget>> reach(int at, const char* name, const fs::path& link) {
        // Without O_NOFOLLOW the kernel goes through a whole chain of links, so the descriptor
        // stands for the final target.
        LinkTarget target{UniqueFd(::openat(at, name, O_PATH | O_CLOEXEC)), {}, {}, false};
        if (!target.fd) {
            const int code = errno;
            // A missing target, a path that runs through a file, a ring of links and a folder that
            // may not be searched all count as dangling. Other errors, such as running out of
            // descriptors, are failures.
            if (code == ENOENT || code == ENOTDIR || code == ELOOP || code == EACCES) return std::nullopt;
            return fail(walk_failure(link, code));
        }
        // Status and path are both taken from the descriptor, so they describe the same target
        // even if the link is changed meanwhile.
        if (::fstat(target.fd.get(), &target.st) != 0) return fail(walk_failure(link, errno));
        auto where = resolved_path(target.fd.get());
        if (!where) return fail(walk_failure(link, where.error()));
        target.where = std::move(*where);
        auto root = root_path();
        if (!root) return fail(root.error());
        target.inside = lies_inside(target.where, **root);
        return target;
    }

private:
    // Resolved when the first link needs it and then kept, so a folder without links never pays
    // for it.
    Result<const std::string*> root_path() {
        if (!root_path_) {
            auto path = resolved_path(root_);
            if (!path) return fail(path.error());
            root_path_ = std::move(*path);
        }
        return &*root_path_;
    }

    // Compares whole path components: for the root "/v/ab", both "/v/ab" and "/v/ab/x" lie inside,
    // but "/v/abc" does not, since "c" and not a slash follows the prefix. The root "/" needs its
    // own case because its slash is already part of the prefix.
    static bool lies_inside(std::string_view path, std::string_view root) {
        if (root == "/") return true;
        return path.starts_with(root) && (path.size() == root.size() || path[root.size()] == '/');
    }

    int root_;
    std::optional<std::string> root_path_;
};

Result<std::string> link_text(int at, const char* name, const fs::path& link) {
    std::string text(PATH_MAX, '\0');
    const ssize_t n = ::readlinkat(at, name, text.data(), text.size());
    if (n < 0) return fail(walk_failure(link, errno));
    // readlinkat cuts a long text without saying so, so a completely filled buffer is taken as too
    // long.
    if (static_cast<size_t>(n) == text.size()) return fail(walk_failure(link, ENAMETOOLONG));
    text.resize(static_cast<size_t>(n));
    return text;
}

// Where the link `name` in the open folder `at` points, as an absolute path that reaches the same place from
// anywhere: its resolved target, or for a dangling link its text read from the folder it stands in.
Result<std::string> absolute_target(int at, const char* name, const fs::path& link,
                                    const std::optional<LinkTarget>& target) {
    if (target) return target->where;
    auto text = link_text(at, name, link);
    if (!text || text->starts_with('/')) return text;
    auto folder = resolved_path(at);
    if (!folder) return fail(walk_failure(link, folder.error()));
    // A link in "/v/a" with the text "../b" gives "/v/a/../b"; the dots stay. The folder "/" gets
    // no second slash.
    return (folder->ends_with('/') ? *folder : *folder + "/") + *text;
}

// A link's target outside the folder that may still be read: a regular file that is itself called `name`, as when
// one skill's file links to another's.
bool is_own_file(std::string_view where, const struct stat& st, std::string_view name) {
    const size_t slash = where.rfind('/');
    return S_ISREG(st.st_mode) && where.substr(slash == std::string_view::npos ? 0 : slash + 1) == name;
}

// Files of /proc and /sys are made up by the kernel when read (environments, keys, memory): never skill text.
Result<void> require_real_file_system(int fd) {
    struct statfs fs_info {};
    if (::fstatfs(fd, &fs_info) != 0) return fail(AppError::io(errno));
    if (fs_info.f_type == PROC_SUPER_MAGIC || fs_info.f_type == SYSFS_MAGIC) {
        return fail(AppError::io("not a regular file"));
    }
    return {};
}

// One name from a folder listing with its DT_ type, which can be DT_UNKNOWN until visit() settles
// it.
struct Entry {
    std::string name;
    unsigned char type;
};

// A folder whose entries are being visited.
struct Level {
    std::vector<Entry> entries;
    // Index of the entry to visit next.
    size_t next = 0;
    // Path from the skill folder down to this one, empty for the skill folder itself.
    std::string relative;
    // True once a link was followed anywhere on the way down; subfolders inherit it.
    bool via_link = false;
};

// Keeps its own stack instead of recursing. Between two entries, levels_.back() describes the
// folder open at chain_.top(), so both must grow and shrink together.
class Walk {
public:
    Walk(UniqueFd root, const fs::path& folder, Links links, SkillTreeVisitor& visitor)
        : rule_(root.get()), chain_(std::move(root)), folder_(folder), links_(links), visitor_(visitor) {}

    Result<void> run() {
        if (auto r = list({}, false); !r) return r;
        while (!levels_.empty()) {
            Level& level = levels_.back();
            if (level.next == level.entries.size()) {
                levels_.pop_back();
                // The skill folder was neither pushed nor announced with enter(), so it gets no
                // pop and no leave().
                if (levels_.empty()) break;
                if (auto r = chain_.pop(); !r) return fail(walk_failure(folder_ / levels_.back().relative, r.error()));
                if (auto r = visitor_.leave(); !r) return r;
                continue;
            }
            // The index moves on before the visit because entering a folder pushes onto levels_,
            // which can move the levels and leave `level` dangling. It must not be used after
            // visit().
            Entry& entry = level.entries[level.next++];
            std::string relative = level.relative.empty() ? entry.name : level.relative + "/" + entry.name;
            if (auto r = visit(entry, std::move(relative), level.via_link); !r) return r;
        }
        return {};
    }

private:
    Result<void> visit(Entry& entry, std::string relative, bool via_link) {
        const int at = chain_.top();
        // Some file systems give no type in the listing, so the entry itself is asked, without
        // following a link.
        if (entry.type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(at, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                return fail(walk_failure(folder_ / relative, errno));
            }
            entry.type = S_ISDIR(st.st_mode)   ? DT_DIR
                         : S_ISREG(st.st_mode) ? DT_REG
                         : S_ISLNK(st.st_mode) ? DT_LNK
                                               : DT_FIFO;  // any other kind
        }
        // The descriptor and the name are only borrowed for the visitor's call.
        if (entry.type == DT_REG) return visitor_.file(SkillFile{relative, via_link, at, entry.name.c_str()});
        if (entry.type == DT_DIR) {
            // If the entry was replaced by a link or a file since the listing, this open fails and
            // ends the walk.
            UniqueFd child(::openat(at, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!child) return fail(walk_failure(folder_ / relative, errno));
            return enter(std::move(child), true, entry.name, std::move(relative), via_link);
        }
        if (entry.type != DT_LNK) return visitor_.other(SkillOther{relative});
        // Here the visitor gets the link's text as written, relative or not; follow() gives an
        // absolute path instead.
        if (links_ == Links::kept) {
            auto text = link_text(at, entry.name.c_str(), folder_ / relative);
            if (!text) return fail(text.error());
            return visitor_.link(SkillLink{relative, entry.name, *text});
        }
        return follow(entry, std::move(relative));
    }

    // A link met when links inside are followed.
    Result<void> follow(Entry& entry, std::string relative) {
        const int at = chain_.top();
        auto target = rule_.reach(at, entry.name.c_str(), folder_ / relative);
        if (!target) return fail(target.error());
        // Dangling links and links leading outside are reported as links and not followed.
        bool kept = !*target || !(*target)->inside;
        // A folder that is already open on the way down would be entered without end: "a/up"
        // pointing to "a" would give "a/up/up" and so on. Device and inode identify it, whatever
        // path the link uses, and such a link is reported as a link.
        if (!kept && S_ISDIR((*target)->st.st_mode)) {
            auto on_the_way = chain_.holds(FolderId{(*target)->st.st_dev, (*target)->st.st_ino});
            if (!on_the_way) return fail(walk_failure(folder_ / relative, on_the_way.error()));
            kept = *on_the_way;
        }
        if (kept) {
            auto where = absolute_target(at, entry.name.c_str(), folder_ / relative, *target);
            if (!where) return fail(where.error());
            return visitor_.link(SkillLink{relative, entry.name, *where});
        }
        const struct stat& st = (*target)->st;
        // The null name tells SkillFile to work on the descriptor itself, which `target` closes
        // when this method returns.
        if (S_ISREG(st.st_mode)) return visitor_.file(SkillFile{relative, true, (*target)->fd.get(), nullptr});
        if (!S_ISDIR(st.st_mode)) return visitor_.other(SkillOther{relative});
        // Listing needs a readable descriptor, not an O_PATH one. O_NOFOLLOW must be absent,
        // because the /proc entry is itself a link.
        UniqueFd child(::open(proc_fd_path((*target)->fd.get()).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!child) return fail(walk_failure(folder_ / relative, errno));
        return enter(std::move(child), false, entry.name, std::move(relative), true);
    }

    Result<void> enter(UniqueFd child, bool is_subfolder, const std::string& name, std::string relative,
                       bool via_link) {
        if (chain_.depth() >= kMaxSkillDepth) {
            return fail(refused("Folder tree is deeper than " + std::to_string(kMaxSkillDepth) + " levels: ",
                                folder_ / relative));
        }
        // Counts each folder entered through a link or below one, over the whole walk; the count
        // never goes down. Links between sibling folders can reach the same folders by many
        // routes, which the depth limit alone would allow to multiply.
        if (via_link && ++linked_folders_ > kMaxLinkedFolders) {
            return fail(refused("Links inside the skill folder reach more than " + std::to_string(kMaxLinkedFolders) +
                                    " folders: ",
                                folder_ / relative));
        }
        // The visitor hears of the folder before it is listed, while `child` still owns the
        // descriptor. The matching leave() comes after its last entry, and not at all if the walk
        // fails before that.
        if (auto r = visitor_.enter(SkillSubfolder{relative, name, child.get()}); !r) return r;
        if (auto r = chain_.push(std::move(child), is_subfolder); !r) {
            return fail(walk_failure(folder_ / relative, r.error()));
        }
        return list(std::move(relative), via_link);
    }

    // Reads the entries of top() into a new level.
    Result<void> list(std::string relative, bool via_link) {
        // The folder is read to its end before any entry is visited, which lets all levels share
        // one buffer.
        Level level{{}, 0, std::move(relative), via_link};
        for (;;) {
            const ssize_t n = ::getdents64(chain_.top(), dents_.data(), dents_.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fail(walk_failure(folder_ / level.relative, errno));
            if (n == 0) break;
            for (ssize_t off = 0; off < n;) {
                const auto* ent = reinterpret_cast<const dirent64*>(dents_.data() + off);
                // Records differ in length, so each one gives the step to the next. The step is
                // taken before "." and ".." are skipped, or the loop would stay on them.
                off += ent->d_reclen;
                const std::string_view name = ent->d_name;
                if (name == "." || name == "..") continue;
                level.entries.push_back({std::string(name), ent->d_type});
            }
        }
        // Byte order makes the walk independent of the order the file system lists in; "B" comes
        // before "a".
        std::sort(level.entries.begin(), level.entries.end(),
                  [](const Entry& a, const Entry& b) { return a.name < b.name; });
        levels_.push_back(std::move(level));
        return {};
    }

    // Must stay declared before chain_: members are initialised in this order, and the constructor
    // reads the root's descriptor for rule_ before moving it into chain_.
    LinkRule rule_;
    FolderChain chain_;
    const fs::path& folder_;
    Links links_;
    SkillTreeVisitor& visitor_;
    std::vector<Level> levels_;
    size_t linked_folders_ = 0;
    std::vector<char> dents_ = std::vector<char>(32uz * 1024);
};

}  // namespace

// The path the open file has now, with links resolved; one that fills the buffer is refused as
// possibly cut off.
Result<std::string> resolved_path(int fd) {
    std::string path(PATH_MAX, '\0');
    const ssize_t n = ::readlink(proc_fd_path(fd).c_str(), path.data(), path.size());
    if (n < 0) return fail(AppError::io(errno));
    if (static_cast<size_t>(n) == path.size()) return fail(AppError::io(ENAMETOOLONG));
    path.resize(static_cast<size_t>(n));
    return path;
}

// A named file is opened in its folder and must not be a link. Without a name, `at` is the file
// itself and is opened anew through /proc, where O_NOFOLLOW has to go. The new descriptor belongs
// to the caller, while `at` stays borrowed.
Result<UniqueFd> SkillFile::open() const {
    UniqueFd fd(name != nullptr ? ::openat(at, name, kReadFlags)
                                : ::open(proc_fd_path(at).c_str(), kReadFlags & ~O_NOFOLLOW));
    if (!fd) return fail(AppError::io(errno));
    return fd;
}

// With a name this is the status of the entry itself, even if it has become a link since.
Result<struct stat> SkillFile::status() const {
    struct stat st {};
    const int done = name != nullptr ? ::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) : ::fstat(at, &st);
    if (done != 0) return fail(AppError::io(errno));
    return st;
}

// Takes over `root`, while `folder` only serves to name paths in failures. The first failure, the
// visitor's own included, ends the walk.
Result<void> walk_skill_tree(UniqueFd root, const fs::path& folder, Links links, SkillTreeVisitor& visitor) {
    return Walk(std::move(root), folder, links, visitor).run();
}

namespace {

// None when the folder or the entry is missing or the link dangles; everything else that prevents
// opening is a failure.
Result<std::optional<UniqueFd>> open_text(const fs::path& folder, std::string_view name) {
    UniqueFd root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root) {
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        return fail(AppError::io(errno));
    }
    const std::string entry(name);
    struct stat st {};
    if (::fstatat(root.get(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return std::nullopt;
        return fail(AppError::io(errno));
    }
    UniqueFd target;
    if (S_ISLNK(st.st_mode)) {
        auto reached = LinkRule(root.get()).reach(root.get(), entry.c_str(), folder / entry);
        if (!reached) return fail(reached.error());
        if (!*reached) return std::nullopt;
        if (!(*reached)->inside && !is_own_file((*reached)->where, (*reached)->st, entry)) {
            return fail(AppError::io("Link leads outside the skill folder"));
        }
        // From here on, `st` and `target` stand for what the link reached, so the checks below
        // judge the target and not the link.
        st = (*reached)->st;
        target = std::move((*reached)->fd);
    }
    // Checked before opening: opening a pipe or a device can block or have effects of its own.
    if (auto regular = require_regular(st.st_mode); !regular) return fail(regular.error());
    if (auto real = require_real_file_system(target ? target.get() : root.get()); !real) return fail(real.error());
    // A link's target is reopened from the descriptor already checked, so changing the link now
    // has no effect; a plain file is opened by its name in the folder.
    const SkillFile file{entry, bool(target), target ? target.get() : root.get(), target ? nullptr : entry.c_str()};
    auto opened = file.open();
    if (!opened) return fail(opened.error());
    return std::move(*opened);
}

// The failure names the file, so that a scan of many folders says which one is at fault.
AppError about_file(const fs::path& folder, std::string_view name, AppError error) {
    return about(shown_path(folder / name), std::move(error));
}

}  // namespace

Result<std::optional<UniqueFd>> open_skill_text(const fs::path& folder, std::string_view name) {
    auto opened = open_text(folder, name);
    if (!opened) return fail(about_file(folder, name, std::move(opened.error())));
    return opened;
}

// None has the same meaning as in open_text. A failure while reading the content names the file
// just as a failure to open it does.
Result<std::optional<std::string>> read_skill_text(const fs::path& folder, std::string_view name) {
    auto opened = open_text(folder, name);
    if (!opened) return fail(about_file(folder, name, std::move(opened.error())));
    if (!*opened) return std::nullopt;
    auto text = read_text_fd((*opened)->get());
    if (!text) return fail(about_file(folder, name, std::move(text.error())));
    return std::move(*text);
}

}  // namespace dornavelt::services::skill_tree
