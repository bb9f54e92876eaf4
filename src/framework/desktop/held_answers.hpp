#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "framework/responder.hpp"

namespace dornavelt::framework {

// Answers too large to hand over through the message reply: turning megabytes into a script value (and that into a
// message to the page) would freeze the main loop. Each waits here for the page to fetch its text from the app's
// scheme, once; what a page that went away never fetched goes with the next load.
class HeldAnswers {
public:
    // From this size on an answer is held. Below it the reply is the quicker way (a fetch adds a round trip and
    // arrives in pieces of a few KiB), and making it a script value holds the loop for a few milliseconds at most.
    static constexpr std::size_t kMinBytes = 256uz * 1024;

    // Keeps the value's JSON text and answers the path the page fetches it from.
    std::string hold(CallId id, std::string value_json);
    // The text held under `path`, given up; nothing for a path that holds none (or no longer does).
    std::optional<std::string> take(std::string_view path);
    void clear() { held_.clear(); }

private:
    std::map<std::string, std::string, std::less<>> held_;
};

}  // namespace dornavelt::framework
