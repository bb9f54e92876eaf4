/*
 * Checks how a text that names a path becomes a native path and what is then reported about it.
 * The tests fix HOME through ScopedEnv before each call, and the results follow the value set
 * last, so the home must be looked up anew for each call. normalize_path adds trimming and the
 * refusal of blank texts to the tilde expansion, and path_info shows both again on real entries in
 * a TempDir.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include "fs_fixture.hpp"
#include "services/path_utils/path_utils.hpp"
#include "util/home_dir.hpp"

namespace dornavelt {
namespace {

using namespace services::path_utils;
using testing::ScopedEnv;

TEST(PathUtils, ExpandsOnlyALeadingTildeOfTheUser) {
    ScopedEnv home("HOME", "/home/ada");
    const std::pair<const char*, const char*> cases[] = {
        {"~", "/home/ada"},        {"~/", "/home/ada/"},   {"~/x/y", "/home/ada/x/y"}, {"~user/x", "~user/x"},
        {"", ""},                  {"a/~/b", "a/~/b"},     {"rel/../x/", "rel/../x/"}, {"/abs", "/abs"},
    };
    for (const auto& [in, expected] : cases) {
        auto r = expand_tilde(in);
        ASSERT_TRUE(r) << in;
        // The texts are compared because two paths count as equal when they differ only in
        // repeated slashes, which would hide such a change.
        EXPECT_EQ(r->string(), expected) << in;
    }
}

// Texts that begin with the text of a home folder whose name is not UTF-8 name places under the native home; no other
// text changes.
TEST(PathUtils, TextsUnderAHomeThatIsNotUtf8NameTheNativeHome) {
    const struct {
        const char* home;
        const char* text;
        const char* native;
    } cases[] = {
        {"/u/caf\xff", "/u/caf\uFFFD", "/u/caf\xff"},
        {"/u/caf\xff", "/u/caf\uFFFD/.claude/skills", "/u/caf\xff/.claude/skills"},
        {"/u/caf\xff", "/u/caf\uFFFD//x/", "/u/caf\xff//x/"},
        {"/u/caf\xff/", "/u/caf\uFFFD/x", "/u/caf\xff/x"},
        {"/u/caf\xff", "/u/caf\uFFFD2/x", "/u/caf\uFFFD2/x"},
        {"/u/caf\xff", "/elsewhere/caf\uFFFD", "/elsewhere/caf\uFFFD"},
        {"/u/caf\xff", "~/x", "/u/caf\xff/x"},
        {"/home/ada", "/home/ada/x", "/home/ada/x"},
    };
    for (const auto& c : cases) {
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(expand_tilde(c.text).value().native(), c.native) << c.home << " " << c.text;
    }
}

TEST(PathUtils, NormalizeTrimsUnicodeWhiteSpaceThenExpands) {
    ScopedEnv home("HOME", "/home/ada");
    EXPECT_EQ(normalize_path("  ~/x  ").value(), "/home/ada/x");
    EXPECT_EQ(normalize_path("\u3000\t./rel/\u00a0").value(), "./rel/");
    for (const char* blank : {"", "   ", "\u2028\n"}) {
        auto r = normalize_path(blank);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().display(), "Invalid input: Path cannot be empty");
    }
}

TEST(HomeDir, AbsoluteHomeWinsElseThePasswordDatabase) {
    {
        ScopedEnv home("HOME", "/home/ada");
        EXPECT_EQ(home_dir(), std::filesystem::path("/home/ada"));
    }
    // The running user needs an entry in the password database. The path copies the text at once,
    // since later lookups may overwrite the entry.
    const std::filesystem::path from_passwd = getpwuid(getuid())->pw_dir;
    for (const char* value : {"relative/home", "", static_cast<const char*>(nullptr)}) {
        ScopedEnv home("HOME", value);
        EXPECT_EQ(home_dir(), from_passwd);
        EXPECT_EQ(expand_tilde("~/x").value(), from_passwd / "x");
    }
}

TEST(PathUtils, PathInfoFollowsLinks) {
    testing::TempDir dir;
    testing::write_file(dir / "file", "x");
    std::filesystem::create_directories(dir / "folder");
    std::filesystem::create_symlink(dir / "folder", dir / "folder-link");
    std::filesystem::create_symlink(dir / "gone", dir / "dangling");
    ScopedEnv home("HOME", dir.path().c_str());
    struct Case {
        const char* text;
        std::string path;
        bool exists, is_dir;
    };
    // Existence and kind are those of what a link leads to, while the path keeps the link's own
    // name. A dangling link therefore reads as not existing, and a trailing slash is kept.
    const Case cases[] = {
        {" ~/file ", (dir / "file").string(), true, false},
        {"~/folder-link", (dir / "folder-link").string(), true, true},
        {"~/dangling", (dir / "dangling").string(), false, false},
        {"~/missing/", (dir / "missing/").string(), false, false},
    };
    for (const auto& c : cases) {
        auto r = path_info(c.text);
        ASSERT_TRUE(r) << c.text;
        EXPECT_EQ(r->path, c.path);
        EXPECT_EQ(r->exists, c.exists) << c.text;
        EXPECT_EQ(r->is_dir, c.is_dir) << c.text;
    }
    EXPECT_EQ(path_info(" \t").error().display(), "Invalid input: Path cannot be empty");
}

}  // namespace
}  // namespace dornavelt
