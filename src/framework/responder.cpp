/*
 * Backs all copies of a Responder with one shared Call, whose atomic flag settles which answer
 * reaches the deliver function.
 */
#include "framework/responder.hpp"

#include <atomic>

namespace dornavelt::framework {

struct Responder::Call {
    std::string command;
    Deliver deliver;
    std::atomic<bool> answered{false};

    bool answer(Reply reply) {
        // The exchange hands back the old value, so of two racing threads just one sees false and
        // delivers.
        if (answered.exchange(true)) return false;
        deliver(std::move(reply));
        return true;
    }

    ~Call() { answer(reply_error("command " + command + " ended without an answer")); }
};

Responder::Responder(std::string command, Deliver deliver)
    : call_(std::make_shared<Call>(std::move(command), std::move(deliver))) {}

bool Responder::answer(Reply reply) const { return call_->answer(std::move(reply)); }

}  // namespace dornavelt::framework
