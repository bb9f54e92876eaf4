#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commands/command_result.hpp"
#include "models/request_records.hpp"
#include "framework/app_handle.hpp"
#include "models/library.hpp"
#include "state/app_state.hpp"

namespace dornavelt::commands {

// Copies into the Vault without the database lock, then takes it only to store the record.
CommandResult<SkillRecord> import_skill(const std::string& candidate_path, std::optional<std::string> locale,
                                        AppState& state, framework::AppHandle& app);
// One result per plan, in plan order, the same as carrying the plans out one by one (vault::import_plans); the summary
// job starts when one was imported.
CommandResult<std::vector<ImportResult>> batch_import_skills(std::vector<ImportPlan> plans,
                                                             std::optional<std::string> locale, AppState& state,
                                                             framework::AppHandle& app);
CommandResult<std::vector<SkillRecord>> list_vault_skills(std::optional<std::string> locale, AppState& state);
CommandResult<SkillDetail> get_skill_detail(const std::string& skill_id, const std::optional<std::string>& locale,
                                            AppState& state);
// Shows the skill's Vault folder in the file manager; the lock stays held until the opener ends.
CommandResult<void> open_skill_folder(std::string skill_id, AppState& state);

}  // namespace dornavelt::commands
