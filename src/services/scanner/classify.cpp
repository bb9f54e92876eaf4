/*
 * Compares scanned candidates with the stored skills and records the outcome in each candidate.
 * classify looks up the checksum first and the slug second, and checks the Vault folder only after
 * a checksum match. classify_candidates runs it over a list and keeps the order.
 */
#include "services/scanner/classify.hpp"

#include <sys/stat.h>

#include "services/database/skills.hpp"

namespace dornavelt::services::scanner {

using database::SkillLookupField;

namespace {

// The skill's folder in the Vault, named by its slug, is there.
bool folder_stands(const std::filesystem::path& vault, const SkillRecord& skill) {
    // lstat does not follow links, so a link in the folder's place does not count as the folder.
    struct stat st {};
    return ::lstat((vault / skill.slug).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Result<Classified> classify(database::Connection& db, const std::filesystem::path& vault, SkillCandidate candidate) {
    // Sets the three fields together, so a null `stored` also clears an id and path the candidate
    // came with.
    auto mark = [&](CandidateStatus status, const SkillRecord* stored) {
        candidate.status = status;
        candidate.existing_skill_id = stored ? std::optional(stored->id) : std::nullopt;
        candidate.existing_vault_path = stored ? std::optional(stored->vault_path) : std::nullopt;
    };
    // Same content wins over same name.
    auto same_content = database::find_skill_by_field(db, SkillLookupField::Checksum, candidate.checksum);
    if (!same_content) return fail(same_content.error());
    // A content match returns from here even when its folder is gone, so the slug is not compared
    // then.
    if (*same_content) {
        const bool stands = folder_stands(vault, **same_content);
        mark(stands ? CandidateStatus::AlreadyImported : CandidateStatus::New, stands ? &**same_content : nullptr);
        // mark has already copied the id and path, so the record can be moved out now.
        return Classified{std::move(candidate), std::move(*same_content)};
    }
    auto same_slug = database::find_skill_by_field(db, SkillLookupField::Slug, candidate.slug);
    if (!same_slug) return fail(same_slug.error());
    if (*same_slug) {
        // The checksum matched nothing, so this is different content under a slug already taken.
        mark(CandidateStatus::Conflict, &**same_slug);
    } else {
        mark(CandidateStatus::New, nullptr);
    }
    return Classified{std::move(candidate), std::nullopt};
}

Result<std::vector<SkillCandidate>> classify_candidates(database::Connection& db, const std::filesystem::path& vault,
                                                        std::vector<SkillCandidate> candidates) {
    for (auto& candidate : candidates) {
        auto classified = classify(db, vault, std::move(candidate));
        if (!classified) return fail(classified.error());
        // Refills the slot that was moved from. On a failure the whole list is dropped, so no
        // caller sees an emptied element.
        candidate = std::move(classified->candidate);
    }
    return candidates;
}

}  // namespace dornavelt::services::scanner
