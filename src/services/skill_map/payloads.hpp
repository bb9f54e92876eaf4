#pragma once

#include <vector>

#include "models/library.hpp"
#include "models/loadouts.hpp"
#include "models/payloads.hpp"

// How library skills and loadouts are described to the analysis service.
namespace dornavelt::services::skill_map {

// Every field of the record copied unchanged; a summary gives all six of its keys, empty lists included.
SkillPayload skill_payload(const SkillRecord& skill);
std::vector<SkillPayload> skill_payloads(const std::vector<SkillRecord>& skills);
// The members' slugs in member order; the goal only when the loadout has one.
ExistingLoadoutPayload existing_loadout_payload(const LoadoutDetail& detail);

}  // namespace dornavelt::services::skill_map
