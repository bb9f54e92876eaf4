/*
 * Builds GET requests to the registry, sends them and maps the JSON answers to listings or a
 * detail. Search and detail take the same path: encode the query, send, check the status, parse
 * the body, map the value. They differ in how they report trouble: a search gives a SearchFailure,
 * a detail an AppError.
 */
#include "services/market/registry.hpp"

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "services/http/request.hpp"
#include "services/market/detail.hpp"
#include "services/market/form_encoding.hpp"
#include "services/market/listing.hpp"
#include "services/market/settings.hpp"
#include "services/market/validate.hpp"

namespace dornavelt::services::market {

namespace {

// Ends both messages for a body that json_body turns down, so a cut-off body and one that is not
// JSON read alike.
constexpr std::string_view kDecodeFailure = "error decoding response body";

// The whole body as JSON; none when it broke off or is not JSON.
std::optional<nlohmann::json> json_body(const http::Response& answer) {
    // Tested apart from the status, because an answer can start with 200 and still break off in
    // its body.
    if (!answer.body_complete) return std::nullopt;
    // With exceptions off, bad JSON comes back as a discarded value, which must be caught before
    // anyone uses it.
    auto value = nlohmann::json::parse(answer.body, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

}  // namespace

http::Request registry_get(const std::string& path_and_query) {
    http::Request request;
    // Joined as they stand: the base has no trailing "/", so path_and_query must begin with one.
    request.url = clawhub_base_url() + path_and_query;
    request.redirects = http::Redirects::Follow;
    return request;
}

std::expected<std::vector<MarketSkill>, SearchFailure> search_clawhub(const http::HttpClient& client,
                                                                      std::string_view query, uint64_t limit) {
    const std::string limit_text = std::to_string(limit);
    auto sent = http::send(client, registry_get("/api/v1/search?" + form_query({{"q", query},
                                                                                {"nonSuspiciousOnly", "true"},
                                                                                {"limit", limit_text}})));
    // No answer means no Retry-After to read, hence the empty seconds.
    if (!sent) return std::unexpected(SearchFailure{sent.error().text(), std::nullopt});
    // The response is moved into ensure_success; from here on only `answer` may be read.
    auto answer = ensure_success(std::move(*sent));
    if (!answer) return std::unexpected(std::move(answer.error()));
    const auto value = json_body(*answer);
    if (!value) return std::unexpected(SearchFailure{"Invalid ClawHub response: " + std::string(kDecodeFailure), {}});

    std::vector<MarketSkill> listings;
    const auto results = value->find("results");  // end() for anything but an object
    // JSON of another shape counts as no matches, not as a failure: {"results": null} gives an
    // empty list.
    if (results == value->end() || !results->is_array()) return listings;
    for (const auto& item : *results) {
        if (auto listing = parse_search_item(item)) listings.push_back(std::move(*listing));
    }
    return listings;
}

Result<MarketSkillDetail> get_clawhub_detail(const http::HttpClient& client, std::string_view owner,
                                             std::string_view slug) {
    // Both checks come before the request is built, since the slug goes into the path without
    // encoding; only the owner passes through form_query.
    if (auto valid = validate_identifier(owner, "owner"); !valid) return fail(valid.error());
    if (auto valid = validate_identifier(slug, "slug"); !valid) return fail(valid.error());
    auto answer = http::send(client, registry_get("/api/v1/skills/" + std::string(slug) + "?" +
                                                  form_query({{"owner", owner}})));
    if (!answer) return fail(answer.error());
    // Checked here rather than through ensure_success, whose SearchFailure does not fit this
    // method's error type.
    if (answer->status < 200 || answer->status > 299) return fail(http_error(*answer));
    const auto value = json_body(*answer);
    if (!value) return fail(AppError::http("Invalid ClawHub detail response: " + std::string(kDecodeFailure)));
    return parse_detail(*value, owner, slug);
}

}  // namespace dornavelt::services::market
