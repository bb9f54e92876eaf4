/*
 * Defines the stored summary of a skill and the status of the job that produces summaries. Both
 * are plain data, with describe overloads that pair each JSON key with its member. The summary
 * also names the keys it requires, a subset of those it describes, so a new field needs a decision
 * about both lists.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dornavelt {

// The analysis service's human summary of a skill, cached per skill and locale.
struct SkillHumanSummary {
    // This member and the five lists after it, down to warnings, are described but not among the
    // required keys; everything from tagline on is required.
    std::string one_liner;
    std::vector<std::string> best_for;
    std::vector<std::string> outputs;
    std::vector<std::string> example_requests;
    std::vector<std::string> requirements;
    std::vector<std::string> warnings;
    std::string tagline;
    std::string purpose;
    std::vector<std::string> core_capabilities;
    std::vector<std::string> when_to_use;
    std::vector<std::string> how_to_use;
    std::vector<std::string> slash_commands;
    std::vector<std::string> keywords;
    std::string category;
    // Required as a key, so the default 0.0 is only the value of a record that has not been filled
    // in.
    double confidence = 0.0;
    std::string generated_locale;
    std::string generated_at;
    std::string summary_version;
};

template <class F>
constexpr void describe(SkillHumanSummary*, F&& field) {
    using R = SkillHumanSummary;
    field("one_liner", &R::one_liner);
    field("best_for", &R::best_for);
    field("outputs", &R::outputs);
    field("example_requests", &R::example_requests);
    field("requirements", &R::requirements);
    field("warnings", &R::warnings);
    field("tagline", &R::tagline);
    field("purpose", &R::purpose);
    field("core_capabilities", &R::core_capabilities);
    field("when_to_use", &R::when_to_use);
    field("how_to_use", &R::how_to_use);
    field("slash_commands", &R::slash_commands);
    field("keywords", &R::keywords);
    field("category", &R::category);
    field("confidence", &R::confidence);
    field("generated_locale", &R::generated_locale);
    field("generated_at", &R::generated_at);
    field("summary_version", &R::summary_version);
}

constexpr std::string_view record_name(SkillHumanSummary*) { return "SkillHumanSummary"; }
constexpr auto required_keys(SkillHumanSummary*) {
    // Twelve of the eighteen described keys. The count is fixed by hand: a name removed without
    // lowering it would leave an empty name at the end of the array.
    return std::array<std::string_view, 12>{"tagline",      "purpose",        "core_capabilities", "when_to_use",
                                            "how_to_use",   "slash_commands", "keywords",          "category",
                                            "confidence",   "generated_locale", "generated_at",    "summary_version"};
}

// Progress of the background summary job; also the payload of its progress event.
struct SkillSummaryJobStatus {
    bool running = false;
    uint64_t total = 0;
    // Separate from failed; the record itself does not enforce that the two together stay within
    // total.
    uint64_t completed = 0;
    uint64_t failed = 0;
    // Empty when no single skill is named, for example in a default-built status where running is
    // false.
    std::optional<std::string> current_skill_id;
};

template <class F>
constexpr void describe(SkillSummaryJobStatus*, F&& field) {
    using R = SkillSummaryJobStatus;
    field("running", &R::running);
    field("total", &R::total);
    field("completed", &R::completed);
    field("failed", &R::failed);
    field("current_skill_id", &R::current_skill_id);
}

}  // namespace dornavelt
