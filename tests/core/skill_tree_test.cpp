/*
 * Builds skill folders with links, pipes, devices and deep nesting, and checks what reading a
 * text, checksumming and copying make of them. read_skill_text has three outcomes: the text, an
 * error, or success without a value for a missing file. The checksum passes links over, while the
 * copy follows those that stay inside, so the walking tests run both on one tree. They also fix
 * the limits that make a walk end, and that a refused copy leaves no destination behind.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fs_fixture.hpp"
#include "services/checksum/checksum.hpp"
#include "services/file_copy/skill_copy.hpp"
#include "services/skill_tree/skill_tree.hpp"
#include "util/paths.hpp"

namespace dornavelt {
namespace {

namespace fs = std::filesystem;
using services::file_copy::copy_skill_following_links;
using services::skill_tree::kMaxSkillDepth;
using services::skill_tree::read_skill_text;
using testing::make_nested_folders;
using testing::nested_path;
using testing::TempDir;
using testing::write_file;

TEST(ReadSkillText, ReadsOnlyRegularUtf8FilesInsideTheFolder) {
    TempDir dir;
    const fs::path skill = dir / "skill";
    write_file(skill / "plain.md", "caf\xc3\xa9\n");
    // The byte e9 opens a three-byte UTF-8 sequence, and the newline after it cannot continue one,
    // so the text is invalid.
    write_file(skill / "latin1.md", "caf\xe9\n");
    write_file(dir / "secret.txt", "secret");
    fs::create_symlink(skill / "plain.md", skill / "link.md");
    fs::create_symlink("docs/../plain.md", skill / "relative-link.md");
    // Needed by relative-link.md: the system looks up docs before it applies "..", so without this
    // folder the link would dangle.
    fs::create_directories(skill / "docs");
    fs::create_symlink("../secret.txt", skill / "outside.md");
    fs::create_symlink("/proc/self/environ", skill / "environ.md");
    // Outside, but to a file of its own name: one skill's file linked from another's.
    write_file(dir / "other/shared.md", "caf\xc3\xa9\n");
    fs::create_symlink("../other/shared.md", skill / "shared.md");
    // Of its own name too, but made up by the kernel.
    fs::create_symlink("/proc/self/environ", skill / "environ");
    // The link leads out to a file of another name, so it is refused for that before its type
    // matters. Reading the device would never reach an end.
    fs::create_symlink("/dev/zero", skill / "device.md");
    fs::create_symlink(skill / "gone.md", skill / "dangling.md");
    fs::create_directory(skill / "folder.md");
    ASSERT_EQ(mkfifo((skill / "pipe.md").c_str(), 0600), 0);
    fs::create_symlink(skill / "pipe.md", skill / "pipe-link.md");
    // The folder itself may be reached through a link.
    fs::create_directory_symlink(skill, dir / "skill-link");

    // Links inside the folder hold its real path, so through skill-link they count as inside only
    // if the folder's own path is resolved too.
    for (const fs::path& folder : {skill, dir / "skill-link"}) {
        for (const char* name : {"plain.md", "link.md", "relative-link.md", "shared.md"}) {
            auto text = read_skill_text(folder, name);
            ASSERT_TRUE(text) << name << ": " << text.error().display();
            // A missing file also counts as success, but without a value; value_or turns that into
            // an empty text, which fails the comparison.
            EXPECT_EQ(text->value_or(""), "caf\xc3\xa9\n") << name;
        }
    }
    // The reasons show the order of the checks. environ.md and environ reach the same kernel file:
    // the first fails as a link to another name outside, the second passes that check and fails on
    // its kind. Linux reports files under /proc as regular, so looking at the file mode alone
    // would let environ through.
    const std::pair<const char*, std::string> refused[] = {
        {"latin1.md", "stream did not contain valid UTF-8"},
        {"outside.md", "Link leads outside the skill folder"},
        {"environ.md", "Link leads outside the skill folder"},
        {"device.md", "Link leads outside the skill folder"},
        {"environ", "not a regular file"},
        {"pipe.md", "not a regular file"},  // refused without opening, so nothing blocks
        {"pipe-link.md", "not a regular file"},
        {"folder.md", "Is a directory (os error 21)"},
    };
    for (const auto& [name, why] : refused) {
        auto text = read_skill_text(skill, name);
        ASSERT_FALSE(text) << name;
        EXPECT_EQ(text.error().kind(), AppError::Kind::Io);
        // The message names the path that was asked for, not the place a link leads to.
        EXPECT_EQ(text.error().display(), "IO error: " + path_to_text(skill / name) + ": " + why) << name;
    }
    // A dangling link, a missing name and a missing folder all count as "no such file", which is
    // no error.
    for (const fs::path& missing : {skill / "dangling.md", skill / "nope.md", dir / "no-folder" / "x.md"}) {
        auto text = read_skill_text(missing.parent_path(), missing.filename().string());
        ASSERT_TRUE(text) << missing << ": " << text.error().display();
        EXPECT_FALSE(*text) << missing;
    }
}

// Links out, up, to the folder itself or round in a cycle never fail a walk: the checksum passes them over, the
// copy follows what stays inside and keeps the rest as links, so both end.
TEST(SkillTree, LinksOutUpAndRoundNeverFailAWalk) {
    TempDir dir;
    // The first case links to the real home folder, so a walk that followed it would run through
    // everything there.
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    struct Case {
        const char* name;
        std::string link;  // made inside the skill folder
        // A relative target is resolved from the folder holding the link: from up-and-out/refs,
        // "../../elsewhere" reaches skills/elsewhere, and from ancestor/refs/deeper, "../.."
        // reaches the skill folder itself.
        fs::path target;
    };
    const fs::path s = dir / "skills";
    const std::vector<Case> cases = {
        {"home", "refs/home", home},
        {"root", "root", "/"},
        {"up-and-out", "refs/sibling", "../../elsewhere"},
        {"ancestor", "refs/deeper/up", "../.."},
        {"itself", "refs/self", "."},
        // Two links that each stay inside lead into each other: a/to-b reaches b, whose to-a leads back to a.
        {"cycle", "a/to-b", "../b"},
    };
    // Gives the up-and-out link a real folder to reach; a dangling link would not test that the
    // walk stays inside.
    fs::create_directories(s / "elsewhere");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path skill = s / c.name;
        write_file(skill / "SKILL.md", "# s\n");
        write_file(skill / "refs/deeper/guide.md", "guide");
        // Taken before any link exists, so the equality below shows that neither links nor folders
        // holding nothing but links enter the checksum.
        const std::string unlinked = services::checksum::directory_checksum(skill).value();
        fs::create_directories((skill / c.link).parent_path());
        fs::create_symlink(c.target, skill / c.link);
        // The comparison needs a std::string, since two char pointers would be compared by
        // address. Until b is made here, a/to-b dangles.
        if (c.name == std::string("cycle")) {
            fs::create_directories(skill / "b");
            fs::create_symlink("../a", skill / "b/to-a");
        }

        auto checksum = services::checksum::directory_checksum(skill);
        ASSERT_TRUE(checksum) << checksum.error().display();
        EXPECT_EQ(*checksum, unlinked);
        const fs::path copy = dir / "vault" / c.name;
        auto copied = copy_skill_following_links(skill, copy);
        ASSERT_TRUE(copied) << copied.error().display();
        EXPECT_EQ(testing::read_file(copy / "refs/deeper/guide.md"), "guide");
    }
    // The cycle is cut where a link would lead back into a folder on its own way down.
    EXPECT_EQ(fs::symlink_status(dir / "vault/cycle/a/to-b").type(), fs::file_type::directory);
    // Going down a, then to-b, the copy meets to-a, which leads back to a. It is kept as a link,
    // rewritten from "../a" to the absolute path of the source folder.
    EXPECT_EQ(fs::read_symlink(dir / "vault/cycle/a/to-b/to-a"), fs::canonical(s / "cycle/a"));
    // The same cut seen from the other side: b is copied on its own way down, so here to-a becomes
    // a folder and to-b inside it stays a link.
    EXPECT_EQ(fs::symlink_status(dir / "vault/cycle/b/to-a").type(), fs::file_type::directory);
    EXPECT_EQ(fs::read_symlink(dir / "vault/cycle/b/to-a/to-b"), fs::canonical(s / "cycle/b"));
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
    // With 64 descriptors for the whole process, a walk that held one open per level would fail
    // long before the deepest folder.
    low.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    auto checksum = services::checksum::directory_checksum(skill);
    auto copied = copy_skill_following_links(skill, dir / "copy");
    // The limit is restored before either result is asserted, because a failing ASSERT leaves the
    // test and the low limit would stay in force for the tests after it.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);

    ASSERT_TRUE(checksum) << checksum.error().display();
    ASSERT_TRUE(copied) << copied.error().display();
    EXPECT_EQ(testing::read_file(nested_path(dir / "copy", static_cast<int>(kMaxSkillDepth)) / "leaf.md"), "leaf");
    EXPECT_EQ(testing::read_file(nested_path(dir / "copy", 100) / "middle.md"), "middle");
    EXPECT_EQ(testing::read_file(nested_path(dir / "copy", 20) / "again/note.md"), "note");
    // symlink_status does not follow links, so this holds only if "again" was copied as a real
    // folder.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(nested_path(dir / "copy", 20) / "again")));

    const fs::path too_deep = nested_path(skill, static_cast<int>(kMaxSkillDepth) + 1);
    // The extra folder is empty: its depth alone is enough for a refusal, and the error names it.
    fs::create_directory(too_deep);
    const std::string refused = "IO error: Folder tree is deeper than 256 levels: " + path_to_text(too_deep);
    auto deep_checksum = services::checksum::directory_checksum(skill);
    ASSERT_FALSE(deep_checksum);
    EXPECT_EQ(deep_checksum.error().display(), refused);
    auto deep_copy = copy_skill_following_links(skill, dir / "vault/.install-x");
    ASSERT_FALSE(deep_copy);
    EXPECT_EQ(deep_copy.error().display(), refused);
    // Even the parent of the destination is absent, so a refused copy leaves nothing at all
    // behind.
    EXPECT_FALSE(fs::exists(dir / "vault"));
}

TEST(SkillTree, LinksThatMultiplyTheCopyAreRefusedOnceTheyReachTooManyFolders) {
    TempDir dir;
    const fs::path skill = dir / "skill";
    write_file(skill / "SKILL.md", "# s\n");
    testing::make_link_fan(skill, 40);
    // The checksum never follows them; the copy, which does, stops.
    EXPECT_TRUE(services::checksum::directory_checksum(skill));
    auto copied = copy_skill_following_links(skill, dir / "vault/.install-x");
    ASSERT_FALSE(copied);
    // Only the start of the path is compared, which leaves open how deep below level0 the copy was
    // when it passed the limit.
    EXPECT_TRUE(copied.error().display().starts_with(
        "IO error: Links inside the skill folder reach more than 10000 folders: " + path_to_text(skill / "level0")))
        << copied.error().display();
    EXPECT_FALSE(fs::exists(dir / "vault/.install-x"));
}

}  // namespace
}  // namespace dornavelt
