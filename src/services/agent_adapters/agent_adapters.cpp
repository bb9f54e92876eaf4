/*
 * Holds two fixed tables, one of agents and one of project folder kinds, and turns them into
 * adapter records and target suggestions. Global suggestions start from the adapter list and keep
 * the agents that have a global folder; project suggestions come from the second table and do not
 * read the adapters' templates. Both kinds pass through with_path_status, which fills in the path
 * and folder status. A change to an agent's project folders therefore may need an edit in both
 * tables.
 */
#include "services/agent_adapters/agent_adapters.hpp"

#include <array>
#include <string_view>

#include "services/path_utils/path_utils.hpp"
#include "util/paths.hpp"

namespace dornavelt::services::agent_adapters {
namespace fs = std::filesystem;
namespace {

// The views point at string literals, which live as long as the program, so entries own no memory.
// Rows are filled by position, so the order of the members must match the table.
struct CatalogueEntry {
    AgentId id;
    std::string_view name;
    std::string_view description;
    std::string_view global_folder;  // under the home folder; empty: none
    std::array<std::string_view, 2> project_templates;  // unused places empty
    DeployStrategy strategy;
};

// The row order is the order of the adapter list and so of the global suggestions. Templates keep
// the literal text <project>; nothing here replaces it with a real folder.
const CatalogueEntry kCatalogue[] = {
    {AgentId::Claude, "Claude Code", "Global and project-level Claude Code skill folders.", ".claude/skills",
     {"<project>/.claude/skills"}, DeployStrategy::Symlink},
    {AgentId::Codex, "Codex", "Codex skill folders, including the shared .agents project path.", ".codex/skills",
     {"<project>/.codex/skills", "<project>/.agents/skills"}, DeployStrategy::Symlink},
    {AgentId::Gemini, "Gemini", "Global and project-level Gemini skill folders.", ".gemini/skills",
     {"<project>/.gemini/skills"}, DeployStrategy::Symlink},
    {AgentId::Cursor, "Cursor", "Global and project-level Cursor skill folders.", ".cursor/skills",
     {"<project>/.cursor/skills"}, DeployStrategy::Symlink},
    {AgentId::Openclaw, "OpenClaw", "OpenClaw skill folders with shared .agents project path.",
     ".openclaw/skills", {"<project>/.agents/skills", "<project>/skills"}, DeployStrategy::Symlink},
    {AgentId::Hermes, "Hermes", "Hermes global skill folders with category sub-directories.", ".hermes/skills",
     {}, DeployStrategy::Symlink},
    {AgentId::PiAgent, "Pi Agent", "Global and project-level Pi Agent skill folders.", ".pi/agent/skills",
     {"<project>/.pi/skills"}, DeployStrategy::Symlink},
    {AgentId::Antigravity, "Antigravity", "Google Antigravity global and project-level skill folders.",
     ".gemini/antigravity/skills", {"<project>/.agent/skills"}, DeployStrategy::Symlink},
    {AgentId::Trae, "Trae", "Global and project-level Trae skill folders.", ".trae/skills",
     {"<project>/.trae/skills"}, DeployStrategy::Symlink},
    {AgentId::Workbuddy, "WorkBuddy", "Global and project-level WorkBuddy skill folders.", ".workbuddy/skills",
     {"<project>/.workbuddy/skills"}, DeployStrategy::Symlink},
    {AgentId::Grok, "Grok", "Global and project-level Grok skill folders.", ".grok/skills",
     {"<project>/.grok/skills"}, DeployStrategy::Symlink},
    {AgentId::Custom, "Custom", "Any folder you want Dornavelt to treat as a deployment target.", {}, {},
     DeployStrategy::Copy},
};

struct ProjectKind {
    std::string_view name;
    AgentId agent;
    std::string_view folder;  // inside the project; the skills folder lies in it
};

// Here the project folder is joined with "skills" in code, so a row names only the outer folder.
// The .agents folder appears once, under Custom, although the catalogue lists it for both Codex
// and OpenClaw.
const ProjectKind kProjectKinds[] = {
    {"Claude Project", AgentId::Claude, ".claude"},
    {"Codex Project", AgentId::Codex, ".codex"},
    {"Shared Agents Project", AgentId::Custom, ".agents"},
    {"Gemini Project", AgentId::Gemini, ".gemini"},
    {"Cursor Project", AgentId::Cursor, ".cursor"},
    {"Pi Agent Project", AgentId::PiAgent, ".pi"},
    {"Antigravity Project", AgentId::Antigravity, ".agent"},
    {"Trae Project", AgentId::Trae, ".trae"},
    {"WorkBuddy Project", AgentId::Workbuddy, ".workbuddy"},
    {"Grok Project", AgentId::Grok, ".grok"},
};

}  // namespace

std::vector<AgentAdapterInfo> list_agent_adapters(const fs::path& home) {
    std::vector<AgentAdapterInfo> adapters;
    for (const CatalogueEntry& entry : kCatalogue) {
        AgentAdapterInfo info{entry.id, std::string(entry.name), std::string(entry.description), std::nullopt, {},
                              entry.strategy};
        // With home /home/u the Claude row gives /home/u/.claude/skills. The test is needed
        // because joining an empty folder would give the home folder itself, and Custom would then
        // seem to have a global path.
        if (!entry.global_folder.empty()) info.global_path = path_to_text(home / entry.global_folder);
        for (std::string_view templ : entry.project_templates) {
            // The array always has two places, and those a row leaves out are empty views. Claude
            // thus yields one template, Codex two and Hermes none.
            if (!templ.empty()) info.project_path_templates.emplace_back(templ);
        }
        adapters.push_back(std::move(info));
    }
    return adapters;
}

// Takes the suggestion by value and returns the changed copy, so the exists and is_dir values
// passed in do not matter. A failed lookup returns its error and no suggestion.
Result<TargetSuggestion> with_path_status(TargetSuggestion suggestion) {
    auto status = path_utils::path_info(suggestion.path);
    if (!status) return fail(status.error());
    suggestion.path = std::move(status->path);
    suggestion.exists = status->exists;
    suggestion.is_dir = status->is_dir;
    return suggestion;
}

Result<std::vector<TargetSuggestion>> global_target_suggestions(const fs::path& home) {
    std::vector<TargetSuggestion> suggestions;
    // The loop binds a mutable reference to a list made just for it, so the strings can be moved
    // out below; the list lives until the loop ends.
    for (AgentAdapterInfo& adapter : list_agent_adapters(home)) {
        // Skips Custom, the one catalogue row with an empty global folder, which turns twelve
        // adapters into eleven suggestions. It also guards the dereference of global_path below.
        if (!adapter.global_path) continue;
        auto suggestion = with_path_status(TargetSuggestion{adapter.id, std::move(adapter.name), TargetScope::Global,
                                                            std::move(*adapter.global_path), std::nullopt,
                                                            adapter.default_deploy_strategy, false, false});
        // One failed lookup ends the call and drops the suggestions gathered so far, so a caller
        // gets the full list or an error.
        if (!suggestion) return fail(suggestion.error());
        suggestions.push_back(std::move(*suggestion));
    }
    return suggestions;
}

Result<std::vector<TargetSuggestion>> suggest_project_targets(const fs::path& project_root) {
    // Converted once and copied into each suggestion as its project root. It keeps the text of the
    // given path, while the suggestion's own path is replaced by the one the status lookup
    // returns.
    const std::string root_text = path_to_text(project_root);
    std::vector<TargetSuggestion> suggestions;
    for (const ProjectKind& kind : kProjectKinds) {
        // For the root /w/app the Claude row gives /w/app/.claude/skills. The strategy is Symlink
        // for each row, not the agent's catalogue value, which matters for the Custom row.
        auto suggestion = with_path_status(TargetSuggestion{
            kind.agent, std::string(kind.name), TargetScope::Project,
            path_to_text(project_root / kind.folder / "skills"), root_text, DeployStrategy::Symlink, false, false});
        if (!suggestion) return fail(suggestion.error());
        suggestions.push_back(std::move(*suggestion));
    }
    return suggestions;
}

}  // namespace dornavelt::services::agent_adapters
