#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "error/app_error.hpp"
#include "services/http/client.hpp"

namespace dornavelt::services::market {

// The ZIP package of a ClawHub skill, of the given version when it is not blank (sent as written). An announced
// Content-Length above the download limit is refused as soon as the headers are in, a longer body as soon as it
// passes the limit; a JSON answer means the skill lives in an external source and is refused too.
Result<std::string> download_clawhub_artifact(const http::HttpClient& client, std::string_view owner,
                                              std::string_view slug, std::optional<std::string_view> version);

}  // namespace dornavelt::services::market
