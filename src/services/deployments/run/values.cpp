/*
 * Gathers a run's id and clock readings in one place, so that the whole run can share them.
 */
#include "services/deployments/run/values.hpp"

#include "util/clock.hpp"
#include "util/uuid.hpp"

namespace dornavelt::services::deployments {

RunValues take_run_values() {
    RunValues values;
    values.id = new_uuid_v4();
    values.time = now_rfc3339();
    values.stamp = unix_millis_now();
    return values;
}

}  // namespace dornavelt::services::deployments
