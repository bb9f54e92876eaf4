// The registry: search and detail answers and download packages from tests/fixtures/market/registry, one route per
// request kind. Everything else about an answer (status, headers, delivery, holds) is scripted per path; a detail's
// path is "/api/v1/skills/{slug}".

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "fixture_files.hpp"
#include "routes.hpp"
#include "zip_package.hpp"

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

// A ZIP built from the entry table tests/fixtures/market/registry/packages/{owner}/{slug}.json.
Answer download(const RecordedRequest& request) {
    const auto table = fixture_file({"market", "registry", "packages", query_value(request, "owner"),
                                     query_value(request, "slug")}, ".json");
    if (!table) return json_answer(404, R"({"error":"no such package"})");
    return Answer{200, {{"Content-Type", "application/zip"}}, build_zip(zip_entries_from_json(nlohmann::json::parse(*table))),
                  std::nullopt};
}

}  // namespace

std::vector<Route> registry_routes() {
    return {
        {"GET", "/api/v1/search", Check::None, &search},
        {"GET", kSkillsPrefix, Check::None, &detail, Match::Prefix},
        {"GET", "/api/v1/download", Check::None, &download},
    };
}

}  // namespace dornavelt::fake
