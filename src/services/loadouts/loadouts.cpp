/*
 * Stores loadouts, named and ordered sets of skills, in two tables: `loadouts` has a row per set,
 * and `loadout_skills` ties it to skills by a sort_order position. Reads turn a row into a
 * LoadoutRecord and add the member count and a few names by further queries. Changes that return a
 * LoadoutDetail read it back from the database at the end, so the caller sees what is stored.
 * Several changes take more than one statement and no transaction is begun here, so a caller that
 * needs all or nothing opens its own.
 */
#include "services/loadouts/loadouts.hpp"

#include <algorithm>
#include <unordered_set>

#include "services/database/skills.hpp"
#include "util/clock.hpp"
#include "util/text.hpp"
#include "util/uuid.hpp"

namespace dornavelt::services::loadouts {

using database::Statement;

namespace {

// loadout_from_row reads these columns by index, so the order here and the indexes 0 to 8 there
// change together. The text stops before any WHERE or ORDER BY, which the callers append.
constexpr std::string_view kLoadoutColumns =
    "SELECT id, name, icon, sort_order, created_at, updated_at, source, scenario_goal, analysis_id FROM loadouts";

// The row's own columns; the member count and names are filled by the caller.
Result<LoadoutRecord> loadout_from_row(const Statement& row) {
    // All columns are read and checked before the record is filled, so the first bad one returns
    // its own error.
    LoadoutRecord record;
    auto id = row.column_text(0);
    if (!id) return fail(id.error());
    auto name = row.column_text(1);
    if (!name) return fail(name.error());
    auto icon = row.column_text(2);
    if (!icon) return fail(icon.error());
    auto sort_order = row.column_int64(3);
    if (!sort_order) return fail(sort_order.error());
    auto created_at = row.column_text(4);
    if (!created_at) return fail(created_at.error());
    auto updated_at = row.column_text(5);
    if (!updated_at) return fail(updated_at.error());
    auto source = row.column_text(6);
    if (!source) return fail(source.error());
    auto goal = row.column_optional_text(7);
    if (!goal) return fail(goal.error());
    auto analysis_id = row.column_optional_text(8);
    if (!analysis_id) return fail(analysis_id.error());
    record.id = std::move(*id);
    record.name = std::move(*name);
    record.icon = std::move(*icon);
    record.sort_order = *sort_order;
    record.created_at = std::move(*created_at);
    record.updated_at = std::move(*updated_at);
    record.source = std::move(*source);
    record.scenario_goal = std::move(*goal);
    // The column is analysis_id, the field generation_id; insert_loadout maps it back the same
    // way.
    record.generation_id = std::move(*analysis_id);
    return record;
}

// An absent, empty or blank icon becomes the default. The trimmed view points into the caller's
// string, so the result is a copy.
std::string normalize_icon(const std::optional<std::string>& icon) {
    const std::string_view trimmed = icon ? trim(*icon) : std::string_view();
    return std::string(trimmed.empty() ? kDefaultIcon : trimmed);
}

// Only the three listed values are kept, after trimming; anything else, an absent or misspelt one
// included, is stored as "manual". This matters later: update_generated_loadout_members accepts
// "ai_generated" alone.
std::string stored_source(const std::optional<std::string>& source) {
    const std::string_view trimmed = source ? trim(*source) : std::string_view();
    for (std::string_view known : {"scenario_suggestion", "ai_generated", "legacy_category_import"}) {
        if (trimmed == known) return std::string(known);
    }
    return "manual";
}

// Doesn't look whether the position is free; callers have to keep the members' positions distinct.
Result<void> set_member_position(Connection& conn, std::string_view loadout_id, std::string_view skill_id,
                                 int64_t position) {
    return database::execute(conn, "UPDATE loadout_skills SET sort_order = ?1 WHERE loadout_id = ?2 AND skill_id = ?3",
                             position, loadout_id, skill_id);
}

Result<std::string> first_text(const Statement& row) { return row.column_text(0); }

// Skill ids of the members, by ascending position.
Result<std::vector<std::string>> member_ids(Connection& conn, std::string_view loadout_id) {
    return database::query_all(conn, "SELECT skill_id FROM loadout_skills WHERE loadout_id = ?1 ORDER BY sort_order ASC",
                               first_text, loadout_id);
}

// Counts the link rows without looking at `skills`, so a member whose skill is gone still counts.
Result<int64_t> loadout_skill_count(Connection& conn, std::string_view loadout_id) {
    return database::query_row(
        conn, "SELECT COUNT(*) FROM loadout_skills WHERE loadout_id = ?1",
        [](const Statement& row) { return row.column_int64(0); }, loadout_id);
}

Result<std::vector<std::string>> loadout_skill_names(Connection& conn, std::string_view loadout_id) {
    // At most four names, for a preview: a loadout of six skills has a count of 6 and four names.
    // The inner join passes over members whose skill is gone.
    return database::query_all(conn,
                               "SELECT s.name FROM loadout_skills ls JOIN skills s ON s.id = ls.skill_id "
                               "WHERE ls.loadout_id = ?1 ORDER BY ls.sort_order ASC LIMIT 4",
                               first_text, loadout_id);
}

Result<std::optional<LoadoutRecord>> find_loadout_by_id(Connection& conn, std::string_view loadout_id) {
    auto found = database::query_optional(conn, std::string(kLoadoutColumns) + " WHERE id = ?1 LIMIT 1",
                                          loadout_from_row, loadout_id);
    // An error or "no such row" goes back as it is; the two further queries run only for a loadout
    // that was found.
    if (!found || !*found) return found;
    // A reference into `found`, so the count and names set below are part of what is returned.
    LoadoutRecord& record = **found;
    auto count = loadout_skill_count(conn, record.id);
    if (!count) return fail(count.error());
    auto names = loadout_skill_names(conn, record.id);
    if (!names) return fail(names.error());
    record.skill_count = *count;
    record.skill_names = std::move(*names);
    return found;
}

// The ids in their given order, each once, every one checked to name a library skill. Only the skill's presence is
// asked for: its record would be read for nothing.
Result<std::vector<std::string>> unique_existing_skill_ids(Connection& conn,
                                                           const std::vector<std::string>& skill_ids) {
    std::vector<std::string> kept;
    // The views point into the caller's `skill_ids`, which stays put, and not into `kept`, whose
    // strings may move as it grows.
    std::unordered_set<std::string_view> seen;
    for (const std::string& id : skill_ids) {
        // The first occurrence wins: [a, b, a] gives [a, b], and the second a costs no query.
        if (!seen.insert(id).second) continue;
        auto found = database::query_optional(
            conn, "SELECT 1 FROM skills WHERE id = ?1", [](const Statement& row) { return row.column_int64(0); }, id);
        if (!found) return fail(found.error());
        // One unknown id fails the whole list, so callers that check first have written nothing
        // yet.
        if (!*found) return fail(database::skill_not_found(id));
        kept.push_back(id);
    }
    return kept;
}

Result<int64_t> next_loadout_skill_sort_order(Connection& conn, std::string_view loadout_id) {
    // MAX over no rows is NULL, which COALESCE turns into -1, so the first member gets 0. Gaps are
    // not filled: after 0, 1 and 4 comes 5.
    return database::query_row(
        conn, "SELECT COALESCE(MAX(sort_order), -1) + 1 FROM loadout_skills WHERE loadout_id = ?1",
        [](const Statement& row) { return row.column_int64(0); }, loadout_id);
}

// A member's (skill id, position) from a row of those two columns.
Result<std::pair<std::string, int64_t>> member_position(const Statement& row) {
    auto skill_id = row.column_text(0);
    if (!skill_id) return fail(skill_id.error());
    auto sort_order = row.column_int64(1);
    if (!sort_order) return fail(sort_order.error());
    return std::pair{std::move(*skill_id), *sort_order};
}

// The nearest member before (towards_front) or after the given position, as (skill id, position).
Result<std::optional<std::pair<std::string, int64_t>>> adjacent_skill(Connection& conn, std::string_view loadout_id,
                                                                      int64_t position, bool towards_front) {
    // The strict comparison leaves out the member itself, and gaps do no harm. With positions 0, 2
    // and 5, asking from 2 finds 0 towards the front and 5 the other way; the sort direction makes
    // the nearest one come first.
    const std::string_view sql =
        towards_front ? "SELECT skill_id, sort_order FROM loadout_skills WHERE loadout_id = ?1 AND sort_order < ?2 "
                        "ORDER BY sort_order DESC LIMIT 1"
                      : "SELECT skill_id, sort_order FROM loadout_skills WHERE loadout_id = ?1 AND sort_order > ?2 "
                        "ORDER BY sort_order ASC LIMIT 1";
    return database::query_optional(conn, sql, member_position, loadout_id, position);
}

Result<void> touch_loadout(Connection& conn, std::string_view loadout_id) {
    return database::execute(conn, "UPDATE loadouts SET updated_at = ?1 WHERE id = ?2", now_rfc3339(), loadout_id);
}

// Turns "no such row" into an invalid-input error naming the id, so callers can use it as a guard
// before they write.
Result<LoadoutRecord> require_loadout(Connection& conn, std::string_view loadout_id) {
    auto loadout = find_loadout_by_id(conn, loadout_id);
    if (!loadout) return fail(loadout.error());
    if (!*loadout) return fail(AppError::invalid_input("Loadout not found: " + std::string(loadout_id)));
    return std::move(**loadout);
}

}  // namespace

Result<std::vector<LoadoutRecord>> list_loadouts(Connection& conn) {
    // Loadouts that share a sort_order are ordered by name, without regard to ASCII case. The two
    // member queries run for each row while this one is still open on the same connection.
    return database::query_all(
        conn, std::string(kLoadoutColumns) + " ORDER BY sort_order ASC, lower(name) ASC",
        [&](const Statement& row) {
            auto record = loadout_from_row(row);
            if (!record) return record;
            // A listing shows every loadout even when its members cannot be counted.
            record->skill_count = loadout_skill_count(conn, record->id).value_or(0);
            // As with the count, a failed query gives an empty list, whereas find_loadout_by_id
            // passes such an error on.
            record->skill_names = loadout_skill_names(conn, record->id).value_or(std::vector<std::string>{});
            return record;
        });
}

Result<LoadoutDetail> get_loadout_detail(Connection& conn, std::string_view loadout_id) {
    // Asked first, so that an unknown id is an error and not a loadout without members.
    auto loadout = require_loadout(conn, loadout_id);
    if (!loadout) return fail(loadout.error());
    auto skills = loadout_skills(conn, loadout_id);
    if (!skills) return fail(skills.error());
    return LoadoutDetail{std::move(*loadout), std::move(*skills)};
}

Result<std::vector<LoadoutSkill>> loadout_skills(Connection& conn, std::string_view loadout_id) {
    // One query for every member's record; a member whose skill is gone fails as its own lookup would.
    return database::query_all(
        conn,
        "SELECT ls.skill_id, ls.sort_order, s.id IS NULL, " + std::string(database::kSkillColumnsOfS) +
            " FROM loadout_skills ls LEFT JOIN skills s ON s.id = ls.skill_id WHERE ls.loadout_id = ?1 "
            "ORDER BY ls.sort_order ASC",
        [](const Statement& row) -> Result<LoadoutSkill> {
            // Column 2 is the `s.id IS NULL` flag. The LEFT JOIN keeps a member whose skill is
            // gone, with nulls in the skill's columns, so the flag has to be tested before
            // skill_from_row reads them.
            auto missing = row.column_int64(2);
            if (!missing) return fail(missing.error());
            if (*missing) {
                auto skill_id = row.column_text(0);
                if (!skill_id) return fail(skill_id.error());
                return fail(database::skill_not_found(*skill_id));
            }
            auto position = row.column_int64(1);
            if (!position) return fail(position.error());
            // The skill's columns start at index 3, behind skill_id, sort_order and the flag;
            // another column put in front of them moves this offset.
            auto skill = database::skill_from_row(row, 3);
            if (!skill) return fail(skill.error());
            return LoadoutSkill{std::move(*skill), *position};
        },
        loadout_id);
}

Result<LoadoutMembers> loadout_members(Connection& conn, std::string_view loadout_id) {
    // Gives ids instead of full skill records, but refuses an unknown loadout or a missing skill
    // just as get_loadout_detail does.
    auto loadout = require_loadout(conn, loadout_id);
    if (!loadout) return fail(loadout.error());
    auto ids = member_ids(conn, loadout_id);
    if (!ids) return fail(ids.error());
    // One query for the members whose skill is gone, instead of one lookup per member.
    auto missing = database::query_optional(
        conn,
        "SELECT ls.skill_id FROM loadout_skills ls LEFT JOIN skills s ON s.id = ls.skill_id "
        "WHERE ls.loadout_id = ?1 AND s.id IS NULL ORDER BY ls.sort_order ASC LIMIT 1",
        [](const Statement& row) { return row.column_text(0); }, loadout_id);
    if (!missing) return fail(missing.error());
    // One missing skill is enough to fail, hence LIMIT 1; the error names the one that stands
    // first in the loadout.
    if (*missing) return fail(database::skill_not_found(**missing));
    return LoadoutMembers{std::move(*loadout), std::move(*ids)};
}

Result<LoadoutDetail> create_loadout(Connection& conn, const CreateLoadoutRequest& request) {
    return create_loadout_with_source(conn, request.name, request.icon, request.skill_ids, std::string("manual"),
                                      std::nullopt, std::nullopt);
}

Result<LoadoutDetail> create_loadout_with_source(Connection& conn, std::string_view name,
                                                 const std::optional<std::string>& icon,
                                                 const std::vector<std::string>& skill_ids,
                                                 const std::optional<std::string>& source,
                                                 const std::optional<std::string>& scenario_goal,
                                                 const std::optional<std::string>& analysis_id) {
    // Name and skill ids are checked before the first write, so bad input leaves the tables
    // untouched.
    auto normalized = normalize_name(name);
    if (!normalized) return fail(normalized.error());
    const std::string stored_icon = normalize_icon(icon);
    auto members = unique_existing_skill_ids(conn, skill_ids);
    if (!members) return fail(members.error());

    auto sort_order = next_loadout_sort_order(conn);
    if (!sort_order) return fail(sort_order.error());
    LoadoutRecord loadout;
    loadout.id = new_uuid_v4();
    loadout.name = std::move(*normalized);
    loadout.icon = stored_icon;
    loadout.sort_order = *sort_order;
    // One clock reading for both, so a loadout that was not changed since has equal times.
    loadout.created_at = loadout.updated_at = now_rfc3339();
    loadout.source = stored_source(source);
    loadout.scenario_goal = scenario_goal;
    loadout.generation_id = analysis_id;
    if (auto inserted = insert_loadout(conn, loadout, *members); !inserted) return fail(inserted.error());
    return get_loadout_detail(conn, loadout.id);
}

Result<int64_t> next_loadout_sort_order(Connection& conn) {
    // Same rule as for members: 0 in an empty table, otherwise one past the highest, so a new
    // loadout is listed last.
    return database::query_row(conn, "SELECT COALESCE(MAX(sort_order), -1) + 1 FROM loadouts",
                               [](const Statement& row) { return row.column_int64(0); });
}

Result<void> insert_loadout(Connection& conn, const LoadoutRecord& loadout, const std::vector<std::string>& skill_ids) {
    // Stores the record as given: trimming, the icon default, the known sources and the removal of
    // duplicate ids are up to the caller, as create_loadout_with_source does them. The loadout's
    // row goes in before the rows that refer to it.
    auto inserted = database::execute(
        conn,
        "INSERT INTO loadouts (id, name, icon, sort_order, created_at, updated_at, source, scenario_goal, analysis_id) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
        loadout.id, loadout.name, loadout.icon, loadout.sort_order, loadout.created_at, loadout.updated_at,
        loadout.source, loadout.scenario_goal, loadout.generation_id);
    if (!inserted) return fail(inserted.error());
    // The index is the position, so the members of a new loadout stand at 0 to n-1 in the order
    // given.
    for (size_t i = 0; i < skill_ids.size(); ++i) {
        auto member = database::execute(
            conn, "INSERT INTO loadout_skills (loadout_id, skill_id, sort_order) VALUES (?1, ?2, ?3)", loadout.id,
            skill_ids[i], static_cast<int64_t>(i));
        if (!member) return fail(member.error());
    }
    return {};
}

Result<LoadoutDetail> update_loadout(Connection& conn, const UpdateLoadoutRequest& request) {
    auto name = normalize_name(request.name);
    if (!name) return fail(name.error());
    // The id isn't checked first: an unknown one matches no row, and get_loadout_detail then
    // reports it. An absent icon resets the stored one to the default. Source, goal, analysis and
    // members stay as they are.
    auto updated = database::execute(conn, "UPDATE loadouts SET name = ?1, icon = ?2, updated_at = ?3 WHERE id = ?4",
                                     *name, normalize_icon(request.icon), now_rfc3339(), request.id);
    if (!updated) return fail(updated.error());
    return get_loadout_detail(conn, request.id);
}

Result<LoadoutDetail> duplicate_loadout(Connection& conn, std::string_view loadout_id) {
    // Reads the members' full records, so a loadout with a missing skill can't be duplicated.
    auto original = get_loadout_detail(conn, loadout_id);
    if (!original) return fail(original.error());
    std::vector<std::string> skill_ids;
    skill_ids.reserve(original->skills.size());
    for (const LoadoutSkill& member : original->skills) skill_ids.push_back(member.skill.id);
    // The copy is "manual" even when the original was generated, so
    // update_generated_loadout_members will refuse it. Members are numbered afresh: positions 0, 2
    // and 5 become 0, 1 and 2.
    return create_loadout_with_source(conn, original->loadout.name + " Copy", original->loadout.icon, skill_ids,
                                      std::string("manual"), std::nullopt, std::nullopt);
}

Result<void> delete_loadout(Connection& conn, std::string_view loadout_id) {
    // The members go first, so that no link row is left pointing at a loadout that is gone.
    // Whether the loadout exists is not asked.
    auto members = database::execute(conn, "DELETE FROM loadout_skills WHERE loadout_id = ?1", loadout_id);
    if (!members) return members;
    return database::execute(conn, "DELETE FROM loadouts WHERE id = ?1", loadout_id);
}

Result<LoadoutDetail> add_skill_to_loadout(Connection& conn, std::string_view loadout_id, std::string_view skill_id) {
    // Both ids are checked before the insert, so an unknown one gets an error that names it and
    // nothing is written.
    if (auto loadout = require_loadout(conn, loadout_id); !loadout) return fail(loadout.error());
    if (auto skill = database::require_skill(conn, skill_id); !skill) return fail(skill.error());
    auto position = next_loadout_skill_sort_order(conn, loadout_id);
    if (!position) return fail(position.error());
    // OR IGNORE passes over a row that clashes with a unique key, so a skill already in the
    // loadout keeps its old position and the call still succeeds.
    auto inserted = database::execute(
        conn, "INSERT OR IGNORE INTO loadout_skills (loadout_id, skill_id, sort_order) VALUES (?1, ?2, ?3)",
        loadout_id, skill_id, *position);
    if (!inserted) return fail(inserted.error());
    // Runs even when the insert was passed over, so updated_at changes either way.
    if (auto touched = touch_loadout(conn, loadout_id); !touched) return fail(touched.error());
    return get_loadout_detail(conn, loadout_id);
}

Result<LoadoutDetail> remove_skill_from_loadout(Connection& conn, std::string_view loadout_id,
                                                std::string_view skill_id) {
    // Neither id is checked here; an unknown loadout is reported by the final read.
    auto removed =
        database::execute(conn, "DELETE FROM loadout_skills WHERE loadout_id = ?1 AND skill_id = ?2", loadout_id,
                          skill_id);
    if (!removed) return fail(removed.error());
    auto remaining = database::query_all(
        conn, "SELECT skill_id, sort_order FROM loadout_skills WHERE loadout_id = ?1 ORDER BY sort_order ASC",
        member_position, loadout_id);
    if (!remaining) return fail(remaining.error());
    // Closes the gap: removing position 1 from 0, 1, 2, 3 leaves 0, 2, 3, and two writes make that
    // 0, 1, 2. Going upwards, a member moves to a place already vacated and not onto one still
    // waiting to move.
    for (size_t i = 0; i < remaining->size(); ++i) {
        // This skill_id hides the parameter: it is a remaining member, not the removed skill.
        const auto& [skill_id, position] = (*remaining)[i];
        if (position == static_cast<int64_t>(i)) continue;  // in its place already: the write would change nothing
        auto moved = set_member_position(conn, loadout_id, skill_id, static_cast<int64_t>(i));
        if (!moved) return fail(moved.error());
    }
    if (auto touched = touch_loadout(conn, loadout_id); !touched) return fail(touched.error());
    return get_loadout_detail(conn, loadout_id);
}

Result<LoadoutDetail> move_loadout_skill(Connection& conn, std::string_view loadout_id, std::string_view skill_id,
                                         MoveDirection direction) {
    auto position = database::query_row(
        conn, "SELECT sort_order FROM loadout_skills WHERE loadout_id = ?1 AND skill_id = ?2",
        [](const Statement& row) { return row.column_int64(0); }, loadout_id, skill_id);
    if (!position) return fail(position.error());
    // Up means towards the front, to the next lower sort_order.
    auto neighbour = adjacent_skill(conn, loadout_id, *position, direction == MoveDirection::Up);
    if (!neighbour) return fail(neighbour.error());
    // Already first or last in that direction: nothing is written and updated_at stays.
    if (!*neighbour) return get_loadout_detail(conn, loadout_id);
    const auto& [neighbour_id, neighbour_position] = **neighbour;
    // Swaps the two positions by way of the values read above: with the skill at 5 and its
    // neighbour at 2, the skill is set to 2 and then the neighbour to 5. Between the two writes
    // both stand at 2, so the pair must not be split, and a unique key over loadout and position
    // would not allow it.
    if (auto moved = set_member_position(conn, loadout_id, skill_id, neighbour_position); !moved) {
        return fail(moved.error());
    }
    if (auto moved = set_member_position(conn, loadout_id, neighbour_id, *position); !moved) {
        return fail(moved.error());
    }
    if (auto touched = touch_loadout(conn, loadout_id); !touched) return fail(touched.error());
    return get_loadout_detail(conn, loadout_id);
}

Result<LoadoutDetail> update_generated_loadout_members(Connection& conn, std::string_view loadout_id,
                                                       const std::vector<std::string>& skill_ids,
                                                       std::string_view analysis_id) {
    auto loadout = require_loadout(conn, loadout_id);
    if (!loadout) return fail(loadout.error());
    // Only loadouts stored as "ai_generated" may be changed this way; the test comes before any
    // write.
    if (loadout->source != "ai_generated") {
        return fail(AppError::invalid_input("AI organization cannot change a manual Loadout"));
    }
    auto members = unique_existing_skill_ids(conn, skill_ids);
    if (!members) return fail(members.error());
    // New members go behind the present ones, which are neither removed nor reordered, even when
    // `skill_ids` leaves them out.
    auto position = next_loadout_skill_sort_order(conn, loadout_id);
    if (!position) return fail(position.error());
    int64_t next = *position;
    for (const std::string& skill_id : *members) {
        auto inserted = database::execute(
            conn, "INSERT OR IGNORE INTO loadout_skills (loadout_id, skill_id, sort_order) VALUES (?1, ?2, ?3)",
            loadout_id, skill_id, next);
        if (!inserted) return fail(inserted.error());
        // changes() speaks of the latest statement, so it must be asked right after the insert. A
        // skill that was in already changes no row and uses up no position: with a and b at 0 and
        // 1, the ids b, c, d put c at 2 and d at 3.
        if (conn.changes() > 0) ++next;
    }
    // The new analysis id replaces the old one even when no skill was added.
    auto updated = database::execute(conn, "UPDATE loadouts SET updated_at = ?1, analysis_id = ?2 WHERE id = ?3",
                                     now_rfc3339(), analysis_id, loadout_id);
    if (!updated) return fail(updated.error());
    return get_loadout_detail(conn, loadout_id);
}

// Cuts blanks at both ends and keeps those inside; a name of blanks alone counts as empty. Names
// need not be unique here.
Result<std::string> normalize_name(std::string_view name) {
    const std::string_view trimmed = trim(name);
    if (trimmed.empty()) return fail(AppError::invalid_input("Loadout name cannot be empty"));
    return std::string(trimmed);
}

}  // namespace dornavelt::services::loadouts
