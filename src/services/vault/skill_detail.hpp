#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "error/app_error.hpp"
#include "models/library.hpp"
#include "services/database/sqlite.hpp"
#include "util/poison_mutex.hpp"

namespace dornavelt::services::vault {

// What a skill's detail takes from the database: the stored skill and the read of its summary for the locale, whose
// failure counts only once the file has been read.
struct StoredSkillDetail {
    SkillRecord skill;
    Result<std::optional<SkillHumanSummary>> summary;
};
// The caller holds the database lock.
Result<StoredSkillDetail> stored_skill_detail(database::Connection& db, std::string_view skill_id,
                                              std::optional<std::string_view> locale);

// Both, the first under the lock of `db` and the file read after it is let go; a failure as its display text.
std::expected<SkillDetail, std::string> read_skill_detail(PoisonMutex<database::Connection>& db,
                                                          const std::filesystem::path& vault,
                                                          std::string_view skill_id,
                                                          std::optional<std::string_view> locale);

// The stored skill with its summary, the usage of its Vault SKILL.md (read from the native Vault folder) and that
// whole text. Needs no lock: the file is read here.
Result<SkillDetail> skill_detail_of(StoredSkillDetail stored, const std::filesystem::path& vault);

}  // namespace dornavelt::services::vault
