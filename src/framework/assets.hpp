#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace dornavelt::framework {

// One file of the interface's build output, stored Brotli-compressed in the program.
struct Asset {
    std::string_view path;  // absolute within the page's origin: "/index.html", "/assets/..."
    std::string_view mime_type;
    std::string_view brotli;
    std::size_t size;  // of the file itself
};

// The table generated at build time.
std::span<const Asset> embedded_assets();

// The entry whose path matches exactly; null for any other path.
const Asset* find_asset(std::string_view path);

// The file's bytes; none only for a damaged entry.
std::optional<std::string> decompress(const Asset& asset);

// The page bridge script, embedded at build time; every front end puts it before the page's own scripts.
std::string_view page_bridge_script();

// The default window icon, embedded at build time: 32 x 32 pixels of straight RGBA, row by row.
inline constexpr int kWindowIconSide = 32;
std::string_view window_icon_pixels();

// The page with the bridge script as its first script: right after the opening head tag, else in front of all.
std::string with_page_bridge(std::string_view html);

}  // namespace dornavelt::framework
