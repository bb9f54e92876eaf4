/*
 * Checks the list of default scan folders under a given home, with order, labels and paths, and
 * how a single source is described. A source counts as existing only when its path leads to a
 * folder, directly or through a link. Paths are kept as given, without trimming or expanding them.
 */
#include <gtest/gtest.h>

#include "fs_fixture.hpp"
#include "util/json_forms.hpp"
#include "services/sources/sources.hpp"

namespace dornavelt {
namespace {

namespace fs = std::filesystem;
using namespace services::sources;

TEST(ScanSources, ThirteenDefaultsInOrderUnderTheHomeFolder) {
    testing::TempDir home;
    fs::create_directories(home / ".codex/skills");
    fs::create_directories(home / ".gemini/antigravity");
    fs::create_symlink(home / ".codex/skills", home / ".gemini/antigravity/skills");
    // The name is right but the entry is a file, so this source must still be reported as absent.
    testing::write_file(home / ".grok/skills", "a file, not a folder");

    const auto sources = default_scan_sources(home.path());
    const std::pair<const char*, const char*> expected[] = {
        {"Claude Code", ".claude/skills"},   {"Codex", ".codex/skills"},
        {"Gemini", ".gemini/skills"},        {"Agents", ".agents/skills"},
        {"cc-switch", ".cc-switch/skills"},  {"Cursor", ".cursor/skills"},
        {"OpenClaw", ".openclaw/skills"},    {"Hermes", ".hermes/skills"},
        {"Pi Agent", ".pi/agent/skills"},    {"Antigravity", ".gemini/antigravity/skills"},
        {"Trae", ".trae/skills"},            {"WorkBuddy", ".workbuddy/skills"},
        {"Grok", ".grok/skills"},
    };
    // Asserted first because the loop uses one index for both lists and would run past the end of
    // expected if sources were longer.
    ASSERT_EQ(sources.size(), std::size(expected));
    for (size_t i = 0; i < sources.size(); ++i) {
        EXPECT_EQ(sources[i].label, expected[i].first);
        EXPECT_EQ(sources[i].path, (home / expected[i].second).string());
        EXPECT_TRUE(sources[i].is_default);
        const bool present = i == 1 || i == 9;  // a real folder and a link to one; the file does not count
        EXPECT_EQ(sources[i].exists, present) << sources[i].label;
    }
}

TEST(ScanSources, CustomSourceKeepsThePathAsGiven) {
    testing::TempDir dir;
    testing::write_file(dir / "file", "x");
    // The file is really there, yet exists comes out false below, since only folders count.
    const ScanSource file = source("Custom", dir / "file", false);
    EXPECT_EQ(to_json_text(file), R"({"label":"Custom","path":")" + (dir / "file").string() +
                                      R"(","exists":false,"is_default":false})");
    // Neither the blanks nor "~" are touched, so the text a user typed can be shown unchanged.
    EXPECT_EQ(source("Custom", "  ~/x ", false).path, "  ~/x ");
    EXPECT_TRUE(source("Custom", dir.path(), false).exists);
}

}  // namespace
}  // namespace dornavelt
