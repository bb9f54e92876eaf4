#pragma once

#include <filesystem>
#include <string>

#include "error/app_error.hpp"
#include "services/skill_tree/skill_tree.hpp"

namespace dornavelt::services::file_copy {

// Copies of a skill folder's tree into a `destination` that must not stand yet (SkillExists, as for any folder of
// the copy that already stands). Files keep their contents, holes and permission bits; folders keep their permission
// bits (a folder kept private stays private), which each takes once its entries are in, and the skill's own folder
// keeps owner write besides, so that the program can still move it.
// The walk keeps its own stack and refuses a tree too deep (see skill_tree.hpp). On any failure the folders this call
// created are removed again, so the destination is either complete or absent.

// Into the Vault: a link that stays inside the folder is followed (a file arrives as a file, a folder as a folder);
// any other link (outside, to an ancestor, dangling) is made again as a link to its absolute target and never read
// through. Sockets, pipes and devices are passed over.
Result<void> copy_skill_following_links(const std::filesystem::path& source,
                                        const std::filesystem::path& destination);
// The same, hashing what it writes: answers the checksum of the copy's bytes, as directory_checksum gives it of the
// source. The `known` file is written from the bytes the caller read (the SKILL.md an import parsed) rather than read
// again, so the copy holds what was parsed.
Result<std::string> copy_skill_summing(const std::filesystem::path& source, const std::filesystem::path& destination,
                                       const skill_tree::KnownFile& known);

// Into a target: every link is made again with its own link text and never followed. Anything but files, folders
// and links is an Io error.
Result<void> copy_skill_keeping_links(const std::filesystem::path& source, const std::filesystem::path& destination);

}  // namespace dornavelt::services::file_copy
