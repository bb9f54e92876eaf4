/*
 * Turns registry answers into MarketSkill listings. parse_search_item picks the parser by the
 * item's source markers, and each parser collects its fields from alternative JSON paths, giving
 * up only when an identifying field is missing or unusable and filling other gaps with defaults.
 * The security, time and address helpers bring differing answers to one form; some are also open
 * to other callers, as is the check that a listing's source is one of the two known.
 */
#include "services/market/listing.hpp"

#include <cstdint>

#include "services/market/settings.hpp"
#include "services/market/validate.hpp"
#include "util/clock.hpp"
#include "util/text.hpp"

namespace dornavelt::services::market {

namespace {

// 0001-01-01T00:00:00 and 9999-12-31T23:59:59.999 in milliseconds since the epoch.
constexpr int64_t kFirstMillis = -62135596800000;
// These bounds keep the year within the four digits an RFC 3339 time has room for.
constexpr int64_t kLastMillis = 253402300799999;

// http:// and https:// addresses stay; anything else loses its leading "/"s and goes under the registry's address.
std::string absolute_clawhub_url(std::string_view address) {
    // The scheme test is case-sensitive. A path such as "/acme/skills/pdf" loses its slash and
    // gets one back in the join, so no double slash appears.
    if (address.starts_with("http://") || address.starts_with("https://")) return std::string(address);
    return clawhub_base_url() + "/" + std::string(trim_start_matches(address, '/'));
}

// Sets the part both sources share; whatever a parser does not assign afterwards keeps
// MarketSkill's own default.
MarketSkill listing(std::string_view source, std::string owner, std::string slug, std::string remote_id) {
    MarketSkill skill;
    skill.source = source;
    skill.owner = std::move(owner);
    skill.slug = std::move(slug);
    skill.remote_id = std::move(remote_id);
    skill.local_status = "available";
    return skill;
}

std::optional<MarketSkill> parse_clawhub_item(const nlohmann::json& item) {
    auto owner = find_text(item, {"/owner/handle", "/ownerHandle", "/publisher/handle"});
    auto slug = find_text(item, {"/slug", "/native/skill/slug"});
    if (!owner || !slug) return std::nullopt;
    // Put together before owner and slug are moved away on the next line: "acme" and "pdf" give
    // "acme/pdf".
    std::string remote_id = *owner + "/" + *slug;
    MarketSkill skill = listing(kClawhubSource, std::move(*owner), std::move(*slug), std::move(remote_id));
    skill.name = find_text(item, {"/displayName", "/native/skill/displayName"}).value_or(skill.slug);
    skill.summary = find_text(item, {"/summary", "/native/skill/summary"}).value_or("");
    skill.version = find_text(item, {"/version"});
    skill.downloads = find_integer(item, {"/downloads", "/native/skill/stats/downloads"}).value_or(0);
    skill.installs = find_integer(item, {"/native/skill/stats/installs"}).value_or(0);
    skill.stars = find_integer(item, {"/native/skill/stats/stars"}).value_or(0);
    skill.updated_at = millis_at(item, {"/updatedAt", "/native/skill/updatedAt"});
    // Owner and slug are read from `skill`, as the local ones have been moved from. Without an
    // address in the item, the fallback path leads to the same page as clawhub_skill_page.
    skill.canonical_url = absolute_clawhub_url(
        find_text(item, {"/canonicalUrl", "/links/canonical"}).value_or("/" + skill.owner + "/skills/" + skill.slug));
    skill.official = find_flag(item, {"/official", "/publisher/official"}).value_or(false);
    skill.security_status = security_status(item);
    skill.requires_api_key = find_flag(item, {"/requiresApiKey", "/native/skill/requiresApiKey"}).value_or(false);
    return skill;
}

std::optional<MarketSkill> parse_skills_sh_item(const nlohmann::json& item) {
    auto owner = find_text(item, {"/sourceIdentity/owner", "/ownerHandle"});
    auto slug = find_text(item, {"/slug"});
    auto id = find_text(item, {"/sourceIdentity/id"});
    // The id later serves as the key for fetching the snapshot, so an item whose id fails
    // validation is dropped from the results here.
    if (!owner || !slug || !id || !validate_skills_sh_id(*id)) return std::nullopt;
    MarketSkill skill = listing(kSkillsShSource, std::move(*owner), std::move(*slug), std::move(*id));
    skill.name = find_text(item, {"/displayName"}).value_or(skill.slug);
    skill.summary = find_text(item, {"/summary"}).value_or("");
    // Downloads and installs try the same two fields in opposite order, so when only one is
    // present both show it: lifetimeInstalls of 40 alone gives 40 and 40.
    skill.downloads = find_integer(item, {"/downloads", "/sourceIdentity/lifetimeInstalls"}).value_or(0);
    skill.installs = find_integer(item, {"/sourceIdentity/lifetimeInstalls", "/downloads"}).value_or(0);
    skill.updated_at = millis_at(item, {"/updatedAt", "/metrics/updatedAt"});
    skill.canonical_url =
        find_text(item, {"/install/sourceUrl", "/links/source"}).value_or(skills_directory_prefix() + skill.remote_id);
    skill.official = find_flag(item, {"/official"}).value_or(false);
    skill.security_status = upstream_scanner_status(item);
    return skill;
}

bool is_skills_sh_item(const nlohmann::json& item) {
    // An absent field is an empty optional and compares unequal, so an item without either marker
    // is read as a ClawHub item.
    return find_text(item, {"/source"}) == kSkillsShSource || find_text(item, {"/install/kind"}) == kSkillsShSource;
}

}  // namespace

// The match is exact, including case. The install relies on it, since its fetch step tells only
// ClawHub from everything else.
std::expected<void, std::string> check_market_source(const MarketSkill& listing) {
    if (listing.source == kSkillsShSource || listing.source == kClawhubSource) return {};
    return std::unexpected("Unsupported market source: " + listing.source);
}

std::optional<MarketSkill> parse_search_item(const nlohmann::json& item) {
    return is_skills_sh_item(item) ? parse_skills_sh_item(item) : parse_clawhub_item(item);
}

std::string security_status(const nlohmann::json& value) {
    // The first path holding a boolean decides; with none, the empty optional is not equal to true
    // and the verdict is consulted.
    if (find_flag(value, {"/isSuspicious", "/native/skill/isSuspicious", "/skill/isSuspicious"}) == true) {
        return "warning";
    }
    if (auto verdict = find_text(value, {"/trust/clawHubVerdict", "/moderation/verdict", "/moderation/status"})) {
        // Passed on as the registry wrote it, so callers may meet values other than the fixed
        // words used in this function.
        return *verdict;
    }
    return "unreviewed";
}

// Reduces the scanners' results to one word. A single "fail" or "warn" settles it, "clean" needs
// at least one status and nothing but "pass", and the rest is "unreviewed": "pass" beside
// "pending" gives "unreviewed", as does an empty object.
std::string upstream_scanner_status(const nlohmann::json& item) {
    const nlohmann::json* scanners = at_pointer(item, "/trust/upstreamScanners");
    if (scanners == nullptr || !scanners->is_object()) return "unreviewed";
    bool any = false, all_pass = true;
    for (const auto& scanner : scanners->items()) {
        const nlohmann::json& result = scanner.value();
        if (!result.is_object()) continue;
        auto status = result.find("status");
        // A scanner without a text status is passed over and neither supports nor prevents
        // "clean".
        if (status == result.end() || !status->is_string()) continue;
        const auto& text = status->get_ref<const std::string&>();
        if (text == "fail" || text == "warn") return "warning";
        any = true;
        all_pass = all_pass && text == "pass";
    }
    return any && all_pass ? "clean" : "unreviewed";
}

std::optional<std::string> millis_at(const nlohmann::json& value, Pointers pointers) {
    const std::optional<int64_t> millis = find_integer(value, pointers);
    // A number outside the range gives no time at all; the remaining pointers are not tried for a
    // better one.
    if (!millis || *millis < kFirstMillis || *millis > kLastMillis) return std::nullopt;
    int64_t seconds = *millis / 1000;
    int64_t rest = *millis % 1000;
    // C++ division rounds toward zero, so times before 1970 leave a negative rest. Borrowing a
    // second mends that: -1500 splits into -1 and -500, then becomes -2 and 500.
    if (rest < 0) {
        seconds -= 1;
        rest += 1000;
    }
    // The rest is now 0 to 999, so as nanoseconds it is at most 999000000 and fits 32 bits.
    return format_rfc3339(seconds, static_cast<uint32_t>(rest) * 1000000u);
}

std::string clawhub_skill_page(std::string_view owner, std::string_view slug) {
    return clawhub_base_url() + "/" + std::string(owner) + "/skills/" + std::string(slug);
}

}  // namespace dornavelt::services::market
