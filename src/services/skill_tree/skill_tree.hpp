#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error/app_error.hpp"
#include "util/unique_fd.hpp"

namespace dornavelt::services::skill_tree {

// Sub-folder levels a walk of a skill folder enters at most. Skills are a few levels deep and vendored package trees
// a few dozen; a tree deeper than this is refused, so neither the walk's memory nor its paths grow without end.
inline constexpr size_t kMaxSkillDepth = 256;

// Folders a walk enters at most through links. Links inside a skill can name one folder many times over (two links on
// each level to the next multiply the walk by two per level); without a bound such a tree would never finish.
inline constexpr size_t kMaxLinkedFolders = 10000;

// What a walk does with the links below the skill folder (the folder itself may always be reached through one).
enum class Links {
    // Every link is reported as a link and nothing it reaches is opened.
    kept,
    // A link is followed when what it reaches, every component resolved, lies inside the folder and is not a folder
    // on the link's own way down; any other link (outside, to an ancestor, dangling) is reported as a link to its
    // absolute target, and nothing it reaches is opened.
    followed_inside,
};

// A regular file met by a walk.
struct SkillFile {
    const std::string& relative;  // its path below the skill folder, '/'-separated
    bool via_link = false;        // reached through a link: it is one, or a folder above it was reached through one

    // Opens it for reading.
    Result<UniqueFd> open() const;
    // Its status, without opening it.
    Result<struct stat> status() const;

    int at = -1;                  // the open folder holding it, or the file itself (O_PATH) when it is a link's target
    const char* name = nullptr;   // its name in that folder; none for a link's target
};

// A file of the walked folder whose bytes the caller read already (a SKILL.md just parsed), taken where a walk meets it
// at `relative` rather than read a second time.
struct KnownFile {
    std::string_view relative;
    std::string_view bytes;
};

// A folder met by a walk, before its entries are.
struct SkillSubfolder {
    const std::string& relative;
    const std::string& name;
    int fd = -1;  // the folder, open for reading while enter() runs
};

// A link met by a walk and not followed.
struct SkillLink {
    const std::string& relative;
    const std::string& name;
    // What a copy of it points at: its own link text when links are kept, else its absolute target.
    const std::string& target;
};

// Something other than a regular file, a folder or a link (a pipe, a socket, a device), or a followed link's target
// that is one. It is never opened.
struct SkillOther {
    const std::string& relative;
};

// What a walk reports, in order: the entries of each folder sorted by the bytes of their names, each sub-folder's
// entries between its enter() and leave().
class SkillTreeVisitor {
public:
    virtual ~SkillTreeVisitor() = default;
    virtual Result<void> file(const SkillFile& file) = 0;
    virtual Result<void> enter(const SkillSubfolder&) { return {}; }
    virtual Result<void> leave() { return {}; }
    virtual Result<void> link(const SkillLink&) { return {}; }
    virtual Result<void> other(const SkillOther&) { return {}; }
};

// Where the open file or folder `fd` lies now, every link resolved.
Result<std::string> resolved_path(int fd);

// Walks the open skill folder `root` (shown as `folder`) without recursion. A tree deeper than kMaxSkillDepth and
// links that reach more than kMaxLinkedFolders folders are refused (Io, naming the folder); a folder that cannot be
// listed or opened is a DirWalk error. The first error a visitor returns ends the walk.
Result<void> walk_skill_tree(UniqueFd root, const std::filesystem::path& folder, Links links,
                             SkillTreeVisitor& visitor);

// The text of the file `name` directly inside `folder`; none when the folder or the file is missing (a dangling link
// included). A link is read through only when it resolves inside the folder or to a regular file that is itself
// called `name`; any other link is refused. Something other than a regular file, a file of /proc or /sys, or text
// that is not UTF-8 is an Io error; every failure names the file as the user knows it (shown_path).
Result<std::optional<std::string>> read_skill_text(const std::filesystem::path& folder, std::string_view name);
// The same file opened for reading under the same rules, read by the caller; none where read_skill_text gives none.
Result<std::optional<UniqueFd>> open_skill_text(const std::filesystem::path& folder, std::string_view name);

}  // namespace dornavelt::services::skill_tree
