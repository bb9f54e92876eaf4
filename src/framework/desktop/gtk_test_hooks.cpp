/*
 * Runs a script in the page and reports progress and outcome as key=value lines on standard
 * output. The page load and the first drawn frame may come in either order; each records its half,
 * and whichever completes the pair gets the script started. While it runs, a repeating timeout
 * measures the gaps between its own calls, and the completion callback ends that timing before it
 * prints the result. These callbacks share plain fields without a lock, so they must all run on
 * the main loop's thread.
 */
#include "framework/desktop/gtk_test_hooks.hpp"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace dornavelt::framework {

namespace {

// Also the floor of the measurement: an idle loop still reports gaps of about 2000 microseconds,
// not 0.
constexpr guint kBeatMs = 2;

void say(const char* key, std::string_view value) {
    // The precision limits the print to the view's length, as a string_view need not end in a
    // null.
    std::fprintf(stdout, "%s=%.*s\n", key, static_cast<int>(value.size()), value.data());
    std::fflush(stdout);
}

std::optional<std::string> path_from_environment(const char* name) {
    const char* path = std::getenv(name);
    if (!path || !*path) return std::nullopt;
    return path;
}

std::optional<std::string> read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream body;
    // An empty file gives an empty string, not nullopt: inserting no characters only sets a fail
    // flag on body, which str() ignores.
    body << in.rdbuf();
    return body.str();
}

}  // namespace

GtkTestHooks::GtkTestHooks()
    : script_path_(path_from_environment("DORNAVELT_TEST_PAGE_SCRIPT")),
      start_script_path_(path_from_environment("DORNAVELT_TEST_START_SCRIPT")) {}

void GtkTestHooks::add_start_script(WebKitUserContentManager* content, const char* const* allow) const {
    if (!start_script_path_) return;
    auto source = read_whole(*start_script_path_);
    if (!source) return say("DORNAVELT_TEST_FAILED", "cannot read " + *start_script_path_);
    WebKitUserScript* script = webkit_user_script_new(source->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

GtkTestHooks::~GtkTestHooks() {
    // Both sources carry this object as their data, so they must not outlive it; 0 means none is
    // pending.
    if (beat_source_) g_source_remove(beat_source_);
    if (start_source_) g_source_remove(start_source_);
}

gboolean GtkTestHooks::beat(gpointer self_ptr) {
    auto* self = static_cast<GtkTestHooks*>(self_ptr);
    const gint64 now = g_get_monotonic_time();
    // Beats at 0, 2000 and 9000 microseconds leave 7000 here.
    self->longest_gap_ = std::max(self->longest_gap_, now - self->last_beat_);
    self->last_beat_ = now;
    return G_SOURCE_CONTINUE;
}

void GtkTestHooks::script_done(GObject* view, GAsyncResult* result, gpointer self_ptr) {
    auto* self = static_cast<GtkTestHooks*>(self_ptr);
    beat(self);  // a stall that lasted until now counts too
    g_source_remove(self->beat_source_);
    self->beat_source_ = 0;
    say("DORNAVELT_TEST_STALL_US", std::to_string(self->longest_gap_));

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

void GtkTestHooks::page_loaded(WebKitWebView* view) {
    say("DORNAVELT_TEST_EVENT", "page-loaded");
    // Later loads still print their event, but the first view stays.
    if (!view_) view_ = view;
    run_script_when_shown();
}

void GtkTestHooks::window_drawn() {
    drawn_ = true;
    // After the frame, not inside its drawing.
    if (!start_source_) start_source_ = g_idle_add(&GtkTestHooks::run_script_later, this);
}

gboolean GtkTestHooks::run_script_later(gpointer self_ptr) {
    auto* self = static_cast<GtkTestHooks*>(self_ptr);
    // Returning G_SOURCE_REMOVE ends this source, so its id must not stay behind for the
    // destructor to remove.
    self->start_source_ = 0;
    self->run_script_when_shown();
    return G_SOURCE_REMOVE;
}

void GtkTestHooks::run_script_when_shown() {
    if (ran_ || !script_path_ || !view_ || !drawn_) return;
    // Set before the file is read, so an unreadable script is reported once and not tried again.
    ran_ = true;
    const auto read = read_whole(*script_path_);
    if (!read) return say("DORNAVELT_TEST_FAILED", "cannot read " + *script_path_);
    const std::string& script = *read;
    // Starts the first gap at the script's start; from 0 it would span the monotonic clock's whole
    // reading.
    last_beat_ = g_get_monotonic_time();
    beat_source_ = g_timeout_add(kBeatMs, &GtkTestHooks::beat, this);
    webkit_web_view_call_async_javascript_function(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                                   nullptr, nullptr, nullptr, &GtkTestHooks::script_done, this);
}

void GtkTestHooks::window_mapped() { say("DORNAVELT_TEST_EVENT", "window-mapped"); }

void GtkTestHooks::window_presented() { say("DORNAVELT_TEST_EVENT", "window-presented"); }

}  // namespace dornavelt::framework
