/*
 * Builds the request for one skill's summary, posts it signed and completes the answer. The two
 * request structs exist only here, and their describe overloads pair each field with its key. A
 * failed request is passed on as it is, before anything is filled in.
 */
#include "services/skill_map/summarize.hpp"

#include "util/json_forms.hpp"
#include "models/skill_map_locale.hpp"
#include "services/database/summaries.hpp"
#include "services/skill_map/client.hpp"
#include "util/clock.hpp"
#include "util/text.hpp"

namespace dornavelt::services::skill_map {

namespace {

// What the service learns of a skill: nothing of its description, paths, times or cached summary.
struct SummarizeSkill {
    using value_form_only = void;
    std::string checksum;
    std::string id;
    std::string name;
    std::string skill_md;
    std::string slug;
};

template <class F>
constexpr void describe(SummarizeSkill*, F&& field) {
    field("checksum", &SummarizeSkill::checksum);
    field("id", &SummarizeSkill::id);
    field("name", &SummarizeSkill::name);
    field("skill_md", &SummarizeSkill::skill_md);
    field("slug", &SummarizeSkill::slug);
}

// The body of the request: the mapped locale beside the skill.
struct SummarizeRequest {
    using value_form_only = void;
    std::string locale;
    SummarizeSkill skill;
};

template <class F>
constexpr void describe(SummarizeRequest*, F&& field) {
    field("locale", &SummarizeRequest::locale);
    field("skill", &SummarizeRequest::skill);
}

}  // namespace

Result<SkillHumanSummary> summarize_skill(const http::HttpClient& client, const SkillRecord& skill,
                                          std::string_view skill_md, std::optional<std::string_view> locale) {
    const SkillMapLocale mapped = SkillMapLocale::from_desktop_locale(locale);
    // Filled by position, and the skill's five fields are all strings: a changed field order would
    // still compile but send values under the wrong keys.
    const SummarizeRequest body{
        std::string(mapped.text()),
        {skill.checksum, skill.id, skill.name, std::string(skill_md), skill.slug},
    };
    auto answer = post_signed<SkillSummaryResponse>(client, kSummarizePath, mapped, to_value(body));
    if (!answer) return fail(answer.error());
    SkillHumanSummary summary = std::move(answer->summary);
    // Written over whatever locale the answer carries, so it names the locale that was asked for.
    // The two fields below are filled only when blank.
    summary.generated_locale = std::string(mapped.text());
    if (is_blank(summary.generated_at)) summary.generated_at = now_rfc3339();
    if (is_blank(summary.summary_version)) summary.summary_version = std::string(database::kSummarySchemaVersion);
    return summary;
}

}  // namespace dornavelt::services::skill_map
