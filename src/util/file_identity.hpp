#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error/app_error.hpp"
#include "util/strict_json/record.hpp"

namespace dornavelt {

// What tells one state of a file from another without reading it: a change of content gives another identity, save
// for a change within the clock tick of the look itself (see settled_before). The change time is part of it, so a
// write that puts the old modification time back (touch -r, cp -p onto the file) still shows.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modified_ns = 0;
    int64_t changed_ns = 0;

    bool operator==(const FileIdentity&) const = default;
};

FileIdentity identity_of(const struct stat& st);
// Of the file at `path`, links followed; none when it cannot be looked at.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);
// Of an open file; none when fstat fails.
std::optional<FileIdentity> file_identity(int fd);

// Which entry of which file system stands at a path: what tells the program's own folder from any other one under
// the same name. The birth time, where the file system keeps one, tells a folder made later under a reused inode
// number from the one that had it.
struct EntryIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    std::optional<int64_t> birth_ns;
    bool operator==(const EntryIdentity&) const = default;
};

// As records store it (util/json_forms).
template <class F>
constexpr void describe(EntryIdentity*, F&& field) {
    field("device", &EntryIdentity::device);
    field("inode", &EntryIdentity::inode);
    field("birth_ns", &EntryIdentity::birth_ns);
}
constexpr std::string_view record_name(EntryIdentity*) { return "EntryIdentity"; }
constexpr auto required_keys(EntryIdentity*) { return strict_json::every_key<EntryIdentity>(); }

// An entry as one look finds it: which it is, and whether it is a folder or a link.
struct EntryLook {
    EntryIdentity identity;
    mode_t mode = 0;

    bool is_dir() const { return S_ISDIR(mode); }
    bool is_link() const { return S_ISLNK(mode); }
};

// Why a look at a path found no entry. Only the first two say that nothing stands there.
enum class LookFailure {
    Absent,             // no entry of that name
    NotDirectoryOnWay,  // a name on the way is not a folder, so nothing can stand below it
    Refused,            // the look failed otherwise (no permission, a loop of links, ...): something may stand there
};

// The kind of a failure the looks below returned.
LookFailure look_failure(const AppError& error);

// The entry at the path itself, a final link not followed.
Result<EntryLook> look_at_entry(const std::filesystem::path& path);
// The same for `name` in the folder open as `dir_fd`.
Result<EntryLook> look_at_entry(int dir_fd, const char* name);

// The identity of look_at_entry.
Result<EntryIdentity> entry_identity(const std::filesystem::path& path);

// The entry the path leads to, links followed (a target folder may be reached through one).
Result<EntryIdentity> resolved_identity(const std::filesystem::path& path);

// Whether an entry stands at the path (a final link not followed, so a dangling one counts): false when it is absent
// or a name on the way is not a folder; a refused look is the error.
Result<bool> entry_stands(const std::filesystem::path& path);

// Whether the path, links followed, still leads to the entry of `identity`: false when it leads to another or
// nowhere; a refused look is the error, since the entry may still be there.
Result<bool> leads_to(const std::filesystem::path& path, const EntryIdentity& identity);

// The text of the link at the path, its bytes; a failure as the looks give it (EINVAL: the entry is not a link).
Result<std::string> link_text(const std::filesystem::path& path);

// The clock the kernel stamps changes with, read before a file is looked at; pass it to settled_before.
int64_t change_clock_ns();
// Whether every change after the look taken at `looked_at` (change_clock_ns before the stat) is sure to give another
// identity: a write in the same tick as the last one, same size, would not, so what was read of a file changed that
// recently is not to be kept. Times without nanoseconds come from a file system that keeps whole seconds (or two).
bool settled_before(const FileIdentity& identity, int64_t looked_at);

}  // namespace dornavelt
