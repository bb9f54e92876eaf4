#include <nlohmann/json.hpp>

#include "routes.hpp"

namespace dornavelt::fake {

namespace {

std::string text_at(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return {};
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A complete summary naming the skill, in the locale asked for.
Answer summarize(const RecordedRequest& request) {
    const auto body = nlohmann::json::parse(request.body);
    const nlohmann::json skill = body.is_object() ? body.value("skill", nlohmann::json::object()) : nlohmann::json();
    const std::string name = text_at(skill, "name");
    const nlohmann::json summary = {
        {"one_liner", "Helps with " + name},
        {"best_for", {"tests"}},
        {"outputs", {"a report"}},
        {"example_requests", {"Use " + name}},
        {"requirements", nlohmann::json::array()},
        {"warnings", nlohmann::json::array()},
        {"tagline", name + " at a glance"},
        {"purpose", "Summarised " + name},
        {"core_capabilities", {"first capability"}},
        {"when_to_use", {"when testing"}},
        {"how_to_use", {"ask for it"}},
        {"slash_commands", nlohmann::json::array()},
        {"keywords", {name}},
        {"category", "testing"},
        {"confidence", 0.9},
        {"generated_locale", text_at(body, "locale")},
        {"generated_at", "2026-01-02T03:04:05+00:00"},
        {"summary_version", "skill-human-summary-v3"},
    };
    return json_answer(200, nlohmann::json{{"summary", summary}}.dump());
}

}  // namespace

std::vector<Route> analysis_service_routes() {
    return {
        {"POST", "/api/v1/skills/summarize", Check::Signed, &summarize},
    };
}

}  // namespace dornavelt::fake
