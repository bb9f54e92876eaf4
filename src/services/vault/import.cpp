#include "services/vault/import.hpp"

#include <sys/stat.h>

#include <string>
#include <system_error>

#include "services/checksum/checksum.hpp"
#include "services/parser/parser.hpp"
#include "services/vault/copy.hpp"
#include "util/clock.hpp"
#include "util/paths.hpp"
#include "util/uuid.hpp"

namespace dornavelt::services::vault {
namespace fs = std::filesystem;
namespace {

struct Source {
    parser::ParsedSkill parsed;
    std::string checksum;
};

// Parsed and checksummed before anything is copied, so the record describes the source.
Result<Source> read_source(const fs::path& source) {
    auto parsed = parser::parse_skill_dir(source);
    if (!parsed) return fail(parsed.error());
    auto checksum = checksum::directory_checksum(source);
    if (!checksum) return fail(checksum.error());
    return Source{std::move(*parsed), std::move(*checksum)};
}

Result<void> prepare_destination(const fs::path& vault, const fs::path& destination, const std::string& slug) {
    struct stat st {};
    if (stat(destination.c_str(), &st) == 0) return fail(AppError::skill_exists(slug));
    std::error_code ec;
    fs::create_directories(vault, ec);
    if (ec) return fail(AppError::io(ec.value()));
    return {};
}

SkillRecord build_record(Source&& source, std::string slug, const fs::path& destination) {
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
    auto read = read_source(source);
    if (!read) return fail(read.error());
    std::string slug = read->parsed.slug;
    if (new_name) {
        slug = parser::slugify_core(*new_name);
        if (slug.empty()) return fail(AppError::invalid_input("Rename target cannot be empty"));
    }
    const fs::path destination = vault / slug;
    if (auto r = prepare_destination(vault, destination, slug); !r) return fail(r.error());
    if (auto r = copy_dir_recursive(source, destination); !r) return fail(r.error());
    return build_record(std::move(*read), std::move(slug), destination);
}

Result<SkillRecord> import_skill_to_vault_atomic(const fs::path& source, const fs::path& vault) {
    auto read = read_source(source);
    if (!read) return fail(read.error());
    std::string slug = read->parsed.slug;
    const fs::path destination = vault / slug;
    if (auto r = prepare_destination(vault, destination, slug); !r) return fail(r.error());
    // The copy removes the staging folder itself when it fails.
    const fs::path staging = vault / (".install-" + new_uuid_v4());
    if (auto r = copy_dir_recursive(source, staging); !r) return fail(r.error());
    std::error_code ec;
    fs::rename(staging, destination, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        return fail(AppError::io(ec.value()));
    }
    return build_record(std::move(*read), std::move(slug), destination);
}

}  // namespace dornavelt::services::vault
