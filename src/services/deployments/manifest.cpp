/*
 * Loads and saves the manifest in a target's work folder, and finds its items by skill id or slug.
 * Loading goes from descriptor to text to parsed items, of which those with unsafe slugs are
 * dropped; saving writes and syncs a temporary file, then renames it over the old manifest. The
 * index keeps one hash table per key, and these hold item positions rather than keys, so each
 * comparison reads the key back through the caller's functions.
 */
#include "services/deployments/manifest.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <system_error>
#include <utility>

#include "services/path_utils/work_names.hpp"
#include "util/json_forms.hpp"
#include "util/fd_write.hpp"
#include "util/text_file.hpp"
#include "util/unique_fd.hpp"

namespace dornavelt::services::deployments {
namespace fs = std::filesystem;

namespace {
constexpr const char* kManifestFile = "manifest.json";
// Fixed, so that whatever a kill leaves under it is known to be the program's and goes at the next save or settling.
constexpr const char* kManifestTemp = ".manifest.json.tmp";

bool is_lower_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

Result<std::string> read_manifest_text(const fs::path& target_path) {
    UniqueFd fd = open_manifest(target_path);
    if (!fd) return fail(AppError::io(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail(AppError::io(errno));
    // The non-blocking open lets a pipe through, so it is turned away here, before the read.
    if (!S_ISREG(st.st_mode)) return fail(AppError::io("Dornavelt manifest is not a regular file"));
    return read_text_fd(fd.get());
}

}  // namespace

DeploymentManifest fresh_manifest(std::string target_id) {
    DeploymentManifest manifest;
    manifest.target_id = std::move(target_id);
    return manifest;
}

fs::path manifest_path(const fs::path& target_path) { return target_path / path_utils::kTargetWorkFolder / kManifestFile; }

UniqueFd open_manifest(const fs::path& target_path) {
    return UniqueFd(::open(manifest_path(target_path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
}

bool is_safe_slug(std::string_view slug) {
    if (slug.empty() || slug.front() == '-' || slug.back() == '-') return false;
    for (size_t i = 0; i < slug.size(); ++i) {
        if (slug[i] == '-') {
            // Looking one ahead stays within the slug, since its last character is known not to be
            // a hyphen. So "a-b" passes, while "a--b" and "-a" do not.
            if (slug[i + 1] == '-') return false;
        } else if (!is_lower_alnum(slug[i])) {
            return false;
        }
    }
    return true;
}

void ManifestItemIndex::Firsts::reserve(size_t count) {
    // Twice the keys, rounded up to a power of two: 20 keys need 40 slots and get 64. A count of
    // zero allocates nothing.
    if (count * 2 > slots_.size()) resize(std::bit_ceil(count * 2));
}

// A key's slot depends on the table's size, so each filled slot is placed anew. The stored hashes
// suffice for that: no key is read, and none is compared, as the old table held each key once.
void ManifestItemIndex::Firsts::resize(size_t size) {
    const std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(size));
    const size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (!slot.place) continue;
        size_t i = slot.hash & mask;
        while (slots_[i].place) i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

void ManifestItemIndex::Firsts::add(size_t index, const KeyAt& key_at) {
    // Growing before the insert keeps at least half of the slots empty, which is what ends the
    // probing loops. With 16 slots the eighth key still fits (16 is not above 16); the ninth
    // doubles the table to 32.
    if ((used_ + 1) * 2 > slots_.size()) resize(std::max<size_t>(16, slots_.size() * 2));
    const std::string_view key = key_at(index);
    const size_t hash = std::hash<std::string_view>{}(key);
    const size_t mask = slots_.size() - 1;
    size_t i = hash & mask;
    for (; slots_[i].place; i = (i + 1) & mask) {
        if (slots_[i].hash == hash && key_at(slots_[i].place - 1) == key) return;  // an earlier item has it
    }
    // Stored plus one, so that item 0 differs from an empty slot.
    slots_[i] = Slot{hash, index + 1};
    ++used_;
}

std::optional<size_t> ManifestItemIndex::Firsts::find(std::string_view key, const KeyAt& key_at) const {
    // Without slots the mask would wrap around to the largest size_t and the loop would read
    // outside the table.
    if (slots_.empty()) return std::nullopt;
    const size_t hash = std::hash<std::string_view>{}(key);
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask; slots_[i].place; i = (i + 1) & mask) {
        if (slots_[i].hash == hash && key_at(slots_[i].place - 1) == key) return slots_[i].place - 1;
    }
    return std::nullopt;
}

ManifestItemIndex::ManifestItemIndex(size_t count, KeyAt skill_id_at, KeyAt slug_at)
    : skill_id_at_(std::move(skill_id_at)), slug_at_(std::move(slug_at)) {
    by_id_.reserve(count);
    by_slug_.reserve(count);
    // Ascending order matters: the first item to bring a key keeps it, so duplicates resolve to
    // the lowest index.
    for (size_t i = 0; i < count; ++i) add(i);
}

ManifestItemIndex::ManifestItemIndex(const std::vector<ManifestItem>& items)
    : ManifestItemIndex(
          items.size(), [&items](size_t i) -> std::string_view { return items[i].skill_id; },
          [&items](size_t i) -> std::string_view { return items[i].slug; }) {}

void ManifestItemIndex::add(size_t index) {
    by_id_.add(index, skill_id_at_);
    by_slug_.add(index, slug_at_);
}

std::optional<size_t> ManifestItemIndex::find(std::string_view skill_id, std::string_view slug) const {
    const auto id = by_id_.find(skill_id, skill_id_at_);
    const auto named = by_slug_.find(slug, slug_at_);
    if (!id) return named;
    if (!named) return id;
    // Id and slug may match different items. If the id is first seen at 5 and the slug at 2, the
    // answer is 2, as a scan from the front would give.
    return std::min(*id, *named);
}

std::optional<DeploymentManifest> manifest_from_text(std::string_view text) {
    auto manifest = parse_manifest(text);
    if (manifest) std::erase_if(manifest->items, [](const ManifestItem& item) { return !is_safe_slug(item.slug); });
    return manifest;
}

Result<DeploymentManifest> load_manifest(const fs::path& target_path, std::string_view target_id) {
    struct stat st {};
    // Any failure of stat counts as no manifest, including a link that leads nowhere; from here
    // on, failing to read the file is an error.
    if (::stat(manifest_path(target_path).c_str(), &st) != 0) return fresh_manifest(std::string(target_id));
    auto text = read_manifest_text(target_path);
    if (!text) return fail(text.error());

    auto parsed = manifest_from_text(*text);
    if (!parsed) return fresh_manifest(std::string(target_id));
    DeploymentManifest manifest = std::move(*parsed);
    // Only an empty id is filled in; a manifest that names another target keeps that name.
    if (manifest.target_id.empty()) manifest.target_id = target_id;
    return manifest;
}

Result<void> save_manifest(const fs::path& target_path, const DeploymentManifest& manifest) {
    const fs::path folder = target_path / path_utils::kTargetWorkFolder;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(AppError::io(ec.value()));
    // Everything below goes through this descriptor, so a folder or file that is a link is never written through.
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir) return fail(AppError::io(errno));

    const std::string text = to_json_text(manifest, 2);
    const char* temp = kManifestTemp;
    // A leftover must go first, because the exclusive create below fails on any existing entry, a
    // link included.
    if (::unlinkat(dir.get(), temp, 0) != 0 && errno != ENOENT) return fail(AppError::io(errno));
    UniqueFd file(::openat(dir.get(), temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file) return fail(AppError::io(errno));
    auto written = write_all(file.get(), text);
    // Synced before the rename, so that the manifest's name is not given to contents that have yet
    // to reach the disk.
    if (written && ::fsync(file.get()) != 0) written = fail(AppError::io(errno));
    file.reset();
    if (written && ::renameat(dir.get(), temp, dir.get(), kManifestFile) != 0) written = fail(AppError::io(errno));
    // On failure only the temporary file goes; the previous manifest still stands under its name.
    if (!written) ::unlinkat(dir.get(), temp, 0);
    return written;
}

Result<void> remove_manifest_temp(const fs::path& target_path) {
    const fs::path folder = target_path / path_utils::kTargetWorkFolder;
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // ELOOP and ENOTDIR are what a link or a plain file in the folder's place gives, and neither
    // is followed or treated as an error.
    if (!dir) return errno == ENOENT || errno == ELOOP || errno == ENOTDIR ? Result<void>{} : fail(AppError::io(errno));
    if (::unlinkat(dir.get(), kManifestTemp, 0) != 0 && errno != ENOENT) return fail(AppError::io(errno));
    return {};
}

}  // namespace dornavelt::services::deployments
