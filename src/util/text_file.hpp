#pragma once

#include <filesystem>
#include <string>

#include "error/app_error.hpp"

namespace dornavelt {

// Reads a whole regular file (links followed) as UTF-8 text. Anything else (a folder, a named pipe, a device) is an
// Io error before a byte is read, so a stray pipe cannot block the caller and a device cannot fill memory. Text that
// is not valid UTF-8 is an Io error too.
Result<std::string> read_text_file(const std::filesystem::path& path);

}  // namespace dornavelt
