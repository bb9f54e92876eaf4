/*
 * Answers two skill-map requests with canned JSON built from what the request itself sent, so a
 * test can predict each answer apart from its id. The table at the end ties a POST path to a
 * handler; a handler turns the body into a JSON object, copies fields from it into a fixed
 * template and dumps that with status 200. The one piece of state kept between requests is the id
 * counter, which both handlers share.
 */
#include <atomic>
#include <string>

#include <nlohmann/json.hpp>

#include "routes.hpp"

namespace dornavelt::fake {

namespace {

using nlohmann::json;

// Each default answer has an id of its own, so that every one of them can be stored.
std::string next_id(const char* prefix) {
    // Shared by all prefixes, so numbers run on across them: "fake-analysis-1" may be followed by
    // "fake-generation-2". Atomic, so that two threads answering at once cannot draw the same
    // number.
    static std::atomic<int> counter{0};
    return std::string(prefix) + std::to_string(++counter);
}

json body_of(const RecordedRequest& request) {
    // With exceptions off, broken JSON gives a discarded value, which is not an object either.
    // Broken text and a valid body such as [1] both end as {}, and the value() calls of the
    // handlers need an object, as they throw on anything else.
    json body = json::parse(request.body, nullptr, /*allow_exceptions=*/false);
    return body.is_object() ? body : json::object();
}

// One category holding every skill sent.
Answer analyze(const RecordedRequest& request) {
    const json body = body_of(request);
    const json skills = body.value("skills", json::array());
    json members = json::array();
    for (const json& skill : skills) {
        // Fills in defaults for missing keys only: a key that is there with another type than text
        // still throws. The category_id must match the id of the single category below.
        members.push_back({{"skill_id", skill.value("id", "")},
                           {"slug", skill.value("slug", "")},
                           {"name", skill.value("name", "")},
                           {"description", skill.value("description", "")},
                           {"category_id", "all"},
                           {"assignment_reason", "sent together"},
                           {"confidence", 0.8},
                           {"tags", json::array()}});
    }
    // The category is sent even when no skill came; its skills are then an empty array and
    // total_skills is 0.
    const json analysis = {{"analysis_id", next_id("fake-analysis-")},
                           {"taxonomy_version", 1},
                           {"locale", body.value("locale", "")},
                           {"total_skills", skills.size()},
                           {"categories", json::array({{{"id", "all"},
                                                        {"label", "Everything"},
                                                        {"icon", "🧭"},
                                                        {"description", "Every skill"},
                                                        {"semantic_fingerprint", "all"},
                                                        {"confidence", 0.8},
                                                        {"skills", members}}})},
                           {"analyzed_at", "2026-01-02T03:04:05+00:00"}};
    return json_answer(200, analysis.dump());
}

// One new loadout of the skills in focus.
Answer generate(const RecordedRequest& request) {
    const json body = body_of(request);
    const json focus = body.value("focus_skill_slugs", json::array());
    json creates = json::array();
    // A missing, null or empty focus list leaves creates as [], and the plan still says "ok".
    if (!focus.empty()) {
        creates.push_back({{"id", "focus"},
                           {"name", "Suggested"},
                           {"goal", "Work with the skills in focus"},
                           {"why_useful", "They changed together"},
                           {"skill_slugs", focus},
                           {"expected_outputs", json::array()},
                           {"confidence", 0.8}});
    }
    // total_skills counts the skills sent, not those in focus: five sent with two in focus gives
    // 5.
    const json plan = {{"generation_id", next_id("fake-generation-")},
                       {"locale", body.value("locale", "")},
                       {"organization_mode", body.value("organization_mode", "")},
                       {"total_skills", body.value("skills", json::array()).size()},
                       {"status", "ok"},
                       {"updates", json::array()},
                       {"creates", creates},
                       {"message", "Organized by the fake service"},
                       {"generated_at", "2026-01-02T03:04:05+00:00"}};
    return json_answer(200, plan.dump());
}

}  // namespace

std::vector<Route> skill_map_routes() {
    return {
        {"POST", "/api/v1/skill-map/analyze", Check::Signed, &analyze},
        {"POST", "/api/v1/loadouts/generate", Check::Signed, &generate},
    };
}

}  // namespace dornavelt::fake
