#pragma once

#include <cstdint>
#include <filesystem>

namespace dornavelt {

// The port for --serve without --port: the one kept in the data folder when it is free on 127.0.0.1, else a free one
// the system picks, which is kept for the next start. The page keeps its preferences per origin, so a stable port
// keeps them across starts. 0 (the bridge then picks) only when no port could be probed at all.
uint16_t bridge_port(const std::filesystem::path& app_folder);

}  // namespace dornavelt
