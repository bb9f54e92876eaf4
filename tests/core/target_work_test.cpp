/*
 * Checks that settling a target's saved work at start-up, and the deployments after it, leave the
 * user's own files alone. Each test builds a home with a user's skill inside the target and an
 * unrelated folder outside it, takes snapshots with tree_of, runs start-up or commands, and
 * compares the trees again. Forged records go straight into the database and must be there before
 * start_up, which does the settling. The last test makes a copy run fail partway and follows the
 * user's folders through the manifest, the history and the backups.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <set>

#include "deploy_fixture.hpp"
#include "services/deployments/run/settle_target.hpp"
#include "util/file_identity.hpp"
#include "util/uuid.hpp"

namespace dornavelt::testing {
namespace {

// A target holding a user's own skill, a folder of the user's elsewhere in the home, and start-up's settling of the
// targets as AppState::open does it.
class TargetWork : public DeployApp {
public:
    // write_file creates missing parents, so the target folder is on disk before add_target
    // registers it.
    TargetWork() {
        write_file(target() / "mine/SKILL.md", "my own");
        write_file(victim() / "notes.txt", "precious");
        write_file(victim() / "deep/more.txt", "more");
        target_id = add_target(AgentId::Claude, "Work", target(), DeployStrategy::Copy);
    }

    fs::path target() const { return home() / "proj/.claude/skills"; }

    // The target folder's identity, as the program records it with its work there.
    nlohmann::json target_identity() const {
        // EXPECT instead of ASSERT because the function returns a value, and ASSERT needs a void
        // one. A failed lookup is reported here and gives an empty JSON value.
        const auto identity = resolved_identity(target());
        EXPECT_TRUE(identity);
        if (!identity) return {};
        // The birth_ns key is present in either case and stays null when the file system reports
        // no birth time.
        nlohmann::json json{{"device", identity->device}, {"inode", identity->inode}, {"birth_ns", nullptr}};
        if (identity->birth_ns) json["birth_ns"] = *identity->birth_ns;
        return json;
    }
    fs::path victim() const { return home() / "Documents/precious"; }

    // The lock lasts until this returns, so the test can run commands afterwards. A failed ASSERT
    // leaves only start_up: it marks the test as failed, but the test body goes on.
    void start_up() {
        auto db = commands::lock_db(state());
        ASSERT_TRUE(db);
        services::deployments::settle_saved_targets(**db, vault(), backups());
    }

    // Values are spliced into the SQL text, so a single quote in a payload would end the literal
    // early. The record's scope is the target's id.
    void forge_record(std::string_view kind, const nlohmann::json& payload) {
        exec("INSERT INTO work_records (id, kind, scope, payload_json, created_at) VALUES ('" + new_uuid_v4() +
             "', '" + std::string(kind) + "', '" + target_id + "', '" + payload.dump() + "', 'c')");
    }

    // Every entry of the target's backup folder, below its stamp folders.
    std::vector<fs::path> backups_taken() {
        // With backups/<target_id>/1/alpha on disk the result holds that one path; folders are
        // listed but not entered further. A missing root means nothing was backed up, and the
        // early return keeps directory_iterator from throwing on it.
        std::vector<fs::path> found;
        const fs::path root = backups() / target_id;
        if (!fs::exists(root)) return found;
        for (const auto& stamp : fs::directory_iterator(root)) {
            for (const auto& entry : fs::directory_iterator(stamp.path())) found.push_back(entry.path());
        }
        return found;
    }

    // Also the scope of forged records and the name of the target's folder under backups().
    std::string target_id;
};

TEST(TargetWorkRecords, ForgedMovesTouchNothingOutsideTheTargetsWorkAndBackups) {
    // One name shared by the payloads and the prepare functions, so a record points at the very
    // folder its case puts on disk.
    const std::string aside = "aside-" + new_uuid_v4();
    struct Case {
        const char* name;
        nlohmann::json payload;
        // Prepares the disk the record points into: an aside to work from, links along the way.
        std::function<void(TargetWork&)> prepare;
    };
    const auto aside_present = [aside](TargetWork& t) { write_file(t.target() / ".dornavelt" / aside / "x", "x"); };
    // Each case bends one path of the record. The first climbs from the work folder: four steps up
    // from home/proj/.claude/skills/.dornavelt is home, so the aside would be the victim folder
    // itself. The last two contain no ".." at all; there only a symbolic link on the way leads
    // outside.
    const Case cases[] = {
        {"aside leaving the work folder",
         {{"aside", "../../../../Documents/precious"}, {"original", "victim"}, {"stamp", "1"}, {"name", "v"},
          {"phase", "copying"}},
         [](TargetWork&) {}},
        {"destination outside Backups, copying, original absent",
         {{"aside", aside}, {"original", "gone"}, {"stamp", "../../.."}, {"name", "Documents"}, {"phase", "copying"}},
         aside_present},
        {"destination name leaving the stamp folder, copied, original present",
         {{"aside", aside}, {"original", "mine"}, {"stamp", "1"}, {"name", "../../../Documents/precious"},
          {"phase", "copied"}},
         aside_present},
        {"destination in the Vault through a linked stamp folder",
         {{"aside", aside}, {"original", "gone"}, {"stamp", "1"}, {"name", "alpha"}, {"phase", "copying"}},
         [&](TargetWork& t) {
             aside_present(t);
             // The parent has to exist first, as creating a link does not create folders. With "1"
             // linked to the Vault, the plain name "alpha" resolves to the Vault's own alpha.
             fs::create_directories(t.backups() / t.target_id);
             fs::create_directory_symlink(t.vault(), t.backups() / t.target_id / "1");
         }},
        {"work folder that is a link to the user's folder",
         {{"aside", aside}, {"original", "gone"}, {"stamp", "1"}, {"name", "v"}, {"phase", "copied"}},
         [aside](TargetWork& t) {
             // The aside is written into the victim folder, where the linked work folder will find
             // it. aside_present would not do here: it makes .dornavelt a real folder, and the
             // link could then not be created.
             write_file(t.victim() / aside / "y", "y");
             fs::create_directory_symlink(t.victim(), t.target() / ".dornavelt");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case, so no record or link carries over to the next.
        TargetWork t;
        c.prepare(t);
        nlohmann::json payload = c.payload;
        // The identity is the real one, read from this case's folder, which leaves the paths as
        // the false part of the record.
        payload["target"] = t.target_identity();
        t.forge_record("target_move", payload);
        // Taken after prepare, so the files it placed in the victim folder count as the user's
        // too.
        const auto victim = tree_of(t.victim());
        const auto vault = tree_of(t.vault());
        const auto mine = tree_of(t.target() / "mine");

        t.start_up();
        // A deployment to the same target follows while the forged state may still be there. Its
        // reply is not checked, since only the trees matter here.
        t.call("deploy_skill_to_target", nlohmann::json{{"skillId", t.alpha.id}, {"targetId", t.target_id}}.dump());

        EXPECT_EQ(tree_of(t.victim()), victim);
        EXPECT_EQ(tree_of(t.vault()), vault);
        EXPECT_EQ(tree_of(t.target() / "mine"), mine);
    }
}

TEST(TargetWorkRecords, ForgedRunsRemoveAndPlaceNothingOfTheUsers) {
    TargetWork t;
    // A folder of the user's inside the work folder itself; the first forged step names it as its
    // staging folder.
    write_file(t.target() / ".dornavelt/notes/keep.txt", "the user's");
    nlohmann::json step = {{"action", "copied"},  {"skill_id", t.alpha.id}, {"slug", "mine"},
                           {"source_path", "x"},  {"target_path", "x"},     {"checksum", "x"},
                           {"source", "x"},       {"backup", ""},           {"staging", "notes"}};
    nlohmann::json escaping = step;
    // Three steps up from home/proj/.claude/skills is home, so this slug names the victim folder.
    escaping["slug"] = "../../../Documents/precious";
    escaping["staging"] = "staging-" + new_uuid_v4();
    // Of this program's form, but with no proof that the folder standing at "mine" is the copy it staged.
    nlohmann::json unproven = step;
    unproven["staging"] = "staging-" + new_uuid_v4();
    for (const auto& one : {step, escaping, unproven}) {
        t.forge_record("target_run", {{"run_id", new_uuid_v4()}, {"time", "t"}, {"stamp", 1}, {"mode", "loadout_sync"},
                                      {"subject_id", "l"}, {"message", "m"}, {"owner_kind", "loadout"},
                                      {"owner_id", "l"}, {"target", t.target_identity()}, {"steps", {one}}});
    }
    // The whole target is compared, work folder included, so settling these records may neither
    // add nor remove anything there.
    const auto before = tree_of(t.target());
    const auto victim = tree_of(t.victim());
    t.start_up();
    EXPECT_EQ(tree_of(t.target()), before);
    EXPECT_EQ(tree_of(t.victim()), victim);
}

// Names that look like a move or a copy under way, with a journal file beside them naming another entry, are found
// in a target as a cloned repository could bring them: they are the user's, like anything else found there.
TEST(TargetWorkLegacy, EntriesWithFamiliarNamesAreTheUsers) {
    TargetWork t;
    const std::string moving = ".dornavelt-moving-" + new_uuid_v4();
    const std::vector<std::string> names = {".dornavelt-staging-notes", ".dornavelt-moving-notes",
                                            ".dornavelt-staging-" + new_uuid_v4(), moving, ".install-notes", "victim"};
    for (const auto& name : names) write_file(t.target() / name / "SKILL.md", "mine: " + name);
    // The length is passed because the text holds NUL bytes: "mine", NUL, "/x", NUL makes 8.
    // Without it the string would end at the first NUL.
    write_file(t.target() / ".dornavelt-moving-notes.copying", std::string("mine\0/x\0", 8));
    write_file(t.target() / (moving + ".copying"), std::string("victim\0", 7));
    write_file(t.target() / (moving + ".copied"), std::string("victim\0", 7));
    const auto before = tree_of(t.target());
    t.add_loadout("l", "L", {t.alpha.id, t.beta.id});

    t.start_up();
    EXPECT_EQ(tree_of(t.target()), before);
    EXPECT_TRUE(t.backups_taken().empty());
    // alpha is deployed both directly and through the loadout, so both undeployments are needed
    // before the trees are compared.
    t.ok("deploy_skill_to_target", {{"skillId", t.alpha.id}, {"targetId", t.target_id}});
    t.ok("sync_loadout_to_target", {{"loadoutId", "l"}, {"targetId", t.target_id}});
    t.ok("undeploy_loadout_from_target", {{"loadoutId", "l"}, {"targetId", t.target_id}});
    t.ok("undeploy_skill_from_target", {{"skillId", t.alpha.id}, {"targetId", t.target_id}});

    auto after = tree_of(t.target());
    // The work folder is the program's and is left out. The slash in the prefix matters: without
    // it, names such as ".dornavelt-moving-notes", which this test is about, would be dropped as
    // well.
    std::erase_if(after, [](const auto& entry) { return entry.first.starts_with(".dornavelt/") || entry.first == ".dornavelt"; });
    EXPECT_EQ(after, before);
    // Only the program's own copies may have gone to the backups, never one of the user's entries.
    for (const fs::path& taken : t.backups_taken()) {
        EXPECT_TRUE(taken.filename() == "alpha" || taken.filename() == "beta") << taken;
    }
}

// A socket in a skill's Vault folder cannot be copied, so a copy run stops at that skill.
class StoppedRun : public TargetWork {
public:
    StoppedRun() {
        const fs::path socket_path = beta.vault_path / "zz.sock";
        sock_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copying one byte less than the field, into a zeroed struct, keeps the path
        // NUL-terminated. The path must fit in sun_path for the socket to appear in beta's folder.
        std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(sock_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    }
    // Closing frees the descriptor but does not remove the socket file.
    ~StoppedRun() { ::close(sock_); }

    void let_runs_through() { fs::remove(beta.vault_path / "zz.sock"); }

    // Backup paths named by the history, by action.
    std::map<std::string, std::set<std::string>> history_backups() {
        // Paths are grouped by action, and a set keeps a path named by several rows once. A failed
        // query is reported below and then gives an empty map.
        std::map<std::string, std::set<std::string>> named;
        auto db = commands::lock_db(state());
        auto rows = services::database::query_all(
            **db, "SELECT action, backup_path FROM deployment_items WHERE backup_path IS NOT NULL",
            [](const services::database::Statement& s) -> Result<std::pair<std::string, std::string>> {
                auto action = s.column_text(0);
                auto path = s.column_text(1);
                if (!action || !path) return fail(AppError::io("unreadable row"));
                return std::pair{*action, *path};
            });
        EXPECT_TRUE(rows);
        for (auto& [action, path] : rows.value_or(decltype(rows)::value_type{})) named[action].insert(path);
        return named;
    }

private:
    int sock_ = -1;
};

TEST(TargetWorkRuns, AStoppedSyncKeepsItsPlacementsAndNamesEveryBackup) {
    StoppedRun t;
    // The user's folders stand exactly where the sync wants to place its copies, so each has to be
    // backed up before it is replaced.
    write_file(t.target() / "alpha/mine.txt", "the user's alpha");
    write_file(t.target() / "beta/mine.txt", "the user's beta");
    const auto user_alpha = tree_of(t.target() / "alpha");
    const auto user_beta = tree_of(t.target() / "beta");
    t.add_loadout("l", "L", {t.alpha.id, t.beta.id});

    EXPECT_NE(t.err("sync_loadout_to_target", {{"loadoutId", "l"}, {"targetId", t.target_id}}), "");
    // alpha was placed before the run stopped: the manifest holds it and the history names the user's folder.
    const auto manifest = t.manifest_of(t.target());
    // ASSERT, because the next line reads the first item.
    ASSERT_EQ(manifest["items"].size(), 1u);
    EXPECT_EQ(manifest["items"][0]["slug"], "alpha");
    std::set<std::string> work;
    for (const auto& entry : fs::directory_iterator(t.target() / ".dornavelt")) work.insert(entry.path().filename());
    // Nothing but the manifest may remain: a staged copy or a folder moved aside would show up
    // here.
    EXPECT_EQ(work, std::set<std::string>{"manifest.json"});
    auto named = t.history_backups();
    ASSERT_EQ(named["copied"].size(), 1u);
    EXPECT_EQ(tree_of(*named["copied"].begin()), user_alpha);
    EXPECT_EQ(tree_of(t.target() / "beta"), user_beta);

    // A sync once the skill copies again never takes the run's own copy for the user's.
    t.let_runs_through();
    t.ok("sync_loadout_to_target", {{"loadoutId", "l"}, {"targetId", t.target_id}});
    t.ok("undeploy_loadout_from_target", {{"loadoutId", "l"}, {"targetId", t.target_id}});
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(t.target())) left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{".dornavelt", "mine"}));

    named = t.history_backups();
    std::set<std::string> all;
    for (const auto& [action, paths] : named) all.insert(paths.begin(), paths.end());
    // Each backup on disk must be named by some history row, or the user could not find it from
    // there.
    for (const fs::path& taken : t.backups_taken()) EXPECT_TRUE(all.contains(taken.string())) << taken;
    std::vector<std::map<std::string, std::string>> users;
    // Backups made when something was placed must be the user's two folders and no more. Had the
    // second sync taken alpha's earlier copy for the user's, there would be a third tree.
    for (const auto& action : {"copied", "symlinked", "backed_up"}) {
        for (const auto& path : named[action]) users.push_back(tree_of(path));
    }
    EXPECT_EQ(users.size(), 2u);
    EXPECT_NE(std::find(users.begin(), users.end(), user_alpha), users.end());
    EXPECT_NE(std::find(users.begin(), users.end(), user_beta), users.end());
}

}  // namespace
}  // namespace dornavelt::testing
