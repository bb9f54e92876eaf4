#pragma once

#include <string_view>

#include "error/app_error.hpp"

namespace dornavelt {

// Writes every byte to the descriptor, going on after short writes and interruptions.
Result<void> write_all(int fd, std::string_view bytes);

}  // namespace dornavelt
