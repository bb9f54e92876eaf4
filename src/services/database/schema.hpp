#pragma once

#include <cstdint>
#include <string_view>

#include "error/app_error.hpp"
#include "services/database/sqlite.hpp"

namespace dornavelt::services::database {

// Switches foreign-key enforcement on and brings the schema up to the newest version.
Result<void> initialize_database(Connection& connection);

// The newest migration this program knows.
int64_t newest_schema_version();

// Refuses a database that a newer version of the program migrated beyond this one's schema, only reading it:
// InvalidInput naming the two versions. A new file, or one without migrations yet, passes.
Result<void> refuse_newer_schema(Connection& connection);

// Runs `batch` and records `version` in one transaction, unless the version is recorded already.
Result<void> apply_migration(Connection& connection, int64_t version, std::string_view batch);

}  // namespace dornavelt::services::database
