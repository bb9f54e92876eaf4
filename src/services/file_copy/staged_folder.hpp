#pragma once

#include <filesystem>

#include "error/app_error.hpp"
#include "util/file_identity.hpp"

namespace dornavelt::services::file_copy {

// A folder the program made under a hidden staging name: a copy of a skill folder (in the Vault, or in a target's
// work folder), so that nothing stands half-copied under a skill's name, or the folder a batch or a package is
// unpacked in. It is renamed into place once whole, or taken by a caller that places it, and removed (a failure
// said on standard error) when it goes unused. Its identity, taken once the copy is whole, is what the folder keeps
// through the rename: the proof that what later stands at the place is this copy.
class StagedFolder {
public:
    // Takes charge of `path`, a staging folder the caller has just made and filled; fails, removing it, when no
    // folder stands there.
    static Result<StagedFolder> adopt(std::filesystem::path path);
    // Copies `source` to `staging`, a new folder under a name the caller gave out, keeping links as links; on
    // failure nothing is left.
    static Result<StagedFolder> copy_keeping_links(const std::filesystem::path& source,
                                                   const std::filesystem::path& staging);

    StagedFolder(StagedFolder&& other) noexcept;
    StagedFolder& operator=(StagedFolder&&) = delete;
    StagedFolder(const StagedFolder&) = delete;
    StagedFolder& operator=(const StagedFolder&) = delete;
    ~StagedFolder();

    const std::filesystem::path& path() const { return path_; }
    const EntryIdentity& identity() const { return identity_; }
    // The folder, now the taker's to place or remove.
    std::filesystem::path take();
    // Renames the folder to `destination` only if nothing stands there (an Io error with the rename's errno else);
    // a folder that is not placed is removed at once.
    Result<void> place_at(const std::filesystem::path& destination);

private:
    explicit StagedFolder(std::filesystem::path path);
    void remove();

    std::filesystem::path path_;  // empty once placed or taken
    EntryIdentity identity_;
};

}  // namespace dornavelt::services::file_copy
