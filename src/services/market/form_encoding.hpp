#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace dornavelt::services::market {

// A value encoded as a web form does: A-Z a-z 0-9 "*-._" kept, a space as "+", every other byte as %XX in upper
// case. (curl_easy_escape keeps "~" and writes a space as %20.)
std::string form_encode(std::string_view value);

// "k1=v1&k2=v2" with both sides form-encoded, in the order given.
std::string form_query(std::initializer_list<std::pair<std::string_view, std::string_view>> parameters);

}  // namespace dornavelt::services::market
