#include "models/skill_map_locale.hpp"

#include "util/text.hpp"

namespace dornavelt {

SkillMapLocale SkillMapLocale::from_desktop_locale(std::optional<std::string_view> locale) {
    // Lower-casing and turning '_' into '-' cannot change whether the text begins with "zh", so the prefix test
    // alone decides.
    const bool chinese = locale && starts_with_ascii_ci(trim(*locale), "zh");
    return SkillMapLocale(chinese ? Value::ZhCn : Value::EnUs);
}

std::string_view SkillMapLocale::text() const { return value_ == Value::ZhCn ? "zh-CN" : "en-US"; }

}  // namespace dornavelt
