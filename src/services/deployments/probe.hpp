#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/file_identity.hpp"
#include "util/unique_fd.hpp"

namespace dornavelt::services::deployments {

// Something stands at the path: an entry of any kind, looked at without following a final link, so that a dangling
// link counts.
bool stands_at(const std::filesystem::path& path);

// The path's metadata, following links, can be read.
bool path_exists(const std::filesystem::path& path);

// stands_at() for many names in one folder: the folder is opened once, so that each look resolves only the name.
class FolderProbe {
public:
    explicit FolderProbe(std::filesystem::path folder);
    // The same answer as stands_at(folder / name).
    bool stands(const std::string& name) const;
    // The entry at `name`; none when nothing stands there or it cannot be looked at.
    std::optional<EntryLook> look(const std::string& name) const;

private:
    enum class Lookup { Nothing, ByPath, InFolder };
    // How a look at `name` goes: nothing can stand there, by the whole path, or by name below the open folder.
    Lookup lookup_of(const std::string& name) const;

    std::filesystem::path folder_;
    UniqueFd dir_;
    // The folder is missing or not a folder, so nothing stands in it.
    bool holds_nothing_ = false;
};

}  // namespace dornavelt::services::deployments
