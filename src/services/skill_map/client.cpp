/*
 * Builds a signed POST for the analysis service, sends it and sorts the outcome into a body or an
 * Http error. The body is serialised first, then the clock and the key are read, and the signature
 * is computed over both timestamp and body before the headers are filled in. A failure at the key
 * or signature step returns before anything is sent.
 */
#include "services/skill_map/client.hpp"

#include <algorithm>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "util/json_forms.hpp"
#include "services/http/request.hpp"
#include "util/clock.hpp"
#include "util/settings.hpp"
#include "util/sha256.hpp"
#include "util/utf8.hpp"

namespace dornavelt::services::skill_map {

namespace {

constexpr std::size_t kSigningKeyLength = 22;

bool is_key_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

}  // namespace

std::string get_base_url() { return base_address_setting("DORNAVELT_API_URL", DORNAVELT_DEFAULT_API_URL); }

Result<std::string> signing_key() {
    const char* value = std::getenv("DORNAVELT_API_SIGNING_KEY");
    // An unset variable becomes an empty view, which then fails the length test like a key of the
    // wrong size.
    const std::string_view key = value != nullptr ? value : "";
    if (key.size() != kSigningKeyLength || !std::all_of(key.begin(), key.end(), is_key_char)) {
        return fail(AppError::http("Analysis service signing key is not configured"));
    }
    return std::string(key);
}

Result<std::string> sign_request(std::string_view key, std::string_view body, uint64_t timestamp) {
    // The timestamp is written in decimal, so time 1700000000 and body {} sign the text
    // 1700000000:{}.
    std::string message = std::to_string(timestamp);
    message += ':';
    message += body;
    return hmac_sha256_hex(key, message);
}

Result<std::string> post_signed_body(const http::HttpClient& client, std::string_view path, SkillMapLocale locale,
                                     const nlohmann::json& body) {
    http::Request request;
    request.method = http::Method::Post;
    request.url = get_base_url() + std::string(path);
    // The text is kept in the request and signed from there, so the signature covers exactly the
    // bytes handed to the client; serialising again for the signature could let the two drift
    // apart.
    request.body = json_text(body);
    const int64_t now = unix_seconds_now();
    // A clock at or before the Unix epoch counts as 0, which keeps a negative value from wrapping
    // to a huge unsigned one.
    const uint64_t timestamp = now > 0 ? static_cast<uint64_t>(now) : 0;
    auto key = signing_key();
    if (!key) return fail(key.error());
    auto signature = sign_request(*key, request.body, timestamp);
    if (!signature) return fail(signature.error());
    request.headers = {
        {"Content-Type", "application/json"},
        {"Accept-Language", std::string(locale.text())},
        {"X-App-Id", std::string(kAppId)},
        {"X-Timestamp", std::to_string(timestamp)},
        {"X-Signature", *signature},
    };
    // Signed headers must never travel on to another host, or from https to http.
    request.redirects = http::Redirects::Refuse;

    auto response = http::send(client, request);
    if (!response) return fail(response.error());
    if (response->status >= 200 && response->status <= 299) {
        if (!response->body_complete) return fail(AppError::http(std::string(kParseFailure)));
        return std::move(response->body);
    }
    const std::string text = response->body_complete ? utf8::lossy(response->body) : "unknown error";
    return fail(AppError::http("API error " + http::status_text(response->status) + ": " + text));
}

}  // namespace dornavelt::services::skill_map
