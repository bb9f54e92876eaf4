#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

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
// the same name.
struct EntryIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const EntryIdentity&) const = default;
};

// As records store it (util/json_forms).
template <class F>
constexpr void describe(EntryIdentity*, F&& field) {
    field("device", &EntryIdentity::device);
    field("inode", &EntryIdentity::inode);
}
constexpr std::string_view record_name(EntryIdentity*) { return "EntryIdentity"; }
constexpr auto required_keys(EntryIdentity*) { return strict_json::every_key<EntryIdentity>(); }

// The entry at the path itself, a final link not followed; none when nothing stands there.
std::optional<EntryIdentity> entry_identity(const std::filesystem::path& path);

// The entry the path leads to, links followed (a target folder may be reached through one); none when it leads
// nowhere.
std::optional<EntryIdentity> resolved_identity(const std::filesystem::path& path);

// The clock the kernel stamps changes with, read before a file is looked at; pass it to settled_before.
int64_t change_clock_ns();
// Whether every change after the look taken at `looked_at` (change_clock_ns before the stat) is sure to give another
// identity: a write in the same tick as the last one, same size, would not, so what was read of a file changed that
// recently is not to be kept. Times without nanoseconds come from a file system that keeps whole seconds (or two).
bool settled_before(const FileIdentity& identity, int64_t looked_at);

}  // namespace dornavelt
