#include "util/paths.hpp"

#include "util/utf8.hpp"

namespace dornavelt {

std::string path_to_text(const std::filesystem::path& path) { return utf8::lossy(path.native()); }

}  // namespace dornavelt
