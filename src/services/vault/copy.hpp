#pragma once

#include <filesystem>
#include <string>

#include "error/app_error.hpp"

namespace dornavelt::services::vault {

// Copies a skill folder's tree, following the links that stay inside it: a link to a file arrives as a regular file,
// a link to a folder as a real folder; anything else (dangling links, sockets, pipes) is skipped. An existing
// destination at any level fails with SkillExists; a link that leads outside the folder or back into a folder being
// copied, or a tree too deep, fails with Io (see skill_tree.hpp). On any failure the folders this call created are
// removed again, so the destination is either complete or absent.
// With `read`, the copy also tells what it read: the checksum of the bytes it copied (as directory_checksum gives it
// of the source) and the bytes of the folder's own SKILL.md.
struct CopiedSkill {
    std::string checksum;
    std::string skill_md;
};
Result<void> copy_dir_recursive(const std::filesystem::path& source, const std::filesystem::path& destination,
                                CopiedSkill* read = nullptr);

}  // namespace dornavelt::services::vault
