#pragma once

// The program's record of its own work in progress: a hidden work folder it is about to make, a folder on its way to
// the backups, a skill folder being placed in the Vault. A record is written and committed before the work it names
// begins, advanced as the work reaches its next phase, and settled (removed) once the work has ended, so that after a
// kill start-up (or the next run on the same place) settles exactly what this program started, and nothing found on
// disk alone is ever taken for its own.
//
// Every kind is one payload record (util/json_forms descriptors, read by the strict reader) that names its kind with
//   constexpr std::string_view work_kind(Payload*)
// and goes through the same calls: write_record, advance_record, read_records, settle_record (settle_records for a
// whole scope). A record that does not read, or that its kind refuses, is reported on standard error and left as it
// stands: never acted on.
//
// Records are committed at once: never call these inside an open transaction whose commit could come after the work,
// unless the work waits for that commit.

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "error/app_error.hpp"
#include "services/database/sqlite.hpp"
#include "services/database/stored_json.hpp"
#include "util/clock.hpp"
#include "util/json_forms.hpp"
#include "util/uuid.hpp"

namespace dornavelt::services::database {

struct WorkRecord {
    std::string id;            // a UUID; a work folder's name carries it
    std::string kind;          // what the work is, named by the module that does it
    std::string scope;         // where it happens: a target's id, or a name of the program's own folders
    std::string payload_json;  // what the kind needs to settle it, in the output form
    std::string created_at;
};

// The storage under the typed calls below.
Result<void> insert_work_record(Connection& db, const WorkRecord& record);
// Replaces the payload; an unknown id changes nothing.
Result<void> update_work_payload(Connection& db, std::string_view id, std::string_view payload_json);
Result<void> delete_work_record(Connection& db, std::string_view id);
Result<void> delete_work_records(Connection& db, std::string_view kind, std::string_view scope);

// The records of one kind, all scopes when none is given, oldest first.
Result<std::vector<WorkRecord>> list_work_records(Connection& db, std::string_view kind,
                                                  std::optional<std::string_view> scope = std::nullopt);

template <class Payload>
concept WorkPayload = Described<Payload> && requires { work_kind(static_cast<Payload*>(nullptr)); };

template <WorkPayload Payload>
constexpr std::string_view kind_of() {
    return work_kind(static_cast<Payload*>(nullptr));
}

template <class Payload>
struct Recorded {
    std::string id;
    std::string scope;
    Payload payload;
};

// Writes a new record of the payload's kind under a new UUID; answers that id.
template <WorkPayload Payload>
Result<std::string> write_record(Connection& db, std::string_view scope, const Payload& payload) {
    WorkRecord record{new_uuid_v4(), std::string(kind_of<Payload>()), std::string(scope), to_json_text(payload),
                      now_rfc3339()};
    if (auto inserted = insert_work_record(db, record); !inserted) return fail(inserted.error());
    return std::move(record.id);
}

// The work reached its next phase: the record now says so.
template <WorkPayload Payload>
Result<void> advance_record(Connection& db, std::string_view id, const Payload& payload) {
    return update_work_payload(db, id, to_json_text(payload));
}

// The work has ended: its record goes.
Result<void> settle_record(Connection& db, std::string_view id);

// Says on standard error that a record was left as it stands, with where it was and why.
void report_left_record(std::string_view kind, std::string_view scope, std::string_view why);

// The work of a whole scope has ended: every record of the payload's kind there goes.
template <WorkPayload Payload>
Result<void> settle_records(Connection& db, std::string_view scope) {
    return delete_work_records(db, kind_of<Payload>(), scope);
}

// The records of the payload's kind (in one scope, or all), oldest first, each turned by `read` into what its kind
// works with (a Result). A record whose payload does not read, or that `read` refuses, is reported and left out, and
// stays as it is.
template <WorkPayload Payload, class Read,
          class Usable = typename std::invoke_result_t<Read&, Recorded<Payload>&&>::value_type>
Result<std::vector<Usable>> read_records(Connection& db, std::optional<std::string_view> scope, Read&& read) {
    auto stored = list_work_records(db, kind_of<Payload>(), scope);
    if (!stored) return fail(stored.error());
    std::vector<Usable> records;
    for (WorkRecord& record : *stored) {
        auto payload = read_stored_json<Payload>(record.payload_json);
        if (!payload) {
            report_left_record(kind_of<Payload>(), record.scope, payload.error().display());
            continue;
        }
        auto usable = read(Recorded<Payload>{std::move(record.id), record.scope, std::move(*payload)});
        if (!usable) {
            report_left_record(kind_of<Payload>(), record.scope, usable.error().display());
            continue;
        }
        records.push_back(std::move(*usable));
    }
    return records;
}

// The same, each record as it reads.
template <WorkPayload Payload>
Result<std::vector<Recorded<Payload>>> read_records(Connection& db, std::optional<std::string_view> scope) {
    return read_records<Payload>(db, scope, [](Recorded<Payload>&& record) -> Result<Recorded<Payload>> {
        return std::move(record);
    });
}

}  // namespace dornavelt::services::database
