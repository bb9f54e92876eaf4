#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fs_fixture.hpp"
#include "services/checksum/checksum.hpp"
#include "services/vault/copy.hpp"
#include "util/paths.hpp"
#include "util/skill_tree.hpp"

namespace dornavelt {
namespace {

namespace fs = std::filesystem;
using testing::make_nested_folders;
using testing::nested_path;
using testing::TempDir;
using testing::write_file;

TEST(ReadSkillText, ReadsOnlyRegularUtf8FilesInsideTheFolder) {
    TempDir dir;
    const fs::path skill = dir / "skill";
    write_file(skill / "plain.md", "caf\xc3\xa9\n");
    write_file(skill / "latin1.md", "caf\xe9\n");
    write_file(dir / "secret.txt", "secret");
    fs::create_symlink(skill / "plain.md", skill / "link.md");
    fs::create_symlink("docs/../plain.md", skill / "relative-link.md");
    fs::create_directories(skill / "docs");
    fs::create_symlink("../secret.txt", skill / "outside.md");
    fs::create_symlink("/proc/self/environ", skill / "environ.md");
    fs::create_symlink("/dev/zero", skill / "device.md");
    fs::create_symlink(skill / "gone.md", skill / "dangling.md");
    fs::create_directory(skill / "folder.md");
    ASSERT_EQ(mkfifo((skill / "pipe.md").c_str(), 0600), 0);
    fs::create_symlink(skill / "pipe.md", skill / "pipe-link.md");
    // The folder itself may be reached through a link.
    fs::create_directory_symlink(skill, dir / "skill-link");

    for (const fs::path& folder : {skill, dir / "skill-link"}) {
        for (const char* name : {"plain.md", "link.md", "relative-link.md"}) {
            auto text = read_skill_text(folder, name);
            ASSERT_TRUE(text) << name << ": " << text.error().display();
            EXPECT_EQ(text->value_or(""), "caf\xc3\xa9\n") << name;
        }
    }
    const std::pair<const char*, std::string> refused[] = {
        {"latin1.md", "IO error: stream did not contain valid UTF-8"},
        {"outside.md", "IO error: Link leads outside the skill folder: " + path_to_text(skill / "outside.md")},
        {"environ.md", "IO error: Link leads outside the skill folder: " + path_to_text(skill / "environ.md")},
        {"device.md", "IO error: Link leads outside the skill folder: " + path_to_text(skill / "device.md")},
        {"pipe.md", "IO error: not a regular file"},  // refused without opening, so nothing blocks
        {"pipe-link.md", "IO error: not a regular file"},
        {"folder.md", "IO error: Is a directory (os error 21)"},
    };
    for (const auto& [name, message] : refused) {
        auto text = read_skill_text(skill, name);
        ASSERT_FALSE(text) << name;
        EXPECT_EQ(text.error().kind(), AppError::Kind::Io);
        EXPECT_EQ(text.error().display(), message) << name;
    }
    for (const fs::path& missing : {skill / "dangling.md", skill / "nope.md", dir / "no-folder" / "x.md"}) {
        auto text = read_skill_text(missing.parent_path(), missing.filename().string());
        ASSERT_TRUE(text) << missing << ": " << text.error().display();
        EXPECT_FALSE(*text) << missing;
    }
}

// Both walks of a skill folder, the checksum of a scan and the copy of an import, refuse the same trees.
TEST(SkillTree, WalksRefuseLinksOutAndUp) {
    TempDir dir;
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    struct Case {
        const char* name;
        std::string link;  // made inside the skill folder
        fs::path target;
        std::string message;
        std::string refused_at;  // the link as the walk meets it, when not `link` itself
    };
    const fs::path s = dir / "skills";
    const std::vector<Case> cases = {
        {"home", "refs/home", home, "Link leads outside the skill folder: ", ""},
        {"root", "root", "/", "Link leads outside the skill folder: ", ""},
        {"up-and-out", "refs/sibling", "../../elsewhere", "Link leads outside the skill folder: ", ""},
        {"ancestor", "refs/deeper/up", "../..", "Link leads back into a folder that holds it: ", ""},
        {"itself", "refs/self", ".", "Link leads back into a folder that holds it: ", ""},
        // Two links that each look harmless lead into each other: a/to-b reaches b, whose to-a leads back to a.
        {"cycle", "a/to-b", "../b", "Link leads back into a folder that holds it: ", "a/to-b/to-a"},
    };
    fs::create_directories(s / "elsewhere");
    for (const auto& c : cases) {
        const fs::path skill = s / c.name;
        write_file(skill / "SKILL.md", "# s\n");
        write_file(skill / "refs/deeper/guide.md", "guide");
        fs::create_directories((skill / c.link).parent_path());
        fs::create_symlink(c.target, skill / c.link);
    }
    fs::create_directories(s / "cycle/b");
    fs::create_symlink("../a", s / "cycle/b/to-a");

    auto expected = [&](const Case& c) {
        return "IO error: " + c.message + path_to_text(s / c.name / (c.refused_at.empty() ? c.link : c.refused_at));
    };
    auto check = [&](const std::string& name, const std::string& message) {
        const fs::path skill = s / name;
        auto checksum = services::checksum::directory_checksum(skill);
        ASSERT_FALSE(checksum) << name;
        EXPECT_EQ(checksum.error().display(), message) << name;
        const fs::path vault = dir / "vault";
        auto copied = services::vault::copy_dir_recursive(skill, vault / ".install-x");
        ASSERT_FALSE(copied) << name;
        EXPECT_EQ(copied.error().display(), message) << name;
        EXPECT_FALSE(fs::exists(vault)) << name << ": what the copy made must be gone";
    };
    for (const auto& c : cases) check(c.name, expected(c));
}

TEST(SkillTree, ATreeAsDeepAsAllowedIsWalkedWithFewDescriptorsAndOneLevelMoreIsRefused) {
    TempDir dir;
    const fs::path skill = dir / "skill";
    make_nested_folders(skill, static_cast<int>(kMaxSkillDepth));
    write_file(nested_path(skill, static_cast<int>(kMaxSkillDepth)) / "leaf.md", "leaf");
    write_file(nested_path(skill, 100) / "middle.md", "middle");
    // A link deep down to a folder beside it is followed, and copied as a folder.
    write_file(nested_path(skill, 20) / "side/note.md", "note");
    fs::create_directory_symlink("side", nested_path(skill, 20) / "again");

    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit low = saved;
    low.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    auto checksum = services::checksum::directory_checksum(skill);
    auto copied = services::vault::copy_dir_recursive(skill, dir / "copy");
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);

    ASSERT_TRUE(checksum) << checksum.error().display();
    ASSERT_TRUE(copied) << copied.error().display();
    EXPECT_EQ(testing::read_file(nested_path(dir / "copy", static_cast<int>(kMaxSkillDepth)) / "leaf.md"), "leaf");
    EXPECT_EQ(testing::read_file(nested_path(dir / "copy", 100) / "middle.md"), "middle");
    EXPECT_EQ(testing::read_file(nested_path(dir / "copy", 20) / "again/note.md"), "note");
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(nested_path(dir / "copy", 20) / "again")));

    const fs::path too_deep = nested_path(skill, static_cast<int>(kMaxSkillDepth) + 1);
    fs::create_directory(too_deep);
    const std::string refused = "IO error: Folder tree is deeper than 256 levels: " + path_to_text(too_deep);
    auto deep_checksum = services::checksum::directory_checksum(skill);
    ASSERT_FALSE(deep_checksum);
    EXPECT_EQ(deep_checksum.error().display(), refused);
    auto deep_copy = services::vault::copy_dir_recursive(skill, dir / "vault/.install-x");
    ASSERT_FALSE(deep_copy);
    EXPECT_EQ(deep_copy.error().display(), refused);
    EXPECT_FALSE(fs::exists(dir / "vault"));
}

TEST(SkillTree, LinksThatMultiplyTheWalkAreRefusedOnceTheyReachTooManyFolders) {
    TempDir dir;
    const fs::path skill = dir / "skill";
    write_file(skill / "SKILL.md", "# s\n");
    // Level i holds two links to level i + 1: a walk that followed them all would visit 2^40 folders.
    constexpr int kLevels = 40;
    for (int i = 0; i < kLevels; ++i) {
        const fs::path level = skill / ("level" + std::to_string(i));
        fs::create_directories(level);
        write_file(level / "note.md", "note");
        if (i + 1 < kLevels) {
            fs::create_directory_symlink("../level" + std::to_string(i + 1), level / "a");
            fs::create_directory_symlink("../level" + std::to_string(i + 1), level / "b");
        }
    }
    auto checksum = services::checksum::directory_checksum(skill);
    ASSERT_FALSE(checksum);
    EXPECT_TRUE(checksum.error().display().starts_with(
        "IO error: Links inside the skill folder reach more than 10000 folders: " + path_to_text(skill / "level0")))
        << checksum.error().display();
    auto copied = services::vault::copy_dir_recursive(skill, dir / "vault/.install-x");
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().display(), checksum.error().display());
    EXPECT_FALSE(fs::exists(dir / "vault/.install-x"));
}

}  // namespace
}  // namespace dornavelt
