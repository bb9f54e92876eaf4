/*
 * Writes a library of skill folders whose contents follow from each skill's index alone, so
 * repeated runs measure the same bytes. make_library composes four files per skill in memory,
 * passes each to write, and records the folders, file paths and byte total in the Library it
 * returns.
 */
#include "library_fixture.hpp"

#include <cstdio>
#include <fstream>
#include <string>

namespace dornavelt::bench {
namespace {

void write(const std::filesystem::path& path, const std::string& contents) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

std::string filler(size_t size, unsigned seed) {
    std::string out(size, '\0');
    // Unsigned arithmetic wraps on overflow, so a seed gives the same sequence on each run.
    unsigned x = seed * 2654435761u + 1;
    for (auto& c : out) {
        x = x * 1103515245u + 12345u;
        // The remainder 0 gives a space and 93 gives '}', so the filler is printable ASCII without
        // line breaks.
        c = static_cast<char>(' ' + (x >> 16) % 94);
    }
    return out;
}

}  // namespace

Library make_library(const std::filesystem::path& root, size_t count) {
    Library lib{root, {}, {}, 0};
    for (size_t i = 0; i < count; ++i) {
        char name[32];
        // Zero padding keeps the names in index order when sorted: 7 becomes skill-00007, ahead of
        // skill-00010.
        std::snprintf(name, sizeof name, "skill-%05zu", i);
        const auto dir = root / name;
        const unsigned seed = static_cast<unsigned>(i);
        // Sorted component by component, as the checksum reads them.
        const std::pair<const char*, std::string> files[] = {
            {"SKILL.md", "---\nname: Bench Skill " + std::to_string(i) + "\ndescription: A generated skill for the "
                         "benchmark\n---\n# Usage\n\nRun `/bench-" + std::to_string(i) + "` to start.\n\n" +
                         filler(1500, seed)},
            {"assets/data.bin", filler(4096, seed + 1)},
            {"references/guide.md", filler(2048, seed + 2)},
            {"scripts/run.sh", "#!/bin/sh\n" + filler(512, seed + 3)},
        };
        std::vector<std::filesystem::path> paths;
        for (const auto& [rel, contents] : files) {
            write(dir / rel, contents);
            paths.push_back(dir / rel);
            lib.bytes += contents.size();
        }
        lib.skills.push_back(dir);
        lib.files.push_back(std::move(paths));
    }
    return lib;
}

}  // namespace dornavelt::bench
