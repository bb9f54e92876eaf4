/*
 * Translates between the page's JSON text and the program's calls and replies, for the loopback
 * bridge and the GTK front end alike.
 */
#include "framework/call_message.hpp"

#include <stdexcept>

#include "util/json_writer.hpp"

namespace dornavelt::framework {

namespace {
constexpr int kMaxJsonDepth = 256;
}  // namespace

std::optional<nlohmann::json> parse_json_limited(std::string_view text) {
    try {
        return nlohmann::json::parse(text, [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
            // Runs during parsing, so the exception ends the work before a deeper value is built.
            // The handler below turns it, like a syntax error, into an empty result.
            if (depth > kMaxJsonDepth) throw std::runtime_error("too deep");
            return true;
        });
    } catch (...) {
        return std::nullopt;
    }
}

std::expected<CallMessage, std::string> read_call_message(std::string_view text) {
    auto body = parse_json_limited(text);
    if (!body || !body->is_object()) return std::unexpected("The body must be a JSON object");
    auto cmd = body->find("cmd");
    if (cmd == body->end() || !cmd->is_string()) return std::unexpected("The body needs a command name in \"cmd\"");
    CallMessage call{cmd->get<std::string>(), nlohmann::json::object()};
    // Absent or null arguments keep the empty object set above.
    if (auto given = body->find("args"); given != body->end() && !given->is_null()) {
        if (!given->is_object()) return std::unexpected("\"args\" must be a JSON object");
        call.args = std::move(*given);
    }
    return call;
}

std::string reply_message(Reply reply) {
    if (reply) {
        constexpr std::string_view kOk = "{\"ok\":";
        std::string message = std::move(*reply);
        // For the value 42 that is 2 + 6 + 1 = 9 characters, {"ok":42}. The value is not checked
        // here and must already be JSON text.
        message.reserve(message.size() + kOk.size() + 1);
        message.insert(0, kOk);
        message += '}';
        return message;
    }
    std::string out = "{\"err\":";
    append_json_string(out, reply.error());
    return out + "}";
}

}  // namespace dornavelt::framework
