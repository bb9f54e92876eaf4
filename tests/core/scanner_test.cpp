/*
 * Scans folders for skills and checks the candidates found or the one error returned. A path
 * handed in may be a skill itself, when it holds a SKILL.md, or a root whose direct sub-folders
 * are looked at. Skills are read with parallel helpers, yet the answer must not depend on which
 * read ends first: candidates come back sorted by name, and the first failure in path order is the
 * one reported. Nothing is returned in part, so one bad skill fails the whole scan.
 */
#include <gtest/gtest.h>

#include <functional>

#include "services/checksum/checksum.hpp"
#include "services/scanner/scanner.hpp"
#include "skill_fixture.hpp"
#include "util/executor.hpp"

namespace dornavelt {
namespace {

namespace fs = std::filesystem;
using testing::make_skill;
using testing::TempDir;
using testing::write_file;

// The scan with helpers of its own, as the program's executor gives it.
Result<std::vector<SkillCandidate>> scan(const std::vector<fs::path>& paths) {
    Executor executor;
    return services::scanner::scan_skill_dirs_impl(paths, executor.parallel_helpers());
}

// Keeps the order of the candidates, which lets the tests check the sorting with it.
std::vector<std::string> names(const std::vector<SkillCandidate>& candidates) {
    std::vector<std::string> out;
    for (const auto& c : candidates) out.push_back(c.name);
    return out;
}

TEST(Scanner, AFolderHoldingSkillMdIsOneCandidateWithEveryField) {
    TempDir dir;
    const fs::path skill = make_skill(dir / "review", "Code Review", "# Usage\n\nRun `/review` now.\n");
    write_file(skill / "scripts/run.sh", "echo\n");
    make_skill(skill / "nested", "Nested Skill");  // not looked at: the folder itself is the skill

    auto found = scan({skill});
    ASSERT_TRUE(found) << found.error().display();
    ASSERT_EQ(found->size(), 1u);
    const SkillCandidate& c = found->front();
    // The slug is made from the name in SKILL.md, "Code Review", and not from the folder, which is
    // called "review".
    EXPECT_EQ(c.slug, "code-review");
    EXPECT_EQ(c.name, "Code Review");
    EXPECT_EQ(c.description, "A test skill");
    EXPECT_EQ(c.path, skill.string());
    // When the path handed in is the skill itself, root and path are the same. For a skill found
    // below a root they differ, as the next test shows.
    EXPECT_EQ(c.source_root, skill.string());
    EXPECT_EQ(c.skill_md_path, (skill / "SKILL.md").string());
    EXPECT_EQ(c.checksum, services::checksum::directory_checksum(skill).value());
    EXPECT_EQ(c.skill_md_excerpt, testing::skill_md("Code Review", "A test skill", "# Usage\n\nRun `/review` now.\n"));
    // The scan is given paths and helpers but no database, so a candidate is new and carries no
    // link to a stored skill.
    EXPECT_EQ(c.status, CandidateStatus::New);
    EXPECT_FALSE(c.existing_skill_id);
    EXPECT_FALSE(c.existing_vault_path);
}

TEST(Scanner, LooksOnlyAtDirectSubFoldersHoldingSkillMd) {
    TempDir dir;
    const fs::path root = dir / "skills";
    make_skill(root / "one", "One");
    make_skill(dir / "elsewhere/two", "Two");
    fs::create_symlink(dir / "elsewhere/two", root / "two-link");  // followed
    make_skill(root / "deeper/three", "Three");                     // two levels down: not considered
    write_file(root / "notes.md", "not a folder");
    fs::create_directories(root / "empty");
    // A link to nothing is passed over like the plain file and the empty folder; none of them
    // fails the scan.
    fs::create_symlink(dir / "gone", root / "dangling");

    auto found = scan({root});
    ASSERT_TRUE(found) << found.error().display();
    EXPECT_EQ(names(*found), (std::vector<std::string>{"One", "Two"}));
    for (const auto& c : *found) EXPECT_EQ(c.source_root, root.string());
    // The path is the one through the link and not the folder it leads to, so it stays below the
    // root that was scanned.
    EXPECT_EQ((*found)[1].path, (root / "two-link").string());
}

TEST(Scanner, MissingPathsAreSkippedAndAFileFailsTheWholeScan) {
    TempDir dir;
    make_skill(dir / "skills/one", "One");
    write_file(dir / "file.txt", "x");

    EXPECT_EQ(scan({}).value().size(), 0u);
    EXPECT_EQ(scan({dir / "missing", "~/skills"}).value().size(), 0u);
    // A path that does not exist is skipped, but one that exists and is no folder is an error. The
    // good skill before it is not returned.
    auto r = scan({dir / "skills", dir / "file.txt"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "Path is not a directory: " + (dir / "file.txt").string());
}

// One bad SKILL.md among good ones still fails the scan, and the error says which file, as the user knows its path.
TEST(Scanner, AnUnreadableSkillFailsTheWholeScanNamingItsFile) {
    TempDir dir;
    // Makes the temporary folder the home folder, so the scanned paths lie below it and the errors
    // show them with "~".
    const testing::ScopedEnv home("HOME", dir.path().c_str());
    const fs::path skills = dir / ".claude/skills";
    make_skill(skills / "good", "Good");
    write_file(dir / "notes.md", "---\nname: Private notes\n---\n");
    // In the first case 0xE9 would start a three-byte UTF-8 sequence, but a line break follows it.
    // In the second the text is fine, but the link leads to a file outside the skill that is not
    // called SKILL.md.
    const struct {
        const char* folder;
        std::function<void(const fs::path&)> make;
        std::string error;
    } cases[] = {
        {"cafe", [](const fs::path& f) { write_file(f / "SKILL.md", "---\nname: caf\xe9\n---\n"); },
         "IO error: ~/.claude/skills/cafe/SKILL.md: stream did not contain valid UTF-8"},
        {"evil",
         [&](const fs::path& f) {
             fs::create_directories(f);
             fs::create_symlink(dir / "notes.md", f / "SKILL.md");
         },
         "IO error: ~/.claude/skills/evil/SKILL.md: Link leads outside the skill folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        c.make(skills / c.folder);
        auto r = scan({skills});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().display(), c.error);
        // Without this the folder "cafe" would still be there for the next case and could fail the
        // scan in place of "evil".
        fs::remove_all(skills / c.folder);
    }
    // Outside the home folder the path is shown whole.
    TempDir other;
    write_file(other / "x/SKILL.md", "caf\xe9");
    auto r = scan({other.path()});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(),
              "IO error: " + (other / "x/SKILL.md").string() + ": stream did not contain valid UTF-8");
}

TEST(Scanner, TheFirstFailureInPathOrderIsTheAnswerWhateverIsReadAlongside) {
    TempDir dir;
    // Forty skills give the helpers work to do while the failures wait further along in the paths.
    for (int i = 0; i < 40; ++i) make_skill(dir / "many" / ("s" + std::to_string(i)), "S" + std::to_string(i));
    write_file(dir / "bad/SKILL.md", "---\nname: Bad \xff\n---\n");
    write_file(dir / "file.txt", "x");
    const std::string bad_utf8 = "IO error: " + (dir / "bad/SKILL.md").string() + ": stream did not contain valid UTF-8";
    const std::string not_dir = "Path is not a directory: " + (dir / "file.txt").string();
    // The first two cases hold the same paths with the bad skill and the plain file swapped, and
    // the expected error swaps with them.
    const struct {
        std::vector<fs::path> paths;
        std::string error;
    } cases[] = {
        {{dir / "many", dir / "bad", dir / "file.txt"}, bad_utf8},
        {{dir / "many", dir / "file.txt", dir / "bad"}, not_dir},
        {{dir / "file.txt", dir / "many"}, not_dir},
    };
    for (const auto& c : cases) {
        auto r = scan(c.paths);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().display(), c.error);
    }
    // A path given twice is scanned twice: 2 x 40 = 80 candidates, with no merging of equal ones.
    auto many = scan({dir / "many", dir / "many"});
    ASSERT_TRUE(many) << many.error().display();
    ASSERT_EQ(many->size(), 80u);
    // Checks that results read side by side did not get mixed up: the checksum must fit the
    // candidate's own path, and the name "S7" must come from the folder "s7".
    for (size_t i = 0; i < many->size(); ++i) {
        const SkillCandidate& c = (*many)[i];
        EXPECT_EQ(c.checksum, services::checksum::directory_checksum(c.path).value()) << c.path;
        EXPECT_EQ(fs::path(c.path).filename().string(), "s" + c.name.substr(1)) << c.path;
    }
}

TEST(Scanner, SortsAllPathsTogetherByFullyLowerCasedNameKeepingFoundOrderForTies) {
    TempDir dir;
    // Full lower-casing puts "äa" before "Äb"; folding A-Z only would not ("Ä" is 0xC3 0x84, "ä" 0xC3 0xA4).
    make_skill(dir / "a/1", "beta");
    // The literal is split because a hex escape takes in as many hex digits as follow, and "b" is
    // one.
    make_skill(dir / "a/2", "\xC3\x84" "b");
    make_skill(dir / "b/1", "Alpha");
    make_skill(dir / "b/2", "\xC3\xA4" "a");
    make_skill(dir / "c", "ALPHA");  // ties with "Alpha", found later
    make_skill(dir / "b/3", "Alpha Beta");

    auto found = scan({dir / "a", dir / "b", dir / "c"});
    ASSERT_TRUE(found) << found.error().display();
    // "alpha" comes before "alpha beta" as its prefix, and "beta" before "ä" because 0x62 is less
    // than 0xC3. "Alpha" is found in the second path and "ALPHA" in the third, so the tie keeps
    // them in that order.
    EXPECT_EQ(names(*found), (std::vector<std::string>{"Alpha", "ALPHA", "Alpha Beta", "beta", "\xC3\xA4" "a",
                                                       "\xC3\x84" "b"}));
}

}  // namespace
}  // namespace dornavelt
