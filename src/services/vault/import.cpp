#include "services/vault/import.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "services/parser/parser.hpp"
#include "services/file_copy/skill_copy.hpp"
#include "services/path_utils/work_names.hpp"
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

Result<StagedImport> stage_skill(const fs::path& source, const fs::path& vault,
                                 std::optional<std::string_view> new_name) {
    auto read = scanner::read_skill_source(source);
    if (!read) return fail(read.error());
    return stage_read_skill(source, std::move(*read), vault, new_name, nullptr);
}

Result<StagedImport> stage_read_skill(const fs::path& source, scanner::SkillSource read, const fs::path& vault,
                                      std::optional<std::string_view> new_name, StagedFolder* staged) {
    std::string slug = read.parsed.slug;
    if (new_name) {
        slug = parser::slugify_core(*new_name);
        if (slug.empty()) return fail(AppError::invalid_input("Rename target cannot be empty"));
    }
    const fs::path destination = vault / slug;
    // A copy made before lies in the Vault already, and the rename refuses what stands at the slug as this would.
    if (staged != nullptr) {
        return StagedImport{build_record(std::move(read), std::move(slug), destination), StagedFolder(staged->take())};
    }
    if (auto r = prepare_destination(vault, destination, slug); !r) return fail(r.error());
    auto copy = copy_to_staging(source, vault);
    if (!copy) return fail(copy.error());
    return StagedImport{build_record(std::move(read), std::move(slug), destination), StagedFolder(std::move(*copy))};
}

Result<void> place_staged(StagedImport& staged, const fs::path& vault) {
    auto placed = staged.copy.place_at(vault / staged.record.slug);
    if (placed) return {};
    const auto& io = placed.error().io_error();
    if (io && (io->code == EEXIST || io->code == ENOTEMPTY)) return fail(AppError::skill_exists(staged.record.slug));
    return placed;
}

Result<fs::path> copy_to_staging(const fs::path& source, const fs::path& parent, CopiedSkill* read) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return fail(AppError::io(ec.value()));
    const fs::path staging = parent / (std::string(path_utils::kVaultStagingPrefix) + new_uuid_v4());
    // The copy removes the staging folder itself when it fails.
    if (auto r = file_copy::copy_skill_following_links(source, staging, read); !r) return fail(r.error());
    return staging;
}

fs::path skill_folder(const fs::path& vault, const SkillRecord& skill) { return vault / skill.slug; }

void remove_staging_leftovers(const fs::path& vault) {
    remove_leftovers(vault, [](std::string_view name) { return name.starts_with(path_utils::kVaultStagingPrefix); });
}

}  // namespace dornavelt::services::vault
