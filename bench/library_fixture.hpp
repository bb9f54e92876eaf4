#pragma once

// A generated library of skill folders for the benchmarks: each skill holds a SKILL.md and a few files beside it.

#include <filesystem>
#include <vector>

namespace dornavelt::bench {

struct Library {
    std::filesystem::path root;
    std::vector<std::filesystem::path> skills;
    // Every regular file of each skill, in the order the checksum reads them.
    std::vector<std::vector<std::filesystem::path>> files;
    size_t bytes = 0;
};

Library make_library(const std::filesystem::path& root, size_t count);

}  // namespace dornavelt::bench
