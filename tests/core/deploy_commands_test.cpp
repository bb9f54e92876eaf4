/*
 * Runs the deploy, sync, undeploy and clear commands of an app in a temporary home and checks what
 * they leave behind: the placed folders, the manifest in the target, the backups, the stored
 * history and the messages. Most tests build up state through several commands in a row, so the
 * order of the calls is part of what they check. The manifest lists who wants each placed folder,
 * and a folder goes only when its last owner lets go. The later tests make commands fail and
 * compare whole folder trees before and after, to show that a refusal moves nothing.
 */
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

#include "deploy_fixture.hpp"

namespace dornavelt::testing {
namespace {

using nlohmann::json;

// User files of several kinds: nested, executable, a link and a dangling link.
void make_user_folder(const fs::path& folder) {
    write_file(folder / "notes.txt", "mine, not the program's");
    // The length is given because the text starts with a zero byte, at which a plain C string
    // would end. The ten bytes are the three escapes, the space and the six letters.
    write_file(folder / "deep/er/data.bin", std::string("\0\x01\xff binary", 10));
    write_file(folder / "run.sh", "#!/bin/sh\n");
    // A mode other than the usual one shows whether permissions survive the move.
    fs::permissions(folder / "run.sh", fs::perms(0700));
    fs::create_symlink("notes.txt", folder / "link");
    // Points at nothing, so code that followed links instead of moving them would fail or lose it.
    fs::create_symlink("/gone/for/good", folder / "dangling");
}

// Counts direct entries only, hidden ones included, and gives 0 for a folder that does not exist,
// so "never created" and "empty" look the same to the caller.
size_t entries_in(const fs::path& folder) {
    if (!fs::exists(folder)) return 0;
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Gives the owners of the first item with this slug as "kind:id", in manifest order. A missing
// item gives "<no item>", so it cannot be mistaken for an item whose owner list is empty.
std::vector<std::string> owners_of(const json& manifest, std::string_view slug) {
    for (const json& item : manifest["items"]) {
        if (item["slug"] != slug) continue;
        std::vector<std::string> owners;
        for (const json& owner : item["owners"]) owners.push_back(owner["kind"].get<std::string>() + ":" +
                                                                    owner["id"].get<std::string>());
        return owners;
    }
    return {"<no item>"};
}

// Follows one symlinked skill through three deploys: over a folder of the user's, again with
// nothing changed, and once more after the link was deleted by hand.
TEST(DeployCommands, UserContentAtThePlaceMovesToTheBackupTreeUnchanged) {
    DeployApp app;
    const fs::path target = app.home() / ".claude/skills";
    const std::string id = app.add_target(AgentId::Claude, "Claude Code", target);
    make_user_folder(target / "alpha");
    write_file(target / "unrelated/keep.txt", "untouched");
    // Taken before the deploy, for comparison with the backup later on.
    const auto before = tree_of(target / "alpha");

    const json result = app.ok("deploy_skill_to_target", {{"skillId", app.alpha.id}, {"targetId", id}});
    EXPECT_EQ(result["message"], "Deployed 1 Skill to Claude Code");
    EXPECT_EQ(result["mode"], "skill");
    EXPECT_EQ(result["subject_id"], app.alpha.id);
    ASSERT_EQ(result["items"].size(), 1u);
    const json& item = result["items"][0];
    EXPECT_EQ(item["action"], "symlinked");
    EXPECT_EQ(item["target_path"], (target / "alpha").string());
    const fs::path backup = item["backup_path"].get<std::string>();
    // A backup lies at the backup root, then the target id, then a folder for the run, then the
    // slug, so going up two levels from it reaches the target's folder.
    EXPECT_EQ(backup.parent_path().parent_path(), app.backups() / id);
    EXPECT_EQ(backup.filename(), "alpha");
    EXPECT_EQ(tree_of(backup), before);

    // Stops the test if there is no link, as read_symlink throws on anything else.
    ASSERT_TRUE(fs::is_symlink(target / "alpha"));
    EXPECT_EQ(fs::read_symlink(target / "alpha"), app.alpha.vault_path);
    EXPECT_EQ(read_file(target / "unrelated/keep.txt"), "untouched");
    const json manifest = app.manifest_of(target);
    EXPECT_EQ(manifest["target_id"], id);
    // The manifest and the deployment record of one run carry the same time.
    EXPECT_EQ(manifest["updated_at"], result["created_at"]);
    EXPECT_EQ(owners_of(manifest, "alpha"), std::vector<std::string>{"skill:id-alpha"});

    // The same version again: nothing moves, no stamp folder, no item, one owner entry, but the run is recorded.
    const json again = app.ok("deploy_skill_to_target", {{"skillId", app.alpha.id}, {"targetId", id}});
    EXPECT_TRUE(again["items"].empty());
    // Still the one run folder from the first deploy.
    EXPECT_EQ(entries_in(app.backups() / id), 1u);
    EXPECT_EQ(owners_of(app.manifest_of(target), "alpha"), std::vector<std::string>{"skill:id-alpha"});
    const json history = app.ok("list_deployment_history");
    ASSERT_EQ(history.size(), 2u);
    // The history comes newest first, so the empty second run stands before the one that made the
    // backup.
    EXPECT_EQ(history[0]["id"], again["id"]);
    EXPECT_EQ(history[0]["item_count"], 0);
    EXPECT_EQ(history[1]["backup_count"], 1);

    // Listed but gone from the folder: placed again, with nothing to back up.
    fs::remove(target / "alpha");
    const json replaced = app.ok("deploy_skill_to_target", {{"skillId", app.alpha.id}, {"targetId", id}});
    ASSERT_EQ(replaced["items"].size(), 1u);
    EXPECT_TRUE(replaced["items"][0]["backup_path"].is_null());
    EXPECT_TRUE(fs::is_symlink(target / "alpha"));
}

// Deploys by copy into a project target, then changes the skill and expects the old copy in the
// backups and the new one in its place.
TEST(DeployCommands, CopyPlacesTheVaultTreeAndAChangedSkillReplacesTheCopy) {
    DeployApp app;
    const fs::path target = app.dir() / "project/.agents/skills";
    const std::string id = app.add_target(AgentId::Custom, "Shared", target, DeployStrategy::Copy,
                                          TargetScope::Project);
    const json first = app.ok("deploy_skill_to_target", {{"skillId", app.beta.id}, {"targetId", id}});
    EXPECT_EQ(first["items"][0]["action"], "copied");
    EXPECT_TRUE(first["items"][0]["backup_path"].is_null());
    ASSERT_FALSE(fs::is_symlink(target / "beta"));
    // Kept in memory because the vault files are edited next, after which the vault no longer
    // shows what was first placed.
    const auto placed = tree_of(target / "beta");
    EXPECT_EQ(placed, tree_of(app.beta.vault_path));

    // The file and the checksum in the database are changed together, since editing the vault by
    // hand does not update the row. The manifest must afterwards carry the new checksum.
    write_file(app.beta.vault_path / "SKILL.md", "# Beta, second version\n");
    app.exec("UPDATE skills SET checksum = 'changed' WHERE id = 'id-beta'");
    const json second = app.ok("deploy_skill_to_target", {{"skillId", app.beta.id}, {"targetId", id}});
    ASSERT_EQ(second["items"].size(), 1u);
    // The earlier copy is moved to the backups as it was, just as a folder of the user's would be.
    EXPECT_EQ(tree_of(second["items"][0]["backup_path"].get<std::string>()), placed);
    EXPECT_EQ(read_file(target / "beta/SKILL.md"), "# Beta, second version\n");
    EXPECT_EQ(app.manifest_of(target)["items"][0]["checksum"], "changed");
}

// Walks two skills through owners that come and go. alpha is held by its own deploy and by loadout
// L, beta by the loadouts L and M, and each step takes away one owner and checks whether the
// folder may go yet.
TEST(DeployCommands, AFolderStaysUntilEveryOwnerHasReleasedIt) {
    DeployApp app;
    const fs::path target = app.home() / ".codex/skills";
    const std::string id = app.add_target(AgentId::Codex, "Codex", target);
    const auto vault_before = tree_of(app.vault());
    app.add_loadout("L", "Daily", {app.alpha.id, app.beta.id});
    app.add_loadout("M", "Other", {app.beta.id});

    app.ok("deploy_skill_to_target", {{"skillId", app.alpha.id}, {"targetId", id}});
    const json synced = app.ok("sync_loadout_to_target", {{"loadoutId", "L"}, {"targetId", id}});
    EXPECT_EQ(synced["message"], "Synced Loadout to Codex");
    EXPECT_EQ(synced["mode"], "loadout_sync");
    ASSERT_EQ(synced["items"].size(), 1u);  // alpha is up to date
    EXPECT_EQ(synced["items"][0]["slug"], "beta");
    // A second sync of the same loadout places nothing and must not add L as an owner twice, which
    // the owner lists below confirm.
    EXPECT_TRUE(app.ok("sync_loadout_to_target", {{"loadoutId", "L"}, {"targetId", id}})["items"].empty());
    app.ok("sync_loadout_to_target", {{"loadoutId", "M"}, {"targetId", id}});
    json manifest = app.manifest_of(target);
    // Owners stand in the order they arrived: alpha was deployed on its own before L was synced.
    EXPECT_EQ(owners_of(manifest, "alpha"), (std::vector<std::string>{"skill:id-alpha", "loadout:L"}));
    EXPECT_EQ(owners_of(manifest, "beta"), (std::vector<std::string>{"loadout:L", "loadout:M"}));

    // alpha leaves the loadout: the sync lets go of it, its own deploy still holds it.
    app.set_members("L", {app.beta.id});
    EXPECT_TRUE(app.ok("sync_loadout_to_target", {{"loadoutId", "L"}, {"targetId", id}})["items"].empty());
    EXPECT_EQ(owners_of(app.manifest_of(target), "alpha"), std::vector<std::string>{"skill:id-alpha"});
    EXPECT_TRUE(fs::is_symlink(target / "alpha"));

    // Undeploying a symlinked skill moves the link, never what it points at.
    const json removed = app.ok("undeploy_skill_from_target", {{"skillId", app.alpha.id}, {"targetId", id}});
    EXPECT_EQ(removed["message"], "Removed skill \"Alpha\" from Codex");
    EXPECT_EQ(removed["mode"], "clear");
    ASSERT_EQ(removed["items"].size(), 1u);
    EXPECT_EQ(removed["items"][0]["action"], "removed");
    // What lies in the backups is the link itself and not a copy of the skill's files.
    EXPECT_TRUE(fs::is_symlink(removed["items"][0]["backup_path"].get<std::string>()));
    // symlink_status does not follow links, so a link left behind would be seen even if it pointed
    // at nothing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(target / "alpha")));
    EXPECT_EQ(tree_of(app.vault()), vault_before);

    // beta is wanted by two loadouts: removing one keeps it, an empty sync of the other releases it.
    const json unloaded = app.ok("undeploy_loadout_from_target", {{"loadoutId", "M"}, {"targetId", id}});
    // L still owns beta, so the command succeeds with its message but has no item to report.
    EXPECT_EQ(unloaded["message"], "Removed loadout \"Other\" from Codex");
    EXPECT_TRUE(unloaded["items"].empty());
    app.set_members("L", {});
    // L has no members now, so this sync places nothing and gives up beta. M let go of it before,
    // so L was the last owner and the folder is removed.
    const json emptied = app.ok("sync_loadout_to_target", {{"loadoutId", "L"}, {"targetId", id}});
    ASSERT_EQ(emptied["items"].size(), 1u);
    EXPECT_EQ(emptied["items"][0]["slug"], "beta");
    EXPECT_EQ(emptied["items"][0]["action"], "removed");
    EXPECT_TRUE(app.manifest_of(target)["items"].empty());
    EXPECT_EQ(tree_of(app.vault()), vault_before);
}

// Renames in the library can leave two items with one skill id or one slug; the item a deploy updates is the first
// that matches, and the manifest stays in slug order with ties in the order the items came to their slug.
TEST(DeployCommands, ItemsThatShareASkillOrASlugKeepTheirOrderThroughRenames) {
    DeployApp app;
    const fs::path target = app.home() / ".codex/skills";
    const std::string id = app.add_target(AgentId::Codex, "Codex", target);
    // Kept as one value because the same deploy is repeated after each rename.
    const json deploy_beta = {{"skillId", app.beta.id}, {"targetId", id}};
    app.ok("deploy_skill_to_target", {{"skillId", app.alpha.id}, {"targetId", id}});
    app.ok("deploy_skill_to_target", deploy_beta);

    // beta takes alpha's slug: the item of that slug comes before beta's own and takes beta's id.
    app.exec("DELETE FROM skills WHERE id = 'id-alpha'; UPDATE skills SET slug = 'alpha' WHERE id = 'id-beta'");
    app.ok("deploy_skill_to_target", deploy_beta);
    // Writes each item as slug, skill id and number of owners, in manifest order.
    const auto keys = [&] {
        std::vector<std::string> keys;
        const json manifest = app.manifest_of(target);
        for (const json& item : manifest["items"]) {
            keys.push_back(item["slug"].get<std::string>() + " " + item["skill_id"].get<std::string>() + " " +
                           std::to_string(item["owners"].size()));
        }
        return keys;
    };
    // The item that was alpha's kept its old owner and gained beta, hence 2 owners, and now
    // carries id-beta. beta's own item was not touched and still has 1.
    EXPECT_EQ(keys(), (std::vector<std::string>{"alpha id-beta 2", "beta id-beta 1"}));

    // Back to its slug: the first item of its id is renamed and sorts before the item already there.
    app.exec("UPDATE skills SET slug = 'beta' WHERE id = 'id-beta'");
    app.ok("deploy_skill_to_target", deploy_beta);
    // Both items now have the slug beta and the id id-beta, so only the owner count tells them
    // apart. The one with 2 came first before the rename and must stay first, which a sort that
    // does not keep ties in order could break.
    EXPECT_EQ(keys(), (std::vector<std::string>{"beta id-beta 2", "beta id-beta 1"}));
}

// Deleting a loadout leaves its claims in the manifests of the targets, so a later undeploy has to
// recognize an owner that is no longer in the database.
TEST(DeployCommands, UndeployingASkillLetsGoOfLoadoutsThatNoLongerExist) {
    DeployApp app;
    const fs::path target = app.home() / ".codex/skills";
    const std::string id = app.add_target(AgentId::Codex, "Codex", target);
    app.add_loadout("L", "Daily", {app.alpha.id, app.beta.id});
    app.add_loadout("M", "Other", {app.beta.id});
    app.ok("sync_loadout_to_target", {{"loadoutId", "L"}, {"targetId", id}});
    app.ok("sync_loadout_to_target", {{"loadoutId", "M"}, {"targetId", id}});
    app.ok("delete_loadout", {{"loadoutId", "L"}});

    // alpha was never deployed on its own. Its one owner was L, so once that claim is dropped
    // nobody holds the folder and it is removed.
    const json alpha = app.ok("undeploy_skill_from_target", {{"skillId", app.alpha.id}, {"targetId", id}});
    ASSERT_EQ(alpha["items"].size(), 1u);
    EXPECT_EQ(alpha["items"][0]["slug"], "alpha");
    EXPECT_FALSE(fs::exists(fs::symlink_status(target / "alpha")));
    // A loadout that still exists keeps its placement; only the deleted one's claim goes.
    EXPECT_TRUE(app.ok("undeploy_skill_from_target", {{"skillId", app.beta.id}, {"targetId", id}})["items"].empty());
    // Both claims were there before the call. L's is gone because L was deleted, and M's keeps the
    // link in place.
    EXPECT_EQ(owners_of(app.manifest_of(target), "beta"), std::vector<std::string>{"loadout:M"});
    EXPECT_TRUE(fs::is_symlink(target / "beta"));
}

// Clearing an agent empties its primary target whoever the owners are, here a loadout and a skill
// deploy. The agent's project target and a folder the user made must stay.
TEST(DeployCommands, ClearMovesEveryManifestItemOfThePrimaryTargetAndNothingElse) {
    DeployApp app;
    const fs::path global = app.home() / ".gemini/skills";
    const fs::path project = app.dir() / "work/.gemini/skills";
    const std::string global_id = app.add_target(AgentId::Gemini, "Gemini", global);
    const std::string project_id =
        app.add_target(AgentId::Gemini, "Gemini Project", project, DeployStrategy::Symlink, TargetScope::Project);
    app.add_loadout("L", "Daily", {app.beta.id});
    for (const std::string& id : {global_id, project_id}) {
        app.ok("sync_loadout_to_target", {{"loadoutId", "L"}, {"targetId", id}});
        app.ok("deploy_skill_to_target", {{"skillId", app.alpha.id}, {"targetId", id}});
    }
    write_file(global / "mine/SKILL.md", "the user's own skill");

    const json cleared = app.ok("clear_agent_deployment", {{"agentId", "gemini"}});
    EXPECT_EQ(cleared["message"], "Cleared Dornavelt deployment from Gemini");
    EXPECT_EQ(cleared["subject_id"], "gemini");
    EXPECT_EQ(cleared["target_id"], global_id);
    ASSERT_EQ(cleared["items"].size(), 2u);
    // beta was placed first, but the items are reported in slug order.
    EXPECT_EQ(cleared["items"][0]["slug"], "alpha");
    EXPECT_EQ(cleared["items"][1]["slug"], "beta");
    for (const json& item : cleared["items"]) {
        EXPECT_EQ(item["action"], "removed");
        // Both backups belong under the id of the global target, two levels above the placed
        // folder's name.
        EXPECT_EQ(fs::path(item["backup_path"].get<std::string>()).parent_path().parent_path(),
                  app.backups() / global_id);
    }
    EXPECT_EQ(read_file(global / "mine/SKILL.md"), "the user's own skill");
    EXPECT_FALSE(fs::exists(fs::symlink_status(global / "alpha")));
    const json manifest = app.manifest_of(global);
    EXPECT_TRUE(manifest["items"].empty());
    EXPECT_EQ(manifest["updated_at"], cleared["created_at"]);
    // The project target belongs to the same agent and holds the same two skills, yet keeps both.
    EXPECT_EQ(app.manifest_of(project)["items"].size(), 2u);
    EXPECT_TRUE(fs::is_symlink(project / "alpha"));

    // An agent whose folder does not exist yet: the clear stores its target, releases nothing and creates nothing.
    const json nothing = app.ok("clear_agent_deployment", {{"agentId", "hermes"}});
    EXPECT_EQ(nothing["message"], "Cleared Dornavelt deployment from Hermes");
    EXPECT_TRUE(nothing["items"].empty());
    EXPECT_FALSE(fs::exists(app.home() / ".hermes"));
    // With a limit of 1 the history gives the newest run, which shows that a clear with nothing to
    // release is recorded as well.
    EXPECT_EQ(app.ok("list_deployment_history", {{"limit", 1}})[0]["id"], nothing["id"]);
}

// Checks which target an agent command picks when the caller names only the agent: with no target
// saved, with project targets only, and once a global one has been added.
TEST(DeployCommands, PrimaryTargetIsGlobalFirstThenAnyElseANewStoredGlobalTarget) {
    DeployApp app;
    // No saved target: the global suggestion is stored and reused.
    const json first = app.ok("deploy_skill_to_agent", {{"skillId", app.alpha.id}, {"agentId", "pi_agent"}});
    EXPECT_EQ(first["message"], "Deployed 1 Skill to Pi Agent");
    EXPECT_TRUE(fs::is_symlink(app.home() / ".pi/agent/skills/alpha"));
    const json again = app.ok("deploy_skill_to_agent", {{"skillId", app.beta.id}, {"agentId", "pi_agent"}});
    // The second deploy uses the target that the first one stored and does not store another.
    EXPECT_EQ(again["target_id"], first["target_id"]);
    {
        // Held only inside this block, so it is released before the commands that follow.
        auto db = commands::lock_db(app.state());
        auto saved = services::targets::list_targets_by_agent(**db, AgentId::PiAgent);
        ASSERT_TRUE(saved);
        ASSERT_EQ(saved->size(), 1u);
        EXPECT_EQ((*saved)[0].scope, TargetScope::Global);
        EXPECT_EQ((*saved)[0].path, (app.home() / ".pi/agent/skills").string());
        EXPECT_EQ((*saved)[0].deploy_strategy, DeployStrategy::Symlink);
    }

    // Only project targets: the first by lower-cased name; a global target wins once there is one.
    const std::string b = app.add_target(AgentId::Trae, "b project", app.dir() / "b", DeployStrategy::Copy,
                                         TargetScope::Project);
    const std::string a = app.add_target(AgentId::Trae, "A project", app.dir() / "a", DeployStrategy::Copy,
                                         TargetScope::Project);
    // "A project" was stored second but sorts before "b project", so the choice does not follow
    // the order of storing.
    EXPECT_EQ(app.ok("deploy_skill_to_agent", {{"skillId", app.alpha.id}, {"agentId", "trae"}})["target_id"], a);
    // The name sorts after both project targets, so picking this one shows that scope counts
    // before name.
    const std::string g = app.add_target(AgentId::Trae, "z global", app.dir() / "g");
    EXPECT_EQ(app.ok("undeploy_skill_from_agent", {{"skillId", app.alpha.id}, {"agentId", "trae"}})["target_id"], g);
    // The undeploy went to the global target, where nothing was placed, and the copy in the
    // project folder is still there.
    EXPECT_TRUE(fs::exists(app.dir() / "a/alpha/SKILL.md"));

    // The custom agent has no suggested place of its own, so there is nothing to store on its
    // behalf.
    EXPECT_EQ(app.err("deploy_skill_to_agent", {{"skillId", app.alpha.id}, {"agentId", "custom"}}),
              "Invalid input: Custom agent deployment requires a saved target");
    EXPECT_EQ(app.err("clear_agent_deployment", {{"agentId", "custom"}}),
              "Invalid input: Custom agent deployment requires a saved target");
    // The target is stored before the skill is looked up, and stays.
    EXPECT_EQ(app.err("undeploy_skill_from_agent", {{"skillId", "nope"}, {"agentId", "grok"}}),
              "Invalid input: Skill not found: nope");
    auto db = commands::lock_db(app.state());
    // The failed call above is the only one for this agent, so the single target found must come
    // from it.
    EXPECT_EQ(services::targets::list_targets_by_agent(**db, AgentId::Grok)->size(), 1u);
}

// Each case names the first check that has to fail. Where both ids are unknown, the message shows
// which is looked up first: deploying a skill looks for the skill before the target, undeploying a
// skill looks for the target first.
TEST(DeployCommands, RefusalsComeInLookupOrderAndChangeNothing) {
    DeployApp app;
    // Lies below a skill's folder in the vault, so accepting it would write into the library
    // itself.
    const std::string inside = app.add_target(AgentId::Codex, "In Vault", app.vault() / "alpha/sub");
    const fs::path file = app.dir() / "a-file";
    write_file(file, "not a folder");
    const std::string on_file = app.add_target(AgentId::Codex, "File", file);
    const std::string good = app.add_target(AgentId::Codex, "Good", app.dir() / "good");
    app.add_loadout("L", "Daily", {app.alpha.id});
    const auto vault_before = tree_of(app.vault());

    struct Case {
        const char* command;
        json args;
        std::string expected;
    };
    const std::string vault_text = "Invalid input: Target path cannot be the Vault directory or a child of it";
    const std::vector<Case> cases = {
        {"deploy_skill_to_target", {{"skillId", "x"}, {"targetId", "y"}}, "Invalid input: Skill not found: x"},
        {"deploy_skill_to_target", {{"skillId", app.alpha.id}, {"targetId", "y"}},
         "Invalid input: Target not found: y"},
        {"sync_loadout_to_target", {{"loadoutId", "x"}, {"targetId", "y"}}, "Invalid input: Loadout not found: x"},
        {"undeploy_skill_from_target", {{"skillId", "x"}, {"targetId", "y"}}, "Invalid input: Target not found: y"},
        {"undeploy_skill_from_target", {{"skillId", "x"}, {"targetId", good}}, "Invalid input: Skill not found: x"},
        {"undeploy_loadout_from_target", {{"loadoutId", "x"}, {"targetId", "y"}},
         "Invalid input: Loadout not found: x"},
        {"undeploy_loadout_from_target", {{"loadoutId", "L"}, {"targetId", "y"}}, "Invalid input: Target not found: y"},
        {"deploy_skill_to_target", {{"skillId", app.alpha.id}, {"targetId", inside}}, vault_text},
        {"sync_loadout_to_target", {{"loadoutId", "L"}, {"targetId", inside}}, vault_text},
        {"undeploy_skill_from_target", {{"skillId", app.alpha.id}, {"targetId", inside}}, vault_text},
        {"undeploy_loadout_from_target", {{"loadoutId", "L"}, {"targetId", inside}}, vault_text},
        {"deploy_skill_to_target", {{"skillId", app.alpha.id}, {"targetId", on_file}},
         "Path is not a directory: " + file.string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        EXPECT_EQ(app.err(c.command, c.args), c.expected);
    }
    EXPECT_EQ(tree_of(app.vault()), vault_before);
    EXPECT_EQ(read_file(file), "not a folder");
    // The valid target was named in a refused call too, and its folder must not have been created
    // by that.
    EXPECT_FALSE(fs::exists(app.dir() / "good"));
    // A refused command leaves no entry in the history.
    EXPECT_TRUE(app.ok("list_deployment_history").empty());
}

// The bind mount makes the vault reachable by a second path that shares no prefix with the first
// and contains no link to resolve, so comparing path text alone would not reveal that the target
// is the vault.
TEST(DeployCommands, ATargetOnABindMountOfTheAppHomeIsRefused) {
    DeployApp app;
    const fs::path mount_point = app.dir() / "bound";
    fs::create_directories(mount_point);
    // Mounting needs privileges that many environments do not grant, so the test is skipped there
    // and not failed.
    if (::mount((app.home() / ".dornavelt").c_str(), mount_point.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        GTEST_SKIP() << "cannot bind-mount here: " << std::strerror(errno);
    }
    // Declared after app and so destroyed before it, which takes the mount away before the app's
    // folder is cleaned up, even when an assertion leaves the test early. MNT_DETACH unmounts even
    // if something still has the place open.
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{mount_point};
    const std::string target = app.add_target(AgentId::Codex, "Bound", mount_point / "Vault");
    app.add_loadout("L", "Daily", {app.alpha.id});
    const auto vault_before = tree_of(app.vault());
    const std::string refused = "Invalid input: Target path cannot be the Vault directory or a child of it";
    EXPECT_EQ(app.err("deploy_skill_to_target", {{"skillId", app.alpha.id}, {"targetId", target}}), refused);
    EXPECT_EQ(app.err("sync_loadout_to_target", {{"loadoutId", "L"}, {"targetId", target}}), refused);
    EXPECT_EQ(app.err("undeploy_skill_from_target", {{"skillId", app.alpha.id}, {"targetId", target}}), refused);
    EXPECT_EQ(tree_of(app.vault()), vault_before);
    // Copies and links pass through a work folder of this name inside the target, so finding it
    // here would mean the target was touched before the refusal.
    EXPECT_FALSE(fs::exists(app.vault() / ".dornavelt"));
    // Equal to the end iterator only if the folder has no entries; a missing folder would throw.
    EXPECT_EQ(fs::directory_iterator(app.backups()), fs::directory_iterator());
}

// A copy that does not fit where it goes: the user's folder in its way stays where it is, whole, and the failed copy
// leaves nothing behind, for a deploy and for a sync alike.
TEST(DeployCommands, ACopyThatFailsPartWayLeavesTheUsersFolderInPlace) {
    DeployApp app;
    const fs::path small = app.dir() / "small";
    fs::create_directories(small);
    // The file system holds 64 KiB, enough for the small user folder but not for the skill copied
    // into it.
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    // As in the bind mount test, this goes before app does, so the mount is gone when the folder
    // is cleaned up.
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{small};
    // 256 KiB is four times the size of the mount, so the copy must run out of space however much
    // is already used.
    write_file(app.alpha.vault_path / "references/big.bin", std::string(256 * 1024, 'x'));
    make_user_folder(small / "skills/alpha");
    const auto user_folder = tree_of(small / "skills/alpha");
    const std::string id = app.add_target(AgentId::Custom, "Small", small / "skills", DeployStrategy::Copy,
                                          TargetScope::Project);
    app.add_loadout("L", "Daily", {app.alpha.id});

    // Each entry becomes a JSON array of the command name and its arguments, because its first
    // element is a plain string and not a pair. The loop reads them as call[0] and call[1].
    const json calls[] = {{"deploy_skill_to_target", {{"skillId", app.alpha.id}, {"targetId", id}}},
                          {"sync_loadout_to_target", {{"loadoutId", "L"}, {"targetId", id}}}};
    for (const json& call : calls) {
        EXPECT_EQ(app.err(call[0].get<std::string>(), call[1]), "IO error: No space left on device (os error 28)") << call[0];
        // Compared after each call, so the sync also starts from the untouched folder and not from
        // something the deploy left.
        EXPECT_EQ(tree_of(small / "skills/alpha"), user_folder);
        EXPECT_EQ(entries_in(small / "skills"), 2u);  // alpha and the target's work folder, which holds nothing
        EXPECT_EQ(entries_in(small / "skills/.dornavelt"), 0u);
        // Nothing of the user's folder may be in the backups either, as it was not replaced.
        EXPECT_EQ(entries_in(app.backups()), 0u);
    }
    EXPECT_TRUE(app.ok("list_deployment_history").empty());
}

// Refused before anything moves: the user's folder in the first skill's place stays where it is.
TEST(DeployCommands, ASkillWithoutSkillMdStopsTheRunBeforeAnythingMoves) {
    DeployApp app;
    const fs::path target = app.dir() / "t";
    make_user_folder(target / "alpha");
    const auto before = tree_of(target);
    const std::string id = app.add_target(AgentId::Cursor, "Cursor", target);
    app.add_loadout("L", "Daily", {app.alpha.id, app.beta.id});
    // Leaves alpha intact and spoils only the second member, so a run that checked each skill just
    // before placing it would already have moved the user's alpha folder.
    fs::remove(app.beta.vault_path / "SKILL.md");
    EXPECT_EQ(app.err("sync_loadout_to_target", {{"loadoutId", "L"}, {"targetId", id}}),
              "No SKILL.md found in: " + app.beta.vault_path.string());
    // Compares the whole target, so a stray manifest or work folder would be noticed as well as a
    // moved file.
    EXPECT_EQ(tree_of(target), before);
    EXPECT_EQ(entries_in(app.backups()), 0u);
    EXPECT_TRUE(app.ok("list_deployment_history").empty());
}

}  // namespace
}  // namespace dornavelt::testing
