/*
 * Reads the central directory of a ZIP archive held in memory and leaves the entries' data alone.
 * read_zip_directory gets the entry count, size and offset from read_end, which takes them from
 * the end record found by a backward search, or from the ZIP64 end record when a locator stands
 * before it. It then walks the directory record by record, cutting each one off the front of a
 * view. Lengths and offsets from the archive are checked against the bytes at hand before use, and
 * a failed check ends the read with a text instead of a partial list.
 */
#include "services/market/zip_directory.hpp"

#include <algorithm>

namespace dornavelt::services::market {

namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint32_t kEntrySignature = 0x02014b50;
constexpr size_t kEndSize = 22;
constexpr size_t kZip64LocatorSize = 20;
constexpr size_t kZip64EndSize = 56;
constexpr size_t kEntrySize = 46;
constexpr size_t kMaxCommentSize = 0xffff;
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr uint8_t kHostUnix = 3;
constexpr uint8_t kHostOsx = 19;

// Little-endian fields at fixed offsets; the caller has checked the bounds.
uint64_t field(std::string_view bytes, size_t offset, size_t width) {
    // Starts at the highest byte, so the bytes 50 4b 05 06 build up as 06, 0605, 06054b and
    // 06054b50 on a machine of either byte order. The cast keeps bytes from 0x80 up from being
    // sign-extended where char is signed.
    uint64_t value = 0;
    for (size_t i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
    return value;
}

struct Directory {
    uint64_t entries = 0;
    uint64_t size = 0;
    uint64_t offset = 0;
};

using Failure = std::unexpected<std::string>;

// The last end record whose comment reaches exactly to the end of the archive, else the last one that fits.
std::optional<size_t> find_end_record(std::string_view archive) {
    if (archive.size() < kEndSize) return std::nullopt;
    std::optional<size_t> fitting;
    // The comment length is a 16-bit field, so the record starts at most 22 + 65535 bytes before
    // the end. The min keeps the subtraction from wrapping: 100 bytes give lowest 0, and 100000
    // bytes give 100000 - 22 - 65535 = 34443.
    const size_t lowest = archive.size() - kEndSize - std::min(archive.size() - kEndSize, kMaxCommentSize);
    // The test comes before the decrement, so the body sees size - 22 first and lowest last, and a
    // lowest of 0 ends the loop without an unsigned wrap reaching the body.
    for (size_t pos = archive.size() - kEndSize + 1; pos-- > lowest;) {
        if (field(archive, pos, 4) != kEndSignature) continue;
        if (pos + kEndSize + field(archive, pos + 20, 2) == archive.size()) return pos;
        // The search runs backwards, so the first one kept is the one nearest the end.
        if (!fitting) fitting = pos;
    }
    return fitting;
}

std::expected<Directory, std::string> read_end(std::string_view archive) {
    const auto end = find_end_record(archive);
    if (!end) return Failure("end of central directory not found");
    Directory dir{field(archive, *end + 10, 2), field(archive, *end + 12, 4), field(archive, *end + 16, 4)};
    // A ZIP64 locator takes the 20 bytes directly before the end record. When it is there, the
    // ZIP64 record replaces all three fields, whether or not the short ones are at their maximum.
    if (*end < kZip64LocatorSize || field(archive, *end - kZip64LocatorSize, 4) != kZip64LocatorSignature) return dir;
    const uint64_t zip64_end = field(archive, *end - kZip64LocatorSize + 8, 8);
    // Subtracting after the first test avoids the sum zip64_end + 56, which would wrap for an
    // offset near 2^64.
    if (zip64_end > archive.size() || archive.size() - zip64_end < kZip64EndSize ||
        field(archive, zip64_end, 4) != kZip64EndSignature) {
        return Failure("ZIP64 end of central directory is damaged");
    }
    return Directory{field(archive, zip64_end + 32, 8), field(archive, zip64_end + 40, 8),
                     field(archive, zip64_end + 48, 8)};
}

// The 64-bit uncompressed size of a ZIP64 extra field, when the 32-bit one says to look there.
std::expected<uint64_t, std::string> zip64_size(std::string_view extra) {
    // Extra fields form a chain of a 2-byte id, a 2-byte length and the data. One that claims more
    // than is left ends the walk, and a ZIP64 field under 8 bytes is passed over. The uncompressed
    // size comes first in the ZIP64 data, hence offset 4.
    while (extra.size() >= 4) {
        const uint64_t id = field(extra, 0, 2);
        const size_t size = field(extra, 2, 2);
        if (extra.size() - 4 < size) break;
        if (id == kZip64ExtraId && size >= 8) return field(extra, 4, 8);
        extra.remove_prefix(4 + size);
    }
    return Failure("ZIP64 size of an entry is missing");
}

}  // namespace

std::optional<uint32_t> ZipDirectoryEntry::unix_mode() const {
    if (host != kHostUnix && host != kHostOsx) return std::nullopt;
    // For example, 0x81a40000 gives 0x81a4, octal 0100644, a regular file with mode 644.
    return external_attributes >> 16;
}

std::expected<std::vector<ZipDirectoryEntry>, std::string> read_zip_directory(std::string_view archive) {
    const auto dir = read_end(archive);
    if (!dir) return Failure(dir.error());
    // The size is compared with what the offset leaves, since the sum of two 64-bit values from
    // the archive could wrap.
    if (dir->offset > archive.size() || archive.size() - dir->offset < dir->size) {
        return Failure("central directory lies outside the archive");
    }
    std::string_view rest = archive.substr(dir->offset, dir->size);
    // Each entry takes at least kEntrySize bytes, which bounds what a forged count can ask for.
    if (dir->entries > rest.size() / kEntrySize) return Failure("central directory is shorter than its entry count");
    std::vector<ZipDirectoryEntry> entries;
    entries.reserve(dir->entries);
    for (uint64_t i = 0; i < dir->entries; ++i) {
        if (rest.size() < kEntrySize || field(rest, 0, 4) != kEntrySignature) {
            return Failure("central directory entry " + std::to_string(i) + " is damaged");
        }
        const size_t name_size = field(rest, 28, 2);
        const size_t extra_size = field(rest, 30, 2);
        const size_t comment_size = field(rest, 32, 2);
        // Three 16-bit lengths add up to at most 196605, so the sum cannot overflow, and the size
        // test above keeps the subtraction from wrapping.
        if (rest.size() - kEntrySize < name_size + extra_size + comment_size) {
            return Failure("central directory entry " + std::to_string(i) + " is damaged");
        }
        ZipDirectoryEntry entry;
        entry.host = static_cast<uint8_t>(field(rest, 5, 1));
        entry.external_attributes = static_cast<uint32_t>(field(rest, 38, 4));
        entry.uncompressed_size = field(rest, 24, 4);
        entry.raw_name = std::string(rest.substr(kEntrySize, name_size));
        // All ones is the ZIP64 mark for a size kept elsewhere, so a missing extra field fails the
        // read instead of reporting 4294967295 bytes.
        if (entry.uncompressed_size == 0xffffffff) {
            auto size = zip64_size(rest.substr(kEntrySize + name_size, extra_size));
            if (!size) return Failure(size.error());
            entry.uncompressed_size = *size;
        }
        entries.push_back(std::move(entry));
        // Leaves the view at the next entry's signature. Bytes that remain after the last
        // announced entry are ignored.
        rest.remove_prefix(kEntrySize + name_size + extra_size + comment_size);
    }
    return entries;
}

}  // namespace dornavelt::services::market
