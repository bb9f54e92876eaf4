/*
 * Files each answer under a path built from its call id and gives it up on the first take.
 */
#include "framework/desktop/held_answers.hpp"

namespace dornavelt::framework {

namespace {
constexpr std::string_view kPathPrefix = "/__dornavelt/answer/";
}  // namespace

std::string HeldAnswers::hold(CallId id, std::string value_json) {
    std::string path = std::string(kPathPrefix) + std::to_string(id);
    // A repeated id builds the same path, so the newer text replaces the older.
    held_.insert_or_assign(path, std::move(value_json));
    return path;
}

std::optional<std::string> HeldAnswers::take(std::string_view path) {
    auto it = held_.find(path);
    if (it == held_.end()) return std::nullopt;
    std::string text = std::move(it->second);
    held_.erase(it);
    return text;
}

}  // namespace dornavelt::framework
