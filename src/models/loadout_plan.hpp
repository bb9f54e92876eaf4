/*
 * Models a plan as two lists, changes to existing loadouts and new loadouts, under one heading
 * record. Beside describe, each type has record_name, which gives its name as text, and
 * required_keys, which lists the keys that must be present. The remaining keys may be absent, and
 * the member initialisers here are then the values a reader sees. All three functions are chosen
 * by the type of an unused pointer argument.
 */
#pragma once

// The analysis service's answer to a loadout-generation request. These records are only ever read.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "models/enums.hpp"

namespace dornavelt {

// One change to an existing loadout.
struct LoadoutMembershipUpdate {
    std::string loadout_id;
    std::vector<std::string> add_skill_slugs;
    std::string reason;
    // Not a required key, so 0.0 can mean either a stated zero or no statement at all.
    double confidence = 0.0;
};

template <class F>
constexpr void describe(LoadoutMembershipUpdate*, F&& field) {
    using R = LoadoutMembershipUpdate;
    field("loadout_id", &R::loadout_id);
    field("add_skill_slugs", &R::add_skill_slugs);
    field("reason", &R::reason);
    field("confidence", &R::confidence);
}

constexpr std::string_view record_name(LoadoutMembershipUpdate*) { return "LoadoutMembershipUpdate"; }
// Only the loadout must be named; an update without add_skill_slugs is accepted and adds nothing.
// The array size has to match the number of keys listed.
constexpr auto required_keys(LoadoutMembershipUpdate*) { return std::array<std::string_view, 1>{"loadout_id"}; }

// One new loadout.
struct GeneratedLoadoutBlueprint {
    std::string id;
    std::string name;
    std::string goal;
    std::string why_useful;
    std::vector<std::string> skill_slugs;
    std::vector<std::string> expected_outputs;
    double confidence = 0.0;
};

template <class F>
constexpr void describe(GeneratedLoadoutBlueprint*, F&& field) {
    using R = GeneratedLoadoutBlueprint;
    field("id", &R::id);
    field("name", &R::name);
    field("goal", &R::goal);
    field("why_useful", &R::why_useful);
    field("skill_slugs", &R::skill_slugs);
    field("expected_outputs", &R::expected_outputs);
    field("confidence", &R::confidence);
}

constexpr std::string_view record_name(GeneratedLoadoutBlueprint*) { return "GeneratedLoadoutBlueprint"; }
// The two lists and the confidence are left out, so a blueprint may arrive with no skills and code
// using it must cope with an empty list.
constexpr auto required_keys(GeneratedLoadoutBlueprint*) {
    return std::array<std::string_view, 4>{"id", "name", "goal", "why_useful"};
}

struct LoadoutGenerationPlan {
    std::string generation_id;
    std::string locale;
    // The default applies only when the key is absent; an empty text stays empty.
    std::string organization_mode{default_loadout_organization_mode()};
    // Unsigned, so a negative count has no representation. The key is required, and the zero is
    // just a starting value.
    uint64_t total_skills = 0;
    // Free text, not an enumeration, so its value is not checked by the type.
    std::string status;
    std::vector<LoadoutMembershipUpdate> updates;
    std::vector<GeneratedLoadoutBlueprint> creates;
    std::string message;
    std::string generated_at;
};

template <class F>
constexpr void describe(LoadoutGenerationPlan*, F&& field) {
    using R = LoadoutGenerationPlan;
    field("generation_id", &R::generation_id);
    field("locale", &R::locale);
    field("organization_mode", &R::organization_mode);
    field("total_skills", &R::total_skills);
    field("status", &R::status);
    field("updates", &R::updates);
    field("creates", &R::creates);
    field("message", &R::message);
    field("generated_at", &R::generated_at);
}

constexpr std::string_view record_name(LoadoutGenerationPlan*) { return "LoadoutGenerationPlan"; }
// Three of the nine keys are required. A plan without updates and creates is therefore valid and
// has two empty lists.
constexpr auto required_keys(LoadoutGenerationPlan*) {
    return std::array<std::string_view, 3>{"generation_id", "total_skills", "generated_at"};
}

}  // namespace dornavelt
