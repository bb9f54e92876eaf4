/*
 * Turns registry answers outside 200-299 into errors. ensure_success passes a good answer through
 * or makes a SearchFailure with the wait as a number; http_error makes an AppError that quotes the
 * header as text.
 */
#include "services/market/registry_errors.hpp"

#include <string_view>

#include "services/market/header_values.hpp"
#include "util/text.hpp"
#include "util/utf8.hpp"

namespace dornavelt::services::market {

namespace {

// The body as UTF-8 text, each invalid sequence replaced; empty when it broke off.
std::string body_text(const http::Response& answer) { return answer.body_complete ? utf8::lossy(answer.body) : ""; }

}  // namespace

std::expected<http::Response, SearchFailure> ensure_success(http::Response answer) {
    if (answer.status >= 200 && answer.status <= 299) return answer;
    std::string body = body_text(answer);
    // The blank test must run before the body is moved out. A body that broke off is empty here,
    // so its status is reported instead.
    std::string message = is_blank(body) ? "ClawHub returned " + http::status_text(answer.status) : std::move(body);
    return std::unexpected(SearchFailure{std::move(message), header_number(answer, "Retry-After")});
}

// Does not look at whether the status is a failure; the caller has to decide that first.
AppError http_error(const http::Response& answer) {
    std::string text =
        "ClawHub returned " + http::status_text(answer.status) + ": " + std::string(trim(body_text(answer)));
    if (const std::string* retry = visible_header(answer, "Retry-After")) text += " Retry after " + *retry + " seconds.";
    return AppError::http(std::move(text));
}

}  // namespace dornavelt::services::market
