/*
 * Compares answers from a SkillMdCache with direct reads of the same skill folder, so a stale or
 * wrong kept answer shows up as a difference. One test fills a cache, changes SKILL.md in ways
 * that size and time may not reveal, and compares again. The other asks one cache twice about
 * folders of different shapes, including ones without a usable SKILL.md. Both go through
 * expect_fresh, which takes the direct read as the truth.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "fs_fixture.hpp"
#include "services/vault/skill_md.hpp"
#include "services/vault/skill_md_cache.hpp"
#include "util/file_identity.hpp"

namespace dornavelt::services::vault {
namespace {

namespace fs = std::filesystem;
using dornavelt::testing::kSecondNs;
using dornavelt::testing::set_modified;
using dornavelt::testing::TempDir;
using dornavelt::testing::wait_until_settled;
using dornavelt::testing::write_file;

// The part below a second is not zero, so kWhen + 1 still lies in the same second and differs only
// to a reader that keeps nanoseconds.
constexpr int64_t kWhen = 1'600'000'000 * kSecondNs + 123'456'789;

void expect_fresh(SkillMdCache& kept, const fs::path& folder) {
    const SkillMdParts fresh = read_skill_md_parts(folder);
    const SkillMdParts cached = kept.parts(folder);
    EXPECT_EQ(cached.excerpt, fresh.excerpt);
    EXPECT_EQ(cached.slash_commands, fresh.slash_commands);
}

// Both texts are 3034 bytes long and differ from the command onwards, so a stale answer shows in
// the excerpt as well as in the commands.
const std::string kFirst = "---\nname: a\n---\nRun /alpha first.\n" + std::string(3000, 'x');
const std::string kSameSize = "---\nname: a\n---\nRun /bravo first.\n" + std::string(3000, 'y');

TEST(SkillMdCache, AChangedFileIsReadAgainEvenAtTheSameSizeAndSecond) {
    struct Change {
        const char* what;
        std::function<void(const fs::path&)> make;
    };
    const Change changes[] = {
        {"rewritten in place, modification time put back",
         [](const fs::path& md) {
             write_file(md, kSameSize);
             // Set after the write, which itself moves the modification time. Size and time now
             // equal the first file's, so a cache comparing only those two would still answer
             // /alpha.
             set_modified(md, kWhen);
         }},
        {"rewritten a nanosecond later",
         [](const fs::path& md) {
             write_file(md, kSameSize);
             set_modified(md, kWhen + 1);
         }},
        {"replaced by another file of the same size and time",
         [](const fs::path& md) {
             write_file(md.parent_path() / "new.md", kSameSize);
             // The time is set before the rename because a rename keeps it; what changes at
             // SKILL.md is the file behind the name.
             set_modified(md.parent_path() / "new.md", kWhen);
             fs::rename(md.parent_path() / "new.md", md);
         }},
        {"cut short", [](const fs::path& md) { write_file(md, "Run /charlie.\n"); }},
        {"turned into a link inside the folder",
         [](const fs::path& md) {
             write_file(md.parent_path() / "docs/real.md", "Use /delta.\n");
             // The old file must go first, since create_symlink fails on a name that exists.
             fs::remove(md);
             fs::create_symlink("docs/real.md", md);
         }},
        {"no longer UTF-8", [](const fs::path& md) { write_file(md, "Run /echo \xff\n"); }},
        {"removed", [](const fs::path& md) { fs::remove(md); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        TempDir dir;
        const fs::path folder = dir / "skill";
        const fs::path md = folder / "SKILL.md";
        write_file(md, kFirst);
        set_modified(md, kWhen);
        // Settling comes before the first cached read, so that the answer is taken from a file
        // that is no longer fresh.
        wait_until_settled(md);
        SkillMdCache kept;
        const SkillMdParts first = kept.parts(folder);
        EXPECT_EQ(first.slash_commands, std::vector<std::string>{"/alpha"});
        EXPECT_EQ(first.excerpt, kFirst.substr(0, kExcerptChars));
        expect_fresh(kept, folder);  // now answered from what was kept

        change.make(md);
        // Compared right after the change and again once the file has settled, so an answer picked
        // up in between must not stick.
        expect_fresh(kept, folder);
        wait_until_settled(md);
        expect_fresh(kept, folder);
    }
}

TEST(SkillMdCache, KeptAnswersEqualFreshReads) {
    TempDir dir;
    std::string multibyte;
    for (int i = 0; i < 3000; ++i) multibyte += "\xc3\xa9";  // the excerpt's cut falls inside the file's bytes
    write_file(dir / "plain/SKILL.md", "Run /review-pr or (/deploy:prod).\n");
    write_file(dir / "long/SKILL.md", multibyte + " /late-command\n");
    write_file(dir / "linked/docs/skill.md", "See /linked.\n");
    fs::create_symlink("docs/skill.md", dir / "linked/SKILL.md");
    fs::create_directories(dir / "outside");
    fs::create_symlink(dir / "linked/docs/skill.md", dir / "outside/SKILL.md");  // not a SKILL.md: refused
    fs::create_directories(dir / "bare");
    fs::create_directories(dir / "piped");
    // Opening a pipe that has no writer for a plain read blocks, so a reader that does not check
    // the file type would hang here.
    ASSERT_EQ(mkfifo((dir / "piped/SKILL.md").c_str(), 0600), 0);
    for (const char* file : {"plain/SKILL.md", "long/SKILL.md", "linked/docs/skill.md"}) wait_until_settled(dir / file);
    SkillMdCache kept;
    // The first pass asks about each folder for the first time, the second repeats the question to
    // the same cache.
    for (int pass = 0; pass < 2; ++pass) {
        for (const char* name : {"plain", "long", "linked", "outside", "bare", "piped", "missing"}) {
            SCOPED_TRACE(std::string(name) + " pass " + std::to_string(pass));
            expect_fresh(kept, dir / name);
        }
    }
    // The command stands behind 3000 two-byte characters, so commands must come from the whole
    // text and not from the excerpt.
    EXPECT_EQ(kept.parts(dir / "long").slash_commands, std::vector<std::string>{"/late-command"});
}

}  // namespace
}  // namespace dornavelt::services::vault
