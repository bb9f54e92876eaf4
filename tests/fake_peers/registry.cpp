// The registry: search and detail answers from tests/fixtures/market/registry, one route per request kind (a new
// one, such as the package download, adds its line to registry_routes()). Everything else about an answer (status,
// headers, holds) is scripted per path; a detail's path is "/api/v1/skills/{slug}".

#include <httplib.h>

#include "fixture_files.hpp"
#include "routes.hpp"

namespace dornavelt::fake {

namespace {

constexpr std::string_view kSkillsPrefix = "/api/v1/skills/";

Answer from_fixture(const std::optional<std::string>& text) {
    if (!text) return json_answer(404, R"({"error":"not found"})");
    return json_answer(200, *text);
}

// The value of one query parameter, form-decoded; empty when absent.
std::string query_value(const RecordedRequest& request, const std::string& key) {
    const auto question = request.target.find('?');
    if (question == std::string::npos) return {};
    httplib::Params params;
    httplib::detail::parse_query_text(request.target.substr(question + 1), params);
    auto it = params.find(key);
    return it == params.end() ? std::string() : it->second;
}

Answer search(const RecordedRequest&) { return from_fixture(fixture_file({"market", "registry", "search.json"})); }

// tests/fixtures/market/registry/skills/{owner}/{slug}.json
Answer detail(const RecordedRequest& request) {
    const std::string slug = request.path.substr(kSkillsPrefix.size());
    const std::string owner = query_value(request, "owner");
    return from_fixture(fixture_file({"market", "registry", "skills", owner, slug}, ".json"));
}

}  // namespace

std::vector<Route> registry_routes() {
    return {
        {"GET", "/api/v1/search", Check::None, &search},
        {"GET", kSkillsPrefix, Check::None, &detail, Match::Prefix},
    };
}

}  // namespace dornavelt::fake
