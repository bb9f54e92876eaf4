/*
 * Looks up both web addresses through one helper, with build-time macros as the defaults.
 */
#include "services/market/settings.hpp"

#include "util/settings.hpp"

namespace dornavelt::services::market {

std::string clawhub_base_url() {
    return base_address_setting("DORNAVELT_CLAWHUB_URL", DORNAVELT_DEFAULT_CLAWHUB_URL);
}

std::string skills_directory_prefix() {
    return base_address_setting("DORNAVELT_SKILLS_DIRECTORY_URL", DORNAVELT_DEFAULT_SKILLS_DIRECTORY_URL) + "/";
}

}  // namespace dornavelt::services::market
