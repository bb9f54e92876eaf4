#pragma once

// The public skills directory, reached through the analysis service: a signed snapshot request returns a directory
// skill with the full text of its files.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.hpp"
#include "models/online.hpp"
#include "services/http/client.hpp"

namespace dornavelt::services::market {

struct SkillsShFile {
    // Relative to the skill's folder.
    std::string path;
    std::string contents;
};

template <class F>
constexpr void describe(SkillsShFile*, F&& field) {
    field("path", &SkillsShFile::path);
    field("contents", &SkillsShFile::contents);
}
constexpr std::string_view record_name(SkillsShFile*) { return "SkillsShFile"; }
constexpr auto required_keys(SkillsShFile*) { return std::array<std::string_view, 2>{"path", "contents"}; }

struct SkillsShSnapshot {
    std::string id;
    int64_t installs = 0;
    std::optional<std::string> hash;
    std::optional<std::vector<SkillsShFile>> files;
};

template <class F>
constexpr void describe(SkillsShSnapshot*, F&& field) {
    field("id", &SkillsShSnapshot::id);
    field("installs", &SkillsShSnapshot::installs);
    field("hash", &SkillsShSnapshot::hash);
    field("files", &SkillsShSnapshot::files);
}
constexpr std::string_view record_name(SkillsShSnapshot*) { return "SkillsShSnapshot"; }
constexpr auto required_keys(SkillsShSnapshot*) { return std::array<std::string_view, 2>{"id", "installs"}; }

// The snapshot of a directory skill by its id, through a signed request that always asks for en-US. Failures are
// the signed request's Http errors.
Result<SkillsShSnapshot> fetch_skills_sh_snapshot(const http::HttpClient& client, std::string_view remote_id);

// The detail of a directory listing from its snapshot: the listing with both counts set to the snapshot's installs,
// and the text of the first file named SKILL.md. A snapshot of another skill: InvalidInput; no files, or no
// SKILL.md: NotSkill.
Result<MarketSkillDetail> build_skills_sh_detail(const MarketSkill& skill, const SkillsShSnapshot& snapshot);

// NotSkill: the directory gave no files for the snapshot with this id.
AppError no_snapshot_files(std::string_view id);

// The last component of a relative path as a path reader splits it: empty and "." parts do not count.
std::string_view last_path_component(std::string_view path);

}  // namespace dornavelt::services::market
