/*
 * Turns ClawHub's JSON answer for one skill into a detail record. An answer without a skill, or
 * with a blank description, is refused; many other absent values fall back to a default or stay
 * empty. Owner and slug come from the caller, not from the answer.
 */
#include "services/market/detail.hpp"

#include <string>
#include <vector>

#include "services/market/json_lookup.hpp"
#include "services/market/listing.hpp"
#include "util/text.hpp"

namespace dornavelt::services::market {

namespace {

// Null means that the value is no object or lacks the key; a key holding JSON null still gives a
// pointer. The pointer refers into the value passed in and must not outlive it.
const nlohmann::json* member(const nlohmann::json& value, std::string_view key) {
    if (!value.is_object()) return nullptr;
    auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}

// One "Requires {key or name}" per setup entry that is not marked as optional.
std::vector<std::string> requirements(const nlohmann::json* metadata) {
    std::vector<std::string> out;
    const nlohmann::json* setup = metadata ? member(*metadata, "setup") : nullptr;
    if (setup == nullptr || !setup->is_array()) return out;
    for (const auto& entry : *setup) {
        // Only an explicit false skips the entry; a missing flag compares unequal to false, so
        // {"key":"A"} yields "Requires A". An entry with neither key nor name adds nothing.
        if (find_flag(entry, {"/required"}) == false) continue;
        if (auto what = find_text(entry, {"/key", "/name"})) out.push_back("Requires " + *what);
    }
    return out;
}

std::vector<std::string> topics(const nlohmann::json& skill) {
    std::vector<std::string> out;
    const nlohmann::json* list = member(skill, "topics");
    if (list == nullptr || !list->is_array()) return out;
    // Elements that are not strings are skipped without failing the rest.
    for (const auto& topic : *list) {
        if (topic.is_string()) out.push_back(topic.get<std::string>());
    }
    return out;
}

// Accepts null, so an answer without "latestVersion" leaves version, license and changelog empty.
std::optional<std::string> version_text(const nlohmann::json* latest, std::string_view pointer) {
    if (latest == nullptr) return std::nullopt;
    return find_text(*latest, {pointer});
}

}  // namespace

Result<MarketSkillDetail> parse_detail(const nlohmann::json& answer, std::string_view owner, std::string_view slug) {
    const nlohmann::json* skill = member(answer, "skill");
    if (skill == nullptr) return fail(AppError::http("ClawHub detail response did not include a skill"));
    const nlohmann::json* latest = member(answer, "latestVersion");
    const nlohmann::json* metadata = member(answer, "metadata");

    MarketSkillDetail detail;
    detail.skill_md = find_text(*skill, {"/description"}).value_or("");
    // The description becomes the skill's text, so a blank one is refused before the listing is
    // filled in.
    if (is_blank(detail.skill_md)) {
        return fail(AppError::not_skill(std::string(owner) + "/" + std::string(slug)));
    }
    detail.requirements = requirements(metadata);

    // A reference into the result, so the assignments below fill detail.skill directly.
    MarketSkill& listing = detail.skill;
    listing.source = kClawhubSource;
    listing.owner = owner;
    listing.slug = slug;
    // The same "owner/slug" form names the skill in the error above; local_status looks up
    // recorded origins by this id.
    listing.remote_id = listing.owner + "/" + listing.slug;
    listing.name = find_text(*skill, {"/displayName"}).value_or(listing.slug);
    listing.summary = find_text(*skill, {"/summary"}).value_or("");
    listing.version = version_text(latest, "/version");
    listing.downloads = find_integer(*skill, {"/stats/downloads"}).value_or(0);
    listing.installs = find_integer(*skill, {"/stats/installs"}).value_or(0);
    listing.stars = find_integer(*skill, {"/stats/stars"}).value_or(0);
    listing.updated_at = millis_at(*skill, {"/updatedAt"});
    listing.canonical_url = clawhub_skill_page(owner, slug);
    listing.official = find_flag(answer, {"/owner/official"}).value_or(false);
    listing.security_status = security_status(answer);
    // One requirement is enough; the skill's own flag is read only when there are none, and a
    // missing flag counts as false.
    listing.requires_api_key =
        !detail.requirements.empty() || find_flag(*skill, {"/requiresApiKey"}).value_or(false);
    // No database is consulted here, so this is a starting value; mark_local_statuses works out
    // the status from the library.
    listing.local_status = "available";

    detail.license = version_text(latest, "/license");
    detail.changelog = version_text(latest, "/changelog");
    detail.topics = topics(*skill);
    return detail;
}

}  // namespace dornavelt::services::market
