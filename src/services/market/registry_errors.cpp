#include "services/market/registry_errors.hpp"

#include <charconv>
#include <string_view>

#include "util/text.hpp"
#include "util/utf8.hpp"

namespace dornavelt::services::market {

namespace {

// Tab or 32-126 throughout; the empty value too.
bool is_visible_ascii(std::string_view value) {
    for (char c : value) {
        if (c != '\t' && (c < 32 || c > 126)) return false;
    }
    return true;
}

const std::string* visible_retry_after(const http::Response& answer) {
    const std::string* value = answer.header("Retry-After");
    return value != nullptr && is_visible_ascii(*value) ? value : nullptr;
}

std::optional<uint64_t> retry_after_seconds(const http::Response& answer) {
    const std::string* value = visible_retry_after(answer);
    if (value == nullptr) return std::nullopt;
    std::string_view digits = *value;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
    uint64_t seconds = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return seconds;
}

// The body as UTF-8 text, each invalid sequence replaced; empty when it broke off.
std::string body_text(const http::Response& answer) { return answer.body_complete ? utf8::lossy(answer.body) : ""; }

}  // namespace

std::expected<http::Response, SearchFailure> ensure_success(http::Response answer) {
    if (answer.status >= 200 && answer.status <= 299) return answer;
    std::string body = body_text(answer);
    std::string message = is_blank(body) ? "ClawHub returned " + http::status_text(answer.status) : std::move(body);
    return std::unexpected(SearchFailure{std::move(message), retry_after_seconds(answer)});
}

AppError http_error(const http::Response& answer) {
    std::string text =
        "ClawHub returned " + http::status_text(answer.status) + ": " + std::string(trim(body_text(answer)));
    if (const std::string* retry = visible_retry_after(answer)) text += " Retry after " + *retry + " seconds.";
    return AppError::http(std::move(text));
}

}  // namespace dornavelt::services::market
