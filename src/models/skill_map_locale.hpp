#pragma once

#include <optional>
#include <string_view>

namespace dornavelt {

// The two locales of the analysis service. Summaries, analyses and organisation state are keyed by its text.
class SkillMapLocale {
public:
    enum class Value { EnUs, ZhCn };

    // Any locale that, trimmed, begins with "zh" in any letter case is Chinese; everything else, none included, is
    // English.
    static SkillMapLocale from_desktop_locale(std::optional<std::string_view> locale);

    Value value() const { return value_; }
    // "en-US" or "zh-CN".
    std::string_view text() const;

private:
    explicit SkillMapLocale(Value value) : value_(value) {}
    Value value_;
};

}  // namespace dornavelt
