/*
 * Answers the web view's requests for the app's own URI scheme from memory. serve() rejects
 * addresses that are not the app's, then tries the held answers, then the embedded files. All
 * outcomes end in finish(), which completes the request exactly once.
 */
#include "framework/desktop/gtk_app_scheme.hpp"

#include <webkit2/webkit2.h>

#include <string>

#include "framework/assets.hpp"
#include "framework/desktop/held_answers.hpp"
#include "framework/navigation.hpp"

namespace dornavelt::framework {

namespace {

void finish(WebKitURISchemeRequest* request, guint status, const char* reason, std::string_view mime_type,
            std::string body) {
    // The bytes point into this heap string instead of copying it. The web view may still be
    // reading after finish() returns, so the string is deleted only with the last reference to the
    // bytes.
    auto* owned = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, status, reason);
    // A string_view need not end in a null character, which the C function requires.
    webkit_uri_scheme_response_set_content_type(response, std::string(mime_type).c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    // Drops only our own references; the response keeps the stream, and the stream the bytes.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void not_found(WebKitURISchemeRequest* request) {
    finish(request, 404, "Not Found", "text/plain; charset=utf-8", "Not found");
}

// The body goes out as the worker wrote it, read from memory by the web view a piece at a time.
void serve(WebKitURISchemeRequest* request, gpointer held_answers) {
    if (classify_navigation(webkit_uri_scheme_request_get_uri(request)) != Navigation::App) return not_found(request);
    std::string_view path = webkit_uri_scheme_request_get_path(request);
    if (auto held = static_cast<HeldAnswers*>(held_answers)->take(path)) {
        return finish(request, 200, "OK", "application/json; charset=utf-8", std::move(*held));
    }
    // The bare origin stands for the start page; other paths must match an entry exactly.
    const Asset* asset = find_asset(path.empty() || path == "/" ? "/index.html" : path);
    if (!asset) return not_found(request);
    auto content = decompress(*asset);
    if (!content) return finish(request, 500, "Internal Server Error", "text/plain; charset=utf-8", "Damaged asset");
    // The page goes out without with_page_bridge(), since this front end injects the bridge as a
    // user script.
    finish(request, 200, "OK", asset->mime_type, std::move(*content));
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, HeldAnswers& held) {
    const std::string scheme(kAppScheme);
    // The context borrows the held answers: with no destroy function, nothing here frees them.
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), &serve, &held, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace dornavelt::framework
