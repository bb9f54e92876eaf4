#include "services/skill_map/summary_job.hpp"

#include <set>
#include <vector>

#include "services/database/lock.hpp"
#include "services/database/skills.hpp"
#include "services/database/summaries.hpp"
#include "services/skill_map/client.hpp"
#include "services/skill_map/summarize.hpp"
#include "services/vault/import.hpp"
#include "services/skill_tree/skill_tree.hpp"

namespace dornavelt::services::skill_map {

namespace {

// Changes the status and publishes it while holding the status mutex. A poisoned mutex skips both.
template <class Change>
void update_status(const SummaryJobContext& context, Change&& change) {
    auto status = context.status.lock();
    if (!status) return;
    change(**status);
    context.publish(**status);
}

// The skills of the latest listing that have no summary for the locale and were not taken up in this run; none
// when the listing cannot be made. The listing reads through the job's own connection, so the lock that every
// command waits for is not held while the whole library is read.
std::optional<std::vector<SkillRecord>> pending_skills(const SummaryJobContext& context, database::Connection& reader,
                                                       const std::optional<std::string>& locale,
                                                       const std::set<std::string>& attempted) {
    if (context.db.is_poisoned()) return std::nullopt;
    auto skills = database::list_skills_for_locale(reader, locale);
    if (!skills) return std::nullopt;
    std::vector<SkillRecord> pending;
    for (auto& skill : *skills) {
        if (!skill.summary && !attempted.contains(skill.id)) pending.push_back(std::move(skill));
    }
    return pending;
}

// Reads the SKILL.md, asks the service and stores the answer; false when any step fails. The database lock is held
// only for the store.
bool summarize_one(const SummaryJobContext& context, const SkillRecord& skill,
                   const std::optional<std::string>& locale) {
    auto text = skill_tree::read_skill_text(vault::skill_folder(context.vault, skill), "SKILL.md");
    if (!text || !*text) return false;
    auto summary = summarize_skill(context.client, skill, **text, locale);
    if (!summary) return false;
    return database::with_locked_connection(context.db, [&](database::Connection& db) {
               return database::save_skill_summary(db, skill.id, locale, skill.checksum, *summary);
           })
        .has_value();
}

}  // namespace

bool summary_service_configured() { return !get_base_url().empty() && signing_key().has_value(); }

void run_summary_job(const SummaryJobContext& context, const std::optional<std::string>& locale) {
    std::set<std::string> attempted;
    auto reader = database::Connection::open(context.database);
    while (!context.stop.stop_requested()) {
        auto pending = reader ? pending_skills(context, *reader, locale, attempted) : std::nullopt;
        if (!pending || pending->empty()) break;
        update_status(context, [&](SkillSummaryJobStatus& s) { s.total += pending->size(); });
        for (const auto& skill : *pending) {
            if (context.stop.stop_requested()) break;
            attempted.insert(skill.id);
            update_status(context, [&](SkillSummaryJobStatus& s) { s.current_skill_id = skill.id; });
            const bool stored = summarize_one(context, skill, locale);
            update_status(context, [&](SkillSummaryJobStatus& s) {
                ++(stored ? s.completed : s.failed);
                s.current_skill_id.reset();
            });
        }
    }
    update_status(context, [](SkillSummaryJobStatus& s) {
        s.running = false;
        s.current_skill_id.reset();
    });
}

}  // namespace dornavelt::services::skill_map
