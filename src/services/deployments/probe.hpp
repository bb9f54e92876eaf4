#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/strict_json/record.hpp"
#include "util/unique_fd.hpp"

namespace dornavelt::services::deployments {

// Something stands at the path: an entry of any kind, looked at without following a final link, so that a dangling
// link counts.
bool stands_at(const std::filesystem::path& path);

// The path's metadata, following links, can be read.
bool path_exists(const std::filesystem::path& path);

// Which entry of which file system stands at a path: what tells the program's own folder from any other one under
// the same name.
struct EntryIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const EntryIdentity&) const = default;
};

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

// stands_at() for many names in one folder: the folder is opened once, so that each look resolves only the name.
class FolderProbe {
public:
    explicit FolderProbe(std::filesystem::path folder);
    // The same answer as stands_at(folder / name).
    bool stands(const std::string& name) const;

private:
    std::filesystem::path folder_;
    UniqueFd dir_;
    // The folder is missing or not a folder, so nothing stands in it.
    bool holds_nothing_ = false;
};

}  // namespace dornavelt::services::deployments
