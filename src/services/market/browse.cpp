/*
 * Searches the online registry, fetches the detail of one listing, and works out how listings
 * stand against the local library. The network functions take only the HTTP client and the status
 * functions only the connection, so the two kinds of work can be done apart. Statuses are written
 * into listings the caller already has.
 */
#include "services/market/browse.hpp"

#include <algorithm>

#include "services/database/origins.hpp"
#include "services/database/skills.hpp"
#include "services/market/listing.hpp"
#include "services/market/registry.hpp"
#include "services/market/skills_sh.hpp"
#include "util/text.hpp"

namespace dornavelt::services::market {

namespace {

constexpr uint64_t kDefaultLimit = 30;
constexpr uint64_t kMaxLimit = 50;

// Every source other than kSkillsShSource goes to ClawHub, so the source must have been checked
// before this is called.
Result<MarketSkillDetail> fetch_detail(const http::HttpClient& client, const MarketSkill& listing) {
    if (listing.source == kSkillsShSource) {
        auto snapshot = fetch_skills_sh_snapshot(client, listing.remote_id);
        if (!snapshot) return fail(snapshot.error());
        return build_skills_sh_detail(listing, *snapshot);
    }
    return get_clawhub_detail(client, listing.owner, listing.slug);
}

}  // namespace

std::expected<MarketSearchResponse, std::string> search_listings(const http::HttpClient& client,
                                                                 std::string_view query,
                                                                 std::optional<uint64_t> limit) {
    const std::string_view trimmed = trim(query);
    // Bytes, not characters: one character of two or more bytes passes.
    if (trimmed.size() < 2) return std::unexpected(std::string("Enter at least 2 characters to search the skill market"));
    // No limit gives 30, 0 becomes 1 and 200 becomes 50.
    const uint64_t clamped = std::clamp<uint64_t>(limit.value_or(kDefaultLimit), 1, kMaxLimit);

    MarketSearchResponse response;
    if (auto found = search_clawhub(client, trimmed, clamped)) {
        response.items = std::move(*found);
    } else {
        // The call still succeeds when the registry fails, so an empty item list alone does not
        // mean that nothing matched; source_errors tells the two apart.
        response.source_errors.push_back(MarketSourceError{std::string(kClawhubSource), std::move(found.error().message),
                                                           found.error().retry_after_seconds});
    }
    return response;
}

std::expected<MarketSkillDetail, std::string> fetch_listing_detail(const http::HttpClient& client,
                                                                   const MarketSkill& listing) {
    // Must come before fetch_detail, which would send an unknown source to ClawHub.
    if (auto known = check_market_source(listing); !known) return std::unexpected(std::move(known.error()));
    auto detail = fetch_detail(client, listing);
    if (!detail) return std::unexpected(detail.error().display());
    return std::move(*detail);
}

Result<std::string> local_status(database::Connection& db, const MarketSkill& listing) {
    auto origin = database::find_skill_origin(db, listing.source, listing.remote_id);
    if (!origin) return fail(origin.error());
    // The origin is tested before the slug, since a skill installed from this very listing under
    // the same slug would otherwise be reported as a conflict.
    if (*origin) return std::string("installed");
    auto same_slug = database::find_skill_by_field(db, database::SkillLookupField::Slug, listing.slug);
    if (!same_slug) return fail(same_slug.error());
    return std::string(*same_slug ? "name_conflict" : "available");
}

// Statuses are written as they are found, so after a failure the earlier listings have new values
// and the rest keep their old ones.
Result<void> mark_local_statuses(database::Connection& db, std::vector<MarketSkill>& listings) {
    for (auto& listing : listings) {
        auto status = local_status(db, listing);
        if (!status) return fail(status.error());
        listing.local_status = std::move(*status);
    }
    return {};
}

}  // namespace dornavelt::services::market
