#include "commands/vault_commands.hpp"

#include <algorithm>
#include <memory>
#include <set>

#include "commands/db_lock.hpp"
#include "services/database/skill_md.hpp"
#include "services/database/skills.hpp"
#include "services/database/sqlite.hpp"
#include "services/database/summaries.hpp"
#include "services/parser/parser.hpp"
#include "services/scanner/scanner.hpp"
#include "services/vault/import.hpp"
#include "commands/scan_commands.hpp"
#include "commands/summary_job.hpp"
#include "util/folder_opener.hpp"
#include "util/parallel.hpp"
#include "util/paths.hpp"
#include "util/skill_tree.hpp"

namespace dornavelt::commands {
namespace fs = std::filesystem;
using services::database::SkillLookupField;

namespace {

// A Vault folder whose row could not be written would block every retry with "Skill already exists in Vault". The
// import has just placed that folder itself (it never places over an existing one), so it is this call's to remove.
Result<void> insert_or_discard(services::database::Connection& db, const fs::path& vault, const SkillRecord& record) {
    auto stored = services::database::insert_skill(db, record);
    if (!stored) {
        std::error_code ignored;
        fs::remove_all(vault / record.slug, ignored);
    }
    return stored;
}

AppError skill_not_found(std::string_view skill_id) {
    return AppError::invalid_input("Skill not found: " + std::string(skill_id));
}

ImportResult outcome(const ImportPlan& plan, ImportStatus status, std::optional<SkillRecord> skill,
                     std::string message) {
    return ImportResult{plan.candidate_path, status, std::move(skill), std::move(message)};
}

// What a plan's folder gave ahead of its turn: its scan, and perhaps a copy of it already staged in the Vault.
struct PreparedPlan {
    Result<std::vector<services::scanner::ScannedSkill>> scanned;
    std::unique_ptr<services::vault::StagedCopy> staged;
};

// One plan as a one-by-one run carries it out, with its folder scanned (and copied) now or, `prepared`, before.
Result<ImportResult> try_plan(services::database::Connection& db, const fs::path& vault, const ImportPlan& plan,
                              PreparedPlan* prepared) {
    if (plan.action == ImportAction::Skip) return outcome(plan, ImportStatus::Skipped, std::nullopt, "Skipped by user");

    const fs::path folder = native_path(plan.candidate_path);
    auto found = prepared ? std::move(prepared->scanned) : services::scanner::scan_skills({folder});
    if (!found) return fail(found.error());
    // A folder of skill folders gives several; only the first is looked at, and the copy below then finds no
    // SKILL.md in the plan's folder itself.
    if (found->empty()) return fail(AppError::not_skill(plan.candidate_path));
    services::scanner::ScannedSkill& scanned = found->front();
    auto candidate = classify_candidate(db, std::move(scanned.candidate));
    if (!candidate) return fail(candidate.error());

    auto same_content = services::database::find_skill_by_field(db, SkillLookupField::Checksum, candidate->checksum);
    if (!same_content) return fail(same_content.error());
    if (*same_content) {
        services::database::add_skill_md_parts(**same_content, vault);
        return outcome(plan, ImportStatus::Skipped, std::move(*same_content), "Already in Vault");
    }

    if (plan.action == ImportAction::Rename && !plan.rename_to) {
        return fail(AppError::invalid_input("Rename action requires a new name"));
    }
    if (plan.action == ImportAction::Import && candidate->status == CandidateStatus::Conflict) {
        return outcome(plan, ImportStatus::Conflict, std::nullopt, "A different Skill with this name already exists");
    }
    std::optional<std::string_view> new_name;
    if (plan.action == ImportAction::Rename) new_name = *plan.rename_to;
    // What the scan read is the plan's folder itself unless that folder only holds skill folders.
    services::vault::StagedCopy* staged = prepared ? prepared->staged.get() : nullptr;
    auto record = scanned.folder == folder ? services::vault::import_read_skill_to_vault(
                                                 folder, std::move(scanned.source), vault, new_name, staged)
                                           : services::vault::import_skill_to_vault_with_slug(folder, vault, new_name);
    if (!record) return fail(record.error());
    if (auto stored = insert_or_discard(db, vault, *record); !stored) return fail(stored.error());
    return outcome(plan, ImportStatus::Imported, std::move(*record), "Imported to Vault");
}

ImportResult import_prepared(services::database::Connection& db, const fs::path& vault, const ImportPlan& plan,
                             PreparedPlan* prepared) {
    auto result = try_plan(db, vault, plan, prepared);
    if (!result) return outcome(plan, ImportStatus::Failed, std::nullopt, result.error().display());
    return std::move(*result);
}

// Whether a copy made now is likely to be placed at the plan's turn: the plan imports the folder itself, whose
// content and slug neither the Vault nor an earlier staged plan has. Only a guess that saves time; every decision is
// made again at the plan's turn, and a copy that goes unused is removed.
bool worth_staging(services::database::Connection& db, const ImportPlan& plan, const PreparedPlan& prepared,
                   std::set<std::string>& checksums, std::set<std::string>& slugs) {
    if (plan.action == ImportAction::Skip || !prepared.scanned || prepared.scanned->empty()) return false;
    const auto& scanned = prepared.scanned->front();
    if (scanned.folder != native_path(plan.candidate_path)) return false;
    std::string slug = scanned.source.parsed.slug;
    if (plan.action == ImportAction::Rename) {
        if (!plan.rename_to) return false;
        slug = services::parser::slugify_core(*plan.rename_to);
        if (slug.empty()) return false;
    }
    const std::string& checksum = scanned.source.checksum;
    if (checksums.contains(checksum) || slugs.contains(slug)) return false;
    auto same_content = services::database::find_skill_by_field(db, SkillLookupField::Checksum, checksum);
    auto same_slug = services::database::find_skill_by_field(db, SkillLookupField::Slug, slug);
    if (!same_content || *same_content || !same_slug || *same_slug) return false;
    checksums.insert(checksum);
    slugs.insert(std::move(slug));
    return true;
}

// Every plan in order under one transaction, so the rows cost one commit, not one each. Should the commit fail, no
// row of this run is left, so each folder it placed is removed again and its plan fails with the commit's error.
std::vector<ImportResult> import_in_one_transaction(services::database::Connection& db, const fs::path& vault,
                                                    const std::vector<ImportPlan>& plans,
                                                    std::vector<PreparedPlan>& prepared) {
    std::vector<ImportResult> results;
    results.reserve(plans.size());
    const Result<void> committed = [&]() -> Result<void> {
        using services::database::Transaction;
        auto transaction = Transaction::begin(db, Transaction::Behavior::Immediate);
        for (size_t i = 0; i < plans.size(); ++i) results.push_back(import_prepared(db, vault, plans[i], &prepared[i]));
        if (!transaction) return {};  // each row was then written on its own
        return transaction->commit();
    }();  // a failed commit is rolled back here, before the rows are looked up
    if (committed) return results;
    for (ImportResult& result : results) {
        if (result.status != ImportStatus::Imported) continue;
        auto stored = services::database::find_skill_by_field(db, SkillLookupField::Id, result.skill->id);
        if (stored && *stored) continue;  // written after SQLite ended the transaction by itself
        std::error_code ignored;
        fs::remove_all(vault / result.skill->slug, ignored);
        result = ImportResult{std::move(result.candidate_path), ImportStatus::Failed, std::nullopt,
                              committed.error().display()};
    }
    return results;
}

}  // namespace

ImportResult import_with_plan(services::database::Connection& db, const fs::path& vault, const ImportPlan& plan) {
    return import_prepared(db, vault, plan, nullptr);
}

Result<SkillDetail> skill_detail_for_id(services::database::Connection& db, const fs::path& vault,
                                        std::string_view skill_id, std::optional<std::string_view> locale) {
    auto found = services::database::find_skill_by_field(db, SkillLookupField::Id, skill_id);
    if (!found) return fail(found.error());
    if (!*found) return fail(skill_not_found(skill_id));
    SkillRecord skill = std::move(**found);
    auto read = read_skill_text(services::vault::skill_folder(vault, skill), "SKILL.md");
    if (!read) return fail(read.error());
    if (!*read) return fail(AppError::not_skill(skill.vault_path));
    std::string& text = **read;
    auto parts = services::database::skill_md_parts(text);
    skill.skill_md_excerpt = std::move(parts.excerpt);
    skill.slash_commands = std::move(parts.slash_commands);
    SkillUsage usage = services::parser::parse_skill_usage(text);
    auto summary = services::database::read_cached_skill_summary(db, skill.id, locale, skill.checksum);
    if (!summary) return fail(summary.error());
    skill.summary = std::move(*summary);
    return SkillDetail{std::move(skill), std::move(usage), std::move(text)};
}

CommandResult<SkillRecord> import_skill(std::string candidate_path, std::optional<std::string> locale,
                                        AppState& state, framework::AppHandle& app) {
    auto record = command_result(
        services::vault::import_skill_to_vault_with_slug(native_path(candidate_path), state.vault_dir, std::nullopt));
    if (!record) return record;
    {
        auto db = lock_db(state);
        if (!db) return std::unexpected(std::move(db.error()));
        if (auto stored = insert_or_discard(**db, state.vault_dir, *record); !stored) {
            return std::unexpected(stored.error().display());
        }
    }
    (void)spawn_pending_summary_job(std::move(locale), app);
    return record;
}

CommandResult<std::vector<ImportResult>> batch_import_skills(std::vector<ImportPlan> plans,
                                                             std::optional<std::string> locale, AppState& state,
                                                             framework::AppHandle& app) {
    // Reading and copying the folders, the bulk of the work, runs ahead on several threads; then each plan in order
    // decides, places and stores under the lock, exactly as one by one.
    std::vector<PreparedPlan> prepared(plans.size());
    run_in_parallel(plans.size(), [&](size_t i) {
        if (plans[i].action != ImportAction::Skip) {
            prepared[i].scanned = services::scanner::scan_skills({native_path(plans[i].candidate_path)});
        }
    });
    std::vector<size_t> to_stage;
    {
        auto db = lock_db(state);
        if (!db) return std::unexpected(std::move(db.error()));
        std::set<std::string> checksums, slugs;
        for (size_t i = 0; i < plans.size(); ++i) {
            if (worth_staging(**db, plans[i], prepared[i], checksums, slugs)) to_stage.push_back(i);
        }
    }
    run_in_parallel(to_stage.size(), [&](size_t n) {
        const size_t i = to_stage[n];
        prepared[i].staged = std::make_unique<services::vault::StagedCopy>(
            services::vault::copy_to_staging(native_path(plans[i].candidate_path), state.vault_dir));
    });

    std::vector<ImportResult> results;
    {
        auto db = lock_db(state);
        if (!db) return std::unexpected(std::move(db.error()));
        results = import_in_one_transaction(**db, state.vault_dir, plans, prepared);
    }
    const bool imported = std::any_of(results.begin(), results.end(),
                                      [](const ImportResult& r) { return r.status == ImportStatus::Imported; });
    if (imported) (void)spawn_pending_summary_job(std::move(locale), app);
    return results;
}

CommandResult<std::vector<SkillRecord>> list_vault_skills(std::optional<std::string> locale, AppState& state) {
    auto db = lock_db(state);
    if (!db) return std::unexpected(std::move(db.error()));
    auto skills = services::database::list_skills_for_locale(**db, locale);
    if (skills) services::database::add_skill_md_parts(*skills, state.vault_dir);
    return command_result(std::move(skills));
}

CommandResult<SkillDetail> get_skill_detail(std::string skill_id, std::optional<std::string> locale,
                                            AppState& state) {
    auto db = lock_db(state);
    if (!db) return std::unexpected(std::move(db.error()));
    return command_result(skill_detail_for_id(**db, state.vault_dir, skill_id, locale));
}

CommandResult<void> open_skill_folder(std::string skill_id, AppState& state) {
    auto db = lock_db(state);
    if (!db) return std::unexpected(std::move(db.error()));
    auto found = services::database::find_skill_by_field(**db, SkillLookupField::Id, skill_id);
    if (!found) return std::unexpected(found.error().display());
    if (!*found) return std::unexpected(skill_not_found(skill_id).display());
    return open_folder(services::vault::skill_folder(state.vault_dir, **found));
}

}  // namespace dornavelt::commands
