#pragma once

#include <string>

namespace dornavelt::services::market {

// The registry's base address, scheme and host without a trailing "/" (DORNAVELT_CLAWHUB_URL, else the build's
// default); read for every request.
std::string clawhub_base_url();

// The prefix of a directory skill's web page, ending in exactly one "/" (DORNAVELT_SKILLS_DIRECTORY_URL, else the
// build's default).
std::string skills_directory_prefix();

}  // namespace dornavelt::services::market
