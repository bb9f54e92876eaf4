#pragma once

// Readers of command arguments from a parsed JSON value. Each yields the value or the reason text that the command
// table wraps into the argument error. Objects are read key by key in byte order (a std::map holds them so), unknown
// keys are skipped unseen, and an array is read as the fields in declaration order.

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

namespace dornavelt::commands {

template <class T>
using Reading = std::expected<T, std::string>;

// Reads text, bool, i64, u64, an enumeration, an optional (null is none), a list or a request record. Defined for the
// types the commands take, each named in request_readers.cpp (a new one fails the link until it is added there).
template <class T>
Reading<T> read_json(const nlohmann::json& value);

}  // namespace dornavelt::commands
