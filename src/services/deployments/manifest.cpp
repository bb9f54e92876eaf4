#include "services/deployments/manifest.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "models/json_forms.hpp"
#include "util/fd_write.hpp"
#include "util/unique_fd.hpp"
#include "util/utf8.hpp"
#include "util/uuid.hpp"

namespace dornavelt::services::deployments {
namespace fs = std::filesystem;

namespace {
constexpr const char* kManifestFolder = ".dornavelt";
constexpr const char* kManifestFile = "manifest.json";

bool is_lower_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

Result<std::string> read_regular_file(const fs::path& path) {
    // Non-blocking open, so that a pipe put in the manifest's place cannot stall the run.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return fail(AppError::io(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail(AppError::io(errno));
    if (!S_ISREG(st.st_mode)) return fail(AppError::io("Dornavelt manifest is not a regular file"));
    std::string text;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(AppError::io(errno));
        }
        if (n == 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    return text;
}

}  // namespace

DeploymentManifest fresh_manifest(std::string target_id) {
    DeploymentManifest manifest;
    manifest.target_id = std::move(target_id);
    return manifest;
}

fs::path manifest_path(const fs::path& target_path) { return target_path / kManifestFolder / kManifestFile; }

bool is_safe_slug(std::string_view slug) {
    if (slug.empty() || slug.front() == '-' || slug.back() == '-') return false;
    for (size_t i = 0; i < slug.size(); ++i) {
        if (slug[i] == '-') {
            if (slug[i + 1] == '-') return false;
        } else if (!is_lower_alnum(slug[i])) {
            return false;
        }
    }
    return true;
}

ManifestItemIndex::ManifestItemIndex(const std::vector<ManifestItem>& items) {
    by_id_.reserve(items.size());
    by_slug_.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) add(items[i], i);
}

void ManifestItemIndex::add(const ManifestItem& item, size_t index) {
    by_id_.try_emplace(item.skill_id, index);
    by_slug_.try_emplace(item.slug, index);
}

std::optional<size_t> ManifestItemIndex::find(std::string_view skill_id, std::string_view slug) const {
    const auto id = by_id_.find(skill_id);
    const auto named = by_slug_.find(slug);
    if (id == by_id_.end() && named == by_slug_.end()) return std::nullopt;
    if (id == by_id_.end()) return named->second;
    if (named == by_slug_.end()) return id->second;
    return std::min(id->second, named->second);
}

Result<DeploymentManifest> load_manifest(const fs::path& target_path, std::string_view target_id) {
    const fs::path path = manifest_path(target_path);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fresh_manifest(std::string(target_id));
    auto text = read_regular_file(path);
    if (!text) return fail(text.error());
    if (!utf8::is_valid(*text)) return fail(AppError::io("stream did not contain valid UTF-8"));

    auto parsed = parse_manifest(*text);
    if (!parsed) return fresh_manifest(std::string(target_id));
    DeploymentManifest manifest = std::move(*parsed);
    std::erase_if(manifest.items, [](const ManifestItem& item) { return !is_safe_slug(item.slug); });
    if (manifest.target_id.empty()) manifest.target_id = target_id;
    return manifest;
}

Result<void> save_manifest(const fs::path& target_path, const DeploymentManifest& manifest) {
    const fs::path folder = target_path / kManifestFolder;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(AppError::io(ec.value()));
    // Everything below goes through this descriptor, so a folder or file that is a link is never written through.
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir) return fail(AppError::io(errno));

    const std::string text = to_json_text(manifest, 2);
    const std::string temp = std::string(".") + kManifestFile + "." + new_uuid_v4() + ".tmp";
    UniqueFd file(::openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file) return fail(AppError::io(errno));
    auto written = write_all(file.get(), text);
    if (written && ::fsync(file.get()) != 0) written = fail(AppError::io(errno));
    file.reset();
    if (written && ::renameat(dir.get(), temp.c_str(), dir.get(), kManifestFile) != 0) {
        written = fail(AppError::io(errno));
    }
    if (!written) ::unlinkat(dir.get(), temp.c_str(), 0);
    return written;
}

}  // namespace dornavelt::services::deployments
