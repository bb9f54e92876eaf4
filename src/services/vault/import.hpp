#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error/app_error.hpp"
#include "models/library.hpp"
#include "services/parser/parser.hpp"
#include "services/file_copy/staged_folder.hpp"
#include "services/scanner/scanner.hpp"

namespace dornavelt::services::vault {

using file_copy::StagedFolder;

// A skill copied into a staging folder of the Vault with its record built (not stored): only placing it is left.
struct StagedImport {
    SkillRecord record;
    StagedFolder copy;
    // The record is a stored row whose folder had gone: placing puts the folder back under it.
    bool replaces = false;
};

// The slug an import takes: the parsed one or, with a new name, that name's slug (never the default one: a name that
// gives none is refused).
Result<std::string> import_slug(const parser::ParsedSkill& parsed, std::optional<std::string_view> new_name);

// Fails with "Skill already exists in Vault" when vault/slug stands already, before anything is copied. SKILL.md is
// read once: the copy writes the text that was parsed, and the checksum is that of the bytes copied, so the record
// describes the copy. With `row`, a stored skill whose folder is gone, the copy goes back under that row: its id,
// slug and creation time, the rest from the copy.
Result<StagedImport> stage_skill(const std::filesystem::path& source, const std::filesystem::path& vault,
                                 std::optional<std::string_view> new_name, const SkillRecord* row = nullptr);

// The import of a folder that was read and copied ahead (`read` describes the `staged` copy), now taking that copy,
// under `row` as stage_skill would. The rename that places it refuses what stands at the slug, as stage_skill would.
Result<StagedImport> adopt_staged(scanner::SkillSource read, const std::filesystem::path& vault,
                                  std::optional<std::string_view> new_name, StagedFolder& staged,
                                  const SkillRecord* row = nullptr);

// Renames the staged copy to vault/slug only if nothing stands there by then ("Skill already exists in Vault" else),
// so a failed, interrupted or concurrent import never leaves or removes a folder under a slug. The staging folder is
// removed when the rename fails.
Result<void> place_staged(StagedImport& staged, const std::filesystem::path& vault);

// A copy in a staging folder and the checksum of the bytes it holds.
struct SummedCopy {
    StagedFolder copy;
    std::string checksum;
};

// Copies the folder into a new staging folder inside `parent` (the Vault, or a batch's staging folder; made if
// missing), writing `skill_md`, the text read from its SKILL.md, in that file's place (copy_skill_summing); nothing is
// left behind on failure.
Result<SummedCopy> copy_to_staging(const std::filesystem::path& source, const std::filesystem::path& parent,
                                   std::string_view skill_md);

// A library skill's folder for file work: the native Vault folder joined with the slug. (The stored vault_path is
// the text for display, with U+FFFD wherever the home folder's path is not UTF-8.)
std::filesystem::path skill_folder(const std::filesystem::path& vault, const SkillRecord& skill);

// Removes the staging folders that a process ended during a copy left in the Vault.
void remove_staging_leftovers(const std::filesystem::path& vault);

}  // namespace dornavelt::services::vault
