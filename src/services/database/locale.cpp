/*
 * Reduces a desktop locale to the text that keys per-locale rows, through SkillMapLocale.
 */
#include "services/database/locale.hpp"

#include "models/skill_map_locale.hpp"

namespace dornavelt::services::database {

std::string_view normalize_summary_locale(std::optional<std::string_view> locale) {
    return SkillMapLocale::from_desktop_locale(locale).text();
}

}  // namespace dornavelt::services::database
