#pragma once

// The paths inside a downloaded package, judged as text before anything is written.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace dornavelt::services::market {

enum class PartKind { Root, Current, Parent, Normal };

struct PathPart {
    PartKind kind;
    std::string_view text;
};

// The components of a path text as a Unix path reader takes them: "/" separates, a leading "/" is the root, a "."
// counts only at the start, empty parts vanish.
std::vector<PathPart> path_parts(std::string_view path);

// Where a ZIP entry lands, relative to the package folder, with each ".." taking back the component before it; none
// when the stored name holds a NUL, starts at the root or climbs above the top.
std::optional<std::filesystem::path> enclosed_path(std::string_view raw_name);

// Entries that macOS adds to archives and that are never unpacked: anything under a "__MACOSX" component, and
// ".DS_Store" files.
bool is_skipped_entry(std::string_view raw_name);

// A directory snapshot's file path as a relative path made of normal components only; none for an empty path, the
// root, "." at its start or any "..".
std::optional<std::filesystem::path> snapshot_file_path(std::string_view path);

}  // namespace dornavelt::services::market
