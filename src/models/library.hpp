/*
 * Holds the records for the skill library, from scanning folders to showing one skill in full. A
 * SkillCandidate describes a folder that was found, an ImportResult tells what became of it and
 * may carry the new SkillRecord, and a SkillDetail wraps such a record with its usage and text.
 * Each type has a describe overload that gives a visitor its keys and members. Keys equal member
 * names, so renaming a key changes the JSON form even if the C++ member stays.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "models/enums.hpp"
#include "models/summary.hpp"

namespace dornavelt {

// A skill of the library: its row plus what is read from its SKILL.md.
struct SkillRecord {
    std::string id;
    std::string slug;
    std::string name;
    std::string description;
    std::string vault_path;
    std::string checksum;
    std::string created_at;
    std::string updated_at;
    std::string skill_md_excerpt;
    std::vector<std::string> slash_commands;
    // None means there is no summary for this skill, which differs from a summary with empty
    // fields.
    std::optional<SkillHumanSummary> summary;
};

template <class F>
constexpr void describe(SkillRecord*, F&& field) {
    using R = SkillRecord;
    field("id", &R::id);
    field("slug", &R::slug);
    field("name", &R::name);
    field("description", &R::description);
    field("vault_path", &R::vault_path);
    field("checksum", &R::checksum);
    field("created_at", &R::created_at);
    field("updated_at", &R::updated_at);
    field("skill_md_excerpt", &R::skill_md_excerpt);
    field("slash_commands", &R::slash_commands);
    field("summary", &R::summary);
}

// Used in the examples list of SkillUsage.
struct SkillExample {
    std::string title;
    std::string content;
};

template <class F>
constexpr void describe(SkillExample*, F&& field) {
    field("title", &SkillExample::title);
    field("content", &SkillExample::content);
}

struct SkillUsage {
    // SkillRecord has a slash_commands list as well, so a SkillDetail carries two; nothing in
    // these types keeps them equal.
    std::vector<std::string> slash_commands;
    std::vector<std::string> triggers;
    std::vector<SkillExample> examples;
};

template <class F>
constexpr void describe(SkillUsage*, F&& field) {
    field("slash_commands", &SkillUsage::slash_commands);
    field("triggers", &SkillUsage::triggers);
    field("examples", &SkillUsage::examples);
}

// The record and the usage are nested under their own keys rather than merged, so the name is
// found at skill.name. skill_md stands beside the excerpt held in the record.
struct SkillDetail {
    SkillRecord skill;
    SkillUsage usage;
    std::string skill_md;
};

template <class F>
constexpr void describe(SkillDetail*, F&& field) {
    field("skill", &SkillDetail::skill);
    field("usage", &SkillDetail::usage);
    field("skill_md", &SkillDetail::skill_md);
}

// A scanned folder that could be imported.
struct SkillCandidate {
    std::string slug;
    std::string name;
    std::string description;
    std::string path;
    std::string source_root;
    std::string skill_md_path;
    std::string checksum;
    std::string skill_md_excerpt;
    // Starts as New, with both existing_ fields none; a candidate that matches a skill in the
    // library needs its status set together with them.
    CandidateStatus status = CandidateStatus::New;
    std::optional<std::string> existing_skill_id;
    std::optional<std::string> existing_vault_path;
};

template <class F>
constexpr void describe(SkillCandidate*, F&& field) {
    using R = SkillCandidate;
    field("slug", &R::slug);
    field("name", &R::name);
    field("description", &R::description);
    field("path", &R::path);
    field("source_root", &R::source_root);
    field("skill_md_path", &R::skill_md_path);
    field("checksum", &R::checksum);
    field("skill_md_excerpt", &R::skill_md_excerpt);
    field("status", &R::status);
    field("existing_skill_id", &R::existing_skill_id);
    field("existing_vault_path", &R::existing_vault_path);
}

struct ImportResult {
    std::string candidate_path;
    ImportStatus status = ImportStatus::Imported;
    // Optional because an import need not yield a record. As status starts as Imported while this
    // starts as none, the code that builds a result has to set both to agree.
    std::optional<SkillRecord> skill;
    std::string message;
};

template <class F>
constexpr void describe(ImportResult*, F&& field) {
    field("candidate_path", &ImportResult::candidate_path);
    field("status", &ImportResult::status);
    field("skill", &ImportResult::skill);
    field("message", &ImportResult::message);
}

struct ScanSource {
    std::string label;
    std::string path;
    bool exists = false;
    // Tells a default source from others; it is independent of exists, so a default folder can be
    // listed even when it is absent.
    bool is_default = false;
};

template <class F>
constexpr void describe(ScanSource*, F&& field) {
    field("label", &ScanSource::label);
    field("path", &ScanSource::path);
    field("exists", &ScanSource::exists);
    field("is_default", &ScanSource::is_default);
}

// The paths are held as text, ready for the JSON form, not as native paths for file work.
struct AppPaths {
    std::string vault_path;
    std::string db_path;
    std::string backups_path;
};

template <class F>
constexpr void describe(AppPaths*, F&& field) {
    field("vault_path", &AppPaths::vault_path);
    field("db_path", &AppPaths::db_path);
    field("backups_path", &AppPaths::backups_path);
}

struct PathStatus {
    std::string path;
    bool exists = false;
    // Separate from exists so that a plain file can be told from a missing path: the file has
    // exists true and is_dir false.
    bool is_dir = false;
};

// Uses the same "exists" and "is_dir" keys as the target records, so a page can read the flags
// alike.
template <class F>
constexpr void describe(PathStatus*, F&& field) {
    field("path", &PathStatus::path);
    field("exists", &PathStatus::exists);
    field("is_dir", &PathStatus::is_dir);
}

}  // namespace dornavelt
