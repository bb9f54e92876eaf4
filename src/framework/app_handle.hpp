#pragma once

#include <expected>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>

#include "util/json_forms.hpp"

namespace dornavelt::framework {

class Window;

// What commands and services may do with the running application: reach its managed state, send events to the
// page, start work on the task lane, the serial lane or the main thread, find a window and end the application.
// Every member but find_window may be called from any thread.
class AppHandle {
public:
    virtual ~AppHandle() = default;

    // Sends `event` with a payload that is already JSON text to every page. Never waits for the page; fails only
    // for a name outside the event-name rule.
    virtual std::expected<void, std::string> emit_json(std::string_view event, std::string payload_json) = 0;

    // Runs `task` on the task lane; nothing waits for it but the application's shutdown.
    virtual void spawn(std::function<void()> task) = 0;

    // Runs `job` on the serial lane, which runs the inline commands and the tray's actions one at a time in the
    // order they arrive: at once when called there, else after what was queued there before it.
    virtual void run_serial(std::function<void()> job) = 0;

    // Told to stop when the application shuts down; long work checks it between its steps.
    virtual std::stop_token stop_token() = 0;

    // Runs `job` on the main thread: at once when called there, else after what was posted to the main loop before.
    virtual void dispatch(std::function<void()> job) = 0;

    // The window with that label, or null. On the main thread only.
    virtual Window* find_window(std::string_view label) = 0;

    // Ends the main loop; the program then ends with `exit_status`.
    virtual void exit(int exit_status) = 0;

    // The managed state of type T, or null when none was registered.
    template <class T>
    T* try_state() {
        return static_cast<T*>(find_state(typeid(T)));
    }

    // Sends `event` with the record's output form as its payload.
    template <class T>
    std::expected<void, std::string> emit(std::string_view event, const T& payload) {
        return emit_json(event, to_json_text(payload));
    }

protected:
    virtual void* find_state(std::type_index type) = 0;
};

}  // namespace dornavelt::framework
