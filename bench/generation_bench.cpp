// Applying a generated loadout plan: 20,000 new loadouts of three members each over a library of 200 skills, the
// size of a proposal that still fits the answer limit. Reported as a ratio of a baseline measured in this run:
// inserting the same loadout and member rows plainly, one prepared statement per table in one transaction. Sets no
// limits.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app_fixture.hpp"
#include "util/executor.hpp"
#include "commands/db_lock.hpp"
#include "services/database/skills.hpp"
#include "services/skill_map/loadout_generation.hpp"
#include "util/uuid.hpp"

namespace fs = std::filesystem;
using namespace dornavelt;
using bench::die;
using bench::must;
using bench::seconds;
namespace db = services::database;

namespace {

constexpr size_t kSkills = 200;
constexpr size_t kLoadouts = 20000;
constexpr size_t kMembers = 3;
constexpr int kRepeats = 3;
constexpr const char* kGeneration = "bench-generation";

std::string slug_of(size_t i) { return "skill-" + std::to_string(i); }

// The member slugs of loadout i: three different skills.
std::vector<std::string> member_slugs(size_t i) {
    std::vector<std::string> slugs;
    for (size_t m = 0; m < kMembers; ++m) slugs.push_back(slug_of((i * 7 + m * 61) % kSkills));
    return slugs;
}

void add_library(db::Connection& conn, const fs::path& vault) {
    for (size_t i = 0; i < kSkills; ++i) {
        SkillRecord skill;
        skill.id = new_uuid_v4();
        skill.slug = slug_of(i);
        skill.name = "Skill " + std::to_string(i);
        skill.description = "What skill " + std::to_string(i) + " does";
        skill.vault_path = (vault / skill.slug).string();
        skill.checksum = std::string(64, 'a');
        must(db::insert_skill(conn, skill), "skill");
    }
}

LoadoutGenerationPlan big_plan() {
    LoadoutGenerationPlan plan;
    plan.generation_id = kGeneration;
    plan.total_skills = kSkills;
    plan.generated_at = "2026-01-01T00:00:00+00:00";
    for (size_t i = 0; i < kLoadouts; ++i) {
        plan.creates.push_back(GeneratedLoadoutBlueprint{"bp-" + std::to_string(i), "Scenario " + std::to_string(i),
                                                         "Goal of scenario " + std::to_string(i), "why",
                                                         member_slugs(i), {}, 0.5});
    }
    return plan;
}

// The same rows written plainly: slugs looked up in a map made beforehand, no answer built.
void plain_inserts(db::Connection& conn, const std::vector<SkillRecord>& skills) {
    std::vector<std::pair<std::string, std::string>> ids;
    for (const SkillRecord& skill : skills) ids.emplace_back(skill.slug, skill.id);
    std::sort(ids.begin(), ids.end());
    const auto id_of = [&](const std::string& slug) {
        return std::lower_bound(ids.begin(), ids.end(), std::pair{slug, std::string()})->second;
    };
    auto transaction = must(db::Transaction::begin(conn, db::Transaction::Behavior::Immediate), "begin");
    for (size_t i = 0; i < kLoadouts; ++i) {
        const std::string id = new_uuid_v4();
        must(db::execute(conn,
                         "INSERT INTO loadouts (id, name, icon, sort_order, created_at, updated_at, source, "
                         "scenario_goal, analysis_id) VALUES (?1, ?2, ?3, ?4, ?5, ?5, 'ai_generated', ?6, ?7)",
                         id, "Scenario " + std::to_string(i), "x", static_cast<int64_t>(i), "2026-01-01T00:00:00Z",
                         "Goal of scenario " + std::to_string(i), kGeneration),
             "plain loadout");
        const std::vector<std::string> slugs = member_slugs(i);
        for (size_t m = 0; m < slugs.size(); ++m) {
            must(db::execute(conn, "INSERT INTO loadout_skills (loadout_id, skill_id, sort_order) VALUES (?1, ?2, ?3)",
                             id, id_of(slugs[m]), static_cast<int64_t>(m)),
                 "plain member");
        }
    }
    // Rolled back as the guard goes: the baseline leaves nothing behind.
}

// Measures on the locked connection of `state`.
void measure(AppState& state) {
    auto conn = commands::lock_db(state);
    if (!conn) die(conn.error());
    db::Connection& db = **conn;
    add_library(db, state.vault_dir);
    const std::vector<SkillRecord> skills = must(db::list_skills_for_locale(db, "en"), "skills");
    const LoadoutGenerationPlan plan = big_plan();
    const SkillMapLocale locale = SkillMapLocale::from_desktop_locale("en");

    double baseline = 1e300, apply = 1e300;
    for (int i = 0; i < kRepeats; ++i) {
        baseline = std::min(baseline, seconds([&] { plain_inserts(db, skills); }));
        // Made before the lock is taken, as the command does; not part of the figure.
        const services::skill_map::PreparedCreates prepared = services::skill_map::prepare_creates(plan);
        services::skill_map::AppliedPlan applied;
        apply = std::min(apply, seconds([&] {
                             applied = must(services::skill_map::apply_loadout_plan(db, plan, prepared, locale, skills),
                                            "apply");
                         }));
        if (applied.created.size() != kLoadouts || applied.created.back().skills.size() != kMembers) {
            die("the plan was not applied whole");
        }
        must(db.execute_batch("DELETE FROM loadouts; DELETE FROM loadout_organization_state;"), "clean up");
    }

    std::printf("a generated plan of %zu new loadouts x %zu members over %zu skills\n", kLoadouts, kMembers, kSkills);
    std::printf("  baseline: %-40s %8.2f ms\n", "the same rows inserted plainly", baseline * 1e3);
    std::printf("  %-50s %8.2f ms  ratio %5.2f\n", "apply_loadout_plan", apply * 1e3, apply / baseline);
}

}  // namespace

int main() {
    Executor executor;  // the program's lanes, whose helpers share out the reads
    char pattern[] = "/tmp/dornavelt-generation-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) die("mkdtemp failed");
    const fs::path work = pattern;
    auto state = bench::fresh_state(work / "home", executor.parallel_helpers());
    measure(*state);
    state.reset();
    fs::remove_all(work);
    return 0;
}
