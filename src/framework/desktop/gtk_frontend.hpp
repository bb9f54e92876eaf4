#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "framework/frontend.hpp"

namespace dornavelt::framework {

// The desktop front end: window "main" on GTK with a WebKitGTK web view showing the embedded page from the app's
// own URI scheme. Calls arrive through a script message handler and are answered through its reply, a large answer
// by where the page fetches it from that scheme; events are evaluated in the page.
class GtkFrontend final : public Frontend {
public:
    struct Options {
        std::filesystem::path data_dir;  // the web view's local storage and caches live below it
        std::string title;               // the window's
        std::string app_id;              // the window's class and application id: docks match it to the desktop entry
        bool test_hooks = false;         // progress lines and a page script for the smoke test
        int window_requests = -1;        // readable when a later start asks for the window (single_instance.hpp)
    };

    explicit GtkFrontend(Options options);
    ~GtkFrontend() override;

    // Fails when there is no display to open the window on.
    std::expected<void, std::string> start(App& app) override;
    void emit(const Event& event) override;
    void resolve(CallId id, Reply reply) override;
    Reply window_call(std::string_view verb, const nlohmann::json& args) override;
    Window* find_window(std::string_view label) override;
    void stop() override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace dornavelt::framework
