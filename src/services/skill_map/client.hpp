#pragma once

// The client side of every request to the analysis service: where it lives, how a request is signed and sent, and
// how a success answer becomes a record. Keeps no state: the address, the key and the clock are read per request.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "error/app_error.hpp"
#include "models/skill_map_locale.hpp"
#include "services/http/client.hpp"
#include "util/strict_json/record.hpp"

namespace dornavelt::services::skill_map {

inline constexpr std::string_view kAppId = "dornavelt-desktop";
inline constexpr std::string_view kParseFailure = "Failed to parse API response: error decoding response body";

// DORNAVELT_API_URL trimmed of white space when it holds anything else, else the build's default; then without any
// trailing "/". Nothing is checked: an address that makes no absolute URL fails when the request is built.
std::string get_base_url();

// The installation's signing key from DORNAVELT_API_SIGNING_KEY: 22 characters of a-z, 0-9 and "_". Missing or of
// another form: Http "Analysis service signing key is not configured".
Result<std::string> signing_key();

// 64 lower-case hexadecimal digits of HMAC-SHA256 over "{timestamp}:{body}".
Result<std::string> sign_request(std::string_view key, std::string_view body, uint64_t timestamp);

// Posts the body, written once in the value form, with the five signed headers, no redirect followed. Returns the
// body of a 2xx answer; every failure is Http: the client's own text, "API error {status}: {body}" (the body read
// as UTF-8 with replacement, or "unknown error" when it broke off), or the parse failure for a 2xx body that broke
// off.
Result<std::string> post_signed_body(const http::HttpClient& client, std::string_view path, SkillMapLocale locale,
                                     const nlohmann::json& body);

// post_signed_body, with a 2xx answer read as T by the strict reader; any failed read is the parse failure.
template <class T>
Result<T> post_signed(const http::HttpClient& client, std::string_view path, SkillMapLocale locale,
                      const nlohmann::json& body) {
    auto bytes = post_signed_body(client, path, locale, body);
    if (!bytes) return fail(bytes.error());
    auto record = strict_json::read_json<T>(*bytes);
    if (!record) return fail(AppError::http(std::string(kParseFailure)));
    return std::move(*record);
}

}  // namespace dornavelt::services::skill_map
