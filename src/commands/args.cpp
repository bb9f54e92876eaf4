#include "commands/args.hpp"

namespace dornavelt::commands {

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
    if (!args.is_object()) return nullptr;
    const auto& object = args.get_ref<const nlohmann::json::object_t&>();
    const auto it = object.find(std::string(key));
    return it == object.end() ? nullptr : &it->second;
}

}  // namespace dornavelt::commands
