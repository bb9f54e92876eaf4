#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/reply.hpp"

namespace dornavelt::framework {

// One call as the page's bridge script sends it: {"cmd": NAME, "args": {...}}.
struct CallMessage {
    std::string command;
    nlohmann::json args;  // an object; {} when the page sent none or null
};

// Parses JSON text, refusing nesting deeper than any call needs (deep values would exhaust the stack later).
std::optional<nlohmann::json> parse_json_limited(std::string_view text);

// Reads a call; the error is the text the page gets back.
std::expected<CallMessage, std::string> read_call_message(std::string_view text);

// The answer as the bridge script reads it: {"ok": VALUE} or {"err": "TEXT"}. A value is wrapped where it lies, so a
// large answer is not copied on its way out.
std::string reply_message(Reply reply);

}  // namespace dornavelt::framework
