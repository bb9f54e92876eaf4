/*
 * Joins a fixed table of labels and relative folders to a home folder and notes for each whether
 * it is a directory at that moment. A folder made or removed later does not change an entry
 * already returned.
 */
#include "services/sources/sources.hpp"

#include <sys/stat.h>

#include <string_view>
#include <utility>

#include "util/paths.hpp"

namespace dornavelt::services::sources {
namespace {

struct DefaultSource {
    std::string_view label;
    std::string_view folder;
};

constexpr DefaultSource kDefaults[] = {
    {"Claude Code", ".claude/skills"},
    {"Codex", ".codex/skills"},
    {"Gemini", ".gemini/skills"},
    {"Agents", ".agents/skills"},
    {"cc-switch", ".cc-switch/skills"},
    {"Cursor", ".cursor/skills"},
    {"OpenClaw", ".openclaw/skills"},
    {"Hermes", ".hermes/skills"},
    {"Pi Agent", ".pi/agent/skills"},
    {"Antigravity", ".gemini/antigravity/skills"},
    {"Trae", ".trae/skills"},
    {"WorkBuddy", ".workbuddy/skills"},
    {"Grok", ".grok/skills"},
};

}  // namespace

std::vector<ScanSource> default_scan_sources(const std::filesystem::path& home) {
    std::vector<ScanSource> out;
    out.reserve(std::size(kDefaults));
    // Every folder in the table is relative, so it lands below home: "/home/u" and
    // ".pi/agent/skills" give "/home/u/.pi/agent/skills". An absolute entry would replace home.
    for (const auto& d : kDefaults) out.push_back(source(std::string(d.label), home / d.folder, true));
    return out;
}

ScanSource source(std::string label, const std::filesystem::path& path, bool is_default) {
    struct stat st {};
    // The mode is looked at only after stat succeeded.
    const bool is_dir = stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    return ScanSource{std::move(label), path_to_text(path), is_dir, is_default};
}

}  // namespace dornavelt::services::sources
