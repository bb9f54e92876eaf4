/*
 * Copies skill folders and checks what becomes of files, permissions, links and pipes. Links that
 * stay inside the skill turn into real files and folders, while those leading out, upwards or
 * nowhere remain links. The summing copy makes the same tree and also returns a digest, which has
 * to equal the checksum of the source. A destination that exists is refused, and a failed copy
 * leaves none behind.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "fs_fixture.hpp"
#include "services/checksum/checksum.hpp"
#include "services/file_copy/skill_copy.hpp"

namespace dornavelt {
namespace {

namespace fs = std::filesystem;
using services::file_copy::copy_skill_following_links;
using services::file_copy::copy_skill_summing;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(VaultCopy, FollowsLinksInsideAndKeepsPermissionBits) {
    TempDir dir;
    const fs::path src = dir / "src";
    write_file(src / "SKILL.md", "# s\n");
    write_file(src / "bin/run.sh", "echo\n");
    // Mode 0740 is unlike what a new file usually gets, so a copy of the contents alone would be
    // noticed.
    fs::permissions(src / "bin/run.sh", fs::perms::owner_all | fs::perms::group_read);
    write_file(src / "docs/notes.txt", "linked notes");
    fs::create_symlink(src / "docs/notes.txt", src / "notes.txt");
    fs::create_symlink("docs", src / "docs-link");
    fs::create_symlink(dir / "nowhere", src / "dangling");
    ASSERT_EQ(mkfifo((src / "pipe").c_str(), 0644), 0);

    // Plain, and hashing what it copies: the same tree, and the digest the source's own checksum gives.
    for (const bool hashed : {false, true}) {
        // The folders above the destination do not exist on the first pass, so the copy has to
        // create them.
        const fs::path dst = dir / (hashed ? "vault/deep/hashed" : "vault/deep/dst");
        std::string checksum;
        if (hashed) {
            // The last argument is the name and text of SKILL.md. It is the same text as on disk,
            // which the comparison of the digests below depends on.
            auto summed = copy_skill_summing(src, dst, {"SKILL.md", "# s\n"});
            ASSERT_TRUE(summed) << summed.error().display();
            checksum = *summed;
        } else {
            ASSERT_TRUE(copy_skill_following_links(src, dst));
        }
        EXPECT_EQ(read_file(dst / "SKILL.md"), "# s\n");
        EXPECT_EQ(fs::status(dst / "bin/run.sh").permissions(), fs::perms::owner_all | fs::perms::group_read);
        // symlink_status looks at the entry itself, so a link that merely leads to a regular file
        // would not pass.
        EXPECT_EQ(fs::symlink_status(dst / "notes.txt").type(), fs::file_type::regular);
        EXPECT_EQ(read_file(dst / "notes.txt"), "linked notes");
        EXPECT_EQ(fs::symlink_status(dst / "docs-link").type(), fs::file_type::directory);
        EXPECT_EQ(read_file(dst / "docs-link/notes.txt"), "linked notes");
        EXPECT_EQ(fs::read_symlink(dst / "dangling"), dir / "nowhere");
        EXPECT_FALSE(fs::exists(fs::symlink_status(dst / "pipe")));
        if (!hashed) continue;
        EXPECT_EQ(checksum, services::checksum::directory_checksum(src).value());
    }
}

TEST(VaultCopy, ExistingDestinationIsRefusedAndLeftAlone) {
    TempDir dir;
    write_file(dir / "src/SKILL.md", "new");
    write_file(dir / "dst/SKILL.md", "old");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    auto r = copy_skill_following_links(dir / "src", dir / "dst");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "Skill already exists in Vault: " + (dir / "dst").string());
    EXPECT_EQ(read_file(dir / "dst/SKILL.md"), "old");

    // A dangling link in the way is not ours to remove.
    EXPECT_FALSE(copy_skill_following_links(dir / "src", dir / "dangling"));
    // is_symlink is needed here: fs::exists follows the link and would report false whether or not
    // it is still there.
    EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
}

TEST(VaultCopy, LinksOutUpOrNowhereAreKeptAsLinksToWhereTheyLead) {
    TempDir dir;
    const fs::path src = dir / "skills/src";
    write_file(src / "SKILL.md", "# s\n");
    write_file(src / "a/b/file", "x");
    write_file(dir / "shared/template.md", "shared");
    write_file(dir / "skills/other/SEE-ALSO.md", "see also");
    // Followed: a link to a sibling folder inside.
    fs::create_symlink("../a/b", src / "a/sibling");
    // A link to create: its place in the source and the text written into it.
    struct Kept {
        fs::path link;
        fs::path text;
        fs::path target;  // what the copy's link points at
    };
    // The expected targets are resolved paths, and the temporary folder may itself be reached
    // through a link.
    const fs::path real = fs::canonical(src);
    // The first two lead out of the skill. "up", "root" and "self" lead to a folder that contains
    // them, and following those would never end. The last has no target, so its text is joined to
    // its folder with the ".." left in. The copies hold absolute paths, as "../../shared" would
    // lead elsewhere from the new place.
    const Kept kept[] = {
        {src / "shared", "../../shared", fs::canonical(dir / "shared")},
        {src / "SEE-ALSO.md", "../other/SEE-ALSO.md", fs::canonical(dir / "skills/other/SEE-ALSO.md")},
        {src / "a/b/up", "..", real / "a"},
        {src / "a/b/root", src, real},
        {src / "self", ".", real},
        {src / "a/gone", "../nowhere/x", real / "a/../nowhere/x"},
    };
    for (const auto& k : kept) fs::create_symlink(k.text, k.link);

    const fs::path dst = dir / "vault/dst";
    auto checksum = copy_skill_summing(src, dst, {"SKILL.md", "# s\n"});
    ASSERT_TRUE(checksum) << checksum.error().display();
    EXPECT_EQ(read_file(dst / "a/sibling/file"), "x");
    EXPECT_EQ(fs::symlink_status(dst / "a/sibling").type(), fs::file_type::directory);
    for (const auto& k : kept) {
        // Works on the path text alone, so the link is not followed: src/a/b/up becomes
        // dst/a/b/up.
        const fs::path copied = dst / k.link.lexically_relative(src);
        ASSERT_TRUE(fs::is_symlink(copied)) << copied;
        EXPECT_EQ(fs::read_symlink(copied), k.target) << copied;
    }
    EXPECT_EQ(read_file(dst / "shared/template.md"), "shared");  // through the kept link, from the shared folder
    EXPECT_EQ(*checksum, services::checksum::directory_checksum(src).value());
}

TEST(VaultCopy, MissingSourceLeavesNoDestination) {
    TempDir dir;
    // The parent exists beforehand, so clearing up after the failure must stop at the destination
    // and leave this folder.
    fs::create_directories(dir / "vault");
    auto r = copy_skill_following_links(dir / "gone", dir / "vault/dst");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), AppError::Kind::Io);
    EXPECT_TRUE(fs::exists(dir / "vault"));
    EXPECT_FALSE(fs::exists(dir / "vault/dst"));
}

}  // namespace
}  // namespace dornavelt
