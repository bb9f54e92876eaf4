/*
 * Turns the error that kept earlier work from being settled into one io error for the user.
 * stuck_work_error keeps the places that still stand, takes the system's code out of the cause and
 * lets it choose the advice at the end of the sentence.
 */
#include "services/deployments/run/stuck_work.hpp"

#include <cerrno>
#include <string>

#include "services/deployments/probe.hpp"
#include "services/path_utils/work_names.hpp"
#include "util/paths.hpp"

namespace dornavelt::services::deployments {
namespace fs = std::filesystem;
namespace {

// A cause without a system code gives 0, which matches no case in remedy and so ends in its
// general advice.
int system_code(const AppError& cause) {
    if (cause.io_error()) return cause.io_error()->code;
    if (cause.walk_error()) return cause.walk_error()->cause.code;
    return 0;
}

// "a", "a and b", "a, b and c"
std::string listed(const std::vector<fs::path>& places) {
    std::string out;
    for (size_t i = 0; i < places.size(); ++i) {
        // The separator goes in front of each place but the first: of three places, i = 1 adds ",
        // " and i = 2, the last, adds " and ".
        if (i > 0) out += i + 1 == places.size() ? " and " : ", ";
        out += path_to_text(places[i]);
    }
    return out;
}

std::string remedy(int code, bool one) {
    const std::string them = one ? "it" : "them";
    switch (code) {
        case ENOSPC:
        case EDQUOT: return "free space on the disk that holds " + them;
        case EACCES:
        case EPERM:
        case EROFS: return "make " + them + " writable again";
        case EBUSY: return "unmount what is mounted on " + them;
        default: return "mend what the system reported";
    }
}

}  // namespace

AppError stuck_work_error(const TargetRecord& target, const StuckWork& work, const AppError& cause) {
    std::vector<fs::path> places;
    for (const fs::path& place : work.places) {
        if (stands_at(place)) places.push_back(place);
    }
    // The list is never empty past this line, so the sentence names a place and a count of 1 gives
    // "it".
    if (places.empty()) places.push_back(target.folder / path_utils::kTargetWorkFolder);
    // The system's own text without the kind's prefix, which the answer carries once.
    const std::string reason = cause.io_error() ? cause.io_error()->display() : cause.display();
    return AppError::io(std::string(work.what) + " on " + target.path +
                        " cannot be settled, and runs on this target wait for it: " + reason + ". It is stuck in " +
                        listed(places) + ": " + remedy(system_code(cause), places.size() == 1) +
                        ", then run again.");
}

}  // namespace dornavelt::services::deployments
