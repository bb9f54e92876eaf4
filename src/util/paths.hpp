#pragma once

#include <filesystem>
#include <string>

namespace dornavelt {

// A native path as text for JSON and display: invalid UTF-8 sequences become U+FFFD.
std::string path_to_text(const std::filesystem::path& path);

}  // namespace dornavelt
