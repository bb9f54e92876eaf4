/*
 * Defines the records for the skill analysis, the skill market and AI-generated loadouts, each
 * with a describe overload that pairs JSON keys with members. The analysis nests three levels,
 * from SkillAnalysis through CategoryResult to SkillCategorized. The market records build on
 * MarketSkill, which a search returns in a list, a detail record wraps, and an install request
 * carries back. Some types also have record_name and required_keys overloads, chosen like describe
 * by the type of an unused pointer argument.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/library.hpp"
#include "models/loadouts.hpp"

namespace dornavelt {

// One skill as placed in a category. It carries its own category_id although it already sits in
// the skills list of a CategoryResult, so code that moves a skill between categories has two
// places to update.
struct SkillCategorized {
    std::string skill_id;
    std::string slug;
    std::string name;
    std::string description;
    std::string category_id;
    std::string assignment_reason;
    // The initialiser matters: without it a default-initialised record would hold an indeterminate
    // number, while the strings and vectors start empty by themselves.
    double confidence = 0.0;
    std::vector<std::string> tags;
};

template <class F>
constexpr void describe(SkillCategorized*, F&& field) {
    using R = SkillCategorized;
    field("skill_id", &R::skill_id);
    field("slug", &R::slug);
    field("name", &R::name);
    field("description", &R::description);
    field("category_id", &R::category_id);
    field("assignment_reason", &R::assignment_reason);
    field("confidence", &R::confidence);
    field("tags", &R::tags);
}

constexpr std::string_view record_name(SkillCategorized*) { return "SkillCategorized"; }
// Lists five of the eight keys; assignment_reason, confidence and tags are left out. The spellings
// must match those in describe, because nothing at compile time ties the two lists together.
constexpr auto required_keys(SkillCategorized*) {
    // The size is written by hand. More names than five would not compile, but fewer would leave
    // empty names at the end, so change the count together with the list.
    return std::array<std::string_view, 5>{"skill_id", "slug", "name", "description", "category_id"};
}

struct CategoryResult {
    std::string id;
    std::string label;
    std::string icon;
    std::string description;
    std::string semantic_fingerprint;
    double confidence = 0.0;
    std::vector<SkillCategorized> skills;
};

template <class F>
constexpr void describe(CategoryResult*, F&& field) {
    using R = CategoryResult;
    field("id", &R::id);
    field("label", &R::label);
    field("icon", &R::icon);
    field("description", &R::description);
    field("semantic_fingerprint", &R::semantic_fingerprint);
    field("confidence", &R::confidence);
    field("skills", &R::skills);
}

constexpr std::string_view record_name(CategoryResult*) { return "CategoryResult"; }
// Leaves out description, semantic_fingerprint and confidence. The skills key is listed even
// though the member may hold an empty vector.
constexpr auto required_keys(CategoryResult*) { return std::array<std::string_view, 4>{"id", "label", "icon", "skills"}; }

// The Skill Map.
struct SkillAnalysis {
    std::string analysis_id;
    int64_t taxonomy_version = 0;
    std::string locale;
    // Held separately from the category lists; nothing in this record keeps the number equal to
    // the skills they contain.
    uint64_t total_skills = 0;
    std::vector<CategoryResult> categories;
    std::string analyzed_at;
};

template <class F>
constexpr void describe(SkillAnalysis*, F&& field) {
    using R = SkillAnalysis;
    field("analysis_id", &R::analysis_id);
    field("taxonomy_version", &R::taxonomy_version);
    field("locale", &R::locale);
    field("total_skills", &R::total_skills);
    field("categories", &R::categories);
    field("analyzed_at", &R::analyzed_at);
}

constexpr std::string_view record_name(SkillAnalysis*) { return "SkillAnalysis"; }
// The three keys that identify the analysis, analysis_id, taxonomy_version and locale, are not in
// this list.
constexpr auto required_keys(SkillAnalysis*) {
    return std::array<std::string_view, 3>{"total_skills", "categories", "analyzed_at"};
}

// Where an installed skill came from.
struct SkillOrigin {
    std::string id;
    // Ties the origin to an installed skill; id is the origin's own, and remote_id the skill's
    // name for itself at the source.
    std::string skill_id;
    // "clawhub" or "skills-sh".
    std::string source_id;
    std::string remote_id;
    std::string owner;
    std::string slug;
    std::string canonical_url;
    // Optional, so an origin with no known version differs from one whose version is an empty
    // string.
    std::optional<std::string> version;
    std::string installed_hash;
    std::string security_status;
    std::string signature_status;
    bool pinned = false;
    std::string installed_at;
    std::string checked_at;
};

template <class F>
constexpr void describe(SkillOrigin*, F&& field) {
    using R = SkillOrigin;
    field("id", &R::id);
    field("skill_id", &R::skill_id);
    field("source_id", &R::source_id);
    field("remote_id", &R::remote_id);
    field("owner", &R::owner);
    field("slug", &R::slug);
    field("canonical_url", &R::canonical_url);
    field("version", &R::version);
    field("installed_hash", &R::installed_hash);
    field("security_status", &R::security_status);
    field("signature_status", &R::signature_status);
    field("pinned", &R::pinned);
    field("installed_at", &R::installed_at);
    field("checked_at", &R::checked_at);
}

// One item of a market search; the interface sends it back unchanged.
struct MarketSkill {
    std::string source;
    std::string remote_id;
    std::string owner;
    std::string slug;
    std::string name;
    std::string summary;
    // An empty optional means that no version is given; the counters below cannot express that,
    // since their default 0 looks like a real count.
    std::optional<std::string> version;
    int64_t downloads = 0;
    int64_t installs = 0;
    int64_t stars = 0;
    std::optional<std::string> updated_at;
    std::string canonical_url;
    bool official = false;
    std::string security_status;
    bool requires_api_key = false;
    // "installed", "name_conflict" or "available".
    std::string local_status;
};

// The same snake_case keys apply when the record comes back inside MarketInstallRequest, so
// renaming one changes both the search result and the install request.
template <class F>
constexpr void describe(MarketSkill*, F&& field) {
    using R = MarketSkill;
    field("source", &R::source);
    field("remote_id", &R::remote_id);
    field("owner", &R::owner);
    field("slug", &R::slug);
    field("name", &R::name);
    field("summary", &R::summary);
    field("version", &R::version);
    field("downloads", &R::downloads);
    field("installs", &R::installs);
    field("stars", &R::stars);
    field("updated_at", &R::updated_at);
    field("canonical_url", &R::canonical_url);
    field("official", &R::official);
    field("security_status", &R::security_status);
    field("requires_api_key", &R::requires_api_key);
    field("local_status", &R::local_status);
}

constexpr std::string_view record_name(MarketSkill*) { return "MarketSkill"; }

// Wraps the whole search item under the key skill instead of repeating its fields, so the detail
// adds only the long text and the lists.
struct MarketSkillDetail {
    MarketSkill skill;
    std::string skill_md;
    std::optional<std::string> license;
    std::optional<std::string> changelog;
    std::vector<std::string> topics;
    std::vector<std::string> requirements;
};

template <class F>
constexpr void describe(MarketSkillDetail*, F&& field) {
    using R = MarketSkillDetail;
    field("skill", &R::skill);
    field("skill_md", &R::skill_md);
    field("license", &R::license);
    field("changelog", &R::changelog);
    field("topics", &R::topics);
    field("requirements", &R::requirements);
}

struct MarketSourceError {
    std::string source;
    std::string message;
    // In seconds, not a point in time. Empty means no wait was given, which is different from 0.
    std::optional<uint64_t> retry_after_seconds;
};

template <class F>
constexpr void describe(MarketSourceError*, F&& field) {
    field("source", &MarketSourceError::source);
    field("message", &MarketSourceError::message);
    field("retry_after_seconds", &MarketSourceError::retry_after_seconds);
}

// Items and errors travel side by side, so a search over several sources can return what one
// source found together with the failure of another. An empty items list alone therefore does not
// show that nothing matched; source_errors has to be read as well.
struct MarketSearchResponse {
    std::vector<MarketSkill> items;
    std::vector<MarketSourceError> source_errors;
};

template <class F>
constexpr void describe(MarketSearchResponse*, F&& field) {
    field("items", &MarketSearchResponse::items);
    field("source_errors", &MarketSearchResponse::source_errors);
}

struct MarketInstallResult {
    SkillRecord skill;
    SkillOrigin origin;
    // Tells an install that found the skill in place from a fresh one; both forms carry a skill
    // and an origin.
    bool already_installed = false;
};

template <class F>
constexpr void describe(MarketInstallResult*, F&& field) {
    field("skill", &MarketInstallResult::skill);
    field("origin", &MarketInstallResult::origin);
    field("already_installed", &MarketInstallResult::already_installed);
}

// The outcome of an AI organisation run.
struct GeneratedLoadoutsResult {
    std::string generation_id;
    // "changed" or "no_changes".
    std::string status;
    // "unchanged", "incremental" or "reconcile".
    std::string organization_mode;
    std::string reason;
    // Both lists hold full details, with the skills of each loadout, so a reader needs no second
    // lookup to show the result.
    std::vector<LoadoutDetail> created;
    std::vector<LoadoutDetail> updated;
    // A count of skills, not of loadouts; the number of loadouts touched comes from the sizes of
    // created and updated.
    uint64_t changed_skill_count = 0;
    uint64_t focus_skill_count = 0;
    std::string message;
};

template <class F>
constexpr void describe(GeneratedLoadoutsResult*, F&& field) {
    using R = GeneratedLoadoutsResult;
    field("generation_id", &R::generation_id);
    field("status", &R::status);
    field("organization_mode", &R::organization_mode);
    field("reason", &R::reason);
    field("created", &R::created);
    field("updated", &R::updated);
    field("changed_skill_count", &R::changed_skill_count);
    field("focus_skill_count", &R::focus_skill_count);
    field("message", &R::message);
}

}  // namespace dornavelt
