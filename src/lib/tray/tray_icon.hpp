#pragma once

#include <string_view>

namespace dornavelt::app_tray {

// The tray icon's image: a 32 × 32 RGBA PNG, a black drawing on transparency for the system to tint.
std::string_view tray_icon_png();

}  // namespace dornavelt::app_tray
