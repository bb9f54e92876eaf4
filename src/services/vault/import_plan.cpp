#include "services/vault/import_plan.hpp"

#include <optional>
#include <unordered_set>
#include <variant>

#include "services/checksum/checksum.hpp"
#include "services/parser/parser.hpp"
#include "services/scanner/classify.hpp"
#include "services/vault/skill_md.hpp"
#include "util/paths.hpp"

namespace dornavelt::services::vault {

namespace fs = std::filesystem;

namespace {

ImportResult outcome(const ImportPlan& plan, ImportStatus status, std::optional<SkillRecord> skill,
                     std::string message) {
    return ImportResult{plan.candidate_path, status, std::move(skill), std::move(message)};
}

// A plan's answer, or the copy its import is left to place.
using Decision = std::variant<ImportResult, StagedImport>;

// `placing`: the slugs whose folders the caller's group places after its commit, which stand by then.
Result<Decision> decide_plan(database::Connection& db, const fs::path& vault, const ImportPlan& plan,
                             PreparedPlan& prepared, const std::unordered_set<std::string>* placing = nullptr) {
    if (plan.action == ImportAction::Skip) return outcome(plan, ImportStatus::Skipped, std::nullopt, "Skipped by user");

    const fs::path folder = native_path(plan.candidate_path);
    Result<std::vector<scanner::ScannedSkill>>& found = prepared.scanned;
    if (!found) return fail(found.error());
    // A folder of skill folders gives several; only the first is looked at, and the copy below then finds no
    // SKILL.md in the plan's folder itself.
    if (found->empty()) return fail(AppError::not_skill(plan.candidate_path));
    scanner::ScannedSkill& scanned = found->front();
    auto classified = scanner::classify(db, vault, std::move(scanned.candidate));
    if (!classified) return fail(classified.error());
    const CandidateStatus status = classified->candidate.status;
    const auto& same_content = classified->same_content;
    if (status == CandidateStatus::AlreadyImported ||
        (same_content && placing != nullptr && placing->contains(same_content->slug))) {
        return outcome(plan, ImportStatus::Skipped, std::move(classified->same_content), "Already in Vault");
    }

    if (plan.action == ImportAction::Rename && !plan.rename_to) {
        return fail(AppError::invalid_input("Rename action requires a new name"));
    }
    if (plan.action == ImportAction::Import && status == CandidateStatus::Conflict) {
        return outcome(plan, ImportStatus::Conflict, std::nullopt, "A different Skill with this name already exists");
    }
    std::optional<std::string_view> new_name;
    if (plan.action == ImportAction::Rename) new_name = *plan.rename_to;
    // A copy made ahead is of the plan's folder itself, and what was read describes it; otherwise the folder is read
    // and copied now (a folder that only holds skill folders then fails for want of a SKILL.md).
    // Stored content whose folder is gone goes back under its row, whatever name a rename asks for.
    const SkillRecord* row = classified->same_content ? &*classified->same_content : nullptr;
    StagedFolder* staged = prepared.staged.get();
    auto staged_import = staged != nullptr ? adopt_staged(std::move(scanned.source), vault, new_name, *staged, row)
                                           : stage_skill(folder, vault, new_name, row);
    if (!staged_import) return fail(staged_import.error());
    return std::move(*staged_import);
}

ImportResult failed(const ImportPlan& plan, const AppError& error) {
    return outcome(plan, ImportStatus::Failed, std::nullopt, error.display());
}

ImportResult imported(const ImportPlan& plan, SkillRecord record) {
    return outcome(plan, ImportStatus::Imported, std::move(record), "Imported to Vault");
}

// A skill found in the Vault is answered with its SKILL.md's parts, read once its folder is placed.
void complete_answer(ImportResult& answer, const fs::path& vault) {
    if (answer.status == ImportStatus::Skipped && answer.skill) add_skill_md_parts(*answer.skill, vault);
}

// A plan of a group whose row is stored and whose copy waits for its rename.
struct Placing {
    size_t answer = 0;
    StagedImport staged;
    PlacementRow row;
};

// The slug the plan would import under; none for a rename without a name or to a name that gives none.
std::optional<std::string> plan_slug(const ImportPlan& plan, const parser::ParsedSkill& parsed) {
    if (plan.action == ImportAction::Rename && !plan.rename_to) return std::nullopt;
    std::optional<std::string_view> new_name;
    if (plan.action == ImportAction::Rename) new_name = *plan.rename_to;
    auto slug = import_slug(parsed, new_name);
    if (!slug) return std::nullopt;
    return std::move(*slug);
}

// The plan's folder read as read_skill_source reads it, SKILL.md once, and copied ahead where that copy may be
// placed; none when the folder is not itself a skill or any step fails, and the plain scan then gives the answer,
// failures included.
std::optional<PreparedPlan> read_and_stage(const ImportPlan& plan, const fs::path& folder, const fs::path& vault,
                                           BatchStaging& staging) {
    auto text = parser::read_skill_md(folder);
    if (!text) return std::nullopt;
    parser::ParsedSkill parsed = parser::parse_skill_md(folder, *text);
    PreparedPlan prepared;
    std::string checksum;
    const std::optional<std::string> slug = plan_slug(plan, parsed);
    if (!slug || slug_stands(vault, *slug)) {
        auto summed = checksum::directory_checksum(folder, {parser::kSkillMd, *text});
        if (!summed) return std::nullopt;
        checksum = std::move(*summed);
    } else {
        auto parent = staging.folder();
        if (!parent) return std::nullopt;
        auto copy = copy_to_staging(folder, *parent, *text);
        if (!copy) return std::nullopt;
        prepared.staged = std::make_unique<StagedFolder>(std::move(copy->copy));
        checksum = std::move(copy->checksum);
    }
    std::vector<scanner::ScannedSkill> scanned;
    scanned.push_back(scanner::scanned_skill(folder, path_to_text(folder), {std::move(parsed), std::move(checksum)}));
    prepared.scanned = std::move(scanned);
    return prepared;
}

}  // namespace

PreparedPlan prepare_plan(const ImportPlan& plan, const fs::path& vault, BatchStaging& staging,
                          ParallelHelpers& helpers) {
    if (plan.action == ImportAction::Skip) return {};
    if (auto prepared = read_and_stage(plan, native_path(plan.candidate_path), vault, staging)) {
        return std::move(*prepared);
    }
    return scan_plan(plan, helpers);
}

PreparedPlan scan_plan(const ImportPlan& plan, ParallelHelpers& helpers) {
    if (plan.action == ImportAction::Skip) return {};
    PreparedPlan prepared;
    prepared.scanned = scanner::scan_skills({native_path(plan.candidate_path)}, helpers);
    return prepared;
}

ImportResult import_with_plan(database::Connection& db, const fs::path& vault, const ImportPlan& plan,
                              PreparedPlan& prepared, EndedPlacements* ended) {
    auto decided = decide_plan(db, vault, plan, prepared);
    if (!decided) return failed(plan, decided.error());
    if (auto* answer = std::get_if<ImportResult>(&*decided)) {
        complete_answer(*answer, vault);
        return std::move(*answer);
    }
    auto record = place_and_store(db, vault, std::get<StagedImport>(std::move(*decided)), ended);
    if (!record) return failed(plan, record.error());
    return imported(plan, std::move(*record));
}

size_t import_plan_group(database::Connection& db, const fs::path& vault, std::span<const ImportPlan> plans,
                         std::span<PreparedPlan> prepared, EndedPlacements& ended, std::vector<ImportResult>& results) {
    if (plans.size() == 1) {
        results.push_back(import_with_plan(db, vault, plans[0], prepared[0], &ended));
        return 1;
    }
    auto transaction = database::Transaction::begin(db, database::Transaction::Behavior::Immediate);
    if (!transaction) return 0;
    std::vector<std::optional<ImportResult>> answers;  // none for a plan until its rename
    std::vector<Placing> placing;
    // Slugs of the group's own placements, whose folders are not there yet.
    std::unordered_set<std::string> slugs;
    for (size_t i = 0; i < plans.size(); ++i) {
        auto decided = decide_plan(db, vault, plans[i], prepared[i], &slugs);
        if (!decided) {
            answers.push_back(failed(plans[i], decided.error()));
            continue;
        }
        if (auto* answer = std::get_if<ImportResult>(&*decided)) {
            answers.push_back(std::move(*answer));
            continue;
        }
        auto& staged = std::get<StagedImport>(*decided);
        const std::string& slug = staged.record.slug;
        if (slug_stands(vault, slug) || slugs.contains(slug)) {
            answers.push_back(failed(plans[i], AppError::skill_exists(slug)));
            continue;
        }
        auto placement = record_placement_in_group(db, staged);
        if (!placement) {
            answers.push_back(failed(plans[i], placement.error()));
            continue;
        }
        slugs.insert(slug);
        PlacementRow row{std::move(*placement), staged.record.id, staged.replaces};
        placing.push_back(Placing{answers.size(), std::move(staged), std::move(row)});
        answers.emplace_back();
    }
    if (!transaction->commit()) return 0;

    // From a refused rename on, the group's answers were decided on rows that are undone: those plans are left.
    size_t answered = answers.size();
    for (size_t p = 0; p < placing.size(); ++p) {
        Placing& next = placing[p];
        if (!place_staged(next.staged, vault)) {
            std::vector<PlacementRow> unplaced;
            for (size_t q = p; q < placing.size(); ++q) unplaced.push_back(std::move(placing[q].row));
            forget_unplaced(db, unplaced);
            answered = next.answer;
            break;
        }
        ended.add(std::move(next.row.placement));
        answers[next.answer] = imported(plans[next.answer], std::move(next.staged.record));
    }
    for (size_t i = 0; i < answered; ++i) {
        complete_answer(*answers[i], vault);
        results.push_back(std::move(*answers[i]));
    }
    return answered;
}

}  // namespace dornavelt::services::vault
