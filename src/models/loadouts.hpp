/*
 * Defines the loadout records and, beside each, a describe overload that lists its fields for
 * generic code. The records nest: a LoadoutDetail holds one LoadoutRecord and a list of
 * LoadoutSkill, each wrapping a SkillRecord. A describe call hands the given callable one key and
 * one member pointer at a time, so a single visitor can handle all these types. A member added to
 * a struct stays invisible to such visitors until describe gets a line for it.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/library.hpp"

namespace dornavelt {

struct LoadoutRecord {
    std::string id;
    std::string name;
    std::string icon;
    int64_t sort_order = 0;
    int64_t skill_count = 0;
    std::vector<std::string> skill_names;
    std::string created_at;
    std::string updated_at;
    // "manual", "ai_generated", "scenario_suggestion" or "legacy_category_import".
    std::string source;
    std::optional<std::string> scenario_goal;
    std::optional<std::string> generation_id;
};

// The pointer is unnamed and never read; its type alone selects the overload, so a null
// LoadoutRecord* is enough to call it.
template <class F>
constexpr void describe(LoadoutRecord*, F&& field) {
    using R = LoadoutRecord;
    field("id", &R::id);
    field("name", &R::name);
    field("icon", &R::icon);
    field("sort_order", &R::sort_order);
    field("skill_count", &R::skill_count);
    field("skill_names", &R::skill_names);
    field("created_at", &R::created_at);
    field("updated_at", &R::updated_at);
    field("source", &R::source);
    field("scenario_goal", &R::scenario_goal);
    field("generation_id", &R::generation_id);
}

struct LoadoutSkill {
    SkillRecord skill;
    // Sits beside the skill, not inside it, so one skill can hold a different place in each
    // loadout.
    int64_t sort_order = 0;
};

template <class F>
constexpr void describe(LoadoutSkill*, F&& field) {
    field("skill", &LoadoutSkill::skill);
    field("sort_order", &LoadoutSkill::sort_order);
}

struct LoadoutDetail {
    LoadoutRecord loadout;
    std::vector<LoadoutSkill> skills;
};

template <class F>
constexpr void describe(LoadoutDetail*, F&& field) {
    field("loadout", &LoadoutDetail::loadout);
    field("skills", &LoadoutDetail::skills);
}

struct LoadoutOrganizationStatus {
    // "unchanged", "incremental" or "reconcile".
    std::string mode;
    uint64_t pending_skill_count = 0;
    uint64_t focus_skill_count = 0;
    bool loadouts_changed = false;
};

template <class F>
constexpr void describe(LoadoutOrganizationStatus*, F&& field) {
    using R = LoadoutOrganizationStatus;
    field("mode", &R::mode);
    field("pending_skill_count", &R::pending_skill_count);
    field("focus_skill_count", &R::focus_skill_count);
    field("loadouts_changed", &R::loadouts_changed);
}

}  // namespace dornavelt
