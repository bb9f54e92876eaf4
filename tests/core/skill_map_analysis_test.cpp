#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "models/json_forms.hpp"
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
    EXPECT_EQ(after.total_skills, 4u);
    ASSERT_EQ(after.categories.size(), 2u);
    EXPECT_EQ(after.categories[0].id, "write");
    EXPECT_EQ(slugs_of(after.categories[0]), (std::vector<std::string>{"docs", "blog"}));
    EXPECT_EQ(after.categories[0].semantic_fingerprint, "fp-write");
    EXPECT_EQ(after.categories[1].id, "test");

    // Only removed skills named: the map goes back with no categories but its own identity.
    const SkillAnalysis none = sm::analysis_for_current_skills(before, {skill("other")});
    EXPECT_TRUE(none.categories.empty());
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
    for (const auto& c : cases) {
        const SkillAnalysis answer{c.id, 0, "en-US", 1, c.categories, "t"};
        EXPECT_EQ(sm::is_kept_analysis(answer), c.kept) << "[" << c.id << "] " << c.categories.size();
    }
}

TEST(SkillMapAnalysis, AnEmptyLibraryIsAnsweredLocallyWithTheNewestVersion) {
    const SkillAnalysis fresh = sm::empty_library_analysis(SkillMapLocale::from_desktop_locale(std::nullopt), std::nullopt);
    EXPECT_EQ(fresh.analysis_id.size(), 36u);
    EXPECT_EQ(fresh.taxonomy_version, 0);
    EXPECT_EQ(fresh.locale, "en-US");
    EXPECT_EQ(fresh.total_skills, 0u);
    EXPECT_TRUE(fresh.categories.empty());
    EXPECT_TRUE(fresh.analyzed_at.ends_with("+00:00")) << fresh.analyzed_at;
    EXPECT_FALSE(sm::is_kept_analysis(fresh));

    const SkillAnalysis newest{"old", 3, "zh-CN", 2, {}, "t"};
    const SkillAnalysis again = sm::empty_library_analysis(SkillMapLocale::from_desktop_locale("zh"), newest);
    EXPECT_EQ(again.taxonomy_version, 3);
    EXPECT_EQ(again.locale, "zh-CN");
    EXPECT_NE(again.analysis_id, fresh.analysis_id);
    EXPECT_NE(again.analysis_id, "old");
}

TEST(SkillMapAnalysis, RequestBodyHasSortedKeysPayloadsAndTheTrimmedPreviousMap) {
    SkillRecord plain = skill("alpha");
    plain.vault_path = "/vault/alpha";
    plain.checksum = "c0ffee";
    SkillRecord summarised = skill("beta");
    summarised.summary = SkillHumanSummary{};
    summarised.summary->one_liner = "Beta in one line";
    summarised.summary->core_capabilities = {"reads", "writes"};
    summarised.summary->keywords = {"b"};
    summarised.summary->tagline = "not sent";
    const std::vector<SkillRecord> skills{plain, summarised};

    const std::string skills_json =
        R"([{"description":"About alpha","id":"id-alpha","name":"alpha","slug":"alpha"},)"
        R"({"description":"About beta","id":"id-beta","name":"beta","slug":"beta","summary":{"best_for":[],)"
        R"("capabilities":["reads","writes"],"keywords":["b"],"one_liner":"Beta in one line","outputs":[],)"
        R"("requirements":[]}}])";
    EXPECT_EQ(json_text(sm::analysis_request_body(SkillMapLocale::from_desktop_locale("en"), skills, std::nullopt)),
              R"({"locale":"en-US","previous_analysis":null,"skills":)" + skills_json + "}");

    const SkillAnalysis newest{"a1", 2, "zh-CN", 7,
                               {category("c", {member("gone", "c"), member("beta", "c")}), category("d", {})}, "t"};
    EXPECT_EQ(json_text(sm::analysis_request_body(SkillMapLocale::from_desktop_locale("zh"), skills, newest)),
              R"({"locale":"zh-CN","previous_analysis":{"analysis_id":"a1","analyzed_at":"t","categories":[)"
              R"({"confidence":0.5,"description":"","icon":"🧭","id":"c","label":"Label c","semantic_fingerprint":)"
              R"("fp-c","skills":[{"assignment_reason":"","category_id":"c","confidence":0.8,"description":"",)"
              R"("name":"beta","skill_id":"id-beta","slug":"beta","tags":[]}]}],"locale":"zh-CN",)"
              R"("taxonomy_version":2,"total_skills":2},"skills":)" +
                  skills_json + "}");
}

}  // namespace
}  // namespace dornavelt
