#pragma once

#include <sys/types.h>

#include <string>

#include "error/app_error.hpp"

namespace dornavelt {

// Reads the rest of an open file as UTF-8 text. Anything but a regular file (a pipe, a device) is an Io error before
// a byte is read, so nothing blocks and nothing fills memory; text that is not valid UTF-8 is an Io error too.
Result<std::string> read_text_fd(int fd);

// Nothing for a regular file's mode; the Io error read_text_fd gives for any other.
Result<void> require_regular(mode_t mode);

}  // namespace dornavelt
