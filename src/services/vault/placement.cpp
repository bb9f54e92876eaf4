#include "services/vault/placement.hpp"

#include <array>
#include <cstdio>
#include <string>
#include <utility>

#include "services/database/skills.hpp"
#include "services/database/work_records.hpp"
#include "util/file_identity.hpp"
#include "util/paths.hpp"

namespace dornavelt::services::vault {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kVaultScope = "Vault";

struct PlacementPayload {
    std::string skill;
    std::string slug;
    EntryIdentity folder;  // the staged folder's, which the rename keeps
    // kKeptRow when the row was stored before (its folder put back): settling never deletes it. May be absent.
    std::string row;
};

constexpr std::string_view kKeptRow = "kept";

template <class F>
constexpr void describe(PlacementPayload*, F&& field) {
    field("skill", &PlacementPayload::skill);
    field("slug", &PlacementPayload::slug);
    field("folder", &PlacementPayload::folder);
    field("row", &PlacementPayload::row);
}
constexpr std::string_view record_name(PlacementPayload*) { return "PlacementPayload"; }
constexpr auto required_keys(PlacementPayload*) { return std::array<std::string_view, 3>{"skill", "slug", "folder"}; }
constexpr std::string_view work_kind(PlacementPayload*) { return "vault-placement"; }

using Placement = database::Recorded<PlacementPayload>;

Result<Placement> names_a_slug(Placement&& placement) {
    if (placement.payload.skill.empty() || !is_plain_name(placement.payload.slug)) {
        return fail(AppError::invalid_input("it names no skill and slug of the Vault"));
    }
    return std::move(placement);
}

// Only a placement whose rename never happened loses its row, nothing standing under the slug (nothing can where the
// Vault is not a folder), and only when the placement made that row: a row whose folder was being put back stays as
// it was before. A folder there that is not the staged one may be the user's or another skill's; its row stays, and
// that is said. A look that is refused proves neither: row and record stay for the next start.
Result<void> settle(database::Connection& db, const fs::path& vault, const Placement& work) {
    const PlacementPayload& placement = work.payload;
    const auto standing = entry_identity(vault / placement.slug);
    if (!standing) {
        if (look_failure(standing.error()) == LookFailure::Refused) return fail(standing.error());
        if (placement.row != kKeptRow) {
            if (auto deleted = database::delete_skill(db, placement.skill); !deleted) return deleted;
        }
    } else if (*standing != placement.folder) {
        std::fprintf(stderr, "Dornavelt kept the row of skill %s: the folder at Vault/%s is not the one it placed\n",
                     placement.skill.c_str(), placement.slug.c_str());
    }
    return database::settle_record(db, work.id);
}

// The skill's row, the rows that go with it and the record of its placement, written in the caller's transaction.
Result<std::string> store_placement(database::Connection& db, const StagedImport& staged, const WithRows& with_rows) {
    auto stored =
        staged.replaces ? database::update_skill(db, staged.record) : database::insert_skill(db, staged.record);
    if (!stored) return fail(stored.error());
    if (with_rows) {
        if (auto r = with_rows(db, staged.record); !r) return fail(r.error());
    }
    const PlacementPayload payload{staged.record.id, staged.record.slug, staged.copy.identity(),
                                   staged.replaces ? std::string(kKeptRow) : std::string()};
    return database::write_record(db, kVaultScope, payload);
}

}  // namespace

void EndedPlacements::forget(database::Connection& db) {
    auto settled = database::with_transaction(db, [&]() -> Result<void> {
        for (const std::string& id : ids_) {
            if (auto r = database::settle_record(db, id); !r) return r;
        }
        return {};
    });
    // Start-up finds each of these placements complete and settles it then.
    if (!settled) report_failure("left the records of completed Vault placements to the next start", settled.error());
    ids_.clear();
}

Result<std::string> record_placement(database::Connection& db, const StagedImport& staged, const WithRows& with_rows) {
    return database::with_transaction(db, [&] { return store_placement(db, staged, with_rows); });
}

Result<std::string> record_placement_in_group(database::Connection& db, const StagedImport& staged) {
    if (auto r = db.execute_batch("SAVEPOINT placement"); !r) return fail(r.error());
    auto stored = store_placement(db, staged, {});
    const auto closed = db.execute_batch(stored ? "RELEASE placement" : "ROLLBACK TO placement; RELEASE placement");
    if (!closed) return fail(closed.error());
    return stored;
}

void forget_unplaced(database::Connection& db, std::span<const PlacementRow> placements) {
    auto forgotten = database::with_transaction(db, [&]() -> Result<void> {
        for (const PlacementRow& row : placements) {
            if (!row.kept) {
                if (auto r = database::delete_skill(db, row.skill_id); !r) return r;
            }
            if (auto r = database::settle_record(db, row.placement); !r) return r;
        }
        return {};
    });
    if (!forgotten) {
        report_failure("left rows of skills whose folders were not placed to the next start", forgotten.error());
    }
}

bool slug_stands(const fs::path& vault, const std::string& slug) {
    struct stat st {};
    return ::lstat((vault / slug).c_str(), &st) == 0;
}

Result<SkillRecord> place_and_store(database::Connection& db, const fs::path& vault, StagedImport staged,
                                    EndedPlacements* ended, const WithRows& with_rows) {
    // Refused as the rename would refuse it, before a row is written that would clash with the slug's own.
    if (slug_stands(vault, staged.record.slug)) return fail(AppError::skill_exists(staged.record.slug));
    auto placement = record_placement(db, staged, with_rows);
    if (!placement) return fail(placement.error());
    if (auto placed = place_staged(staged, vault); !placed) {
        const PlacementRow row{*placement, staged.record.id, staged.replaces};
        forget_unplaced(db, {&row, 1});
        return fail(placed.error());
    }
    if (ended != nullptr) {
        ended->add(std::move(*placement));
    } else if (auto settled = database::settle_record(db, *placement); !settled) {
        report_failure("left the record of a completed Vault placement to the next start", settled.error());
    }
    return std::move(staged.record);
}

void settle_interrupted_placements(database::Connection& db, const fs::path& vault) {
    auto records = database::read_records<PlacementPayload>(db, kVaultScope, names_a_slug);
    if (!records) {
        report_failure("left the records of Vault placements to the next start", records.error());
        return;
    }
    for (const auto& work : *records) {
        if (auto settled = settle(db, vault, work); !settled) {
            report_failure("left the record of placing Vault/" + work.payload.slug + " to the next start",
                           settled.error());
        }
    }
}

}  // namespace dornavelt::services::vault
