/*
 * Splits slash-separated names into typed parts and decides from them whether and where an entry
 * may be written. The ZIP, skip and snapshot rules share path_parts, so they agree on what a
 * component is. Parts are views into the caller's text, which must outlive them.
 */
#include "services/market/package_paths.hpp"

namespace dornavelt::services::market {

std::vector<PathPart> path_parts(std::string_view path) {
    std::vector<PathPart> parts;
    if (path.starts_with('/')) parts.push_back({PartKind::Root, path.substr(0, 1)});
    size_t start = 0;
    // The "<=" also visits the empty part after a final slash. "./a//b/./" gives Current, a, b:
    // the second "." does not start at 0.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (part == ".") {
            if (start == 0) parts.push_back({PartKind::Current, part});
        } else if (part == "..") {
            parts.push_back({PartKind::Parent, part});
        } else if (!part.empty()) {
            parts.push_back({PartKind::Normal, part});
        }
        start = end + 1;
    }
    return parts;
}

std::optional<std::filesystem::path> enclosed_path(std::string_view raw_name) {
    // System calls end a path at its first NUL, so the file opened would not be the name checked
    // here.
    if (raw_name.find('\0') != std::string_view::npos) return std::nullopt;
    std::vector<std::string_view> kept;
    for (const PathPart& part : path_parts(raw_name)) {
        switch (part.kind) {
            case PartKind::Root: return std::nullopt;
            case PartKind::Current: break;
            case PartKind::Parent:
                // "a/../b" lands at b, while "a/../../b" fails at the second "..". "a/.." leaves
                // nothing and gives an empty path, not none.
                if (kept.empty()) return std::nullopt;
                kept.pop_back();
                break;
            case PartKind::Normal: kept.push_back(part.text); break;
        }
    }
    std::filesystem::path path;
    for (const std::string_view part : kept) path /= part;
    return path;
}

bool is_skipped_entry(std::string_view raw_name) {
    const auto parts = path_parts(raw_name);
    for (const PathPart& part : parts) {
        // Looks at the parts before any ".." is resolved, so "__MACOSX/../a" is skipped too.
        if (part.kind == PartKind::Normal && part.text == "__MACOSX") return true;
    }
    return !parts.empty() && parts.back().kind == PartKind::Normal && parts.back().text == ".DS_Store";
}

std::optional<std::filesystem::path> snapshot_file_path(std::string_view path) {
    const auto parts = path_parts(path);
    if (parts.empty()) return std::nullopt;
    std::filesystem::path relative;
    for (const PathPart& part : parts) {
        // Stricter than enclosed_path: "a/../b" is refused here even though it stays inside.
        if (part.kind != PartKind::Normal) return std::nullopt;
        relative /= part.text;
    }
    return relative;
}

}  // namespace dornavelt::services::market
