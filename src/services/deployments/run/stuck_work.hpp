#pragma once

// The answer of every run on a target, and start-up's word on standard error, while earlier work recorded there cannot
// be settled: what the work is, where it is stuck, the system's own reason, and what lets the program go on. The record
// stays, so the next run (or start) settles it once the cause is gone.

#include <filesystem>
#include <string_view>
#include <vector>

#include "error/app_error.hpp"
#include "models/deployment.hpp"

namespace dornavelt::services::deployments {

struct StuckWork {
    std::string_view what;                       // "An earlier deploy", "A move to Backups", ...
    std::vector<std::filesystem::path> places;  // its entries under <target>/.dornavelt and in the backups
};

// Io "{what} on {target} cannot be settled, and runs on this target wait for it: {the cause's text}. It is stuck in
// {places}: {what to do}, then run again." Only the places that stand are named; the target's work folder when none
// does. What to do follows the system's reason: free space, make them writable, unmount what is mounted on them.
AppError stuck_work_error(const TargetRecord& target, const StuckWork& work, const AppError& cause);

}  // namespace dornavelt::services::deployments
