#pragma once

#include <string_view>

namespace dornavelt::framework {

// The desktop window's page lives at this origin, served from the embedded files.
inline constexpr std::string_view kAppScheme = "dornavelt";
inline constexpr std::string_view kAppHost = "app";
inline constexpr std::string_view kAppPage = "dornavelt://app/index.html";

// Where a navigation of the web view may go: the app's own origin stays in the view, web and mail links go to the
// system's opener, everything else (a dropped file, other schemes, other hosts) goes nowhere.
enum class Navigation { App, External, Blocked };

Navigation classify_navigation(std::string_view uri);

}  // namespace dornavelt::framework
