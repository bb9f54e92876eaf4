#pragma once

// The record of a move across file systems under way, kept beside the hidden folder that the original was renamed to,
// so that a process killed during the move leaves enough for a later one to complete it or roll it back. The
// journal's name tells the phase; its text holds the original's name and the destination, each ended by a NUL byte.

#include <filesystem>
#include <string>
#include <vector>

#include "error/app_error.hpp"

namespace dornavelt::services::deployments {

enum class MovePhase {
    Copying,  // the aside folder holds the whole original; the copy at the destination may be partial
    Copied,   // the copy is whole and written out; the aside may have been emptied in part
};

struct MoveRecord {
    std::filesystem::path folder;  // where the original stood and the aside and journal stand
    std::string aside_name;        // path_utils::kMovingPrefix and a UUID
    std::filesystem::path original_name;
    std::filesystem::path destination;
    MovePhase phase = MovePhase::Copying;

    std::filesystem::path aside() const { return folder / aside_name; }
    std::filesystem::path original() const { return folder / original_name; }
    std::filesystem::path journal() const;
};

// Writes the journal of a move of `path` to `destination` in phase Copying, and writes it out to disk, before anything
// moves.
Result<MoveRecord> begin_move(const std::filesystem::path& path, const std::filesystem::path& destination);

// Renames the journal to the phase, written out to disk.
Result<void> set_phase(MoveRecord& record, MovePhase phase);

// Removes the journal, written out to disk.
Result<void> end_move(const MoveRecord& record);

// The journals in `folder` (none when it cannot be read); a journal that cannot be read is left as it is.
std::vector<MoveRecord> moves_under_way(const std::filesystem::path& folder);

// Writes out the folder's entries (a rename or removal in it).
Result<void> sync_folder(const std::filesystem::path& folder);

}  // namespace dornavelt::services::deployments
