#pragma once

#include <filesystem>
#include <string>

#include "error/app_error.hpp"

namespace dornavelt::services::file_copy {

// Copies of a skill folder's tree into a `destination` that must not stand yet (SkillExists, as for any folder of
// the copy that already stands). Files keep their contents and permission bits; folders get default permissions.
// The walk keeps its own stack and refuses a tree too deep (see skill_tree.hpp). On any failure the folders this call
// created are removed again, so the destination is either complete or absent.

// What a copy read, when asked: the checksum of the bytes it copied (as directory_checksum gives it of the source)
// and the bytes of the folder's own SKILL.md.
struct CopiedSkill {
    std::string checksum;
    std::string skill_md;
};

// Into the Vault: a link that stays inside the folder is followed (a file arrives as a file, a folder as a folder);
// any other link (outside, to an ancestor, dangling) is made again as a link to its absolute target and never read
// through. Sockets, pipes and devices are passed over.
Result<void> copy_skill_following_links(const std::filesystem::path& source,
                                        const std::filesystem::path& destination, CopiedSkill* read = nullptr);

// Into a target: every link is made again with its own link text and never followed. Anything but files, folders
// and links is an Io error.
Result<void> copy_skill_keeping_links(const std::filesystem::path& source, const std::filesystem::path& destination);

}  // namespace dornavelt::services::file_copy
