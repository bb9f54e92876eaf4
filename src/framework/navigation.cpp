#include "framework/navigation.hpp"

#include <glib.h>

#include <string>

#include "util/text.hpp"

namespace dornavelt::framework {

namespace {

// A page address may hold a "%" that starts no escape ("#/x?f=100%"): WebKit keeps it as it is, GLib refuses the
// whole address. Such a sign stands for itself, so it is escaped before parsing.
std::string with_stray_percents_escaped(std::string_view uri) {
    std::string out;
    out.reserve(uri.size());
    for (size_t i = 0; i < uri.size(); ++i) {
        out += uri[i];
        if (uri[i] == '%' && !(i + 2 < uri.size() && g_ascii_isxdigit(uri[i + 1]) && g_ascii_isxdigit(uri[i + 2]))) out += "25";
    }
    return out;
}

}  // namespace

Navigation classify_navigation(std::string_view uri) {
    // Only the origin counts, so escapes elsewhere stay undecoded ("%00" in a query is no error).
    GUri* parsed = g_uri_parse(with_stray_percents_escaped(uri).c_str(), G_URI_FLAGS_ENCODED, nullptr);
    if (!parsed) return Navigation::Blocked;
    const std::string scheme = ascii_lower(g_uri_get_scheme(parsed));
    const char* host = g_uri_get_host(parsed);
    const bool app = scheme == kAppScheme && host && std::string_view(host) == kAppHost && g_uri_get_port(parsed) == -1;
    g_uri_unref(parsed);
    if (app) return Navigation::App;
    if (scheme == "http" || scheme == "https" || scheme == "mailto") return Navigation::External;
    return Navigation::Blocked;
}

}  // namespace dornavelt::framework
