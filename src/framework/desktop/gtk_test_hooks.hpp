#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace dornavelt::framework {

// For the desktop tests only (DORNAVELT_TEST_HOOKS=1): writes "DORNAVELT_TEST_EVENT=page-loaded",
// "DORNAVELT_TEST_EVENT=window-mapped" and "DORNAVELT_TEST_EVENT=window-presented" (a later start asked for the
// window) to standard output as they happen, and once the page has first loaded and the window has drawn its first
// frame runs the page script named by DORNAVELT_TEST_PAGE_SCRIPT (the body of an async function) in the page, writing
// "DORNAVELT_TEST_STALL_US=<the main loop's longest stall while the script ran, in microseconds>", then
// "DORNAVELT_TEST_RESULT=<its value as JSON>" or "DORNAVELT_TEST_FAILED=<the error>". The script named by
// DORNAVELT_TEST_START_SCRIPT runs in every page of the app before the page's own, to watch it from its start.
class GtkTestHooks {
public:
    // Reads the script's path from the environment.
    GtkTestHooks();
    GtkTestHooks(const GtkTestHooks&) = delete;
    GtkTestHooks& operator=(const GtkTestHooks&) = delete;
    ~GtkTestHooks();

    // Adds the start script, if any, for pages matching `allow` (a null-terminated list of address patterns).
    void add_start_script(WebKitUserContentManager* content, const char* const* allow) const;
    void page_loaded(WebKitWebView* view);
    void window_mapped();
    void window_drawn();
    void window_presented();

private:
    // Runs the script once both have happened: showing the window is start-up work of the main loop, not the
    // script's.
    void run_script_when_shown();
    static gboolean run_script_later(gpointer self);
    static gboolean beat(gpointer self);
    static void script_done(GObject* view, GAsyncResult* result, gpointer self);

    std::optional<std::string> script_path_;
    std::optional<std::string> start_script_path_;
    WebKitWebView* view_ = nullptr;  // set once the page has loaded
    bool drawn_ = false;
    guint start_source_ = 0;
    bool ran_ = false;
    // A short timeout on the main loop while the script runs: the longest time between two of its beats is the
    // loop's longest stall.
    guint beat_source_ = 0;
    gint64 last_beat_ = 0;
    gint64 longest_gap_ = 0;
};

}  // namespace dornavelt::framework
