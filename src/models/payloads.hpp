/*
 * Defines three outgoing records: a skill, the condensed summary nested in it, and a loadout that
 * already exists. Each describe overload pairs the JSON keys with the members, and each struct
 * repeats the tag, since a tag on an outer record does not reach the types nested inside it.
 */
#pragma once

// Records sent to the analysis service. They have only the value form (absent optionals left out), so they carry
// the `value_form_only` tag that keeps them from the output-form writer.

#include <optional>
#include <string>
#include <vector>

namespace dornavelt {

// Every member is optional, so an unset list and an empty list are different: the first drops its
// key, the second is still a value. A summary with nothing set has no keys at all.
struct SkillSummaryForClassification {
    using value_form_only = void;
    std::optional<std::string> one_liner;
    std::optional<std::vector<std::string>> best_for;
    std::optional<std::vector<std::string>> outputs;
    std::optional<std::vector<std::string>> capabilities;
    std::optional<std::vector<std::string>> requirements;
    std::optional<std::vector<std::string>> keywords;
};

template <class F>
constexpr void describe(SkillSummaryForClassification*, F&& field) {
    using R = SkillSummaryForClassification;
    field("one_liner", &R::one_liner);
    field("best_for", &R::best_for);
    field("outputs", &R::outputs);
    field("capabilities", &R::capabilities);
    field("requirements", &R::requirements);
    field("keywords", &R::keywords);
}

struct SkillPayload {
    using value_form_only = void;
    std::optional<std::string> id;
    std::string slug;
    std::string name;
    std::string description;
    std::optional<SkillSummaryForClassification> summary;
};

template <class F>
constexpr void describe(SkillPayload*, F&& field) {
    field("id", &SkillPayload::id);
    field("slug", &SkillPayload::slug);
    field("name", &SkillPayload::name);
    field("description", &SkillPayload::description);
    field("summary", &SkillPayload::summary);
}

struct ExistingLoadoutPayload {
    using value_form_only = void;
    std::string id;
    std::string name;
    std::optional<std::string> goal;
    std::string source;
    // Members are named by slug, not by id, so they match SkillPayload::slug, which is present
    // even when the payload has no id.
    std::vector<std::string> skill_slugs;
};

template <class F>
constexpr void describe(ExistingLoadoutPayload*, F&& field) {
    using R = ExistingLoadoutPayload;
    field("id", &R::id);
    field("name", &R::name);
    field("goal", &R::goal);
    field("source", &R::source);
    field("skill_slugs", &R::skill_slugs);
}

}  // namespace dornavelt
