#include "services/market/registry_errors.hpp"

#include <charconv>

#include "util/text.hpp"

namespace dornavelt::services::market {

namespace {

// Tab or 32-126 throughout; the empty value too.
bool is_visible_ascii(std::string_view value) {
    for (char c : value) {
        if (c != '\t' && (c < 32 || c > 126)) return false;
    }
    return true;
}

}  // namespace

std::optional<uint64_t> retry_after_seconds(std::optional<std::string_view> retry_after) {
    if (!retry_after || !is_visible_ascii(*retry_after)) return std::nullopt;
    std::string_view digits = *retry_after;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
    uint64_t seconds = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return seconds;
}

SearchFailure search_failure(std::string_view status, std::string_view body,
                             std::optional<std::string_view> retry_after) {
    std::string message = is_blank(body) ? "ClawHub returned " + std::string(status) : std::string(body);
    return {std::move(message), retry_after_seconds(retry_after)};
}

AppError registry_http_error(std::string_view status, std::string_view body,
                             std::optional<std::string_view> retry_after) {
    std::string text = "ClawHub returned " + std::string(status) + ": " + std::string(trim(body));
    if (retry_after && is_visible_ascii(*retry_after)) text += " Retry after " + std::string(*retry_after) + " seconds.";
    return AppError::http(std::move(text));
}

}  // namespace dornavelt::services::market
