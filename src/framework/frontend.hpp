#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "framework/event.hpp"
#include "framework/reply.hpp"
#include "framework/responder.hpp"
#include "framework/window.hpp"

namespace dornavelt::framework {

class App;

// One way of showing the page and carrying its calls: the desktop window or the loopback bridge. The framework calls
// every member on the main thread. A front end hands each call to App::invoke on the main thread (App::post), with a
// responder from App::responder, and gets the answer back through resolve().
class Frontend {
public:
    virtual ~Frontend() = default;

    // Before the main loop runs: open the windows, or start listening.
    virtual std::expected<void, std::string> start(App& app) = 0;
    // Once start-up (the set-up hook too) has succeeded, just before the main loop runs.
    virtual void serving() {}
    // Delivers an event to every page, in the order of the calls.
    virtual void emit(const Event& event) = 0;
    // Settles call `id` with its answer, which it takes over; a call whose page has gone is dropped.
    virtual void resolve(CallId id, Reply reply) = 0;
    // One of the granted window calls ("start_dragging", "internal_toggle_maximize", "set_decorations",
    // "set_title_bar_style") with its arguments.
    virtual Reply window_call(std::string_view verb, const nlohmann::json& args) = 0;
    // The window with that label, or null; the loopback bridge has none.
    virtual Window* find_window(std::string_view label) = 0;
    // After the main loop has ended.
    virtual void stop() = 0;
};

}  // namespace dornavelt::framework
