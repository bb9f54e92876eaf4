/*
 * Turns a ZIP held in memory into files on disk, using two views of the same bytes:
 * read_zip_directory supplies names, modes and declared sizes, while libzip supplies the
 * decompressed data. The views are paired by index, so their counts are compared first and their
 * names entry by entry. Each entry then passes the path, type and size checks before its data is
 * written. The unpack folder is created first and handed over in the result together with the
 * skill root found inside it.
 */
#include "services/market/extract_archive.hpp"

#include <zip.h>

#include <array>
#include <memory>
#include <string>
#include <system_error>

#include "services/market/package_files.hpp"
#include "services/market/package_limits.hpp"
#include "services/market/package_paths.hpp"
#include "services/market/skill_root.hpp"
#include "services/market/zip_directory.hpp"
#include "util/fd_write.hpp"
#include "util/utf8.hpp"

namespace dornavelt::services::market {

namespace {

namespace fs = std::filesystem;

// The file type sits in the top bits of a Unix mode, written in octal: 0100644 & 0170000 gives
// 0100000, a regular file, and 0120777 gives 0120000, a symlink.
constexpr uint32_t kTypeMask = 0170000;
constexpr uint32_t kTypeFolder = 0040000;
constexpr uint32_t kTypeFile = 0100000;
constexpr uint32_t kTypeLink = 0120000;
constexpr size_t kChunk = 64uz * 1024;

// zip_discard closes the archive without writing anything back and releases the source it owns.
struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using EntryReader = std::unique_ptr<zip_file_t, EntryCloser>;

AppError invalid_archive(std::string_view reason) {
    return AppError::invalid_input("Invalid ZIP archive: " + std::string(reason));
}

// libzip reads straight from `bytes` and, with the 0 argument, does not free them, so they must
// outlive the returned archive.
Result<Archive> open_archive(std::string_view bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (archive == nullptr) {
        // The archive takes over the source only when the open succeeds; after a failed open it
        // still has to be freed here.
        if (source) zip_source_free(source);
        // The message is copied into the AppError before zip_error_fini, which may release the
        // text it points to.
        AppError failure = invalid_archive(zip_error_strerror(&error));
        zip_error_fini(&error);
        return fail(std::move(failure));
    }
    zip_error_fini(&error);
    return Archive(archive);
}

// The type the entry's Unix mode gives, when it has one: folders and regular files only.
Result<void> check_type(const ZipDirectoryEntry& entry) {
    const auto mode = entry.unix_mode();
    if (!mode) return {};
    switch (*mode & kTypeMask) {
        // A mode with permission bits only, such as 0644, names no type and is accepted.
        case 0:
        case kTypeFolder:
        case kTypeFile: return {};
        case kTypeLink:
            return fail(AppError::invalid_input("Skill package contains an unsupported symlink: " +
                                                utf8::lossy(entry.raw_name)));
        default:
            return fail(AppError::invalid_input("Skill package contains an unsupported file type: " +
                                                utf8::lossy(entry.raw_name)));
    }
}

// Streams the entry's data into a new file; every byte counts against the limit, whatever the entry declared.
Result<void> write_entry(zip_file_t* reader, const fs::path& path, ExpandedSize& written) {
    auto file = create_package_file(path);
    if (!file) return fail(file.error());
    std::array<char, kChunk> buffer;
    for (;;) {
        const zip_int64_t n = zip_fread(reader, buffer.data(), buffer.size());
        if (n < 0) return fail(AppError::io(zip_file_strerror(reader)));
        if (n == 0) return {};
        // Counted before the write, so the chunk that passes the limit never reaches the disk.
        if (auto within = written.add(static_cast<uint64_t>(n)); !within) return within;
        if (auto r = write_all(file->get(), std::string_view(buffer.data(), static_cast<size_t>(n))); !r) return r;
    }
}

Result<void> unpack(zip_t* archive, const std::vector<ZipDirectoryEntry>& entries, const fs::path& folder) {
    // Two separate tallies: `declared` stops a package before an entry that announces too much is
    // written, `written` stops an entry that announces 10 bytes but expands to far more.
    ExpandedSize declared;
    ExpandedSize written;
    for (size_t i = 0; i < entries.size(); ++i) {
        const ZipDirectoryEntry& entry = entries[i];
        EntryReader reader(zip_fopen_index(archive, i, 0));
        if (!reader) return fail(AppError::invalid_input("Invalid ZIP entry: " + std::string(zip_strerror(archive))));
        // Names are judged before the skip test below, so an unsafe path fails the whole package
        // even on an entry that would not be unpacked.
        const auto relative = enclosed_path(entry.raw_name);
        if (!relative) return fail(AppError::invalid_input("Unsafe archive path: " + utf8::lossy(entry.raw_name)));
        // The data libzip reads must be this entry's: an archive whose directories disagree is refused.
        const char* libzip_name = zip_get_name(archive, i, ZIP_FL_ENC_RAW);
        // libzip's name is compared as a C string, so a stored name with a NUL byte inside does
        // not match and is refused too.
        if (libzip_name == nullptr || entry.raw_name != libzip_name) {
            return fail(AppError::invalid_input("Invalid ZIP entry: central directory does not match the archive"));
        }
        if (is_skipped_entry(entry.raw_name)) continue;
        if (auto r = check_type(entry); !r) return r;
        if (auto r = declared.add(entry.uncompressed_size); !r) return r;
        const fs::path target = folder / *relative;
        // Either kind of trailing slash marks a folder. An existing folder is no error for
        // create_directories, so a folder entry may follow files already placed in it.
        if (entry.raw_name.ends_with('/') || entry.raw_name.ends_with('\\')) {
            std::error_code ec;
            fs::create_directories(target, ec);
            if (ec) return fail(AppError::io(ec.value()));
        } else if (auto r = write_entry(reader.get(), target, written); !r) {
            return r;
        }
    }
    return {};
}

}  // namespace

Result<StagedSkill> extract_skill_archive(std::string_view bytes, const fs::path& staging_root) {
    auto folder = new_unpack_folder(staging_root);
    if (!folder) return fail(folder.error());
    auto archive = open_archive(bytes);
    if (!archive) return fail(archive.error());
    auto entries = read_zip_directory(bytes);
    if (!entries) return fail(invalid_archive(entries.error()));
    // unpack uses one index for both lists, which makes sense only when they are equally long.
    if (static_cast<zip_int64_t>(entries->size()) != zip_get_num_entries(archive->get(), 0)) {
        return fail(invalid_archive("central directory entry count does not match"));
    }
    if (entries->size() > kMaxPackageEntries) return fail(too_many_files());
    if (auto r = unpack(archive->get(), *entries, folder->path()); !r) return fail(r.error());
    auto root = locate_single_skill_root(folder->path());
    if (!root) return fail(root.error());
    // The folder moves out together with the root path, so the unpacked files stay for as long as
    // the caller keeps the StagedSkill.
    return StagedSkill{std::move(*folder), std::move(*root)};
}

}  // namespace dornavelt::services::market
