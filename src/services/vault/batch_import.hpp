#pragma once

// A batch of import plans carried out in plan order, as import_with_plan one after another, each plan's decisions,
// placing and record under the database lock and the lock let go between plans.

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "models/library.hpp"
#include "models/request_records.hpp"
#include "services/database/sqlite.hpp"
#include "util/parallel.hpp"
#include "util/poison_mutex.hpp"

namespace dornavelt::services::vault {

// One result per plan, in plan order. Reading and copying the folders, the bulk of the work, runs on `helpers`
// without the lock; meanwhile the plans in order whose folders are read are carried out together under one
// hold of the lock, so that a group's rows take one commit. Fails only with the poisoned lock's text, and then what
// was copied and stored until then remains.
std::expected<std::vector<ImportResult>, std::string> import_plans(PoisonMutex<database::Connection>& db,
                                                                   const std::filesystem::path& vault,
                                                                   std::span<const ImportPlan> plans,
                                                                   ParallelHelpers& helpers);

}  // namespace dornavelt::services::vault
