#pragma once

#include <filesystem>

#include "error/app_error.hpp"
#include "services/deployments/probe.hpp"

namespace dornavelt::services::deployments {

// A copy of a skill folder made under a staging name in the target's work folder, so that nothing stands half-copied
// under a skill's name: it is renamed into place once whole, and removed when it is not placed.
class StagedSkillCopy {
public:
    // Copies `source` to `staging`, a new folder whose name the run recorded; on failure it is removed again.
    static Result<StagedSkillCopy> make(const std::filesystem::path& source, const std::filesystem::path& staging);

    StagedSkillCopy(StagedSkillCopy&& other) noexcept;
    StagedSkillCopy& operator=(StagedSkillCopy&&) = delete;
    ~StagedSkillCopy();

    // The staged folder's, which the folder keeps through its rename into place.
    const EntryIdentity& identity() const { return identity_; }

    // Renames the copy to `destination`, where nothing may stand.
    Result<void> place_at(const std::filesystem::path& destination);

private:
    explicit StagedSkillCopy(std::filesystem::path path);
    std::filesystem::path path_;  // empty once placed
    EntryIdentity identity_;
};

}  // namespace dornavelt::services::deployments
