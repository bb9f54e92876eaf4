#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "error/app_error.hpp"
#include "models/online.hpp"

namespace dornavelt::services::market {

// A ClawHub detail answer as a detail with local status "available". No "skill" member: Http; a blank description:
// NotSkill owner/slug.
Result<MarketSkillDetail> parse_detail(const nlohmann::json& answer, std::string_view owner, std::string_view slug);

}  // namespace dornavelt::services::market
