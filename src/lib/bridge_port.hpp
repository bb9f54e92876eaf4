#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace dornavelt {

// The port --serve without --port asks for first: the page keeps its preferences per origin, so a stable port keeps
// them across starts. The port kept in the data folder, or none when there is no readable one; only a regular file
// is read, never through a link and never waiting on the file.
std::optional<uint16_t> kept_bridge_port(const std::filesystem::path& app_folder);

// Keeps the port for the next start, replacing whatever stands at the file's name (a link is replaced, not
// followed). A port that cannot be kept costs only the page's preferences at the next start, so it is not an error.
void keep_bridge_port(const std::filesystem::path& app_folder, uint16_t port);

}  // namespace dornavelt
