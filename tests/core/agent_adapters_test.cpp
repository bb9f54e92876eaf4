/*
 * Compares the JSON text made from the agent adapter functions with complete expected strings, so
 * key order, list order and each value all matter. The catalogue test passes a made-up home of /h
 * and creates nothing on disk. The two suggestion tests first build a small tree in a temporary
 * folder, because the exists and is_dir flags depend on what is there. Their expected text has @
 * where the temporary path belongs, and with_path fills it in just before the comparison.
 */
#include <gtest/gtest.h>

#include "fs_fixture.hpp"
#include "util/json_forms.hpp"
#include "services/agent_adapters/agent_adapters.hpp"

namespace dornavelt::services::agent_adapters {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// Each "@" of `text` stands for `path`.
std::string with_path(std::string text, const std::string& path) {
    // The search resumes behind the inserted path, so an "@" inside the path itself is left alone
    // and the loop ends. With path "/t@1", the text "@/x" becomes "/t@1/x" and the next search
    // starts at index 4.
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + path.size())) {
        text.replace(at, 1, path);
    }
    return text;
}

// Project templates keep the literal <project> marker, while global paths are already joined to
// the home passed in. Two entries break the pattern: hermes has a global path but no project
// templates, and custom has a null global path, no templates and "copy" instead of "symlink".
TEST(AgentCatalogue, ListsTheTwelveAgentsExactly) {
    // Adjacent raw literals are joined with nothing between them, so the comma between two keys or
    // two agents has to stand inside one of the pieces.
    const std::string expected =
        R"([{"id":"claude","name":"Claude Code","description":"Global and project-level Claude Code skill folders.",)"
        R"("global_path":"/h/.claude/skills","project_path_templates":["<project>/.claude/skills"],)"
        R"("default_deploy_strategy":"symlink"},)"
        R"({"id":"codex","name":"Codex","description":"Codex skill folders, including the shared .agents project path.",)"
        R"("global_path":"/h/.codex/skills","project_path_templates":["<project>/.codex/skills",)"
        R"("<project>/.agents/skills"],"default_deploy_strategy":"symlink"},)"
        R"({"id":"gemini","name":"Gemini","description":"Global and project-level Gemini skill folders.",)"
        R"("global_path":"/h/.gemini/skills","project_path_templates":["<project>/.gemini/skills"],)"
        R"("default_deploy_strategy":"symlink"},)"
        R"({"id":"cursor","name":"Cursor","description":"Global and project-level Cursor skill folders.",)"
        R"("global_path":"/h/.cursor/skills","project_path_templates":["<project>/.cursor/skills"],)"
        R"("default_deploy_strategy":"symlink"},)"
        R"({"id":"openclaw","name":"OpenClaw","description":"OpenClaw skill folders with shared .agents project path.",)"
        R"("global_path":"/h/.openclaw/skills","project_path_templates":["<project>/.agents/skills",)"
        R"("<project>/skills"],"default_deploy_strategy":"symlink"},)"
        R"({"id":"hermes","name":"Hermes","description":"Hermes global skill folders with category sub-directories.",)"
        R"("global_path":"/h/.hermes/skills","project_path_templates":[],"default_deploy_strategy":"symlink"},)"
        R"({"id":"pi_agent","name":"Pi Agent","description":"Global and project-level Pi Agent skill folders.",)"
        R"("global_path":"/h/.pi/agent/skills","project_path_templates":["<project>/.pi/skills"],)"
        R"("default_deploy_strategy":"symlink"},)"
        R"({"id":"antigravity","name":"Antigravity",)"
        R"("description":"Google Antigravity global and project-level skill folders.",)"
        R"("global_path":"/h/.gemini/antigravity/skills","project_path_templates":["<project>/.agent/skills"],)"
        R"("default_deploy_strategy":"symlink"},)"
        R"({"id":"trae","name":"Trae","description":"Global and project-level Trae skill folders.",)"
        R"("global_path":"/h/.trae/skills","project_path_templates":["<project>/.trae/skills"],)"
        R"("default_deploy_strategy":"symlink"},)"
        R"({"id":"workbuddy","name":"WorkBuddy","description":"Global and project-level WorkBuddy skill folders.",)"
        R"("global_path":"/h/.workbuddy/skills","project_path_templates":["<project>/.workbuddy/skills"],)"
        R"("default_deploy_strategy":"symlink"},)"
        R"({"id":"grok","name":"Grok","description":"Global and project-level Grok skill folders.",)"
        R"("global_path":"/h/.grok/skills","project_path_templates":["<project>/.grok/skills"],)"
        R"("default_deploy_strategy":"symlink"},)"
        R"({"id":"custom","name":"Custom","description":"Any folder you want Dornavelt to treat as a deployment target.",)"
        R"("global_path":null,"project_path_templates":[],"default_deploy_strategy":"copy"}])";
    EXPECT_EQ(to_json_text(list_agent_adapters("/h")), expected);
}

// Gives four agents a different state on disk and leaves the other seven absent. A plain file
// counts as existing but not as a folder, a link to a folder counts as both, a dangling link as
// neither, and a real folder as both. The custom agent does not appear, as it has no global path
// to suggest.
TEST(AgentCatalogue, GlobalSuggestionsReportTheirFolders) {
    TempDir home;
    fs::create_directories(home / "real");
    write_file(home / ".codex/skills", "a file");
    fs::create_directories(home / ".gemini");
    // Both flags come out true for gemini only if the check follows the link to its target.
    fs::create_directory_symlink(home / "real", home / ".gemini/skills");
    fs::create_directories(home / ".cursor");
    // The target is never created. A check of the link itself would find an entry here, so the
    // expected false for cursor shows that the link is followed.
    fs::create_symlink(home / "missing", home / ".cursor/skills");
    fs::create_directories(home / ".grok/skills");

    auto suggestions = global_target_suggestions(home.path());
    // Stops the test on failure, because the result is dereferenced below and holds no value then.
    ASSERT_TRUE(suggestions) << suggestions.error().display();
    // The antigravity folder lies under .gemini, which does exist here. Its flags are still false,
    // since they describe the full path and not a parent.
    const std::string expected = with_path(
        R"([{"agent_id":"claude","name":"Claude Code","scope":"global","path":"@/.claude/skills","project_root":null,)"
        R"("deploy_strategy":"symlink","exists":false,"is_dir":false},)"
        R"({"agent_id":"codex","name":"Codex","scope":"global","path":"@/.codex/skills","project_root":null,)"
        R"("deploy_strategy":"symlink","exists":true,"is_dir":false},)"
        R"({"agent_id":"gemini","name":"Gemini","scope":"global","path":"@/.gemini/skills","project_root":null,)"
        R"("deploy_strategy":"symlink","exists":true,"is_dir":true},)"
        R"({"agent_id":"cursor","name":"Cursor","scope":"global","path":"@/.cursor/skills","project_root":null,)"
        R"("deploy_strategy":"symlink","exists":false,"is_dir":false},)"
        R"({"agent_id":"openclaw","name":"OpenClaw","scope":"global","path":"@/.openclaw/skills","project_root":null,)"
        R"("deploy_strategy":"symlink","exists":false,"is_dir":false},)"
        R"({"agent_id":"hermes","name":"Hermes","scope":"global","path":"@/.hermes/skills","project_root":null,)"
        R"("deploy_strategy":"symlink","exists":false,"is_dir":false},)"
        R"({"agent_id":"pi_agent","name":"Pi Agent","scope":"global","path":"@/.pi/agent/skills","project_root":null,)"
        R"("deploy_strategy":"symlink","exists":false,"is_dir":false},)"
        R"({"agent_id":"antigravity","name":"Antigravity","scope":"global","path":"@/.gemini/antigravity/skills",)"
        R"("project_root":null,"deploy_strategy":"symlink","exists":false,"is_dir":false},)"
        R"({"agent_id":"trae","name":"Trae","scope":"global","path":"@/.trae/skills","project_root":null,)"
        R"("deploy_strategy":"symlink","exists":false,"is_dir":false},)"
        R"({"agent_id":"workbuddy","name":"WorkBuddy","scope":"global","path":"@/.workbuddy/skills",)"
        R"("project_root":null,"deploy_strategy":"symlink","exists":false,"is_dir":false},)"
        R"({"agent_id":"grok","name":"Grok","scope":"global","path":"@/.grok/skills","project_root":null,)"
        R"("deploy_strategy":"symlink","exists":true,"is_dir":true}])",
        home.path().string());
    EXPECT_EQ(to_json_text(*suggestions), expected);
}

// Project suggestions are a list of their own, not the catalogue with its templates filled in:
// openclaw and hermes have no entry, and the shared .agents folder appears once, under the custom
// agent, with "symlink" where the catalogue gives custom "copy".
TEST(AgentCatalogue, ProjectSuggestionsComeInTheirFixedOrder) {
    TempDir dir;
    const fs::path root = dir / "app";
    // Also creates the project root. This is the one skill folder made, so a single entry may
    // report true.
    fs::create_directories(root / ".agents/skills");
    auto suggestions = suggest_project_targets(root);
    ASSERT_TRUE(suggestions) << suggestions.error().display();
    std::string expected = "[";
    // Display name first, agent id second, which is the reverse of their order in the JSON. Entry
    // i belongs to folders[i] below, so a new suggestion needs a line at the same position in both
    // arrays and a higher loop bound.
    const std::pair<const char*, const char*> kinds[] = {
        {"Claude Project", "claude"}, {"Codex Project", "codex"}, {"Shared Agents Project", "custom"},
        {"Gemini Project", "gemini"}, {"Cursor Project", "cursor"}, {"Pi Agent Project", "pi_agent"},
        {"Antigravity Project", "antigravity"}, {"Trae Project", "trae"}, {"WorkBuddy Project", "workbuddy"},
        {"Grok Project", "grok"}};
    const char* folders[] = {".claude", ".codex", ".agents", ".gemini", ".cursor",
                             ".pi", ".agent", ".trae", ".workbuddy", ".grok"};
    for (size_t i = 0; i < 10; ++i) {
        // The conversion to std::string makes this compare characters; two plain char pointers
        // would be compared by address.
        const bool there = std::string(folders[i]) == ".agents";
        // Starting from a std::string makes each + append text. For i = 2 the piece begins with a
        // comma, names agent "custom" and path "@/.agents/skills", and ends with both flags true.
        expected += std::string(i ? "," : "") + R"({"agent_id":")" + kinds[i].second + R"(","name":")" +
                    kinds[i].first + R"(","scope":"project","path":"@/)" + folders[i] +
                    R"(/skills","project_root":"@","deploy_strategy":"symlink","exists":)" +
                    (there ? "true" : "false") + R"(,"is_dir":)" + (there ? "true" : "false") + "}";
    }
    expected += "]";
    // Here "@" stands for the project root, not the temporary folder, and it occurs twice in each
    // entry: in path and in project_root.
    EXPECT_EQ(to_json_text(*suggestions), with_path(expected, root.string()));
}

}  // namespace
}  // namespace dornavelt::services::agent_adapters
