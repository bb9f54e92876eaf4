/*
 * Looks up command arguments, words the errors for bad ones, and refuses paths that hold a NUL.
 * The refusal walks the whole JSON tree: path_with_nul searches for path keys and hands what lies
 * under them to text_with_nul. Both return pointers into the caller's JSON, as find_arg does, so
 * the arguments must outlive the result.
 */
#include "commands/args.hpp"

#include <algorithm>
#include <array>

#include "error/app_error.hpp"

namespace dornavelt::commands {

namespace {

constexpr std::array<std::string_view, 4> kPathKeys{"path", "paths", "candidatePath", "projectRoot"};

// The first text in `value` (itself, or any text inside it) that holds a NUL.
const std::string* text_with_nul(const nlohmann::json& value) {
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        return text.find('\0') == std::string::npos ? nullptr : &text;
    }
    if (!value.is_structured()) return nullptr;
    for (const auto& element : value) {
        if (const std::string* found = text_with_nul(element)) return found;
    }
    return nullptr;
}

const std::string* path_with_nul(const nlohmann::json& value) {
    if (value.is_array()) {
        for (const auto& element : value) {
            if (const std::string* found = path_with_nul(element)) return found;
        }
    }
    if (!value.is_object()) return nullptr;
    for (const auto& [key, member] : value.get_ref<const nlohmann::json::object_t&>()) {
        // Under a path key each nested text is checked; elsewhere the search goes on for path
        // keys. So a NUL in {"request": {"paths": ["a"]}} is found at "a", while one in {"name":
        // "a"} passes.
        const bool path_key = std::find(kPathKeys.begin(), kPathKeys.end(), key) != kPathKeys.end();
        if (const std::string* found = path_key ? text_with_nul(member) : path_with_nul(member)) return found;
    }
    return nullptr;
}

}  // namespace

std::optional<std::string> refuse_path_with_nul(const nlohmann::json& args) {
    const std::string* path = path_with_nul(args);
    if (!path) return std::nullopt;
    // The path is quoted in the message because it holds a NUL.
    return AppError::invalid_input("Path cannot hold a NUL character: " + debug_quote(*path)).display();
}

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
    std::string out = "invalid args `";
    out.append(key).append("` for command `").append(command).append("`: ").append(reason);
    return out;
}

std::string missing_key_text(std::string_view command, std::string_view key) {
    std::string out = "command ";
    out.append(command).append(" missing required key ").append(key);
    return out;
}

const nlohmann::json* find_arg(const nlohmann::json& args, std::string_view key) {
    // get_ref throws when the type does not match, so anything but an object must return here.
    if (!args.is_object()) return nullptr;
    const auto& object = args.get_ref<const nlohmann::json::object_t&>();
    const auto it = object.find(std::string(key));
    // A key that holds null still gives a pointer, which lets the caller tell null from absent.
    return it == object.end() ? nullptr : &it->second;
}

}  // namespace dornavelt::commands
