/*
 * Tests how a skill package, either a ZIP archive or a public directory snapshot, is unpacked into
 * a new folder below the staging root and how the one folder holding SKILL.md is found in it.
 * Archives are built in memory, given to extract_skill_archive, and the result or the exact error
 * text is checked along with what is left on disk. The returned value owns its package folder, so
 * the tests let it go, or make it an error, before checking that the staging root is empty.
 * Locating the skill folder is also tested by itself on plain folders.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "services/market/extract_archive.hpp"
#include "services/market/skill_root.hpp"
#include "services/market/snapshot_files.hpp"
#include "skill_fixture.hpp"
#include "zip_package.hpp"

namespace dornavelt {
namespace {

namespace fs = std::filesystem;
using fake::build_zip;
using fake::ZipEntrySpec;
using services::market::extract_skill_archive;
using services::market::locate_single_skill_root;
using services::market::materialize_skills_sh_snapshot;
using services::market::SkillsShFile;
using services::market::SkillsShSnapshot;
using testing::read_file;
using testing::skill_md;
using testing::TempDir;
using testing::write_file;

// Unix modes with the file type in the high bits: 0100000 marks a regular file and 0040000 a
// folder. The tests below swap in 0120000 for a symbolic link and 0010000 for a FIFO.
constexpr uint32_t kFile = 0100644;
constexpr uint32_t kFolder = 0040755;

// Every file and folder below `root`, relative, sorted.
std::vector<std::string> tree(const fs::path& root) {
    std::vector<std::string> out;
    // Links are listed but not entered, and the iteration order is unspecified, so the sort below
    // is what makes the comparisons stable.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        out.push_back(fs::relative(it->path(), root).string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// A home-like folder with the staging root in it; after every case only the empty staging root may remain.
class Unpacking : public ::testing::Test {
protected:
    fs::path staging() const { return dir_ / ".dornavelt" / "Staging"; }
    // Expects exactly two folders, so it also fails if the staging root itself was removed or
    // never made. Call it only after the staged value has been dropped or holds an error.
    void expect_nothing_left() const {
        EXPECT_EQ(tree(dir_.path()), (std::vector<std::string>{".dornavelt", ".dornavelt/Staging"}));
    }
    TempDir dir_;
};

// An ordinary entry whose declared size is left to the builder; tests that need a false size set
// declared_size afterwards.
ZipEntrySpec file(std::string name, std::string data, std::optional<uint32_t> mode = kFile) {
    return ZipEntrySpec{std::move(name), std::move(data), mode, std::nullopt, false};
}

TEST_F(Unpacking, HostilePackagesAreRefusedWithTheirText) {
    const ZipEntrySpec harmless = file("README.md", "hello");
    // One harmless entry plus 1000 more makes 1001, one past the limit.
    std::vector<ZipEntrySpec> many{harmless};
    for (int i = 0; i < 1000; ++i) many.push_back(file("f" + std::to_string(i) + ".txt", "x"));
    // The first is written whole; the second's declared size then takes the total past the limit.
    const ZipEntrySpec half_a{"a.bin", std::string(13u << 20, '\0'), kFile, std::nullopt, true};
    // Holds 5 bytes but declares 13 MiB. With the 13 MiB of the entry before it the total is 26
    // MiB, over the limit of 25.
    ZipEntrySpec half_b = file("b.bin", "small");
    half_b.declared_size = 13u << 20;
    // Declares one byte more than 25 MiB, so this entry is over the limit by itself.
    ZipEntrySpec huge = file("huge.bin", "small");
    huge.declared_size = (25u << 20) + 1;
    // The opposite lie: 30 MiB of data declared as 10 bytes. The declared sizes stay far below the
    // limit, so the bytes actually expanded have to be counted as well.
    ZipEntrySpec bomb{"bomb.bin", std::string(30u << 20, '\0'), kFile, 10, true};

    struct Case {
        std::string label;
        std::string archive;
        std::string error;
    };
    // Puts a good entry in front, so a refusal must also clear away whatever was already unpacked.
    const auto zip = [&](std::vector<ZipEntrySpec> rest) {
        rest.insert(rest.begin(), harmless);
        return build_zip(rest);
    };
    // In the "nul" row the explicit lengths keep the text from ending at the NUL: the name has 7
    // bytes and the message 36 + 7 = 43. The "link" entry carries its target, SKILL.md, as its
    // data.
    const std::vector<Case> cases = {
        {"parent", zip({file("../escape.txt", "x")}), "Invalid input: Unsafe archive path: ../escape.txt"},
        {"climb", zip({file("a/../../escape.txt", "x")}), "Invalid input: Unsafe archive path: a/../../escape.txt"},
        {"root", zip({file("/abs/x", "x")}), "Invalid input: Unsafe archive path: /abs/x"},
        {"nul", zip({file(std::string("ok\0.txt", 7), "x")}),
         std::string("Invalid input: Unsafe archive path: ok\0.txt", 43)},
        {"symlink", zip({file("link", "SKILL.md", 0120777)}),
         "Invalid input: Skill package contains an unsupported symlink: link"},
        {"fifo", zip({file("pipe", "", 0010644)}),
         "Invalid input: Skill package contains an unsupported file type: pipe"},
        {"1001 entries", build_zip(many), "Invalid input: Skill package contains more than 1000 files"},
        {"declared sizes", zip({half_a, half_b}), "Invalid input: Expanded skill exceeds the 25 MiB limit"},
        {"declared size", zip({huge}), "Invalid input: Expanded skill exceeds the 25 MiB limit"},
        {"size lie", zip({bomb}), "Invalid input: Expanded skill exceeds the 25 MiB limit"},
        {"no zip", "PK but not really an archive", "Invalid input: Invalid ZIP archive: Not a zip archive"},
        {"empty", "", "Invalid input: Invalid ZIP archive: end of central directory not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto staged = extract_skill_archive(c.archive, staging());
        ASSERT_FALSE(staged);
        EXPECT_EQ(staged.error().display(), c.error);
        expect_nothing_left();
    }
}

// Overwrites four bytes in place, lowest byte first as ZIP stores its numbers: 0x01020304 becomes
// 04 03 02 01. The caller must make sure that at + 4 does not pass the end of the string.
void put32(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// Two one-entry archives spliced into one with two central directories: ours ends the archive, while libzip
// prefers the other, whose entry covers more of the archive.
std::string two_directories(const ZipEntrySpec& ours, const ZipEntrySpec& theirs) {
    const std::string a = build_zip({ours});
    const std::string b = build_zip({theirs});
    // Cuts an archive into its local entries, central directory and end record. The end record is
    // 22 bytes long when it has no comment, and the directory's offset stands at byte 16 of it.
    // Only the two low bytes of that offset are read, which is enough for archives below 64 KiB
    // like these.
    const auto parts = [](const std::string& zip) {
        const size_t end = zip.size() - 22;
        const size_t directory = static_cast<unsigned char>(zip[end + 16]) | static_cast<unsigned char>(zip[end + 17]) << 8;
        return std::tuple{zip.substr(0, directory), zip.substr(directory, end - directory), zip.substr(end)};
    };
    auto [local_a, directory_a, end_a] = parts(a);
    auto [local_b, directory_b, end_b] = parts(b);
    // Byte 42 of a directory entry holds the offset of its local data. The second archive's data
    // now follows the first's, so its offset moves from 0 to the size of local_a; the first
    // archive's entry stays at 0 and needs no change.
    put32(directory_b, 42, static_cast<uint32_t>(local_a.size()));
    // Each end record must point to its own directory in the joined file. With local parts of 100
    // and 200 bytes and a first directory of 50, the directories start at 300 and 350.
    put32(end_a, 16, static_cast<uint32_t>(local_a.size() + local_b.size()));
    put32(end_b, 16, static_cast<uint32_t>(local_a.size() + local_b.size() + directory_a.size()));
    return local_a + local_b + directory_a + directory_b + end_b + end_a;
}

TEST_F(Unpacking, NamesAndDataMustComeFromOneDirectory) {
    // The last directory names a harmless SKILL.md, the other a path that climbs out. If names
    // were checked in one directory and data taken through the other, the check would say nothing
    // about what gets written.
    auto staged = extract_skill_archive(two_directories(file("SKILL.md", skill_md("Mine")), file("../evil.md", std::string(4096, 'x'))),
                                        staging());
    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.error().display(), "Invalid input: Invalid ZIP entry: central directory does not match the archive");
    expect_nothing_left();
}

TEST_F(Unpacking, WritesFilesAndFoldersByTheirEnclosedNames) {
    const std::string archive = build_zip({
        {"docs/", "", std::nullopt, std::nullopt, false},
        {"a/../SKILL.md", skill_md("Packed"), std::nullopt, std::nullopt, true},
        file("notes/plain.txt", "dos entry", std::nullopt),
        file("notes/.DS_Store", "junk"),
        file("__MACOSX/._SKILL.md", "junk"),
        file("x/__MACOSX/../y.txt", "junk"),
        file("./empty/", "", kFolder),
        file("script.sh", "#!/bin/sh\n", 0100755),
    });
    auto staged = extract_skill_archive(archive, staging());
    ASSERT_TRUE(staged) << staged.error().display();
    EXPECT_EQ(staged->folder.path().parent_path(), staging());
    EXPECT_EQ(staged->root, staged->folder.path());
    EXPECT_EQ(tree(staged->root),
              (std::vector<std::string>{"SKILL.md", "docs", "empty", "notes", "notes/plain.txt", "script.sh"}));
    EXPECT_EQ(read_file(staged->root / "SKILL.md"), skill_md("Packed"));
    // The package's own permission bits are not applied.
    EXPECT_EQ(fs::status(staged->root / "script.sh").permissions() & fs::perms::owner_exec, fs::perms::none);

    // Assigning an error destroys the staged value held before, and its package folder is removed
    // with it.
    staged = std::unexpected(AppError::invalid_input("done"));
    expect_nothing_left();
}

TEST_F(Unpacking, ThousandEntriesPassWhateverTheyAre) {
    // 1 + 999 = 1000 entries, the largest count that passes. The 999 metadata entries are accepted
    // but not written, as the tree below shows.
    std::vector<ZipEntrySpec> entries{file("pkg/my-skill/SKILL.md", skill_md("Mine"))};
    for (int i = 0; i < 999; ++i) entries.push_back(file("__MACOSX/pkg/._" + std::to_string(i), "x"));
    auto staged = extract_skill_archive(build_zip(entries), staging());
    ASSERT_TRUE(staged) << staged.error().display();
    EXPECT_EQ(staged->root, staged->folder.path() / "pkg" / "my-skill");
    EXPECT_EQ(tree(staged->folder.path()), (std::vector<std::string>{"pkg", "pkg/my-skill", "pkg/my-skill/SKILL.md"}));
}

TEST_F(Unpacking, TheWholePackageFolderGoesEvenWithAStagingFolderOfItsOwn) {
    {
        // The package has a folder named Staging, like the staging root. Cleanup at the end of
        // this block must remove everything from the package folder down and not stop at the inner
        // one of that name.
        auto staged = extract_skill_archive(build_zip({file("pkg/Staging/x/SKILL.md", skill_md("Nested"))}), staging());
        ASSERT_TRUE(staged) << staged.error().display();
        EXPECT_EQ(staged->root, staged->folder.path() / "pkg" / "Staging" / "x");
    }
    expect_nothing_left();
}

TEST_F(Unpacking, TheSkillFolderMustBeOneAndNotTooDeep) {
    struct Case {
        std::string label;
        std::vector<std::string> files;
        std::string found;  // relative to the package folder; empty: the error below
        std::string error;
    };
    const std::string multiple =
        "Invalid input: Skill package contains multiple SKILL.md files; choose a specific skill source";
    // Depth counts the file name too: 1/2/3/4/5/SKILL.md has 6 parts and is found, while one more
    // folder makes 7 and it is not. The file name must match in case.
    const std::vector<Case> cases = {
        {"top", {"SKILL.md", "sub/other.md"}, ".", ""},
        {"sub", {"sub/SKILL.md"}, "sub", ""},
        {"depth 6", {"1/2/3/4/5/SKILL.md"}, "1/2/3/4/5", ""},
        {"top and sub", {"SKILL.md", "sub/SKILL.md"}, "", multiple},
        {"depth 7 only", {"1/2/3/4/5/6/SKILL.md"}, "", "No SKILL.md found in: "},
        {"lower case only", {"skill.md"}, "", "No SKILL.md found in: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir folder;
        for (const auto& name : c.files) write_file(folder / name, "x");
        auto root = locate_single_skill_root(folder.path());
        if (c.found.empty()) {
            ASSERT_FALSE(root);
            // The text for several skills is complete as it stands; the other one ends with the
            // searched folder, which is known only once the temporary folder exists.
            const std::string expected =
                c.error == multiple ? multiple : c.error + folder.path().string();
            EXPECT_EQ(root.error().display(), expected);
        } else {
            ASSERT_TRUE(root) << root.error().display();
            // Both sides are made canonical because "." appended to the folder is the same place
            // under a different spelling.
            EXPECT_EQ(fs::weakly_canonical(*root), fs::weakly_canonical(folder / c.found));
        }
    }
}

TEST_F(Unpacking, LinksAreNotFollowedWhenLookingForTheSkill) {
    // Both links lead to a real SKILL.md, one through a folder and one directly, so a search that
    // followed either would find a skill outside the given folder.
    TempDir outside;
    write_file(outside / "real/SKILL.md", "x");
    TempDir folder;
    fs::create_directory_symlink(outside / "real", folder / "linked");
    fs::create_symlink(outside / "real/SKILL.md", folder / "SKILL.md");
    auto root = locate_single_skill_root(folder.path());
    ASSERT_FALSE(root);
    EXPECT_EQ(root.error().display(), "No SKILL.md found in: " + folder.path().string());
}

TEST_F(Unpacking, MacosMetadataAloneHoldsNoSkill) {
    // The only entry is metadata and is dropped, so the search runs on an empty package folder.
    // That folder's name is not known here, hence the comparison by prefix.
    auto staged = extract_skill_archive(build_zip({file("__MACOSX/SKILL.md", "x")}), staging());
    ASSERT_FALSE(staged);
    EXPECT_TRUE(staged.error().display().starts_with("No SKILL.md found in: " + staging().string() + "/"));
    expect_nothing_left();
}

// Varies the files and the id; the remaining values are fixed filler for the tests.
SkillsShSnapshot snapshot(std::vector<SkillsShFile> files, std::string id = "acme/skills/pdf") {
    return SkillsShSnapshot{std::move(id), 5, "abc", std::move(files)};
}

TEST_F(Unpacking, SnapshotsWriteTheirFilesUnderPlainPaths) {
    // Inner "." and doubled slashes fold away, so both files end up in one docs folder. A leading
    // "./" is refused, as the next test shows.
    auto staged = materialize_skills_sh_snapshot(
        snapshot({{"SKILL.md", skill_md("Dir")}, {"docs/./a.md", "A"}, {"docs//b.md", "B"}}), staging());
    ASSERT_TRUE(staged) << staged.error().display();
    EXPECT_EQ(staged->root, staged->folder.path());
    EXPECT_EQ(tree(staged->root), (std::vector<std::string>{"SKILL.md", "docs", "docs/a.md", "docs/b.md"}));
    EXPECT_EQ(read_file(staged->root / "docs/a.md"), "A");
}

TEST_F(Unpacking, BadSnapshotsAreRefusedWithTheirText) {
    std::vector<SkillsShFile> many;
    for (int i = 0; i < 1001; ++i) many.push_back({"f" + std::to_string(i), "x"});
    // Two files of 13 MiB make 26 MiB, over the limit together though neither is alone.
    const std::string half(13u << 20, 'x');
    struct Case {
        std::string label;
        SkillsShSnapshot snapshot;
        std::string error;
    };
    const std::string unsafe = "Invalid input: Public skills directory file path is unsafe: ";
    // Stricter than for archives: a/../SKILL.md is refused here even though it stays inside the
    // package. A missing file list is reported with the snapshot's id, since there is no folder to
    // name.
    std::vector<Case> cases = {
        {"current", snapshot({{"README.md", "x"}, {"./SKILL.md", "x"}}), unsafe + "./SKILL.md"},
        {"parent", snapshot({{"README.md", "x"}, {"../x", "x"}}), unsafe + "../x"},
        {"inner parent", snapshot({{"a/../SKILL.md", "x"}}), unsafe + "a/../SKILL.md"},
        {"root", snapshot({{"/x", "x"}}), unsafe + "/x"},
        {"empty", snapshot({{"", "x"}}), unsafe},
        {"bad id", snapshot({{"SKILL.md", "x"}}, "acme"), "Invalid input: Invalid public skills directory id: acme"},
        {"no files", SkillsShSnapshot{"acme/pdf", 0, std::nullopt, std::nullopt},
         "No SKILL.md found in: Public skills directory provided no files for acme/pdf"},
        {"1001 files", snapshot(many), "Invalid input: Skill package contains more than 1000 files"},
        {"too large", snapshot({{"SKILL.md", half}, {"b", half}}),
         "Invalid input: Expanded skill exceeds the 25 MiB limit"},
        {"no skill", snapshot({{"README.md", "x"}}), "No SKILL.md found in: " + staging().string() + "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto staged = materialize_skills_sh_snapshot(c.snapshot, staging());
        ASSERT_FALSE(staged);
        // The message ends with the generated folder name, so only its start can be compared. This
        // branch depends on the label text in the table; change both together.
        if (c.label == "no skill") {
            EXPECT_TRUE(staged.error().display().starts_with(c.error)) << staged.error().display();
        } else {
            EXPECT_EQ(staged.error().display(), c.error);
        }
        // Refusals before the folder is made leave no staging root at all.
        if (fs::exists(staging())) expect_nothing_left();
    }
}

}  // namespace
}  // namespace dornavelt
