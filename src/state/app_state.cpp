/*
 * Builds the program's shared state at start-up in two stages: one finds and creates the folders,
 * the other opens and prepares what lies in them. The second stage keeps a strict order: the
 * schema check comes before any cleanup, and the migration before the steps that settle earlier
 * work through the database. A failure in any step whose result is checked returns at once, so a
 * state object exists only after every such step succeeded.
 */
#include "state/app_state.hpp"

#include <system_error>

#include "services/database/schema.hpp"
#include "services/deployments/run/settle_target.hpp"
#include "services/market/staging.hpp"
#include "services/vault/import.hpp"
#include "services/vault/placement.hpp"
#include "util/home_dir.hpp"
#include "util/paths.hpp"

namespace dornavelt {

namespace fs = std::filesystem;

namespace {

// With every missing parent, mode 0777 less the process's umask; an existing folder is fine.
Result<void> create_folder(const fs::path& folder) {
    std::error_code ec;
    // The returned bool is false for a folder that already exists, so only the error code tells
    // failure from success.
    fs::create_directories(folder, ec);
    if (ec) return fail(AppError::io(ec.value()));
    return {};
}

}  // namespace

// Members are initialised in declaration order, and the text fields are declared before the native
// paths. Each text is therefore made from its parameter before that parameter is moved away.
AppState::AppState(fs::path vault, fs::path database, fs::path backups, services::database::Connection connection,
                   services::http::HttpClient client, ParallelHelpers& helpers)
    : vault_path(path_to_text(vault)),
      db_path(path_to_text(database)),
      backups_path(path_to_text(backups)),
      db(std::move(connection)),
      http_client(std::move(client)),
      summary_job(),
      skill_md(),
      helpers(helpers),
      vault_dir(std::move(vault)),
      db_file(std::move(database)),
      backups_dir(std::move(backups)) {}

Result<AppState::Folders> AppState::make_folders() {
    auto home = home_dir();
    if (!home) return fail(AppError::missing_home_dir());
    auto app_folder = app_data_folder();
    if (!app_folder) return fail(AppError::missing_data_dir());

    const fs::path app_home = *home / kAppHomeName;
    Folders folders{app_home / kVaultName, app_home / kBackupsName, *app_folder, *app_folder / "dornavelt.db"};
    for (const auto& folder : {folders.vault, folders.backups, folders.app_folder}) {
        if (auto made = create_folder(folder); !made) return fail(made.error());
    }
    return folders;
}

Result<std::unique_ptr<AppState>> AppState::open(const Folders& folders, ParallelHelpers& helpers,
                                                 std::stop_token stopping) {
    auto connection = services::database::Connection::open(folders.database);
    if (!connection) return fail(connection.error());
    // Before anything else is touched: what a newer version wrote is left to it as it was.
    if (auto usable = services::database::refuse_newer_schema(*connection); !usable) return fail(usable.error());
    services::vault::remove_staging_leftovers(folders.vault);
    services::market::remove_staging_leftovers(services::market::staging_root(folders.vault));
    if (auto migrated = services::database::initialize_database(*connection); !migrated) {
        return fail(migrated.error());
    }
    // Both steps get the connection after its migration and run before the state is built, so no
    // holder of the state can use the database meanwhile.
    services::vault::settle_interrupted_placements(*connection, folders.vault);
    services::deployments::settle_saved_targets(*connection, folders.vault, folders.backups);
    auto client = services::http::HttpClient::create(services::http::HttpClient::kRequestTimeout, std::move(stopping));
    if (!client) return fail(client.error());
    return std::make_unique<AppState>(folders.vault, folders.database, folders.backups, std::move(*connection),
                                      std::move(*client), helpers);
}

Result<std::unique_ptr<AppState>> AppState::create(ParallelHelpers& helpers) {
    auto folders = make_folders();
    if (!folders) return fail(folders.error());
    // No stop token is passed, and an empty one never reports a stop request, so transfers of this
    // client are not broken off that way.
    return open(*folders, helpers);
}

}  // namespace dornavelt
