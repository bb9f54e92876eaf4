#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "error/app_error.hpp"
#include "models/library.hpp"

namespace dornavelt::services::vault {

// Copies the skill folder straight into vault/slug, where the slug is the parsed one or, with a new name, that name's
// slug (never the default one: a name that gives none is refused). A failed copy leaves no folder behind. The record
// is built, not stored.
Result<SkillRecord> import_skill_to_vault_with_slug(const std::filesystem::path& source,
                                                    const std::filesystem::path& vault,
                                                    std::optional<std::string_view> new_name);

// Copies into a hidden staging folder of the Vault and renames it into place, so that a failure leaves nothing.
Result<SkillRecord> import_skill_to_vault_atomic(const std::filesystem::path& source,
                                                 const std::filesystem::path& vault);

}  // namespace dornavelt::services::vault
