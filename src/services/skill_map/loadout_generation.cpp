#include "services/skill_map/loadout_generation.hpp"

#include <string>

#include "models/json_forms.hpp"
#include "services/database/skills.hpp"
#include "services/loadouts/loadouts.hpp"
#include "services/skill_map/client.hpp"
#include "services/skill_map/payloads.hpp"
#include "util/uuid.hpp"

namespace dornavelt::services::skill_map {

namespace {

struct LocalText {
    std::string_view english;
    std::string_view chinese;
};

constexpr LocalText kNothingChanged{"No Skills or Loadouts changed since the last organization run",
                                    "技能与 Loadouts 均无变化，无需重新整理"};
constexpr LocalText kLoadoutsRecorded{"The current Loadouts are recorded; no AI reorganization is needed",
                                      "已记录当前 Loadouts，暂无需要 AI 重新整理的场景"};
constexpr LocalText kNoSkillsToOrganize{"There are no Skills to organize", "当前没有需要整理的技能"};

GeneratedLoadoutsResult local_result(const LoadoutOrganizationDelta& delta, SkillMapLocale locale,
                                     std::string reason, const LocalText& text) {
    const std::string_view message = locale.value() == SkillMapLocale::Value::ZhCn ? text.chinese : text.english;
    return GeneratedLoadoutsResult{new_uuid_v4(),
                                   "no_changes",
                                   delta.mode,
                                   std::move(reason),
                                   {},
                                   {},
                                   delta.changed_skill_slugs.size(),
                                   delta.focus_skill_slugs.size(),
                                   std::string(message)};
}

// The ids of the skills the slugs name, in order; a slug without a skill adds nothing.
Result<std::vector<std::string>> skill_ids_for_slugs(Connection& conn, const std::vector<std::string>& slugs) {
    std::vector<std::string> ids;
    for (const std::string& slug : slugs) {
        auto skill = database::find_skill_by_field(conn, database::SkillLookupField::Slug, slug);
        if (!skill) return fail(skill.error());
        if (*skill) ids.push_back(std::move((*skill)->id));
    }
    return ids;
}

Result<void> apply_plan_steps(Connection& conn, const LoadoutGenerationPlan& plan, AppliedPlan& applied) {
    for (const LoadoutMembershipUpdate& update : plan.updates) {
        auto ids = skill_ids_for_slugs(conn, update.add_skill_slugs);
        if (!ids) return fail(ids.error());
        if (ids->empty()) continue;
        auto detail = loadouts::update_generated_loadout_members(conn, update.loadout_id, *ids, plan.generation_id);
        if (!detail) return fail(detail.error());
        applied.updated.push_back(std::move(*detail));
    }
    for (const GeneratedLoadoutBlueprint& blueprint : plan.creates) {
        auto ids = skill_ids_for_slugs(conn, blueprint.skill_slugs);
        if (!ids) return fail(ids.error());
        if (ids->empty()) continue;
        auto detail = loadouts::create_generated_loadout(conn, blueprint.name, std::string(loadouts::kDefaultIcon),
                                                         *ids, blueprint.goal, plan.generation_id);
        if (!detail) return fail(detail.error());
        applied.created.push_back(std::move(*detail));
    }
    return {};
}

}  // namespace

Result<GenerationInputs> read_generation_inputs(Connection& conn, std::optional<std::string_view> locale,
                                                SkillMapLocale service_locale) {
    auto skills = database::list_skills_for_locale(conn, locale);
    if (!skills) return fail(skills.error());
    auto delta = loadouts::loadout_organization_delta(conn, service_locale.text(), *skills);
    if (!delta) return fail(delta.error());
    auto listed = loadouts::list_loadouts(conn);
    if (!listed) return fail(listed.error());
    GenerationInputs inputs{std::move(*skills), std::move(*delta), {}};
    inputs.loadouts.reserve(listed->size());
    for (const LoadoutRecord& loadout : *listed) {
        auto detail = loadouts::get_loadout_detail(conn, loadout.id);
        if (!detail) return fail(detail.error());
        inputs.loadouts.push_back(std::move(*detail));
    }
    return inputs;
}

GeneratedLoadoutsResult nothing_changed_result(const LoadoutOrganizationDelta& delta, SkillMapLocale locale) {
    return local_result(delta, locale, "nothing_changed", kNothingChanged);
}

GeneratedLoadoutsResult acknowledged_result(const LoadoutOrganizationDelta& delta, SkillMapLocale locale) {
    return local_result(delta, locale, "loadout_changes_acknowledged",
                        delta.loadouts_changed ? kLoadoutsRecorded : kNoSkillsToOrganize);
}

bool nothing_to_organize(const LoadoutOrganizationDelta& delta) {
    return delta.mode == "unchanged" || delta.focus_skill_slugs.empty();
}

std::vector<ExistingLoadoutPayload> existing_loadout_payloads(const std::vector<LoadoutDetail>& loadouts) {
    std::vector<ExistingLoadoutPayload> payloads;
    payloads.reserve(loadouts.size());
    for (const LoadoutDetail& detail : loadouts) payloads.push_back(existing_loadout_payload(detail));
    return payloads;
}

nlohmann::json generation_request_body(SkillMapLocale locale, const std::vector<SkillRecord>& skills,
                                       const std::vector<ExistingLoadoutPayload>& loadouts,
                                       const LoadoutOrganizationDelta& delta) {
    nlohmann::json body = nlohmann::json::object();
    body["changed_skill_slugs"] = delta.changed_skill_slugs;
    body["existing_loadouts"] = to_value(loadouts);
    body["focus_skill_slugs"] = delta.focus_skill_slugs;
    body["locale"] = std::string(locale.text());
    body["organization_mode"] = delta.mode;
    body["skills"] = to_value(skill_payloads(skills));
    return body;
}

Result<LoadoutGenerationPlan> generate_loadouts(const http::HttpClient& client, SkillMapLocale locale,
                                                const std::vector<SkillRecord>& skills,
                                                const std::vector<ExistingLoadoutPayload>& loadouts,
                                                const LoadoutOrganizationDelta& delta) {
    return post_signed<LoadoutGenerationPlan>(client, kGeneratePath, locale,
                                              generation_request_body(locale, skills, loadouts, delta));
}

Result<AppliedPlan> apply_loadout_plan(Connection& conn, const LoadoutGenerationPlan& plan,
                                       SkillMapLocale service_locale, const std::vector<SkillRecord>& skills) {
    auto transaction = database::Transaction::begin(conn, database::Transaction::Behavior::Immediate);
    if (!transaction) return fail(transaction.error());
    // From here every early return rolls the transaction back.
    AppliedPlan applied;
    if (auto steps = apply_plan_steps(conn, plan, applied); !steps) return fail(steps.error());
    if (auto saved = loadouts::save_loadout_organization_state(conn, service_locale.text(), skills); !saved)
        return fail(saved.error());
    if (auto committed = transaction->commit(); !committed) return fail(committed.error());
    return applied;
}

GeneratedLoadoutsResult applied_plan_result(const LoadoutGenerationPlan& plan, const LoadoutOrganizationDelta& delta,
                                            AppliedPlan applied) {
    const bool changed = !applied.created.empty() || !applied.updated.empty();
    const bool reconcile = delta.mode == "reconcile";
    std::string reason = changed ? (reconcile ? "reconciled_changed" : "incremental_changed")
                                 : (reconcile ? "reconciled_no_suggestion" : "no_incremental_suggestion");
    return GeneratedLoadoutsResult{plan.generation_id,
                                   changed ? "changed" : "no_changes",
                                   delta.mode,
                                   std::move(reason),
                                   std::move(applied.created),
                                   std::move(applied.updated),
                                   delta.changed_skill_slugs.size(),
                                   delta.focus_skill_slugs.size(),
                                   plan.message};
}

}  // namespace dornavelt::services::skill_map
