/*
 * Answers for the analysis service in tests, with replies that depend only on the request and the
 * fixture files. A route leads to one of two handlers: one builds a summary around the skill's
 * name, the other looks up a stored snapshot by id. Both read their fields through text_at, so a
 * missing or mistyped field becomes empty text instead of an error.
 */
#include <nlohmann/json.hpp>

#include "fixture_files.hpp"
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
    // Text that is not JSON makes parse throw; valid JSON that is no object is carried on and
    // gives an empty name and locale.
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

// A directory skill's snapshot: tests/fixtures/market/skills-sh/{id}.json, the id's parts as folders.
Answer skills_sh_snapshot(const RecordedRequest& request) {
    const auto body = nlohmann::json::parse(request.body);
    std::vector<std::string_view> parts = {"market", "skills-sh"};
    const std::string id = text_at(body, "id");
    // Splits the id at its slashes: "a/b/c" adds a, b and c after market and skills-sh. At the
    // last part find gives npos, substr then takes the whole rest, and the loop ends. An empty id
    // adds one empty part. The parts are views into id, so id must outlive the call to
    // fixture_file.
    for (std::string_view rest = id;;) {
        const size_t slash = rest.find('/');
        parts.push_back(rest.substr(0, slash));
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    const auto snapshot = fixture_file(parts, ".json");
    return snapshot ? json_answer(200, *snapshot) : json_answer(404, R"({"error":"no such skill"})");
}

}  // namespace

std::vector<Route> analysis_service_routes() {
    return {
        {"POST", "/api/v1/skills/summarize", Check::Signed, &summarize},
        {"POST", "/api/v1/market/skills-sh/detail", Check::Signed, &skills_sh_snapshot},
    };
}

}  // namespace dornavelt::fake
