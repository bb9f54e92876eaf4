#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "services/vault/skill_md.hpp"
#include "util/file_identity.hpp"

namespace dornavelt::services::vault {

// What the SKILL.md files of skill folders gave, kept by the file's identity so that an answer reads the whole file
// and parses it again only once it changed. Of the excerpt only its length is kept: it is the head of the file, read
// again on its own, and the text of every excerpt of a large library would otherwise stay in memory. Safe to use
// from several threads.
class SkillMdCache {
public:
    // The parts read_skill_md_parts gives for `folder`.
    SkillMdParts parts(const std::filesystem::path& folder);

private:
    struct Kept {
        FileIdentity identity;
        bool direct = false;  // a regular file of the folder itself, not reached through a link
        size_t excerpt_bytes = 0;
        std::vector<std::string> slash_commands;
    };
    std::optional<SkillMdParts> kept_direct_parts(const std::filesystem::path& file, const std::string& key);
    // The kept parts with the excerpt read from the open file; none when its head cannot be read.
    static std::optional<SkillMdParts> answer_kept(int fd, Kept kept);
    std::optional<Kept> kept_for(const std::string& folder, const FileIdentity& identity);
    void keep(const std::string& folder, Kept kept);
    void forget(const std::string& folder);

    std::mutex mutex_;
    std::unordered_map<std::string, Kept> kept_;  // by the folder's path
};

}  // namespace dornavelt::services::vault
