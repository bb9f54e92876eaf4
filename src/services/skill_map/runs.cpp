/*
 * Strings together the reads, service calls and stores of three runs, each ending at the first
 * step that fails. Service failures become text through display(), while the other failures
 * already are text and are moved out. The database can change while the service works, so what is
 * stored rests on the earlier read: the skill list of the inputs, or the checksum of the one
 * skill.
 */
#include "services/skill_map/runs.hpp"

#include <utility>

#include "models/skill_map_locale.hpp"
#include "services/database/analyses.hpp"
#include "services/database/lock.hpp"
#include "services/database/summaries.hpp"
#include "services/loadouts/organization.hpp"
#include "services/skill_map/analysis.hpp"
#include "services/skill_map/loadout_generation.hpp"
#include "services/skill_map/summarize.hpp"
#include "services/vault/skill_detail.hpp"
#include "services/vault/skill_md.hpp"
#include "services/vault/skill_md_cache.hpp"

namespace dornavelt::services::skill_map {

using database::Connection;
using database::with_locked_connection;

std::expected<SkillAnalysis, std::string> analyze_and_keep(const RunContext& context,
                                                           std::optional<std::string> locale) {
    auto inputs = with_locked_connection(context.db, [&](Connection& conn) { return read_analysis_inputs(conn, locale); });
    if (!inputs) return std::unexpected(std::move(inputs.error()));
    auto answer = analyze_skill_map(context.client, SkillMapLocale::from_desktop_locale(locale), inputs->skills,
                                    inputs->newest);
    if (!answer) return std::unexpected(answer.error().display());
    // An answer not worth keeping still goes to the caller; only the store is skipped, so this run
    // leaves earlier snapshots alone.
    if (!is_kept_analysis(*answer)) return std::move(*answer);
    auto stored = with_locked_connection(
        context.db, [&](Connection& conn) { return database::save_skill_analysis_snapshot(conn, *answer); });
    // A failed store fails the whole run, even though the service has answered.
    if (!stored) return std::unexpected(std::move(stored.error()));
    return std::move(*answer);
}

std::expected<GeneratedLoadoutsResult, std::string> organize_loadouts(const RunContext& context,
                                                                      vault::SkillMdCache& skill_md,
                                                                      ParallelHelpers& helpers,
                                                                      std::optional<std::string> locale) {
    const SkillMapLocale service_locale = SkillMapLocale::from_desktop_locale(locale);
    // Skills, loadouts and delta come out of one hold of the lock, so they belong to the same
    // state of the database.
    auto inputs = with_locked_connection(
        context.db, [&](Connection& conn) { return read_generation_inputs(conn, locale, service_locale); });
    if (!inputs) return std::unexpected(std::move(inputs.error()));
    // Refers into `inputs`, which must therefore stay whole until the last return.
    const LoadoutOrganizationDelta& delta = inputs->delta;
    if (delta.nothing_changed) return nothing_changed_result(delta, service_locale);
    // Something differs, but there is no work for the service: the state is saved with the skills
    // just read, and the answer is given only once that has succeeded.
    if (nothing_to_organize(delta)) {
        auto saved = with_locked_connection(context.db, [&](Connection& conn) {
            return loadouts::save_loadout_organization_state(conn, service_locale.text(), inputs->skills);
        });
        if (!saved) return std::unexpected(std::move(saved.error()));
        return acknowledged_result(delta, service_locale);
    }

    auto plan = generate_loadouts(context.client, service_locale, inputs->skills,
                                  existing_loadout_payloads(inputs->loadouts), delta);
    if (!plan) return std::unexpected(plan.error().display());
    // Done before the lock is taken, so that this work keeps nobody waiting for the database.
    const PreparedCreates prepared = prepare_creates(*plan);
    auto applied = with_locked_connection(context.db, [&](Connection& conn) {
        return apply_loadout_plan(conn, *plan, prepared, service_locale, inputs->skills);
    });
    if (!applied) return std::unexpected(std::move(applied.error()));
    // The plan is already stored here and the lock released; only the details to be returned are
    // changed. The list holds pointers because a list of the vectors themselves would copy them,
    // and the parts would end up in the copies.
    for (auto* details : {&applied->created, &applied->updated}) {
        for (LoadoutDetail& detail : *details) vault::add_skill_md_parts(detail, context.vault, skill_md, helpers);
    }
    return applied_plan_result(*plan, delta, std::move(*applied));
}

std::expected<SkillHumanSummary, std::string> refresh_summary(const RunContext& context, const std::string& skill_id,
                                                              std::optional<std::string> locale) {
    auto detail = vault::read_skill_detail(context.db, context.vault, skill_id, locale);
    if (!detail) return std::unexpected(std::move(detail.error()));
    auto summary = summarize_skill(context.client, detail->skill, detail->skill_md, locale);
    if (!summary) return std::unexpected(summary.error().display());
    auto saved = with_locked_connection(context.db, [&](Connection& conn) {
        // The locale goes in as the caller gave it, not in the mapped form that summarize_skill
        // writes into `generated_locale`.
        return database::save_skill_summary(conn, detail->skill.id, locale, detail->skill.checksum, *summary);
    });
    if (!saved) return std::unexpected(std::move(saved.error()));
    return std::move(*summary);
}

}  // namespace dornavelt::services::skill_map
