#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "error/app_error.hpp"
#include "services/skill_tree/skill_tree.hpp"
#include "util/sha256.hpp"

namespace dornavelt::services::checksum {

// The content identity of a folder: SHA-256, as 64 lower-case hex digits, over each regular file below it (links
// below the folder are neither hashed nor entered), in component-wise byte order of the relative paths, each fed as
// relative path, 0x00, contents, 0x00. Walk failures give DirWalk, unreadable files Io.
Result<std::string> directory_checksum(const std::filesystem::path& folder);
// The same with one file's bytes read already, so that a parse and the checksum share one read of SKILL.md.
Result<std::string> directory_checksum(const std::filesystem::path& folder, const skill_tree::KnownFile& known);

// That digest fed file by file, by whatever reads the files in the walk's order, so a copy can hash as it copies.
class ChecksumBuilder {
public:
    void begin_file(std::string_view relative);
    void add(std::string_view bytes) { hash_.update(bytes); }
    void end_file();
    Result<std::string> finish() { return hash_.hex_digest(); }

private:
    Sha256 hash_;
};

}  // namespace dornavelt::services::checksum
