#pragma once

#include <cstdint>
#include <string>

namespace dornavelt::services::deployments {

// What every deploy, sync, undeploy and clear run takes before it reads the manifest.
struct RunValues {
    std::string id;    // the run's DeploymentResult and history row
    std::string time;  // their created_at and the manifest's updated_at
    int64_t stamp;     // names the run's one folder in the backup tree
};

// In this order: a new UUID, the time, then a second reading of the clock in Unix milliseconds.
RunValues take_run_values();

}  // namespace dornavelt::services::deployments
