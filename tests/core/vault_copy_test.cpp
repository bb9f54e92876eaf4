/*
 * Runs copy_dir_recursive on real temporary folders and checks both the tree it makes and what it
 * leaves behind when it refuses. The accepted copy turns links into the files and folders they
 * point to, skips entries it cannot copy as such, and can fill a CopiedSkill on the way. The
 * refusals cover a destination that exists, a link that would recurse without end, and a missing
 * source. After each refusal the test looks at the disk as well as at the error.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "fs_fixture.hpp"
#include "services/checksum/checksum.hpp"
#include "services/vault/copy.hpp"

namespace dornavelt {
namespace {

namespace fs = std::filesystem;
using services::vault::copy_dir_recursive;
using services::vault::CopiedSkill;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(VaultCopy, FollowsLinksInsideAndKeepsPermissionBits) {
    TempDir dir;
    const fs::path src = dir / "src";
    write_file(src / "SKILL.md", "# s\n");
    write_file(src / "bin/run.sh", "echo\n");
    fs::permissions(src / "bin/run.sh", fs::perms::owner_all | fs::perms::group_read);
    write_file(src / "docs/notes.txt", "linked notes");
    fs::create_symlink(src / "docs/notes.txt", src / "notes.txt");
    // The target is relative, so it resolves against the folder holding the link, src, and not
    // against the working directory.
    fs::create_symlink("docs", src / "docs-link");
    fs::create_symlink(dir / "nowhere", src / "dangling");
    // Opening a FIFO for reading blocks until a writer comes, so a copy that treated the pipe as a
    // file would hang here.
    ASSERT_EQ(mkfifo((src / "pipe").c_str(), 0644), 0);

    // Plain, and hashing what it copies: the same tree, and the digest the source's own checksum gives.
    for (const bool hashed : {false, true}) {
        // On the first pass vault/deep does not exist yet, so the copy has to create the parents;
        // on the second pass they are already there.
        const fs::path dst = dir / (hashed ? "vault/deep/hashed" : "vault/deep/dst");
        CopiedSkill read;
        ASSERT_TRUE(copy_dir_recursive(src, dst, hashed ? &read : nullptr));
        EXPECT_EQ(read_file(dst / "SKILL.md"), "# s\n");
        EXPECT_EQ(fs::status(dst / "bin/run.sh").permissions(), fs::perms::owner_all | fs::perms::group_read);
        EXPECT_EQ(fs::symlink_status(dst / "notes.txt").type(), fs::file_type::regular);
        EXPECT_EQ(read_file(dst / "notes.txt"), "linked notes");
        EXPECT_EQ(fs::symlink_status(dst / "docs-link").type(), fs::file_type::directory);
        EXPECT_EQ(read_file(dst / "docs-link/notes.txt"), "linked notes");
        // symlink_status does not follow links, so a dangling link that had been copied as a link
        // would be caught here, while a plain fs::exists on the path would miss it.
        EXPECT_FALSE(fs::exists(fs::symlink_status(dst / "dangling")));
        EXPECT_FALSE(fs::exists(fs::symlink_status(dst / "pipe")));
        if (!hashed) continue;
        EXPECT_EQ(read.checksum, services::checksum::directory_checksum(src).value());
        EXPECT_EQ(read.skill_md, "# s\n");
    }
}

TEST(VaultCopy, ExistingDestinationIsRefusedAndLeftAlone) {
    TempDir dir;
    write_file(dir / "src/SKILL.md", "new");
    write_file(dir / "dst/SKILL.md", "old");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    auto r = copy_dir_recursive(dir / "src", dir / "dst");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "Skill already exists in Vault: " + (dir / "dst").string());
    EXPECT_EQ(read_file(dir / "dst/SKILL.md"), "old");

    // A dangling link in the way is not ours to remove.
    EXPECT_FALSE(copy_dir_recursive(dir / "src", dir / "dangling"));
    EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
}

TEST(VaultCopy, LinkBackIntoACopiedFolderIsRefusedAndNothingStays) {
    TempDir dir;
    const fs::path src = dir / "src";
    write_file(src / "SKILL.md", "# s\n");
    write_file(src / "a/b/file", "x");
    // Links to a sibling are fine; links to the root or to an ancestor on the way would never end.
    fs::create_symlink(src / "a/b", src / "sibling");
    for (const fs::path& link : {src / "a/b/up", src / "a/b/root"}) {
        // Gives "up" the parent folder a as its target and "root" the whole source, so one link
        // closes a loop part of the way up and the other at the top.
        fs::create_symlink(link.filename() == "up" ? src / "a" : src, link);
        auto r = copy_dir_recursive(src, dir / "vault/new/dst");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), AppError::Kind::Io);
        EXPECT_EQ(r.error().display(), "IO error: Link leads back into a folder that holds it: " + link.string());
        EXPECT_FALSE(fs::exists(dir / "vault")) << "what the call created must be removed";
        // Each round needs exactly one bad link, and the copy after the loop succeeds only once
        // both are gone.
        fs::remove(link);
    }
    ASSERT_TRUE(copy_dir_recursive(src, dir / "vault/new/dst"));
    EXPECT_EQ(read_file(dir / "vault/new/dst/sibling/file"), "x");
}

TEST(VaultCopy, MissingSourceLeavesNoDestination) {
    TempDir dir;
    // The Vault folder exists before the call, so a failed copy must keep it and may only take
    // back what it made itself.
    fs::create_directories(dir / "vault");
    auto r = copy_dir_recursive(dir / "gone", dir / "vault/dst");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), AppError::Kind::Io);
    EXPECT_TRUE(fs::exists(dir / "vault"));
    EXPECT_FALSE(fs::exists(dir / "vault/dst"));
}

}  // namespace
}  // namespace dornavelt
