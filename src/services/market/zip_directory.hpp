#pragma once

// A small reader of a ZIP archive's central directory. libzip reads the entries' data, but it rewrites the names it
// hands out (a NUL inside a stored name becomes a space), so the names that the path checks judge, the entry count
// and the declared sizes come from here, as the bytes stand in the archive.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dornavelt::services::market {

struct ZipDirectoryEntry {
    // The stored name, byte for byte.
    std::string raw_name;
    // The upper byte of "version made by": 0 DOS, 3 Unix, 19 OS X, ...
    uint8_t host = 0;
    uint32_t external_attributes = 0;
    uint64_t uncompressed_size = 0;

    // The Unix mode that Unix and OS X hosts keep in the upper half of the external attributes; none for others.
    std::optional<uint32_t> unix_mode() const;
};

// The central directory's entries in archive order (ZIP64 records included). A directory that does not fit in
// `archive` or does not hold the entries its end record announces gives a text saying what is wrong.
std::expected<std::vector<ZipDirectoryEntry>, std::string> read_zip_directory(std::string_view archive);

}  // namespace dornavelt::services::market
