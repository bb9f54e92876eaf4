/*
 * Turns a skill folder into a staged copy plus a record not yet stored, and later renames that
 * copy to its slug. stage_skill reads, picks the slug, copies and builds the record in one go,
 * while adopt_staged takes a copy made earlier and only builds the record; both end in
 * staged_import. place_staged comes after either of them, and storing the record is left to the
 * caller.
 */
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
    // stat follows links, so a dangling link passes here. This early look only spares a useless
    // copy; the rename in place_staged decides.
    if (stat(destination.c_str(), &st) == 0) return fail(AppError::skill_exists(slug));
    std::error_code ec;
    fs::create_directories(vault, ec);
    if (ec) return fail(AppError::io(ec.value()));
    return {};
}

// The record of the copy: a new skill, or the stored `row` whose folder it puts back.
StagedImport staged_import(scanner::SkillSource&& source, std::string slug, const fs::path& destination,
                           StagedFolder copy, const SkillRecord* row) {
    SkillRecord record;
    record.id = row ? row->id : new_uuid_v4();
    record.slug = std::move(slug);
    record.name = std::move(source.parsed.name);
    record.description = std::move(source.parsed.description);
    record.vault_path = path_to_text(destination);
    record.checksum = std::move(source.checksum);
    record.updated_at = now_rfc3339();
    // Needs updated_at set first: a new record takes both times from one clock reading, so they
    // are equal.
    record.created_at = row ? row->created_at : record.updated_at;
    record.skill_md_excerpt = std::move(source.parsed.preview);
    record.slash_commands = std::move(source.parsed.usage.slash_commands);
    return StagedImport{std::move(record), std::move(copy), row != nullptr};
}

// The slug the copy takes: the row's when it goes back under one.
Result<std::string> destination_slug(const parser::ParsedSkill& parsed, std::optional<std::string_view> new_name,
                                     const SkillRecord* row) {
    // With a row, new_name is not even checked, so a rename to a name that gives no slug does not
    // fail here.
    if (row) return row->slug;
    return import_slug(parsed, new_name);
}

}  // namespace

Result<std::string> import_slug(const parser::ParsedSkill& parsed, std::optional<std::string_view> new_name) {
    if (!new_name) return parsed.slug;
    std::string slug = parser::slugify_core(*new_name);
    if (slug.empty()) return fail(AppError::invalid_input("Rename target cannot be empty"));
    return slug;
}

Result<StagedImport> stage_skill(const fs::path& source, const fs::path& vault,
                                 std::optional<std::string_view> new_name, const SkillRecord* row) {
    auto text = parser::read_skill_md(source);
    if (!text) return fail(text.error());
    parser::ParsedSkill parsed = parser::parse_skill_md(source, *text);
    auto slug = destination_slug(parsed, new_name, row);
    if (!slug) return fail(slug.error());
    const fs::path destination = vault / *slug;
    if (auto r = prepare_destination(vault, destination, *slug); !r) return fail(r.error());
    // Staged beside the destination, in the Vault itself, so that placing takes a rename and no
    // second copy.
    auto copy = copy_to_staging(source, vault, *text);
    if (!copy) return fail(copy.error());
    scanner::SkillSource read{std::move(parsed), std::move(copy->checksum)};
    return staged_import(std::move(read), std::move(*slug), destination, std::move(copy->copy), row);
}

Result<StagedImport> adopt_staged(scanner::SkillSource read, const fs::path& vault,
                                  std::optional<std::string_view> new_name, StagedFolder& staged,
                                  const SkillRecord* row) {
    // Must come before `read` is moved into the record. On failure `staged` has not been moved
    // from and stays with the caller.
    auto slug = destination_slug(read.parsed, new_name, row);
    if (!slug) return fail(slug.error());
    const fs::path destination = vault / *slug;
    return staged_import(std::move(read), std::move(*slug), destination, std::move(staged), row);
}

Result<void> place_staged(StagedImport& staged, const fs::path& vault) {
    auto placed = staged.copy.place_at(vault / staged.record.slug);
    if (placed) return {};
    const auto& io = placed.error().io_error();
    // A rename onto a folder that is not empty may report either code, so both become the error
    // prepare_destination gives for a taken slug; other errors pass through unchanged.
    if (io && (io->code == EEXIST || io->code == ENOTEMPTY)) return fail(AppError::skill_exists(staged.record.slug));
    return placed;
}

Result<SummedCopy> copy_to_staging(const fs::path& source, const fs::path& parent, std::string_view skill_md) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return fail(AppError::io(ec.value()));
    // The new UUID keeps simultaneous copies into one parent apart, and the prefix is what
    // remove_staging_leftovers looks for.
    const fs::path staging = parent / (std::string(path_utils::kVaultStagingPrefix) + new_uuid_v4());
    // The copy removes the staging folder itself when it fails.
    auto checksum = file_copy::copy_skill_summing(source, staging, {parser::kSkillMd, skill_md});
    if (!checksum) return fail(checksum.error());
    auto staged = StagedFolder::adopt(staging);
    if (!staged) return fail(staged.error());
    return SummedCopy{std::move(*staged), std::move(*checksum)};
}

fs::path skill_folder(const fs::path& vault, const SkillRecord& skill) { return vault / skill.slug; }

void remove_staging_leftovers(const fs::path& vault) {
    // The prefix alone selects what goes, and the folder of a copy still in progress bears it too,
    // so this belongs before imports start.
    remove_leftovers(vault, [](std::string_view name) { return name.starts_with(path_utils::kVaultStagingPrefix); });
}

}  // namespace dornavelt::services::vault
