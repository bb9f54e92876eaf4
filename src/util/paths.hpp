#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace dornavelt {

// A native path as text for JSON and display: invalid UTF-8 sequences become U+FFFD.
std::string path_to_text(const std::filesystem::path& path);

// The native path that a path text stands for. The texts the program hands out lie mostly under the home folder,
// whose name need not be UTF-8: a text that is the home folder's text, or continues it with a separator, names that
// place under the native home folder. Any other text is taken as its own bytes.
std::filesystem::path native_path(std::string_view text);

// A path as the user knows it, for messages: under the home folder it begins with "~" ("~/.claude/skills/x"),
// otherwise it is path_to_text's.
std::string shown_path(const std::filesystem::path& path);

// One name that stays in the folder it is joined to: not empty, no "/", not "." or "..".
bool is_plain_name(std::string_view name);

}  // namespace dornavelt
