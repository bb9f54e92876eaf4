/*
 * Takes snapshots of the library's skills and of the loadouts, stores them as one row per locale,
 * and compares the stored row with the present state to find the skills that need organising
 * again. Saving and comparing build their snapshots through the same functions, so equal data
 * gives equal markers and an equal fingerprint. The status call lists the skills, runs the
 * comparison and keeps its mode, counts and loadout flag.
 */
#include "services/loadouts/organization.hpp"

#include <algorithm>
#include <set>

#include "models/skill_map_locale.hpp"
#include "services/database/skills.hpp"
#include "services/loadouts/loadouts.hpp"
#include "util/clock.hpp"

namespace dornavelt::services::loadouts {

using database::Statement;

namespace {

// Markers are compared for equality and not split again, so the colons need no escaping. A skill
// counts as changed when its content changes, when it first gets a summary, and when the summary
// is written anew, since the generation time is part of the marker: "ab:summary-pending" becomes
// "ab:1:en-US:" plus that time.
std::string skill_marker(const SkillRecord& skill) {
    if (!skill.summary) return skill.checksum + ":summary-pending";
    const SkillHumanSummary& summary = *skill.summary;
    return skill.checksum + ":" + summary.summary_version + ":" + summary.generated_locale + ":" +
           summary.generated_at;
}

// The haystack must be in ascending order for the binary search; the needles may come in any
// order. No needles gives true, and repeats are not counted: {a, a} is contained in {a}.
bool contains_all(const std::vector<std::string>& sorted_haystack, const std::vector<std::string>& needles) {
    return std::all_of(needles.begin(), needles.end(), [&](const std::string& slug) {
        return std::binary_search(sorted_haystack.begin(), sorted_haystack.end(), slug);
    });
}

struct SavedState {
    std::string skill_snapshot_json;
    std::string loadout_fingerprint;
    std::string loadout_snapshot_json;
};

// An empty optional means that nothing was saved for this locale, while a failed query or column
// read is an error. The texts are handed over unparsed, so the caller decides what unreadable JSON
// means.
Result<std::optional<SavedState>> saved_state(Connection& conn, std::string_view locale) {
    return database::query_optional(
        conn,
        "SELECT skill_snapshot_json, loadout_fingerprint, loadout_snapshot_json FROM loadout_organization_state "
        "WHERE locale = ?1",
        [](const Statement& row) -> Result<SavedState> {
            SavedState state;
            // The indexes follow the column order of the SELECT. All three fields are strings, so
            // a mismatch would compile and put the wrong text in a field.
            for (auto [index, field] : {std::pair{0, &SavedState::skill_snapshot_json},
                                        std::pair{1, &SavedState::loadout_fingerprint},
                                        std::pair{2, &SavedState::loadout_snapshot_json}}) {
                auto text = row.column_text(index);
                if (!text) return fail(text.error());
                state.*field = std::move(*text);
            }
            return state;
        },
        locale);
}

// The slugs of AI-generated loadouts that the user has taken members out of, or deleted, since the save.
std::set<std::string> reconcile_slugs(const LoadoutOrganizationSnapshot& saved,
                                      const LoadoutOrganizationSnapshot& current) {
    std::set<std::string> slugs;
    for (const auto& [id, before] : saved.loadouts) {
        // The saved source decides, not the present one. Loadouts created since the save are not
        // looked at here, and added members or a new name yield no slugs.
        if (before.source != "ai_generated") continue;
        const auto now = current.loadouts.find(id);
        if (now == current.loadouts.end()) {
            slugs.insert(before.skill_slugs.begin(), before.skill_slugs.end());
        } else if (!contains_all(now->second.skill_slugs, before.skill_slugs)) {
            // Former and present members both go in: saved {a, b, c} against present {a, c, d}
            // lacks b and yields a, b, c and d.
            slugs.insert(before.skill_slugs.begin(), before.skill_slugs.end());
            slugs.insert(now->second.skill_slugs.begin(), now->second.skill_slugs.end());
        }
    }
    return slugs;
}

}  // namespace

// The map keeps slugs ascending whatever order the records come in; of two records with one slug
// the later wins.
SkillOrganizationSnapshot skill_organization_snapshot(const std::vector<SkillRecord>& skills) {
    SkillOrganizationSnapshot snapshot;
    for (const SkillRecord& skill : skills) snapshot.checksums.insert_or_assign(skill.slug, skill_marker(skill));
    return snapshot;
}

Result<LoadoutOrganizationSnapshot> loadout_organization_snapshot(Connection& conn) {
    // One query for every loadout and member, in listing order and member order, instead of queries per loadout; a
    // member whose skill is gone fails as reading that loadout's members does.
    auto rows = database::bound_statement(
        conn,
        "SELECT l.id, l.name, l.source, l.scenario_goal, ls.skill_id, s.slug FROM loadouts l "
        "LEFT JOIN loadout_skills ls ON ls.loadout_id = l.id LEFT JOIN skills s ON s.id = ls.skill_id "
        "ORDER BY l.sort_order ASC, lower(l.name) ASC, l.id ASC, ls.sort_order ASC");
    if (!rows) return fail(rows.error());
    LoadoutOrganizationSnapshot snapshot;
    // Points into the map, whose elements stay in place when others are inserted.
    LoadoutOrganizationSnapshotEntry* entry = nullptr;
    std::string entry_id;
    for (;;) {
        auto has_row = rows->step();
        if (!has_row) return fail(has_row.error());
        if (!*has_row) break;
        auto id = rows->column_text(0);
        if (!id) return fail(id.error());
        // A new id starts a new entry. This relies on the query sorting by l.id before member
        // order, which keeps the rows of one loadout together.
        if (!entry || *id != entry_id) {
            auto name = rows->column_text(1);
            if (!name) return fail(name.error());
            auto source = rows->column_text(2);
            if (!source) return fail(source.error());
            auto goal = rows->column_optional_text(3);
            if (!goal) return fail(goal.error());
            LoadoutOrganizationSnapshotEntry fresh{std::move(*name), std::move(*source), std::move(*goal), {}};
            entry = &snapshot.loadouts.insert_or_assign(*id, std::move(fresh)).first->second;
            entry_id = std::move(*id);
        }
        auto skill_id = rows->column_optional_text(4);
        if (!skill_id) return fail(skill_id.error());
        if (!*skill_id) continue;  // a loadout without members
        auto slug = rows->column_optional_text(5);
        if (!slug) return fail(slug.error());
        // A member row with an id but no slug means the skill itself is missing, unlike the null
        // id above, which the outer join gives for an empty loadout.
        if (!*slug) return fail(database::skill_not_found(**skill_id));
        entry->skill_slugs.push_back(std::move(**slug));
    }
    // Sorting drops member order, so moving a skill within its loadout does not change the
    // fingerprint. The binary search in contains_all also depends on it.
    for (auto& [id, loadout] : snapshot.loadouts) std::sort(loadout.skill_slugs.begin(), loadout.skill_slugs.end());
    return snapshot;
}

// Everything is read and hashed before the write, so a failure in those steps leaves the
// previously stored row as it was. The conflict clause replaces that row, keeping one per locale.
Result<void> save_loadout_organization_state(Connection& conn, std::string_view locale,
                                             const std::vector<SkillRecord>& skills) {
    const std::string skill_json = skill_snapshot_json(skill_organization_snapshot(skills));
    auto loadouts = loadout_organization_snapshot(conn);
    if (!loadouts) return fail(loadouts.error());
    auto fingerprint = loadout_fingerprint(*loadouts);
    if (!fingerprint) return fail(fingerprint.error());
    return database::execute(
        conn,
        "INSERT INTO loadout_organization_state "
        "(locale, skill_snapshot_json, loadout_fingerprint, loadout_snapshot_json, organized_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT(locale) DO UPDATE SET "
        "skill_snapshot_json = excluded.skill_snapshot_json, loadout_fingerprint = excluded.loadout_fingerprint, "
        "loadout_snapshot_json = excluded.loadout_snapshot_json, organized_at = excluded.organized_at",
        locale, skill_json, *fingerprint, loadout_snapshot_json(*loadouts), now_rfc3339());
}

Result<LoadoutOrganizationDelta> loadout_organization_delta(Connection& conn, std::string_view locale,
                                                            const std::vector<SkillRecord>& skills) {
    const SkillOrganizationSnapshot current_skills = skill_organization_snapshot(skills);
    auto current_loadouts = loadout_organization_snapshot(conn);
    if (!current_loadouts) return fail(current_loadouts.error());
    auto fingerprint = loadout_fingerprint(*current_loadouts);
    if (!fingerprint) return fail(fingerprint.error());
    auto saved = saved_state(conn, locale);
    if (!saved) return fail(saved.error());

    LoadoutOrganizationDelta delta;
    // With nothing saved, every skill is both changed and in focus. The two flags keep their false
    // defaults, and the mode is "incremental" even for an empty library.
    if (!*saved) {
        for (const auto& [slug, marker] : current_skills.checksums) delta.changed_skill_slugs.push_back(slug);
        delta.focus_skill_slugs = delta.changed_skill_slugs;
        delta.mode = "incremental";
        return delta;
    }

    // Unreadable skill text counts as an empty snapshot, so every current skill then shows as
    // changed.
    const SkillOrganizationSnapshot saved_skills =
        read_skill_snapshot((*saved)->skill_snapshot_json).value_or(SkillOrganizationSnapshot{});
    const std::optional<LoadoutOrganizationSnapshot> saved_loadouts =
        read_loadout_snapshot((*saved)->loadout_snapshot_json);

    for (const auto& [slug, marker] : current_skills.checksums) {
        const auto before = saved_skills.checksums.find(slug);
        if (before == saved_skills.checksums.end() || before->second != marker) {
            delta.changed_skill_slugs.push_back(slug);
        }
    }
    // Unreadable loadout text counts as a change even when the fingerprints match, because there
    // are no saved members to compare.
    delta.loadouts_changed = *fingerprint != (*saved)->loadout_fingerprint || !saved_loadouts;

    std::set<std::string> extra_focus;
    if (delta.loadouts_changed) {
        if (!saved_loadouts) {
            for (const auto& [slug, marker] : current_skills.checksums) extra_focus.insert(slug);
        } else {
            for (const std::string& slug : reconcile_slugs(*saved_loadouts, *current_loadouts)) {
                // Slugs of skills that have left the library are dropped, so the focus names
                // current skills only.
                if (current_skills.checksums.contains(slug)) extra_focus.insert(slug);
            }
        }
    }

    // The set removes slugs found on both sides and sorts the rest: changed {b} with extra {a, b}
    // gives a, b.
    std::set<std::string> focus(delta.changed_skill_slugs.begin(), delta.changed_skill_slugs.end());
    focus.insert(extra_focus.begin(), extra_focus.end());
    delta.focus_skill_slugs.assign(focus.begin(), focus.end());
    // Extra focus outranks changed skills. Renaming a loadout alone sets loadouts_changed but adds
    // no focus, so the mode is still "unchanged".
    delta.mode = !extra_focus.empty()                  ? "reconcile"
                 : !delta.changed_skill_slugs.empty() ? "incremental"
                                                      : "unchanged";
    // Whole maps are compared, so a removed skill makes this false although it appears in neither
    // slug list. The flag can therefore be false while the mode is "unchanged".
    delta.nothing_changed = current_skills == saved_skills && !delta.loadouts_changed;
    return delta;
}

// The desktop locale is passed as given to list the skills, while its service form selects the
// saved row.
Result<LoadoutOrganizationStatus> loadout_organization_status(Connection& conn,
                                                              const std::optional<std::string>& locale) {
    auto skills = database::list_skills_for_locale(conn, locale);
    if (!skills) return fail(skills.error());
    auto delta = loadout_organization_delta(conn, SkillMapLocale::from_desktop_locale(locale).text(), *skills);
    if (!delta) return fail(delta.error());
    return LoadoutOrganizationStatus{delta->mode, delta->changed_skill_slugs.size(), delta->focus_skill_slugs.size(),
                                     delta->loadouts_changed};
}

}  // namespace dornavelt::services::loadouts
