/*
 * Checks that a desktop locale string, or none at all, maps to one of two skill map languages.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "models/skill_map_locale.hpp"

namespace dornavelt {
namespace {

TEST(SkillMapLocale, MapsDesktopLocales) {
    // Only a leading "zh" decides, in either case and after Unicode blanks are trimmed: "zhx"
    // gives zh-CN, while "z" and "z h" fall back to en-US.
    const std::pair<std::optional<std::string_view>, std::string_view> cases[] = {
        {"zh", "zh-CN"},        {"ZH_tw", "zh-CN"}, {"\u3000 zh-Hant\t", "zh-CN"}, {"zhx", "zh-CN"},
        {"zh_TW", "zh-CN"},     {" ZH ", "zh-CN"},  {"en", "en-US"},               {"fr-FR", "en-US"},
        {"", "en-US"},          {"z", "en-US"},     {std::nullopt, "en-US"},       {"z h", "en-US"},
        {"\xc2\xa0zh", "zh-CN"},
    };
    for (const auto& [locale, expected] : cases) {
        EXPECT_EQ(SkillMapLocale::from_desktop_locale(locale).text(), expected) << locale.value_or("(none)");
    }
    EXPECT_EQ(SkillMapLocale::from_desktop_locale("zh").value(), SkillMapLocale::Value::ZhCn);
}

}  // namespace
}  // namespace dornavelt
