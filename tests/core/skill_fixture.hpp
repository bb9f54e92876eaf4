#pragma once

// Skill folders for tests: a SKILL.md with front matter and whatever files the case needs.

#include <filesystem>
#include <string>

#include "fs_fixture.hpp"

namespace dornavelt::testing {

inline std::string skill_md(const std::string& name, const std::string& description = "A test skill",
                            const std::string& body = "# Usage\n\nRun `/go` to start.\n") {
    return "---\nname: " + name + "\ndescription: " + description + "\n---\n" + body;
}

// Writes folder/SKILL.md for a skill of that name and returns the folder.
inline std::filesystem::path make_skill(const std::filesystem::path& folder, const std::string& name,
                                        const std::string& body = "# Usage\n\nRun `/go` to start.\n") {
    write_file(folder / "SKILL.md", skill_md(name, "A test skill", body));
    return folder;
}

}  // namespace dornavelt::testing
