#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "deploy_fixture.hpp"
#include "services/file_copy/faithful.hpp"
#include "services/file_copy/skill_copy.hpp"
#include "services/file_copy/staged_folder.hpp"
#include "util/remove_tree.hpp"

namespace dornavelt::testing {
namespace {

using nlohmann::json;

constexpr off_t kSparseSize = off_t{64} << 20;

struct stat status_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path << ": " << std::strerror(errno);
    return st;
}

// A skill whose folders the user kept private, one to themself and one to their group, beside a sparse file.
void make_guarded_skill(const fs::path& skill) {
    write_file(skill / "SKILL.md", "---\nname: Guarded\ndescription: Private parts.\n---\n# Guarded\n");
    write_file(skill / "private/keys.txt", "mine alone");
    write_file(skill / "team/notes.txt", "for the group");
    write_file(skill / "team/deeper/more.txt", "also the group's");
    fs::create_directories(skill / "data");
    write_sparse_file(skill / "data/image.bin", kSparseSize);
    fs::permissions(skill / "private", fs::perms(0700));
    fs::permissions(skill / "team/deeper", fs::perms(0700));
    fs::permissions(skill / "team", fs::perms(0750));
}

TEST(CopyFidelity, TheVaultAndACopyTargetKeepFolderModesAndHoles) {
    DeployApp app;
    const fs::path source = app.dir() / "sources/guarded";
    make_guarded_skill(source);
    const json skill = app.ok("import_skill", {{"candidatePath", source.string()}});
    const fs::path vault_copy = skill["vault_path"].get<std::string>();
    const fs::path target = app.dir() / "project/.claude/skills";
    const std::string target_id =
        app.add_target(AgentId::Claude, "Claude", target, DeployStrategy::Copy, TargetScope::Project);
    app.ok("deploy_skill_to_target", {{"skillId", skill["id"]}, {"targetId", target_id}});

    struct Copy {
        const char* name;
        fs::path original;
        fs::path copy;
    };
    for (const Copy& c : {Copy{"Vault import", source, vault_copy}, Copy{"copy deploy", vault_copy, target / "guarded"}}) {
        SCOPED_TRACE(c.name);
        for (const char* folder : {"", "private", "team", "team/deeper", "data"}) {
            EXPECT_EQ(status_of(c.copy / folder).st_mode & 07777, status_of(c.original / folder).st_mode & 07777)
                << folder;
        }
        const fs::path image = "data/image.bin";
        const struct stat original = status_of(c.original / image), copy = status_of(c.copy / image);
        EXPECT_EQ(copy.st_size, kSparseSize);
        EXPECT_EQ(copy.st_mode & 07777, 0640u);
        EXPECT_LE(copy.st_blocks, original.st_blocks + kHoleSlackBlocks) << "the hole was written out";
        EXPECT_TRUE(read_file(c.copy / image) == read_file(c.original / image));
        EXPECT_EQ(read_file(c.copy / "private/keys.txt"), "mine alone");
    }
    EXPECT_EQ(skill["checksum"], services::checksum::directory_checksum(source).value());
}

// Runs `body` as a user the file modes bind (the test's own when it is not root), in a child process; the test fails
// with what the body wrote to standard error when it answers false.
template <class Body>
void as_unprivileged_user(const fs::path& workspace, Body body) {
    constexpr uid_t kNobody = 65534;
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(workspace.c_str(), kNobody, kNobody), 0);
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
                                 ::setresuid(kNobody, kNobody, kNobody) != 0)) {
            std::perror("dropping privileges");
            ::_exit(2);
        }
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

bool said(bool holds, const char* what) {
    if (!holds) std::fprintf(stderr, "failed: %s\n", what);
    return holds;
}

// A read-only folder in a skill stays read-only in each copy, and the program's own work still removes and moves
// what holds one: a staged copy that is not placed, a copy cut short after it, a leftover, and a move to Backups.
TEST(CopyFidelity, ReadOnlyFoldersStayRemovableByTheProgram) {
    TempDir dir;
    as_unprivileged_user(dir.path(), [&] {
        namespace fc = services::file_copy;
        const fs::path skill = dir / "skill";
        write_file(skill / "SKILL.md", "# s\n");
        write_file(skill / "frozen/inner/file.txt", "kept");
        fs::permissions(skill / "frozen/inner", fs::perms(0555));
        fs::permissions(skill / "frozen", fs::perms(0555));
        fs::permissions(skill, fs::perms(0555));
        bool ok = true;
        {
            auto staged = fc::StagedFolder::copy_keeping_links(skill, dir / "staging");
            ok &= said(staged.has_value(), "a read-only tree copies");
            ok &= said(staged && (status_of(dir / "staging/frozen").st_mode & 07777) == 0555, "its folder stays 0555");
            ok &= said(staged && (status_of(dir / "staging").st_mode & 07777) == 0755, "its root keeps owner write");
        }
        ok &= said(!fs::exists(dir / "staging"), "the unplaced copy is removed");

        // Sorted after "frozen", the pipe fails the copy into a target once "frozen" is whole.
        const fs::path with_pipe = dir / "with-pipe";
        fs::create_directories(with_pipe);
        write_file(with_pipe / "frozen/file.txt", "kept");
        fs::permissions(with_pipe / "frozen", fs::perms(0555));
        ok &= said(::mkfifo((with_pipe / "pipe").c_str(), 0600) == 0, "a pipe is made");
        ok &= said(!fc::copy_skill_keeping_links(with_pipe, dir / "cut-short").has_value(), "the pipe is refused");
        ok &= said(!fs::exists(dir / "cut-short"), "the copy cut short is removed");

        ok &= said(fc::copy_skill_following_links(skill, dir / "leftover").has_value(), "a Vault copy is made");
        ok &= said(!remove_tree(dir / "leftover") && !fs::exists(dir / "leftover"), "a leftover is removed");

        // The faithful move empties the original entry by entry once its copy holds it.
        fc::CopiedFiles copied;
        ok &= said(fc::copy_skill_keeping_links(skill, dir / "placed").has_value(), "a target copy is made");
        ok &= said(fc::copy_faithfully(dir / "placed", dir / "backup", dir / "placed", copied).has_value(),
                   "the copy reaches the backups");
        ok &= said(fc::remove_copied(dir / "placed", dir / "backup", dir / "placed", copied).has_value(),
                   "the original goes");
        ok &= said(!fs::exists(dir / "placed"), "nothing of the original stays");
        ok &= said((status_of(dir / "backup/frozen/inner").st_mode & 07777) == 0555, "the backup keeps the bits");
        return ok;
    });
}

}  // namespace
}  // namespace dornavelt::testing
