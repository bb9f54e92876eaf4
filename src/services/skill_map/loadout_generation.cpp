/*
 * Organises skills into loadouts with the help of the analysis service. A run reads skills, the
 * delta since the last run and the existing loadouts; the delta decides whether a local result is
 * enough or a plan must be requested. A received plan has its names and ids prepared outside the
 * database, is applied in one transaction, and is then summed up in a result. While it is applied,
 * updates and creates share one slug lookup cache and one list of applied loadouts.
 */
#include "services/skill_map/loadout_generation.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>

#include "util/json_forms.hpp"
#include "services/database/skills.hpp"
#include "services/loadouts/loadouts.hpp"
#include "services/skill_map/client.hpp"
#include "services/skill_map/payloads.hpp"
#include "util/clock.hpp"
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

// Builds the result of a run that received no plan: a fresh id stands in for the generation id,
// both loadout lists are empty, and the counts come from the delta. Locales other than ZhCn get
// the English text.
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

// The library's skills by slug, each looked up once for the whole plan: plans name the same few skills many times.
class SkillsBySlug {
public:
    explicit SkillsBySlug(Connection& conn) : conn_(conn) {}

    // The skills the slugs name, in order and each once; a slug without a skill adds nothing.
    Result<std::vector<const SkillRecord*>> members(const std::vector<std::string>& slugs) {
        std::vector<const SkillRecord*> members;
        for (const std::string& slug : slugs) {
            auto skill = find(slug);
            if (!skill) return fail(skill.error());
            // Comparing pointers is enough to spot a repeated slug, because the cache hands out
            // the same address for it again. Slugs a, b, a, x with no skill x give the members a,
            // b.
            if (*skill && std::find(members.begin(), members.end(), *skill) == members.end()) {
                members.push_back(*skill);
            }
        }
        return members;
    }

private:
    // A null pointer in a successful result means that no skill has the slug; an error means that
    // the lookup itself failed.
    Result<const SkillRecord*> find(const std::string& slug) {
        auto known = found_.find(slug);
        if (known == found_.end()) {
            auto skill = database::find_skill_by_field(conn_, database::SkillLookupField::Slug, slug);
            if (!skill) return fail(skill.error());
            // A miss is stored too, as an empty optional, so an unknown slug that recurs in the
            // plan is not queried again. A failed lookup returns earlier and leaves no entry.
            known = found_.emplace(slug, std::move(*skill)).first;
        }
        return known->second ? &*known->second : nullptr;
    }

    // The returned pointers lead into the map below and are valid as long as this object lives, so
    // it has to outlast the member lists made from it.
    Connection& conn_;
    // Nodes stay where they are, so the records can be pointed at.
    std::unordered_map<std::string, std::optional<SkillRecord>> found_;
};

// Keeps the order of the members, which is also the order created_detail numbers them in.
std::vector<std::string> ids_of(const std::vector<const SkillRecord*>& skills) {
    std::vector<std::string> ids;
    ids.reserve(skills.size());
    for (const SkillRecord* skill : skills) ids.push_back(skill->id);
    return ids;
}

// A created loadout as get_loadout_detail reads it back, made from what was written.
LoadoutDetail created_detail(LoadoutRecord loadout, const std::vector<const SkillRecord*>& members) {
    constexpr size_t kShownNames = 4;  // as loadout_skill_names lists them
    // The count covers the full member list, while the names stop at four. Six members give a
    // count of 6, four names and positions 0 to 5.
    loadout.skill_count = static_cast<int64_t>(members.size());
    LoadoutDetail detail{std::move(loadout), {}};
    detail.skills.reserve(members.size());
    for (size_t i = 0; i < members.size(); ++i) {
        if (i < kShownNames) detail.loadout.skill_names.push_back(members[i]->name);
        detail.skills.push_back(LoadoutSkill{*members[i], static_cast<int64_t>(i)});
    }
    return detail;
}

// Adds the plan's skills to loadouts that already exist and collects their details as returned by
// the update. On an error the list may be partly filled; apply_loadout_plan then drops it together
// with the transaction.
Result<void> apply_updates(Connection& conn, const LoadoutGenerationPlan& plan, SkillsBySlug& library,
                           AppliedPlan& applied) {
    for (const LoadoutMembershipUpdate& update : plan.updates) {
        auto members = library.members(update.add_skill_slugs);
        if (!members) return fail(members.error());
        // An update whose slugs match no skill ends here, so its loadout is neither touched nor
        // reported as updated.
        if (members->empty()) continue;
        auto detail =
            loadouts::update_generated_loadout_members(conn, update.loadout_id, ids_of(*members), plan.generation_id);
        if (!detail) return fail(detail.error());
        applied.updated.push_back(std::move(*detail));
    }
    return {};
}

// Each new loadout is one row and its member rows, placed after every loadout; the answer is built from what was
// written instead of read back.
Result<void> apply_creates(Connection& conn, const LoadoutGenerationPlan& plan, const PreparedCreates& prepared,
                           SkillsBySlug& library, AppliedPlan& applied) {
    // Read once and then counted up in memory. This relies on the caller's immediate transaction,
    // which keeps other connections from writing between this read and the inserts.
    auto position = loadouts::next_loadout_sort_order(conn);
    if (!position) return fail(position.error());
    // One time for the whole plan, so loadouts created together carry equal timestamps.
    const std::string now = now_rfc3339();
    for (size_t i = 0; i < plan.creates.size(); ++i) {
        const GeneratedLoadoutBlueprint& blueprint = plan.creates[i];
        auto members = library.members(blueprint.skill_slugs);
        if (!members) return fail(members.error());
        if (members->empty()) continue;
        // Entries are matched to blueprints by index, so the prepared list must come from this
        // same plan. Skipping a blueprint without members does not shift the later ones.
        const PreparedCreates::Entry& entry = prepared.entries[i];
        // The name is judged after the members: a blank name on a blueprint without known skills
        // is passed over with it, but on one with members it fails the whole plan.
        if (!entry.name) return fail(entry.name.error());
        LoadoutRecord loadout;
        loadout.id = entry.id;
        loadout.name = *entry.name;
        loadout.icon = loadouts::kDefaultIcon;
        // A position is used up when a loadout is really made. If the next one is 7 and the second
        // of three blueprints has no members, the others get 7 and 8.
        loadout.sort_order = (*position)++;
        loadout.created_at = loadout.updated_at = now;
        loadout.source = "ai_generated";
        loadout.scenario_goal = blueprint.goal;
        loadout.generation_id = plan.generation_id;
        // The insert has to come before the record is moved into the detail below, which also
        // fills in the skill count and names.
        if (auto inserted = loadouts::insert_loadout(conn, loadout, ids_of(*members)); !inserted) {
            return fail(inserted.error());
        }
        applied.created.push_back(created_detail(std::move(loadout), *members));
    }
    return {};
}

}  // namespace

// Lists the skills by the locale as given, but computes the delta under the service locale and
// from that same list, so both describe one state of the library. The first failing read ends the
// run.
Result<GenerationInputs> read_generation_inputs(Connection& conn, std::optional<std::string_view> locale,
                                                SkillMapLocale service_locale) {
    auto skills = database::list_skills_for_locale(conn, locale);
    if (!skills) return fail(skills.error());
    auto delta = loadouts::loadout_organization_delta(conn, service_locale.text(), *skills);
    if (!delta) return fail(delta.error());
    auto listed = loadouts::list_loadouts(conn);
    if (!listed) return fail(listed.error());
    // The skills are moved only now, after the delta has been computed from them.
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

// Both cases share one reason and differ in the message: changed loadouts are reported as
// recorded, otherwise the text says that there are no skills to organise.
GeneratedLoadoutsResult acknowledged_result(const LoadoutOrganizationDelta& delta, SkillMapLocale locale) {
    return local_result(delta, locale, "loadout_changes_acknowledged",
                        delta.loadouts_changed ? kLoadoutsRecorded : kNoSkillsToOrganize);
}

// The focus slugs decide, not the changed ones: a delta that lists changed slugs but has no focus
// slug still counts as nothing to organise.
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
    // The JSON object keeps its keys sorted, so the order of these assignments has no effect on
    // the body that gets signed.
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

PreparedCreates prepare_creates(const LoadoutGenerationPlan& plan) {
    PreparedCreates prepared;
    prepared.entries.reserve(plan.creates.size());
    for (const GeneratedLoadoutBlueprint& blueprint : plan.creates) {
        // A blank name is stored as an error instead of ending the loop, which keeps one entry per
        // blueprint and leaves the decision to apply_creates.
        prepared.entries.push_back({loadouts::normalize_name(blueprint.name), new_uuid_v4()});
    }
    return prepared;
}

Result<AppliedPlan> apply_loadout_plan(Connection& conn, const LoadoutGenerationPlan& plan,
                                       const PreparedCreates& prepared, SkillMapLocale service_locale,
                                       const std::vector<SkillRecord>& skills) {
    // Taking the write lock at the start, before slugs and positions are read, means that the
    // later writes rest on data no other connection has changed since.
    auto transaction = database::Transaction::begin(conn, database::Transaction::Behavior::Immediate);
    if (!transaction) return fail(transaction.error());
    // From here every early return rolls the transaction back.
    AppliedPlan applied;
    SkillsBySlug library(conn);
    if (auto updated = apply_updates(conn, plan, library, applied); !updated) return fail(updated.error());
    if (auto created = apply_creates(conn, plan, prepared, library, applied); !created) return fail(created.error());
    // Saved inside the same transaction as the loadouts, so a plan that fails partway does not
    // mark its changes as organised. The skills are the caller's list and are not read again here.
    if (auto saved = loadouts::save_loadout_organization_state(conn, service_locale.text(), skills); !saved)
        return fail(saved.error());
    if (auto committed = transaction->commit(); !committed) return fail(committed.error());
    return applied;
}

GeneratedLoadoutsResult applied_plan_result(const LoadoutGenerationPlan& plan, const LoadoutOrganizationDelta& delta,
                                            AppliedPlan applied) {
    // Judged by what was applied, not by what the plan proposed: a plan whose entries were all
    // passed over counts as unchanged. This must be settled before the lists are moved into the
    // result.
    const bool changed = !applied.created.empty() || !applied.updated.empty();
    const bool reconcile = delta.mode == "reconcile";
    // Mode "reconcile" with one created loadout gives "reconciled_changed"; another mode with both
    // lists empty gives "no_incremental_suggestion".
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
