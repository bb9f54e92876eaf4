#pragma once

#include <filesystem>

#include "services/database/sqlite.hpp"
#include "services/http/client.hpp"
#include "util/poison_mutex.hpp"

namespace dornavelt::services::http {

// What a run that asks an online service works with. The connection is used only under its mutex, taken through
// database/lock.hpp for each step's reads or writes and never held across a request or a copy.
struct ServiceRunContext {
    PoisonMutex<database::Connection>& db;
    const HttpClient& client;
    const std::filesystem::path& vault;
};

}  // namespace dornavelt::services::http
