#pragma once

#include <optional>
#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace dornavelt::framework {

// For the desktop tests only (DORNAVELT_TEST_HOOKS=1): writes "DORNAVELT_TEST_EVENT=page-loaded",
// "DORNAVELT_TEST_EVENT=window-mapped" and "DORNAVELT_TEST_EVENT=window-presented" (a later start asked for the
// window) to standard output as they happen, and after the first finished load runs the page script named by
// DORNAVELT_TEST_PAGE_SCRIPT (the body of an async function) in the page, writing
// "DORNAVELT_TEST_RESULT=<its value as JSON>" or "DORNAVELT_TEST_FAILED=<the error>".
class GtkTestHooks {
public:
    static GtkTestHooks from_environment();

    void page_loaded(WebKitWebView* view);
    void window_mapped();
    void window_presented();

private:
    std::optional<std::string> script_path_;
    bool ran_ = false;
};

}  // namespace dornavelt::framework
