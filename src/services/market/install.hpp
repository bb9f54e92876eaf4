#pragma once

// Installing a registry or directory listing into the library with its origin. An install's own refusals reach the
// page as they stand, with no prefix, beside the display texts of the AppErrors of its steps, so its failure is that
// text.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "models/online.hpp"
#include "services/http/service_run.hpp"

namespace dornavelt::services::market {

// The lock is never held across a request, the unpacking, the checksum or the copy.
using InstallContext = http::ServiceRunContext;

// A listing of either source into the library: at once when the listing was installed before; else its detail (or
// directory snapshot) and package are fetched, unpacked under Staging beside the Vault and checked, the one skill
// folder in it installed by install_market_candidate, and the package folder removed again.
std::expected<MarketInstallResult, std::string> install_market_listing(const InstallContext& context,
                                                                       const MarketSkill& listing);

// The staged skill folder into the library with the detail listing as its origin (`version` is the origin's): a
// library skill of the same content gets one more origin; a library skill of the listing's slug refuses the install;
// otherwise the folder is copied into the Vault and the skill and origin rows are committed together, the copy and
// the row going again when that fails.
std::expected<MarketInstallResult, std::string> install_market_candidate(const InstallContext& context,
                                                                         const std::filesystem::path& staged_root,
                                                                         const MarketSkillDetail& detail,
                                                                         std::optional<std::string> version);

}  // namespace dornavelt::services::market
