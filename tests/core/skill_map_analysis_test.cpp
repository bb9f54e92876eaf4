/*
 * Checks how a skill map is trimmed to the skills that still exist, and which answers count as
 * worth keeping. Small builders derive ids, names and labels from a slug or category id, so
 * expected values can be read off the input. One test trims the same map against two skill lists;
 * the other runs a table of ids and category lists.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/json_forms.hpp"
#include "services/skill_map/analysis.hpp"

namespace dornavelt {
namespace {

namespace sm = services::skill_map;

SkillRecord skill(const std::string& slug) {
    SkillRecord s;
    s.id = "id-" + slug;
    s.slug = slug;
    s.name = slug;
    s.description = "About " + slug;
    return s;
}

// The category given here must match the one that holds the member; the builder does not check it.
SkillCategorized member(const std::string& slug, const std::string& category) {
    return SkillCategorized{"id-" + slug, slug, slug, "", category, "", 0.8, {}};
}

CategoryResult category(const std::string& id, std::vector<SkillCategorized> members) {
    return CategoryResult{id, "Label " + id, "🧭", "", "fp-" + id, 0.5, std::move(members)};
}

std::vector<std::string> slugs_of(const CategoryResult& c) {
    std::vector<std::string> out;
    for (const auto& m : c.skills) out.push_back(m.slug);
    return out;
}

TEST(SkillMapAnalysis, CurrentSkillsKeepOnlyExactSlugsAndDropEmptiedCategories) {
    const SkillAnalysis before{
        "a1", 4, "zh-CN", 9,
        {category("write", {member("docs", "write"), member("gone", "write"), member("blog", "write")}),
         category("ops", {member("gone", "ops"), member("Deploy", "ops")}),  // differs from "deploy" in case only
         category("empty", {}),
         category("test", {member("unit", "test")})},
        "2025-01-01T00:00:00+00:00"};
    const SkillAnalysis copy = before;

    const SkillAnalysis after =
        sm::analysis_for_current_skills(before, {skill("blog"), skill("deploy"), skill("docs"), skill("unit")});
    EXPECT_EQ(to_json_text(before), to_json_text(copy));  // the input is left as it was
    EXPECT_EQ(after.analysis_id, "a1");
    EXPECT_EQ(after.taxonomy_version, 4);
    EXPECT_EQ(after.locale, "zh-CN");
    EXPECT_EQ(after.analyzed_at, "2025-01-01T00:00:00+00:00");
    // Counts the skills passed in, not the members left: four, although only docs, blog and unit
    // survive.
    EXPECT_EQ(after.total_skills, 4u);
    ASSERT_EQ(after.categories.size(), 2u);
    EXPECT_EQ(after.categories[0].id, "write");
    // The map's own order stays, docs before blog, although the skill list names blog first.
    EXPECT_EQ(slugs_of(after.categories[0]), (std::vector<std::string>{"docs", "blog"}));
    EXPECT_EQ(after.categories[0].semantic_fingerprint, "fp-write");
    EXPECT_EQ(after.categories[1].id, "test");

    // Only removed skills named: the map goes back with no categories but its own identity.
    const SkillAnalysis none = sm::analysis_for_current_skills(before, {skill("other")});
    EXPECT_TRUE(none.categories.empty());
    // The one skill passed in is counted even though it belongs to no category.
    EXPECT_EQ(none.total_skills, 1u);
    EXPECT_EQ(none.analysis_id, "a1");
}

TEST(SkillMapAnalysis, OnlyAnAnswerWithAnIdAndCategoriesIsKept) {
    const std::vector<CategoryResult> one{category("c", {member("x", "c")})};
    const struct {
        std::string id;
        std::vector<CategoryResult> categories;
        bool kept;
    } cases[] = {
        {"a1", one, true},
        {" a1\t", one, true},
        {"", one, false},
        {" \t\u3000\n", one, false},
        {"a1", {}, false},
        {"a1", {category("c", {})}, true},  // a category without members still counts
    };
    // An id made only of blanks counts as missing, and U+3000, the ideographic space, is a blank
    // too.
    for (const auto& c : cases) {
        const SkillAnalysis answer{c.id, 0, "en-US", 1, c.categories, "t"};
        EXPECT_EQ(sm::is_kept_analysis(answer), c.kept) << "[" << c.id << "] " << c.categories.size();
    }
}

}  // namespace
}  // namespace dornavelt
