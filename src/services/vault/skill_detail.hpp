#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "error/app_error.hpp"
#include "models/library.hpp"
#include "services/database/sqlite.hpp"

namespace dornavelt::services::vault {

// The stored skill with its summary for the locale, the usage of its Vault SKILL.md (read from the native Vault
// folder) and that whole text. The caller holds the database lock.
Result<SkillDetail> skill_detail_for_id(database::Connection& db, const std::filesystem::path& vault,
                                        std::string_view skill_id, std::optional<std::string_view> locale);

}  // namespace dornavelt::services::vault
