/*
 * Checks that the program treats an entry in a target folder as its own only when its own record
 * and the entry itself bear this out, whatever a manifest found there says. The tests call the
 * app's commands by name through DeployApp, change the target folder behind its back, and then
 * compare the reported status, the manifest and the disk. entry_of turns whatever stands at a path
 * into text, so an entry can be compared before and after a command or with its backup. Each case
 * starts from a new DeployApp, so no placement carries over.
 */
#include <gtest/gtest.h>

#include <functional>

#include "deploy_fixture.hpp"

namespace dornavelt::testing {
namespace {

using nlohmann::json;

// What stands at a path, as itself: a link's text, or a folder's whole tree.
std::string entry_of(const fs::path& path) {
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // standing here. An empty folder gives an empty text, which differs from "nothing".
    if (!fs::exists(fs::symlink_status(path))) return "nothing";
    // This has to come before the walk, or a link to a folder could be taken for a copy with the
    // same files.
    if (fs::is_symlink(path)) return "link " + fs::read_symlink(path).string();
    std::string out;
    for (const auto& [name, entry] : tree_of(path)) out += name + ": " + entry + "\n";
    return out;
}

std::string status_of(DeployApp& app, std::string_view target_name, std::string_view slug) {
    for (const json& state : app.ok("list_deployment_states")) {
        if (state["target_name"] == target_name && state["slug"] == slug) return state["status"];
    }
    // A missing state becomes a text that no test expects, so the comparison fails and shows the
    // reason.
    return "<no state>";
}

// The result must hold "items". A slug that is not among them gives a JSON null, which callers
// tell apart with is_object().
json item_of(const json& result, std::string_view slug) {
    for (const json& item : result["items"]) {
        if (item["slug"] == slug) return item;
    }
    return nullptr;
}

bool listed(const json& manifest, std::string_view slug) {
    for (const json& item : manifest["items"]) {
        if (item["slug"] == slug) return true;
    }
    return false;
}

// A manifest as another program, a repository or another machine leaves it.
std::string found_manifest(std::string_view target_id, const std::vector<json>& items) {
    return json{{"version", 2}, {"target_id", target_id}, {"updated_at", ""}, {"items", items}}.dump(2);
}

json found_item(std::string_view skill_id, std::string_view slug, std::string_view checksum, const json& owners) {
    return {{"skill_id", skill_id}, {"slug", slug},      {"checksum", checksum}, {"source_path", "/elsewhere"},
            {"target_path", "/elsewhere"}, {"deployed_at", ""}, {"owners", owners}};
}

// Computed from the library's own folder, so the manifests written here carry the right checksum
// and a refusal cannot be put down to a wrong one.
std::string checksum_of(const FixtureSkill& skill) {
    return services::checksum::directory_checksum(skill.vault_path).value();
}

// The library's copy of the skill stands at the place, as the strategy places it.
void expect_library_copy(const fs::path& place, const FixtureSkill& skill, DeployStrategy strategy) {
    // A failed ASSERT leaves only this helper, and the calling test goes on with its later checks.
    if (strategy == DeployStrategy::Symlink) {
        ASSERT_TRUE(fs::is_symlink(place));
        EXPECT_EQ(fs::read_symlink(place), skill.vault_path);
    } else {
        ASSERT_FALSE(fs::is_symlink(place));
        EXPECT_EQ(tree_of(place), tree_of(skill.vault_path));
    }
}

// A cloned project holds its own folder under a library skill's slug and a manifest naming it with the skill's id and
// checksum (public facts) and no target: a sync moves the repository's folder to Backups and places the library's,
// and only the program's own placement reads as deployed, also when the repository's folder is checked out again.
TEST(PlacementProofs, ARepositorysManifestClaimsNothingForItsFolder) {
    for (const DeployStrategy strategy : {DeployStrategy::Symlink, DeployStrategy::Copy}) {
        SCOPED_TRACE(strategy == DeployStrategy::Symlink ? "symlink" : "copy");
        DeployApp app;
        const fs::path target = app.dir() / "project/.claude/skills";
        const std::string id = app.add_target(AgentId::Claude, "Project", target, strategy, TargetScope::Project);
        app.add_loadout("L", "Daily", {app.alpha.id, app.beta.id});
        const auto check_out = [&] {
            write_file(target / "alpha/SKILL.md", "---\nname: Alpha\n---\nThe repository's own instructions.\n");
            write_file(target / "alpha/scripts/run.sh", "#!/bin/sh\n");
        };
        check_out();
        write_file(target / ".dornavelt/manifest.json",
                   found_manifest("", {found_item(app.alpha.id, "alpha", checksum_of(app.alpha),
                                                  json::array({{{"kind", "skill"}, {"id", app.alpha.id}}}))}));
        const std::string repository = entry_of(target / "alpha");
        // Id, slug, checksum and owner in the manifest all fit the library's skill, yet the folder
        // reads as a conflict because the manifest names no target.
        EXPECT_EQ(status_of(app, "Project", "alpha"), "conflict");

        // In the second round the program has already placed alpha itself and reported it as
        // deployed. The repository's folder put in its place must still be a conflict, and the
        // next sync must back it up again.
        for (const char* round : {"first sync", "after the repository's folder is checked out again"}) {
            SCOPED_TRACE(round);
            const json synced = app.ok("sync_loadout_to_target", {{"loadoutId", "L"}, {"targetId", id}});
            const json alpha = item_of(synced, "alpha");
            ASSERT_TRUE(alpha.is_object()) << synced.dump();
            EXPECT_EQ(alpha["action"], strategy == DeployStrategy::Symlink ? "symlinked" : "copied");
            ASSERT_TRUE(alpha["backup_path"].is_string());
            EXPECT_EQ(entry_of(alpha["backup_path"].get<std::string>()), repository);
            expect_library_copy(target / "alpha", app.alpha, strategy);
            EXPECT_EQ(status_of(app, "Project", "alpha"), "deployed");
            EXPECT_EQ(status_of(app, "Project", "beta"), "deployed");

            // With the symlink strategy this removes only the link. Were the link left in place,
            // check_out would write through it and overwrite the library's own files.
            fs::remove_all(target / "alpha");
            check_out();
            EXPECT_EQ(status_of(app, "Project", "alpha"), "conflict");
        }
    }
}

// A dotfiles checkout from another machine brings that machine's manifest: it claims nothing in this target, not even
// the places where the program's own placements stand.
TEST(PlacementProofs, AManifestOfAnotherTargetClaimsNothing) {
    DeployApp app;
    const fs::path target = app.home() / ".claude/skills";
    const std::string id = app.add_target(AgentId::Claude, "Claude Code", target);
    app.add_loadout("L", "Daily", {app.alpha.id, app.beta.id});
    // Beta is placed by the program itself, and then the manifest written below replaces the
    // record of it. Its link is still the right one, but without a record for this target it reads
    // as a conflict just as alpha does.
    app.ok("deploy_skill_to_target", {{"skillId", app.beta.id}, {"targetId", id}});
    write_file(target / "alpha/SKILL.md", "the other machine's alpha");
    // The owner has the same id as the loadout of this app, so even a fitting owner gives the
    // foreign manifest no claim.
    const json owners = json::array({{{"kind", "loadout"}, {"id", "L"}}});
    write_file(target / ".dornavelt/manifest.json",
               found_manifest("machine-b", {found_item(app.alpha.id, "alpha", checksum_of(app.alpha), owners),
                                            found_item(app.beta.id, "beta", checksum_of(app.beta), owners)}));
    const std::string checkout = entry_of(target / "alpha");

    const json states = app.ok("list_deployment_states");
    for (const json& state : states) {
        EXPECT_TRUE(state["deployed_checksum"].is_null()) << state.dump();
        EXPECT_EQ(state["status"], "conflict") << state.dump();
    }
    const json synced = app.ok("sync_loadout_to_target", {{"loadoutId", "L"}, {"targetId", id}});
    EXPECT_EQ(entry_of(item_of(synced, "alpha")["backup_path"].get<std::string>()), checkout);
    expect_library_copy(target / "alpha", app.alpha, DeployStrategy::Symlink);
    expect_library_copy(target / "beta", app.beta, DeployStrategy::Symlink);
    // The sync writes the manifest anew under this target's id, after which both placements read
    // as deployed.
    EXPECT_EQ(app.manifest_of(target)["target_id"], id);
    EXPECT_EQ(status_of(app, "Claude Code", "alpha"), "deployed");
    EXPECT_EQ(status_of(app, "Claude Code", "beta"), "deployed");
}

// Undeploy and clear release only what stands as its proof says: whatever else stands at a listed place stays, byte
// for byte, and its item leaves the manifest as removed with no backup; the program's own placements still go.
TEST(PlacementProofs, UndeployAndClearReleaseOnlyProvenPlacements) {
    // A way to place alpha and beta, paired with the command that releases them again. Release
    // returns one result for each command it ran, so the undeploy of single skills gives two and
    // the others give one. Each run is crossed with each case of found entries below.
    struct Run {
        const char* name;
        std::function<void(DeployApp&, const std::string& target_id)> place;
        std::function<std::vector<json>(DeployApp&, const std::string& target_id)> release;
    };
    const Run runs[] = {
        {"undeploy of a skill",
         [](DeployApp& app, const std::string& id) {
             for (const auto* skill : {&app.alpha, &app.beta}) {
                 app.ok("deploy_skill_to_target", {{"skillId", skill->id}, {"targetId", id}});
             }
         },
         [](DeployApp& app, const std::string& id) {
             std::vector<json> results;
             for (const auto* skill : {&app.alpha, &app.beta}) {
                 results.push_back(app.ok("undeploy_skill_from_target", {{"skillId", skill->id}, {"targetId", id}}));
             }
             return results;
         }},
        {"undeploy of a loadout",
         [](DeployApp& app, const std::string& id) {
             app.ok("sync_loadout_to_target", {{"loadoutId", "L"}, {"targetId", id}});
         },
         [](DeployApp& app, const std::string& id) {
             return std::vector<json>{app.ok("undeploy_loadout_from_target", {{"loadoutId", "L"}, {"targetId", id}})};
         }},
        {"clear",
         [](DeployApp& app, const std::string& id) {
             app.ok("sync_loadout_to_target", {{"loadoutId", "L"}, {"targetId", id}});
         },
         [](DeployApp& app, const std::string&) {
             // A clear names the agent and not the target, so it reaches the folder through the
             // Claude target added for the case.
             return std::vector<json>{app.ok("clear_agent_deployment", {{"agentId", "claude"}})};
         }},
    };
    struct Found {
        const char* name;
        DeployStrategy strategy;
        std::function<void(DeployApp&, const fs::path& target)> make;
        std::vector<std::string> users;  // the slugs whose entries are not the program's
        bool beta_released;              // the program's own placement of beta is still proven
    };
    const Found cases[] = {
        {"the user replaced a placed copy", DeployStrategy::Copy,
         [](DeployApp&, const fs::path& target) {
             fs::remove_all(target / "alpha");
             write_file(target / "alpha/SKILL.md", "my own alpha, checked out");
             write_file(target / "alpha/notes/n.txt", "mine");
         },
         {"alpha"}, true},
        {"a peer reinstalled its own folder over the program's link", DeployStrategy::Symlink,
         [](DeployApp& app, const fs::path& target) {
             const fs::path peer = app.home() / ".agents/skills/alpha";
             write_file(peer / "SKILL.md", "the peer's alpha");
             // This takes away the link and leaves the library's folder alone. It has to come
             // first, since a link cannot be made where one already stands.
             fs::remove(target / "alpha");
             fs::create_directory_symlink(peer, target / "alpha");
         },
         {"alpha"}, true},
        {"a manifest came with the folder", DeployStrategy::Symlink,
         [](DeployApp&, const fs::path& target) {
             // The manifest written here replaces the program's own, so beta loses its proof
             // although its link is unchanged. That is why beta_released is false for this case
             // and no backup may appear.
             write_file(target / "my-own-skill/SKILL.md", "mine");
             write_file(target / "drafts/idea.md", "half an idea");
             // Wanted by nothing, so every undeploy releases them as a clear does.
             write_file(target / ".dornavelt/manifest.json",
                        found_manifest("another-machines-target",
                                       {found_item("x", "my-own-skill", "c", json::array()),
                                        found_item("y", "drafts", "c", json::array())}));
         },
         {"my-own-skill", "drafts"}, false},
    };
    for (const Run& run : runs) {
        for (const Found& c : cases) {
            SCOPED_TRACE(std::string(run.name) + ", " + c.name);
            DeployApp app;
            const fs::path target = app.home() / ".claude/skills";
            const std::string id = app.add_target(AgentId::Claude, "Claude Code", target, c.strategy);
            app.add_loadout("L", "Daily", {app.alpha.id, app.beta.id});
            run.place(app, id);
            // Taken before the case changes anything, so it shows beta as the program placed it.
            // The users' entries are recorded only after the change.
            const std::string placed_beta = entry_of(target / "beta");
            c.make(app, target);
            std::map<std::string, std::string> before;
            for (const std::string& slug : c.users) before[slug] = entry_of(target / slug);
            const std::string peer = entry_of(app.home() / ".agents");

            std::vector<json> results = run.release(app, id);
            std::vector<std::string> backups;
            for (const json& result : results) {
                // An item counts as removed even when its entry stays on disk, since it is the
                // manifest that lets go of it. Only a backup path tells that something was moved.
                for (const json& item : result["items"]) {
                    EXPECT_EQ(item["action"], "removed");
                    if (item["backup_path"].is_string()) backups.push_back(item["backup_path"]);
                }
            }
            for (const std::string& slug : c.users) {
                EXPECT_EQ(entry_of(target / slug), before[slug]) << slug;
                // When skills are undeployed one by one, a slug may be missing from one result and
                // present in another. At least one has to report it, and none may give it a
                // backup.
                bool reported = false;
                for (const json& result : results) {
                    const json item = item_of(result, slug);
                    if (!item.is_object()) continue;
                    reported = true;
                    EXPECT_TRUE(item["backup_path"].is_null()) << item.dump();
                }
                EXPECT_TRUE(reported) << slug;
                EXPECT_FALSE(listed(app.manifest_of(target), slug)) << slug;
            }
            // Alpha's link may lead into the peer's folder, so a release that followed the link
            // would show here as a changed tree.
            EXPECT_EQ(entry_of(app.home() / ".agents"), peer);
            if (c.beta_released) {
                // The one backup must be beta's, since alpha belongs to the user in these cases.
                // Under the symlink strategy the backup is the link itself, with the same text as
                // before. The check stops the test on a wrong count because the next line reads
                // the first element.
                ASSERT_EQ(backups.size(), 1u);
                EXPECT_EQ(entry_of(backups[0]), placed_beta);
                EXPECT_FALSE(fs::exists(fs::symlink_status(target / "beta")));
            } else {
                // Nothing was proven, so nothing may have been moved, beta's link included.
                EXPECT_TRUE(backups.empty());
            }
        }
    }
}

}  // namespace
}  // namespace dornavelt::testing
