#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "framework/reply.hpp"

namespace dornavelt::framework {

// Identifies one call from the page within its front end.
using CallId = std::uint64_t;

// The one answer owed to a call. Copies share the call: the first answer from any thread is delivered, later ones
// are dropped, and a call whose last copy goes away unanswered is answered with an error, so no page waits forever.
class Responder {
public:
    using Deliver = std::function<void(Reply)>;

    Responder(std::string command, Deliver deliver);

    // True when this answer was the one delivered.
    bool answer(Reply reply) const;

private:
    struct Call;
    std::shared_ptr<Call> call_;
};

}  // namespace dornavelt::framework
