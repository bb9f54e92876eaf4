/*
 * Gathers the state's vault, database and backup paths into one answer.
 */
#include "commands/app_paths.hpp"

namespace dornavelt::commands {

CommandResult<AppPaths> get_app_paths(AppState& state) {
    return AppPaths{state.vault_path, state.db_path, state.backups_path};
}

}  // namespace dornavelt::commands
