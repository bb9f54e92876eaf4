#pragma once

#include <sys/stat.h>

#include <functional>
#include <string_view>

#include "error/app_error.hpp"

namespace dornavelt::services::file_copy {

// Sees the bytes of a file as they are copied.
using CopiedBytes = std::function<void(std::string_view)>;

// Everything the open file `from` (whose status is `status`) still holds, written to `to`: by the kernel, or through a
// buffer when the bytes are to be seen on their way (`seen`) or the kernel cannot copy between these two files. Holes
// stay holes, as `cp` keeps them: only the parts that hold data are written, and `seen` sees the zeros a hole reads as.
Result<void> copy_contents(int from, const struct stat& status, int to, const CopiedBytes& seen = {});

}  // namespace dornavelt::services::file_copy
