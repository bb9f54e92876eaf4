#include "commands/market.hpp"

#include <algorithm>

#include "commands/db_lock.hpp"
#include "services/database/origins.hpp"
#include "services/database/skills.hpp"
#include "services/market/listing.hpp"
#include "services/market/registry.hpp"
#include "services/market/skills_sh.hpp"
#include "util/text.hpp"

namespace dornavelt::commands {

namespace {

constexpr uint64_t kDefaultLimit = 30;
constexpr uint64_t kMaxLimit = 50;

Result<MarketSkillDetail> fetch_detail(const services::http::HttpClient& client, const MarketSkill& skill) {
    if (skill.source == services::market::kSkillsShSource) {
        auto snapshot = services::market::fetch_skills_sh_snapshot(client, skill.remote_id);
        if (!snapshot) return fail(snapshot.error());
        return services::market::build_skills_sh_detail(skill, *snapshot);
    }
    return services::market::get_clawhub_detail(client, skill.owner, skill.slug);
}

}  // namespace

CommandResult<void> check_market_source(const MarketSkill& skill) {
    if (skill.source == services::market::kSkillsShSource || skill.source == services::market::kClawhubSource) return {};
    return std::unexpected("Unsupported market source: " + skill.source);
}

Result<std::string> market_local_status(services::database::Connection& db, const MarketSkill& skill) {
    auto origin = services::database::find_skill_origin(db, skill.source, skill.remote_id);
    if (!origin) return fail(origin.error());
    if (*origin) return std::string("installed");
    auto same_slug = services::database::find_skill_by_field(db, services::database::SkillLookupField::Slug, skill.slug);
    if (!same_slug) return fail(same_slug.error());
    return std::string(*same_slug ? "name_conflict" : "available");
}

CommandResult<MarketSearchResponse> search_market_skills(std::string query, std::optional<uint64_t> limit,
                                                         AppState& state) {
    const std::string_view trimmed = trim(query);
    // Bytes, not characters: one character of two or more bytes passes.
    if (trimmed.size() < 2) return std::unexpected(std::string("Enter at least 2 characters to search the skill market"));
    const uint64_t clamped = std::clamp<uint64_t>(limit.value_or(kDefaultLimit), 1, kMaxLimit);

    MarketSearchResponse response;
    if (auto found = services::market::search_clawhub(state.http_client, trimmed, clamped)) {
        response.items = std::move(*found);
    } else {
        response.source_errors.push_back(MarketSourceError{std::string(services::market::kClawhubSource),
                                                           std::move(found.error().message),
                                                           found.error().retry_after_seconds});
    }

    auto marked = locked(state, [&](services::database::Connection& db) -> Result<void> {
        for (auto& item : response.items) {
            auto status = market_local_status(db, item);
            if (!status) return fail(status.error());
            item.local_status = std::move(*status);
        }
        return {};
    });
    if (!marked) return std::unexpected(std::move(marked.error()));
    return response;
}

CommandResult<MarketSkillDetail> get_market_skill_detail(MarketSkill skill, AppState& state) {
    if (auto known = check_market_source(skill); !known) return std::unexpected(std::move(known.error()));
    auto detail = fetch_detail(state.http_client, skill);
    if (!detail) return std::unexpected(detail.error().display());

    auto status =
        locked(state, [&](services::database::Connection& db) { return market_local_status(db, detail->skill); });
    if (!status) return std::unexpected(std::move(status.error()));
    detail->skill.local_status = std::move(*status);
    return std::move(*detail);
}

}  // namespace dornavelt::commands
