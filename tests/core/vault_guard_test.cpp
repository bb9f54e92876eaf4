/*
 * Checks that target_path_is_inside_vault judges where a path really leads and not how it is
 * spelled. The first test feeds it links, dot segments, missing folders, "~" and relative paths,
 * with HOME and the working directory pointed into a temporary tree. The second reaches the same
 * folders through bind mounts, which resolving links does not undo. Each table pairs a target with
 * the expected verdict, and a failed judgement is told apart from a wrong one.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "fs_fixture.hpp"
#include "services/deployments/vault_guard.hpp"

namespace dornavelt::services::deployments {
namespace {
namespace fs = std::filesystem;
using testing::CurrentFolder;
using testing::ScopedEnv;
using testing::TempDir;

TEST(VaultGuard, JudgesTargetsComponentByComponentAfterResolving) {
    TempDir dir;
    // The temporary folder may itself be reached through a link, so the expected paths are built
    // from its resolved form.
    const fs::path root = fs::canonical(dir.path());
    fs::create_directories(root / "home/.dornavelt/Vault/skill");
    fs::create_directories(root / "home/.dornavelt/Vault-old");
    fs::create_directories(root / "elsewhere");
    fs::create_directory_symlink(root / "home/.dornavelt/Vault", root / "link-to-vault");
    fs::create_directory_symlink(root / "home/.dornavelt", root / "link-to-home");
    ScopedEnv home("HOME", (root / "home").c_str());
    // The relative targets in the table count from here: ".dornavelt/Vault" means
    // home/.dornavelt/Vault and is inside, while "projects/skills" lands beside it.
    CurrentFolder cwd(root / "home");
    const std::string vault = (root / "home/.dornavelt/Vault").string();

    // Vault-old and Vaul catch a comparison by characters instead of by components. Dot segments
    // may pass through folders that do not exist: elsewhere/missing/a/../../.. climbs three levels
    // back to root, and home/.dornavelt/Vault then leads inside. After link-to-home, missing/..
    // falls away again and Vault is looked up in the link's target.
    const std::pair<std::string, bool> cases[] = {
        {vault, true},
        {vault + "/", true},
        {vault + "/skill", true},
        {vault + "/new/deeper", true},
        {(root / "home/.dornavelt/Vault-old").string(), false},
        {(root / "home/.dornavelt/Vault-old/x").string(), false},
        {(root / "home/.dornavelt/Vaul").string(), false},
        {(root / "home/.dornavelt").string(), false},
        {(root / "elsewhere").string(), false},
        {vault + "/../Vault-old", false},
        {(root / "elsewhere/../home/.dornavelt/Vault/x").string(), true},
        {(root / "missing/../home/./.dornavelt/Vault").string(), true},
        {(root / "elsewhere/missing/a/../../../home/.dornavelt/Vault").string(), true},
        {(root / "missing/../elsewhere").string(), false},
        {(root / "link-to-vault").string(), true},
        {(root / "link-to-vault/new").string(), true},
        {(root / "link-to-home/Vault").string(), true},
        {(root / "link-to-home/missing/../Vault").string(), true},
        {"~/.dornavelt/Vault/x", true},
        {"~/.dornavelt/Vault-old", false},
        {".dornavelt/Vault", true},
        {"./.dornavelt/../.dornavelt/Vault/y", true},
        {"projects/skills", false},
    };
    for (const auto& [target, inside] : cases) {
        auto judged = target_path_is_inside_vault(target, vault);
        ASSERT_TRUE(judged) << target << ": " << judged.error().display();
        EXPECT_EQ(*judged, inside) << target;
    }
    // The Vault's own path is resolved the same way.
    EXPECT_TRUE(*target_path_is_inside_vault(vault + "/x", (root / "link-to-home/Vault/").string()));
}

// Bind mounts made for the test, undone at its end; the test is skipped where mounting is refused.
class BindMounts : public ::testing::Test {
protected:
    void TearDown() override {
        // Undoes the newest mount first, since a later one may rest on an earlier one. TearDown
        // runs before the members are destroyed, so the mounts are detached while dir_ still
        // exists.
        for (auto it = mounted_.rbegin(); it != mounted_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
    }
    // False when mounting is refused here.
    bool bind(const fs::path& from, const fs::path& to) {
        fs::create_directories(to);
        if (::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
        // Only a mount that succeeded is noted, so TearDown does not try to unmount a plain
        // folder.
        mounted_.push_back(to);
        return true;
    }
    TempDir dir_;
    // Initialised from dir_, so it must stay declared after it.
    const fs::path root_ = fs::canonical(dir_.path());

private:
    std::vector<fs::path> mounted_;
};

TEST_F(BindMounts, AVaultReachedThroughABindMountIsInside) {
    const fs::path app_home = root_ / "home/.dornavelt";
    fs::create_directories(app_home / "Vault/skill");
    fs::create_directories(app_home / "Vault-old");
    // The first mount finds out whether mounting is allowed at all; once it works, a refusal of
    // the next two is a failure and not a reason to skip.
    if (!bind(app_home, root_ / "app-home-bind")) GTEST_SKIP() << "cannot bind-mount here: " << std::strerror(errno);
    ASSERT_TRUE(bind(app_home / "Vault", root_ / "vault-bind"));
    ASSERT_TRUE(bind(root_ / "home", root_ / "home-bind"));

    // A bind mount is no link, so canonical paths under it keep the mount's name and share no
    // prefix with the Vault's path. Targets such as Vault/new/deeper and Backups do not exist, so
    // the verdict on them has to come from the folders above.
    const std::pair<fs::path, bool> cases[] = {
        {root_ / "app-home-bind/Vault", true},
        {root_ / "app-home-bind/Vault/skill", true},
        {root_ / "app-home-bind/Vault/new/deeper", true},
        {root_ / "app-home-bind", false},
        {root_ / "app-home-bind/Vault-old", false},
        {root_ / "app-home-bind/Backups", false},
        {root_ / "vault-bind", true},
        {root_ / "vault-bind/new", true},
        {root_ / "home-bind/.dornavelt/Vault/skill", true},
        {root_ / "home-bind/.dornavelt/Vault-old", false},
    };
    for (const auto& [target, inside] : cases) {
        auto judged = target_path_is_inside_vault(target.string(), app_home / "Vault");
        ASSERT_TRUE(judged) << target << ": " << judged.error().display();
        EXPECT_EQ(*judged, inside) << target;
    }
}

}  // namespace
}  // namespace dornavelt::services::deployments
