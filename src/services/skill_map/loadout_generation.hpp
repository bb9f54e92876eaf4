#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "error/app_error.hpp"
#include "models/library.hpp"
#include "models/loadout_plan.hpp"
#include "models/loadouts.hpp"
#include "models/online.hpp"
#include "models/payloads.hpp"
#include "models/skill_map_locale.hpp"
#include "services/database/sqlite.hpp"
#include "services/http/client.hpp"
#include "services/loadouts/organization.hpp"

// AI loadout organisation: what a run reads, when it can answer by itself, what it asks the analysis service, and
// how the service's plan is applied.
namespace dornavelt::services::skill_map {

using database::Connection;
using loadouts::LoadoutOrganizationDelta;

inline constexpr std::string_view kGeneratePath = "/api/v1/loadouts/generate";

// Everything a run reads, under one lock.
struct GenerationInputs {
    std::vector<SkillRecord> skills;
    LoadoutOrganizationDelta delta;
    // Every loadout in listing order, with its members.
    std::vector<LoadoutDetail> loadouts;
};

// `locale` is the command's argument as given; `service_locale` its mapping, which keys the organisation state.
Result<GenerationInputs> read_generation_inputs(Connection& conn, std::optional<std::string_view> locale,
                                                SkillMapLocale service_locale);

// The answer when nothing changed since the locale's last run: nothing is recorded or sent.
GeneratedLoadoutsResult nothing_changed_result(const LoadoutOrganizationDelta& delta, SkillMapLocale locale);
// The answer once the state is recorded for a run that has nothing for the service to organise.
GeneratedLoadoutsResult acknowledged_result(const LoadoutOrganizationDelta& delta, SkillMapLocale locale);
// Whether a run that is not answered "nothing changed" still has nothing for the service.
bool nothing_to_organize(const LoadoutOrganizationDelta& delta);

std::vector<ExistingLoadoutPayload> existing_loadout_payloads(const std::vector<LoadoutDetail>& loadouts);
nlohmann::json generation_request_body(SkillMapLocale locale, const std::vector<SkillRecord>& skills,
                                       const std::vector<ExistingLoadoutPayload>& loadouts,
                                       const LoadoutOrganizationDelta& delta);

// Asks the service for a plan for the library, its loadouts and what changed. Takes no lock and touches no database.
Result<LoadoutGenerationPlan> generate_loadouts(const http::HttpClient& client, SkillMapLocale locale,
                                                const std::vector<SkillRecord>& skills,
                                                const std::vector<ExistingLoadoutPayload>& loadouts,
                                                const LoadoutOrganizationDelta& delta);

struct AppliedPlan {
    std::vector<LoadoutDetail> created;
    std::vector<LoadoutDetail> updated;
};

// What the plan's new loadouts need that the database does not decide, settled before the lock is taken: for each
// blueprint, in plan order, its trimmed name (or the error of a blank one) and a fresh id.
struct PreparedCreates {
    struct Entry {
        Result<std::string> name;
        std::string id;
    };
    std::vector<Entry> entries;
};
PreparedCreates prepare_creates(const LoadoutGenerationPlan& plan);

// Applies the plan, with `prepared` made from it, and records the organisation state in one immediate transaction;
// on any failure nothing of it stays. Slugs that name no skill are passed over, and so is an entry left with none.
// Each slug is looked up once and each kind of row written by one statement bound anew per row, so the work grows
// with the plan's size alone.
Result<AppliedPlan> apply_loadout_plan(Connection& conn, const LoadoutGenerationPlan& plan,
                                       const PreparedCreates& prepared, SkillMapLocale service_locale,
                                       const std::vector<SkillRecord>& skills);

GeneratedLoadoutsResult applied_plan_result(const LoadoutGenerationPlan& plan, const LoadoutOrganizationDelta& delta,
                                            AppliedPlan applied);

}  // namespace dornavelt::services::skill_map
