/*
 * Copies stored skill and loadout records into the values described to the analysis service,
 * leaving the records themselves untouched. Lists keep their order and length.
 */
#include "services/skill_map/payloads.hpp"

namespace dornavelt::services::skill_map {

SkillPayload skill_payload(const SkillRecord& skill) {
    SkillPayload payload{skill.id, skill.slug, skill.name, skill.description, std::nullopt};
    if (skill.summary) {
        const SkillHumanSummary& s = *skill.summary;
        // Values are matched by position, so the order must follow the target's fields: two
        // swapped fields of one type would still compile. The summary's locale, time and version
        // are left out.
        payload.summary = SkillSummaryForClassification{s.one_liner,    s.best_for,     s.outputs,
                                                        s.core_capabilities, s.requirements, s.keywords};
    }
    return payload;
}

std::vector<SkillPayload> skill_payloads(const std::vector<SkillRecord>& skills) {
    std::vector<SkillPayload> payloads;
    payloads.reserve(skills.size());
    for (const SkillRecord& skill : skills) payloads.push_back(skill_payload(skill));
    return payloads;
}

ExistingLoadoutPayload existing_loadout_payload(const LoadoutDetail& detail) {
    const LoadoutRecord& loadout = detail.loadout;
    ExistingLoadoutPayload payload{loadout.id, loadout.name, loadout.scenario_goal, loadout.source, {}};
    payload.skill_slugs.reserve(detail.skills.size());
    for (const LoadoutSkill& member : detail.skills) payload.skill_slugs.push_back(member.skill.slug);
    return payload;
}

}  // namespace dornavelt::services::skill_map
