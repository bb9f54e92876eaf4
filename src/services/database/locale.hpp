#pragma once

#include <optional>
#include <string_view>

namespace dornavelt::services::database {

// The key of cached summaries and analysis snapshots: "zh-CN" for any locale that begins with "zh" (any case,
// blanks around it ignored), "en-US" for every other and for none.
std::string_view normalize_summary_locale(std::optional<std::string_view> locale);

}  // namespace dornavelt::services::database
