#include "services/vault/import.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>
#include <utility>

#include "services/parser/parser.hpp"
#include "services/file_copy/skill_copy.hpp"
#include "util/clock.hpp"
#include "util/leftovers.hpp"
#include "util/paths.hpp"
#include "util/uuid.hpp"

namespace dornavelt::services::vault {
namespace fs = std::filesystem;
namespace {

Result<void> prepare_destination(const fs::path& vault, const fs::path& destination, const std::string& slug) {
    struct stat st {};
    if (stat(destination.c_str(), &st) == 0) return fail(AppError::skill_exists(slug));
    std::error_code ec;
    fs::create_directories(vault, ec);
    if (ec) return fail(AppError::io(ec.value()));
    return {};
}

// A complete copy in a staging folder goes to the slug only where nothing stands yet; it is removed otherwise.
Result<void> place(const fs::path& staging, const fs::path& destination, const std::string& slug) {
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) return {};
    const int error = errno;
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    if (error == EEXIST || error == ENOTEMPTY) return fail(AppError::skill_exists(slug));
    return fail(AppError::io(error));
}

// The copy is made in a staging folder of this call's own (or was made before, `staged`) and renamed into place
// only where nothing stands yet, so two imports of one slug at once never share or remove each other's folder, and
// an interrupted copy never leaves a half-filled one under the slug.
Result<void> stage_and_place(const fs::path& source, const fs::path& vault, const fs::path& destination,
                             const std::string& slug, StagedCopy* staged) {
    // A copy made before lies in the Vault already, and the rename refuses what stands at the slug as this would.
    if (staged != nullptr) return place(staged->take(), destination, slug);
    if (auto r = prepare_destination(vault, destination, slug); !r) return r;
    auto copy = copy_to_staging(source, vault);
    if (!copy) return fail(copy.error());
    return place(*copy, destination, slug);
}

SkillRecord build_record(scanner::SkillSource&& source, std::string slug, const fs::path& destination) {
    SkillRecord record;
    record.id = new_uuid_v4();
    record.slug = std::move(slug);
    record.name = std::move(source.parsed.name);
    record.description = std::move(source.parsed.description);
    record.vault_path = path_to_text(destination);
    record.checksum = std::move(source.checksum);
    record.created_at = now_rfc3339();
    record.updated_at = record.created_at;
    record.skill_md_excerpt = std::move(source.parsed.preview);
    record.slash_commands = std::move(source.parsed.usage.slash_commands);
    return record;
}

}  // namespace

Result<SkillRecord> import_skill_to_vault_with_slug(const fs::path& source, const fs::path& vault,
                                                    std::optional<std::string_view> new_name) {
    // Parsed and checksummed before anything is copied, so the record describes the source.
    auto read = scanner::read_skill_source(source);
    if (!read) return fail(read.error());
    return import_read_skill_to_vault(source, std::move(*read), vault, new_name, nullptr);
}

Result<SkillRecord> import_read_skill_to_vault(const fs::path& source, scanner::SkillSource read, const fs::path& vault,
                                               std::optional<std::string_view> new_name, StagedCopy* staged) {
    std::string slug = read.parsed.slug;
    if (new_name) {
        slug = parser::slugify_core(*new_name);
        if (slug.empty()) return fail(AppError::invalid_input("Rename target cannot be empty"));
    }
    const fs::path destination = vault / slug;
    if (auto r = stage_and_place(source, vault, destination, slug, staged); !r) return fail(r.error());
    return build_record(std::move(read), std::move(slug), destination);
}

Result<SkillRecord> import_skill_to_vault_atomic(const fs::path& source, const fs::path& vault) {
    return import_skill_to_vault_with_slug(source, vault, std::nullopt);
}

Result<fs::path> copy_to_staging(const fs::path& source, const fs::path& parent, CopiedSkill* read) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return fail(AppError::io(ec.value()));
    const fs::path staging = parent / (std::string(kStagingPrefix) + new_uuid_v4());
    // The copy removes the staging folder itself when it fails.
    if (auto r = file_copy::copy_skill_following_links(source, staging, read); !r) return fail(r.error());
    return staging;
}

StagedCopy::StagedCopy(fs::path copy) : copy_(std::move(copy)) {}

StagedCopy::~StagedCopy() {
    if (copy_.empty()) return;
    std::error_code ignored;
    fs::remove_all(copy_, ignored);
}

fs::path StagedCopy::take() { return std::exchange(copy_, fs::path()); }

fs::path skill_folder(const fs::path& vault, const SkillRecord& skill) { return vault / skill.slug; }

void remove_staging_leftovers(const fs::path& vault) {
    remove_leftovers(vault, [](std::string_view name) { return name.starts_with(kStagingPrefix); });
}

}  // namespace dornavelt::services::vault
