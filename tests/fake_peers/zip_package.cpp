/*
 * Writes ZIP archives in memory, field by field, so that a test can produce entries an ordinary
 * packer would not, such as one with a false size. Each entry goes through one loop that appends
 * its header and data to the archive and, in step, its record to a separate directory string. The
 * directory and the end record follow once all entries are placed, because they hold offsets known
 * only then. A JSON form of the entry table is turned into the same specs the builder takes.
 */
#include "zip_package.hpp"

#include <zlib.h>

#include <charconv>
#include <stdexcept>

namespace dornavelt::fake {

namespace {

constexpr uint16_t kVersion = 20;
constexpr uint8_t kHostDos = 0;
constexpr uint8_t kHostUnix = 3;
constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;

// Appends the low `width` bytes, lowest first, as ZIP wants: 0x04034b50 in 4 bytes becomes 50 4b
// 03 04. Higher bits are dropped without notice, so a name length has to stay below 65536 and an
// offset below 4 GiB.
void put(std::string& out, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

std::string raw_deflate(const std::string& data) {
    z_stream stream{};
    // Negative window bits ask zlib for a bare deflate stream. The zlib header and checksum it
    // would otherwise add have no place in a ZIP entry.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    // The bound covers the worst case, so the single Z_FINISH call below has room to end the
    // stream.
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int done = deflate(&stream, Z_FINISH);
    // Released before the result is looked at, so that the throw does not leak zlib's state;
    // total_out stays readable.
    deflateEnd(&stream);
    if (done != Z_STREAM_END) throw std::runtime_error("deflate failed");
    out.resize(stream.total_out);
    return out;
}

}  // namespace

std::string build_zip(const std::vector<ZipEntrySpec>& entries) {
    std::string archive;
    std::string directory;
    for (const auto& entry : entries) {
        const std::string stored = entry.deflate ? raw_deflate(entry.data) : entry.data;
        // Taken over the data before compression, whichever method is used.
        const uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()), static_cast<uInt>(entry.data.size()));
        // Only the uncompressed size can be overridden. Five bytes declared as 1000 say 1000 in
        // both headers, while the checksum and compressed size still fit the real data.
        const uint32_t size = entry.declared_size.value_or(static_cast<uint32_t>(entry.data.size()));
        const uint16_t method = entry.deflate ? kDeflated : kStored;
        // Must be read before this entry's header is appended. After a first entry with a 1-byte
        // name and 3 stored bytes, the next one starts at 30 + 1 + 3 = 34.
        const uint64_t offset = archive.size();

        put(archive, 0x04034b50, 4);
        put(archive, kVersion, 2);
        put(archive, 0, 2);  // flags
        put(archive, method, 2);
        put(archive, 0, 4);  // time and date
        put(archive, crc, 4);
        put(archive, stored.size(), 4);
        put(archive, size, 4);
        put(archive, entry.name.size(), 2);
        put(archive, 0, 2);  // extra
        archive += entry.name;
        archive += stored;

        const uint8_t host = entry.unix_mode ? kHostUnix : kHostDos;
        put(directory, 0x02014b50, 4);
        // Host in the high byte, version in the low: Unix gives 0x0314.
        put(directory, (uint16_t{host} << 8) | kVersion, 2);
        put(directory, kVersion, 2);
        put(directory, 0, 2);
        put(directory, method, 2);
        put(directory, 0, 4);
        put(directory, crc, 4);
        put(directory, stored.size(), 4);
        put(directory, size, 4);
        put(directory, entry.name.size(), 2);
        put(directory, 0, 2);  // extra
        put(directory, 0, 2);  // comment
        put(directory, 0, 2);  // disk
        put(directory, 0, 2);  // internal attributes
        // The mode fills the upper half: octal 100644 is 0x81a4 and becomes 0x81a40000. A mode of
        // 0 still counts as given, so its host stays Unix.
        put(directory, entry.unix_mode ? uint64_t{*entry.unix_mode} << 16 : 0, 4);
        put(directory, offset, 4);
        directory += entry.name;
    }
    // Noted before the directory is appended, as the end record must point at its start.
    const uint64_t directory_offset = archive.size();
    archive += directory;
    put(archive, 0x06054b50, 4);
    put(archive, 0, 4);  // disks
    put(archive, entries.size(), 2);
    put(archive, entries.size(), 2);
    put(archive, directory.size(), 4);
    put(archive, directory_offset, 4);
    put(archive, 0, 2);  // comment
    return archive;
}

std::vector<ZipEntrySpec> zip_entries_from_json(const nlohmann::json& entries) {
    std::vector<ZipEntrySpec> specs;
    for (const auto& entry : entries) {
        ZipEntrySpec spec;
        spec.name = entry.at("name").get<std::string>();
        spec.data = entry.value("data", std::string());
        // operator[] on a const object needs the key to exist, hence the test first.
        if (entry.contains("mode")) {
            const std::string text = entry["mode"].get<std::string>();
            uint32_t mode = 0;
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), mode, 8);
            // The end test refuses text read only in part: "100648" stops at the 8. Empty or too
            // large a number sets ec.
            if (ec != std::errc() || end != text.data() + text.size()) {
                throw nlohmann::json::other_error::create(501, "mode is not octal: " + text, &entry);
            }
            spec.unix_mode = mode;
        }
        if (entry.contains("declared_size")) spec.declared_size = entry["declared_size"].get<uint32_t>();
        spec.deflate = entry.value("deflate", false);
        specs.push_back(std::move(spec));
    }
    return specs;
}

}  // namespace dornavelt::fake
