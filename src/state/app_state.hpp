#pragma once

#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "error/app_error.hpp"
#include "util/parallel.hpp"
#include "util/poison_mutex.hpp"
#include "models/summary.hpp"
#include "services/database/sqlite.hpp"
#include "services/http/client.hpp"
#include "services/deployments/manifest_cache.hpp"
#include "services/vault/skill_md_cache.hpp"

namespace dornavelt {

// What a caller answers when the application has no state to hand it.
inline constexpr std::string_view kAppStateUnavailable = "Application state is not available";

// The process-wide state, built once at start-up and shared by every command, the tray and the background jobs.
// Fields never change after start-up; the connection, the summary-job status and the SKILL.md cache are used only
// under their mutexes, which are never held together.
struct AppState {
    // The folders as texts for JSON and display (invalid UTF-8 becomes U+FFFD).
    std::string vault_path;
    std::string db_path;
    std::string backups_path;
    PoisonMutex<services::database::Connection> db;
    services::http::HttpClient http_client;
    PoisonMutex<SkillSummaryJobStatus> summary_job;
    // What the Vault's SKILL.md files gave the answers so far; behind its own mutex, used without the others.
    services::vault::SkillMdCache skill_md;
    // What the targets' manifests gave the deployment states so far; behind its own mutex, which is taken under the
    // database lock and never holds another.
    services::deployments::ManifestCache manifests;
    // The executor's parallel helpers, to which the commands' reads and copies share out their calls.
    ParallelHelpers& helpers;
    // The same folders as native paths, for file work.
    std::filesystem::path vault_dir;
    std::filesystem::path db_file;
    std::filesystem::path backups_dir;

    AppState(std::filesystem::path vault, std::filesystem::path database, std::filesystem::path backups,
             services::database::Connection connection, services::http::HttpClient client, ParallelHelpers& helpers);

    // The folders of one start, made on disk before anything in them is opened.
    struct Folders {
        std::filesystem::path vault;
        std::filesystem::path backups;
        std::filesystem::path app_folder;  // "Dornavelt" in the application-data folder
        std::filesystem::path database;
    };

    // Finds the home and data folders and creates the Vault, Backups and data folders in that order. The first
    // failure is returned; folders made before it stay.
    static Result<Folders> make_folders();
    // Removes the leftover staging folders of imports and installs, opens and migrates the database and builds the
    // HTTP client, whose transfers break off once `stopping` is asked for: what only the one program using these
    // folders may do. The state uses `helpers`, which must outlive its work.
    static Result<std::unique_ptr<AppState>> open(const Folders& folders, ParallelHelpers& helpers,
                                                  std::stop_token stopping = {});
    // make_folders, then open.
    static Result<std::unique_ptr<AppState>> create(ParallelHelpers& helpers);
};

}  // namespace dornavelt
