#pragma once

// ZIP packages built from a table of entries, for the tests and the fake registry: names as raw bytes, a Unix mode
// or none (a DOS entry), stored or deflated data, and a declared size that may lie about the data.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace dornavelt::fake {

struct ZipEntrySpec {
    // The stored name, byte for byte (a NUL included).
    std::string name;
    std::string data;
    // Unix host with this mode in the external attributes; none: a DOS host with no attributes.
    std::optional<uint32_t> unix_mode;
    // Written as the uncompressed size in place of the data's real size.
    std::optional<uint32_t> declared_size;
    bool deflate = false;
};

std::string build_zip(const std::vector<ZipEntrySpec>& entries);

// Entries written as JSON, for fixture files and the control endpoint: an array of objects with "name", "data",
// optionally "mode" (octal text such as "100644"), "declared_size" and "deflate". Throws json errors on another form.
std::vector<ZipEntrySpec> zip_entries_from_json(const nlohmann::json& entries);

}  // namespace dornavelt::fake
