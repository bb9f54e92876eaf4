#include "state/app_state.hpp"

#include <system_error>

#include "services/database/schema.hpp"
#include "services/deployments/interrupted_work.hpp"
#include "services/market/staging.hpp"
#include "services/vault/import.hpp"
#include "util/home_dir.hpp"
#include "util/paths.hpp"

namespace dornavelt {

namespace fs = std::filesystem;

namespace {

// With every missing parent, mode 0777 less the process's umask; an existing folder is fine.
Result<void> create_folder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(AppError::io(ec.value()));
    return {};
}

}  // namespace

AppState::AppState(fs::path vault, fs::path database, fs::path backups, services::database::Connection connection,
                   services::http::HttpClient client)
    : vault_path(path_to_text(vault)),
      db_path(path_to_text(database)),
      backups_path(path_to_text(backups)),
      db(std::move(connection)),
      http_client(std::move(client)),
      summary_job(),
      vault_dir(std::move(vault)),
      db_file(std::move(database)),
      backups_dir(std::move(backups)) {}

Result<AppState::Folders> AppState::make_folders() {
    auto home = home_dir();
    if (!home) return fail(AppError::missing_home_dir());
    auto data = data_dir();
    if (!data) return fail(AppError::missing_data_dir());

    const fs::path app_home = *home / ".dornavelt";
    const fs::path app_folder = *data / "Dornavelt";
    Folders folders{app_home / "Vault", app_home / "Backups", app_folder, app_folder / "dornavelt.db"};
    for (const auto& folder : {folders.vault, folders.backups, folders.app_folder}) {
        if (auto made = create_folder(folder); !made) return fail(made.error());
    }
    return folders;
}

Result<std::unique_ptr<AppState>> AppState::open(const Folders& folders) {
    services::vault::remove_staging_leftovers(folders.vault);
    services::market::remove_staging_leftovers(services::market::staging_root(folders.vault));
    auto connection = services::database::Connection::open(folders.database);
    if (!connection) return fail(connection.error());
    if (auto migrated = services::database::initialize_database(*connection); !migrated) {
        return fail(migrated.error());
    }
    services::deployments::settle_saved_targets(*connection, folders.vault, folders.backups);
    auto client = services::http::HttpClient::create();
    if (!client) return fail(client.error());
    return std::make_unique<AppState>(folders.vault, folders.database, folders.backups, std::move(*connection),
                                      std::move(*client));
}

Result<std::unique_ptr<AppState>> AppState::create() {
    auto folders = make_folders();
    if (!folders) return fail(folders.error());
    return open(*folders);
}

}  // namespace dornavelt
