#include "services/scanner/classify.hpp"

#include "services/database/skills.hpp"

namespace dornavelt::services::scanner {

using database::SkillLookupField;

Result<SkillCandidate> classify_candidate(database::Connection& db, SkillCandidate candidate) {
    auto mark = [&](CandidateStatus status, const SkillRecord& stored) {
        candidate.status = status;
        candidate.existing_skill_id = stored.id;
        candidate.existing_vault_path = stored.vault_path;
        return candidate;
    };
    // Same content wins over same name.
    auto same_content = database::find_skill_by_field(db, SkillLookupField::Checksum, candidate.checksum);
    if (!same_content) return fail(same_content.error());
    if (*same_content) return mark(CandidateStatus::AlreadyImported, **same_content);
    auto same_slug = database::find_skill_by_field(db, SkillLookupField::Slug, candidate.slug);
    if (!same_slug) return fail(same_slug.error());
    if (*same_slug) return mark(CandidateStatus::Conflict, **same_slug);
    candidate.status = CandidateStatus::New;
    candidate.existing_skill_id.reset();
    candidate.existing_vault_path.reset();
    return candidate;
}

Result<std::vector<SkillCandidate>> classify_candidates(database::Connection& db,
                                                        std::vector<SkillCandidate> candidates) {
    for (auto& candidate : candidates) {
        auto classified = classify_candidate(db, std::move(candidate));
        if (!classified) return fail(classified.error());
        candidate = std::move(*classified);
    }
    return candidates;
}

}  // namespace dornavelt::services::scanner
