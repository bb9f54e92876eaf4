// Build step: writes the names of the core's commands and the keys of their arguments as JSON, so that the page's
// tests check its calls against the table itself.
//   command_list OUTPUT.json

#include <cstdio>
#include <fstream>

#include <nlohmann/json.hpp>

#include "commands/command_table.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: command_list OUTPUT.json\n", stderr);
        return 2;
    }
    nlohmann::json rows = nlohmann::json::array();
    for (const auto& row : dornavelt::commands::command_rows()) {
        nlohmann::json keys = nlohmann::json::array();
        for (std::size_t i = 0; i < row.key_count; ++i) keys.push_back(row.keys[i]);
        rows.push_back({{"name", row.name}, {"keys", std::move(keys)}});
    }
    std::ofstream out(argv[1], std::ios::trunc);
    out << rows.dump(2) << '\n';
    out.close();
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
