#include "framework/desktop/gtk_test_hooks.hpp"

#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace dornavelt::framework {

namespace {

void say(const char* key, std::string_view value) {
    std::fprintf(stdout, "%s=%.*s\n", key, static_cast<int>(value.size()), value.data());
    std::fflush(stdout);
}

void script_done(GObject* view, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (!value) {
        say("DORNAVELT_TEST_FAILED", error ? error->message : "no value");
        if (error) g_error_free(error);
        return;
    }
    char* json = jsc_value_to_json(value, 0);
    say("DORNAVELT_TEST_RESULT", json ? json : "null");
    g_free(json);
    g_object_unref(value);
}

}  // namespace

GtkTestHooks GtkTestHooks::from_environment() {
    GtkTestHooks hooks;
    if (const char* path = std::getenv("DORNAVELT_TEST_PAGE_SCRIPT"); path && *path) hooks.script_path_ = path;
    return hooks;
}

void GtkTestHooks::page_loaded(WebKitWebView* view) {
    say("DORNAVELT_TEST_EVENT", "page-loaded");
    if (ran_ || !script_path_) return;
    ran_ = true;
    std::ifstream in(*script_path_, std::ios::binary);
    if (!in) return say("DORNAVELT_TEST_FAILED", "cannot read " + *script_path_);
    std::ostringstream body;
    body << in.rdbuf();
    const std::string script = body.str();
    webkit_web_view_call_async_javascript_function(view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                                   nullptr, nullptr, nullptr, &script_done, nullptr);
}

void GtkTestHooks::window_mapped() { say("DORNAVELT_TEST_EVENT", "window-mapped"); }

void GtkTestHooks::window_presented() { say("DORNAVELT_TEST_EVENT", "window-presented"); }

}  // namespace dornavelt::framework
