#include "services/deployments/move_journal.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string_view>
#include <system_error>

#include "services/file_copy/faithful.hpp"
#include "services/path_utils/work_names.hpp"
#include "util/unique_fd.hpp"
#include "util/uuid.hpp"

namespace dornavelt::services::deployments {
namespace fs = std::filesystem;
using file_copy::backup_error;
namespace {

constexpr std::string_view kCopyingSuffix = ".copying";
constexpr std::string_view kCopiedSuffix = ".copied";

std::string_view suffix_of(MovePhase phase) { return phase == MovePhase::Copying ? kCopyingSuffix : kCopiedSuffix; }

Result<void> write_all(int fd, const std::string& text, const fs::path& shown) {
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(backup_error(shown, errno));
        done += static_cast<size_t>(n);
    }
    return {};
}

std::optional<std::string> read_all(const fs::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return std::nullopt;
    std::string text;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return text;
        text.append(buf, static_cast<size_t>(n));
    }
}

// The record a journal of this name holds; none for any other entry, or a journal that is not whole.
std::optional<MoveRecord> read_record(const fs::path& folder, const std::string& name) {
    if (!name.starts_with(path_utils::kMovingPrefix)) return std::nullopt;
    MoveRecord record{folder, {}, {}, {}, MovePhase::Copying};
    if (name.ends_with(kCopiedSuffix)) {
        record.phase = MovePhase::Copied;
    } else if (!name.ends_with(kCopyingSuffix)) {
        return std::nullopt;
    }
    record.aside_name = name.substr(0, name.size() - suffix_of(record.phase).size());
    const auto text = read_all(folder / name);
    if (!text) return std::nullopt;
    const size_t first = text->find('\0');
    if (first == std::string::npos || first == 0 || text->size() < first + 2 || text->back() != '\0') {
        return std::nullopt;
    }
    const std::string original = text->substr(0, first);
    if (original.find('/') != std::string::npos) return std::nullopt;
    record.original_name = original;
    record.destination = text->substr(first + 1, text->size() - first - 2);
    return record;
}

}  // namespace

fs::path MoveRecord::journal() const { return folder / (aside_name + std::string(suffix_of(phase))); }

Result<void> sync_folder(const fs::path& folder) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd || ::fsync(fd.get()) != 0) return fail(backup_error(folder, errno));
    return {};
}

Result<MoveRecord> begin_move(const fs::path& path, const fs::path& destination) {
    MoveRecord record{path.parent_path(), std::string(path_utils::kMovingPrefix) + new_uuid_v4(), path.filename(),
                      destination, MovePhase::Copying};
    const fs::path journal = record.journal();
    UniqueFd fd(::open(journal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return fail(backup_error(path, errno));
    std::string text = record.original_name.native();
    text += '\0';
    text += record.destination.native();
    text += '\0';
    auto written = write_all(fd.get(), text, path);
    if (written && ::fsync(fd.get()) != 0) written = fail(backup_error(path, errno));
    if (written) written = sync_folder(record.folder);
    if (!written) {
        ::unlink(journal.c_str());
        return fail(written.error());
    }
    return record;
}

Result<void> set_phase(MoveRecord& record, MovePhase phase) {
    const fs::path from = record.journal();
    MoveRecord moved = record;
    moved.phase = phase;
    if (std::rename(from.c_str(), moved.journal().c_str()) != 0) return fail(backup_error(record.original(), errno));
    record.phase = phase;
    return sync_folder(record.folder);
}

Result<void> end_move(const MoveRecord& record) {
    if (::unlink(record.journal().c_str()) != 0 && errno != ENOENT) return fail(backup_error(record.original(), errno));
    return sync_folder(record.folder);
}

std::vector<MoveRecord> moves_under_way(const fs::path& folder) {
    std::vector<MoveRecord> records;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (auto record = read_record(folder, it->path().filename().string())) records.push_back(std::move(*record));
    }
    return records;
}

}  // namespace dornavelt::services::deployments
