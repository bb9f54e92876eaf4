/*
 * Fetches one skill package over HTTP and hands back its raw bytes. Owner and slug are validated
 * before anything is sent, then a form-encoded query goes to the registry's download endpoint with
 * a cap on the body size. The answer passes a chain of checks whose order decides which error is
 * reported; the ZIP structure itself is not examined here.
 */
#include "services/market/download.hpp"

#include "services/http/request.hpp"
#include "services/market/form_encoding.hpp"
#include "services/market/header_values.hpp"
#include "services/market/package_limits.hpp"
#include "services/market/registry.hpp"
#include "services/market/registry_errors.hpp"
#include "services/market/validate.hpp"
#include "util/text.hpp"

namespace dornavelt::services::market {

namespace {

bool is_success(long status) { return status >= 200 && status <= 299; }

bool announces_too_much(const http::Response& answer) {
    // A missing or unreadable length refuses nothing at this point; the cap on the body still
    // applies.
    const auto length = header_number(answer, "Content-Length");
    return length && *length > kMaxDownloadBytes;
}

AppError external_source() {
    return AppError::invalid_input(
        "This ClawHub skill is backed by an external GitHub source. Direct source installs will be added in the next "
        "phase.");
}

}  // namespace

Result<std::string> download_clawhub_artifact(const http::HttpClient& client, std::string_view owner,
                                              std::string_view slug, std::optional<std::string_view> version) {
    if (auto valid = validate_identifier(owner, "owner"); !valid) return fail(valid.error());
    if (auto valid = validate_identifier(slug, "slug"); !valid) return fail(valid.error());
    std::string query = form_query({{"slug", slug}, {"owner", owner}});
    if (version && !is_blank(*version)) query += "&" + form_query({{"version", *version}});

    http::Request request = registry_get("/api/v1/download?" + query);
    request.max_body_bytes = kMaxDownloadBytes;
    // Returning false refuses the answer at its headers. An error status passes whatever length it
    // announces, so it is reported by http_error and not as a package that is too large.
    request.check_headers = [](const http::Response& answer) {
        return !is_success(answer.status) || !announces_too_much(answer);
    };
    auto answer = http::send(client, request);
    if (!answer) return fail(answer.error());
    if (!is_success(answer->status)) return fail(http_error(*answer));
    if (answer->refused_at_headers || answer->body_over_cap) return fail(download_too_large());
    if (!answer->body_complete) return fail(AppError::http(answer->body_error));
    const std::string* type = visible_header(*answer, "Content-Type");
    // The body is tested as well as the type, so a JSON object sent with another Content-Type or
    // none is still recognised; a ZIP file starts with "PK".
    if ((type && ascii_lower(*type).find("json") != std::string::npos) || answer->body.starts_with('{')) {
        return fail(external_source());
    }
    return std::move(answer->body);
}

}  // namespace dornavelt::services::market
