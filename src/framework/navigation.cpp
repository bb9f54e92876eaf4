#include "framework/navigation.hpp"

#include <glib.h>

#include <string>

#include "util/text.hpp"

namespace dornavelt::framework {

Navigation classify_navigation(std::string_view uri) {
    const std::string text(uri);
    GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!parsed) return Navigation::Blocked;
    const std::string scheme = ascii_lower(g_uri_get_scheme(parsed));
    const char* host = g_uri_get_host(parsed);
    const bool app = scheme == kAppScheme && host && std::string_view(host) == kAppHost &&
                     g_uri_get_port(parsed) == -1 && !g_uri_get_userinfo(parsed);
    g_uri_unref(parsed);
    if (app) return Navigation::App;
    if (scheme == "http" || scheme == "https" || scheme == "mailto") return Navigation::External;
    return Navigation::Blocked;
}

}  // namespace dornavelt::framework
