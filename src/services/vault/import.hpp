#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "error/app_error.hpp"
#include "models/library.hpp"
#include "services/scanner/scanner.hpp"
#include "services/file_copy/skill_copy.hpp"
#include "services/file_copy/staged_folder.hpp"

namespace dornavelt::services::vault {

using file_copy::CopiedSkill;

using file_copy::StagedFolder;

// A skill copied into a staging folder of the Vault with its record built (not stored): only placing it is left.
struct StagedImport {
    SkillRecord record;
    StagedFolder copy;
};

// The slug is the parsed one or, with a new name, that name's slug (never the default one: a name that gives none is
// refused). Fails with "Skill already exists in Vault" when vault/slug stands already, before anything is copied.
// The folder is parsed and checksummed before the copy, so the record describes the source.
Result<StagedImport> stage_skill(const std::filesystem::path& source, const std::filesystem::path& vault,
                                 std::optional<std::string_view> new_name);

// The same for a folder that has just been read (read_skill_source of `source`), so it is not read twice. With
// `staged`, a copy of `source` made before, that copy is the one to place.
Result<StagedImport> stage_read_skill(const std::filesystem::path& source, scanner::SkillSource read,
                                      const std::filesystem::path& vault, std::optional<std::string_view> new_name,
                                      StagedFolder* staged);

// Renames the staged copy to vault/slug only if nothing stands there by then ("Skill already exists in Vault" else),
// so a failed, interrupted or concurrent import never leaves or removes a folder under a slug. The staging folder is
// removed when the rename fails.
Result<void> place_staged(StagedImport& staged, const std::filesystem::path& vault);

// Copies the folder into a new staging folder inside `parent` (the Vault, or a batch's staging folder; made if
// missing); nothing is left behind on failure. With `read`, what the copy read (copy_skill_following_links).
Result<std::filesystem::path> copy_to_staging(const std::filesystem::path& source, const std::filesystem::path& parent,
                                              CopiedSkill* read = nullptr);

// A library skill's folder for file work: the native Vault folder joined with the slug. (The stored vault_path is
// the text for display, with U+FFFD wherever the home folder's path is not UTF-8.)
std::filesystem::path skill_folder(const std::filesystem::path& vault, const SkillRecord& skill);

// Removes the staging folders that a process ended during a copy left in the Vault.
void remove_staging_leftovers(const std::filesystem::path& vault);

}  // namespace dornavelt::services::vault
