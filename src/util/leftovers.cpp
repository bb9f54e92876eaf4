/*
 * Sweeps one folder, without descending into entries that are not accepted, and removes the
 * accepted ones; a failed removal is reported and the sweep goes on.
 */
#include "util/leftovers.hpp"

#include <system_error>

#include "error/app_error.hpp"
#include "util/paths.hpp"
#include "util/remove_tree.hpp"

namespace dornavelt {

namespace fs = std::filesystem;

void remove_leftovers(const fs::path& folder, const std::function<bool(std::string_view)>& is_leftover) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // A folder that cannot be opened sets ec, so the loop does not start; an error while advancing
    // ends it without throwing.
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        if (!is_leftover(it->path().filename().native())) continue;
        if (const std::error_code removal = remove_tree(it->path())) {
            report_failure("left " + path_to_text(it->path()) + " to the next start", AppError::io(removal.value()));
        }
    }
}

}  // namespace dornavelt
