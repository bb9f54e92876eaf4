/*
 * Tests the tray from the menu it builds to the actions its items start, on a real application
 * state with a database and a home folder in a test directory. World prepares skills and loadouts,
 * chooses items through handle_menu_event, and reads back the menu, the active loadout and row
 * counts. Tests that need an icon register a RecordingTrayHost and then call setup_tray; clicks
 * through its stored handler also cover the error line on stderr. Each World helper that locks the
 * database lets go on return, so the next command can take the lock.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_fixture.hpp"
#include "commands/db_lock.hpp"
#include "services/database/skills.hpp"
#include "services/deployments/primary_target.hpp"
#include "lib/tray/actions.hpp"
#include "lib/tray/tray_refresh.hpp"
#include "services/tray/tray_menu.hpp"
#include "services/vault/placement.hpp"
#include "skill_fixture.hpp"
#include "tray_fixture.hpp"

namespace dornavelt {
namespace {

namespace fs = std::filesystem;
namespace tray = services::tray;
using nlohmann::json;
using testing::RecordingTrayHost;
using testing::TestApp;
using Kind = tray::ActiveLoadoutState::Kind;

// A real application state with skills in the Vault, and the tray's reads and actions on it; loadout changes rebuild
// the tray as in the program.
class World {
public:
    World() { app.app().manage<commands::LoadoutChangeListener>(tray_refresh); }

    // A skill imported into the Vault and stored; its id.
    std::string add_skill(const std::string& name) {
        fs::path source = testing::make_skill(app.dir() / "sources" / name, name);
        // Staging needs no database, so the lock is taken after it and held just while the skill
        // is placed and stored. No command runs here, which means adding a skill does not rebuild
        // the tray.
        auto staged = services::vault::stage_skill(source, app.state().vault_dir, std::nullopt);
        EXPECT_TRUE(staged) << staged.error().display();
        auto db = commands::lock_db(app.state());
        auto record = services::vault::place_and_store(**db, app.state().vault_dir, std::move(*staged));
        EXPECT_TRUE(record) << record.error().display();
        return record->id;
    }

    std::string create_loadout(const std::string& name, const std::vector<std::string>& skill_ids) {
        // Goes through the command, not SQL, so the change listener fires as it would for the
        // page. The reply is JSON text, and the new id is read from its loadout object.
        auto reply = app.call("create_loadout", json{{"request", {{"name", name}, {"skillIds", skill_ids}}}}.dump());
        EXPECT_TRUE(reply) << reply.error();
        return json::parse(*reply)["loadout"]["id"];
    }

    void ok(const std::string& command, const json& args) {
        auto reply = app.call(command, args.dump());
        EXPECT_TRUE(reply) << command << ": " << reply.error();
    }

    void select(const std::string& item_id) {
        // Takes any identifier, whether or not the menu shows it: the tests clear Cursor this way,
        // which has no entry of its own. An error comes back as a value here and is not written to
        // stderr.
        auto done = app_tray::handle_menu_event(app.app(), item_id);
        EXPECT_TRUE(done) << item_id << ": " << done.error();
    }

    json menu() {
        // Building is not a pure read, as it adds the global targets that are missing. If it
        // fails, the caller gets a JSON null, which matches no expected menu.
        auto built = app_tray::build_tray_menu(app.app());
        EXPECT_TRUE(built) << built.error().display();
        return built ? json::parse(to_json_text(*built)) : json();
    }

    tray::ActiveLoadoutState active(AgentId agent = AgentId::Claude) {
        auto db = commands::lock_db(app.state());
        auto home = app.dir() / "home";
        // The home folder is passed in, so the target lies inside the test directory and not in
        // the real user's home. The state depends on both the database and the folders on disk, so
        // a test can alter either one.
        auto target = services::deployments::primary_target_for_agent(**db, agent, home);
        EXPECT_TRUE(target) << target.error().display();
        auto state = tray::active_loadout_for_agent(**db, agent, target->id, app.state().vault_dir,
                                                    app.state().manifests, app.state().helpers);
        EXPECT_TRUE(state) << state.error().display();
        return state.value_or(tray::ActiveLoadoutState{});
    }

    fs::path claude_skills() const { return app.dir() / "home" / ".claude" / "skills"; }

    void sql(const std::string& statement) {
        auto db = commands::lock_db(app.state());
        // ASSERT returns from the function it stands in, which is why this helper is void; the
        // calling test goes on after a failure.
        ASSERT_TRUE((*db)->execute_batch(statement));
    }

    int64_t count(const std::string& query) {
        auto db = commands::lock_db(app.state());
        auto n = services::database::query_row(**db, query, [](const auto& row) { return row.column_int64(0); });
        EXPECT_TRUE(n) << n.error().display();
        // No COUNT can give -1, so a failed query also fails the comparison in the test.
        return n.value_or(-1);
    }

    TestApp app;
    app_tray::TrayRefreshAfterLoadoutChange tray_refresh;
};

json item(const std::string& id, const std::string& text, bool enabled = true) {
    // Each node carries the same five keys, separators included, so one comparison of two trees
    // covers the whole menu.
    return {{"kind", "item"}, {"id", id}, {"text", text}, {"enabled", enabled}, {"children", json::array()}};
}
json separator() {
    return {{"kind", "separator"}, {"id", ""}, {"text", ""}, {"enabled", false}, {"children", json::array()}};
}
json submenu(const std::string& id, const std::string& text, json children) {
    return {{"kind", "submenu"}, {"id", id}, {"text", text}, {"enabled", true}, {"children", std::move(children)}};
}

// The whole menu, with what differs between states passed in.
json whole_menu(const std::vector<std::string>& labels, json recent, const std::vector<json>& agent_loadouts) {
    const std::vector<std::pair<std::string, std::string>> agents = {
        {"claude", "Claude"}, {"codex", "Codex"}, {"gemini", "Gemini"}};
    // Other tests pick entries by position. 0 to 2 are the window item, the refresh item and a
    // separator, 3 to 5 the status lines, 6 a separator, 7 the recent loadouts, 8 to 10 the agent
    // submenus in the order Claude, Codex, Gemini. An entry added here shifts the indexes used
    // below.
    json menu = json::array({item("show_window", "Show Dornavelt"), item("refresh_tray", "Refresh Menu"), separator()});
    for (size_t i = 0; i < 3; ++i) {
        menu.push_back(item("status:" + agents[i].first, agents[i].second + ": " + labels[i], false));
    }
    menu.push_back(separator());
    menu.push_back(submenu("recent_loadouts", "Recent Loadouts", std::move(recent)));
    for (size_t i = 0; i < 3; ++i) {
        const std::string status = agents[i].second + ": " + labels[i];
        // The status line and the separator take places 0 and 1, so an agent's first loadout is
        // child 2.
        json children = json::array({item("agent-status:" + agents[i].first, status, false), separator()});
        for (const auto& entry : agent_loadouts[i]) children.push_back(entry);
        menu.push_back(submenu("agent:" + agents[i].first, agents[i].second, std::move(children)));
    }
    menu.push_back(separator());
    for (const auto& [id, name] : agents) menu.push_back(item("clear_agent:" + id, "Clear " + name));
    menu.push_back(separator());
    menu.push_back(item("quit", "Quit"));
    return menu;
}

TEST(TrayMenu, EmptyStateAndTheThreeGlobalTargetsItCreates) {
    World w;
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM targets"), 0);
    // Compared as text, because parsed JSON objects are equal whatever the order of their keys.
    // This is the one menu test that fixes the order kind, id, text, enabled, children.
    const std::string expected =
        "["
        R"({"kind":"item","id":"show_window","text":"Show Dornavelt","enabled":true,"children":[]},)"
        R"({"kind":"item","id":"refresh_tray","text":"Refresh Menu","enabled":true,"children":[]},)"
        R"({"kind":"separator","id":"","text":"","enabled":false,"children":[]},)"
        R"({"kind":"item","id":"status:claude","text":"Claude: None","enabled":false,"children":[]},)"
        R"({"kind":"item","id":"status:codex","text":"Codex: None","enabled":false,"children":[]},)"
        R"({"kind":"item","id":"status:gemini","text":"Gemini: None","enabled":false,"children":[]},)"
        R"({"kind":"separator","id":"","text":"","enabled":false,"children":[]},)"
        R"({"kind":"submenu","id":"recent_loadouts","text":"Recent Loadouts","enabled":true,"children":[)"
            R"({"kind":"item","id":"recent:none","text":"No recent Loadouts","enabled":false,"children":[]})"
        R"(]},)"
        R"({"kind":"submenu","id":"agent:claude","text":"Claude","enabled":true,"children":[)"
            R"({"kind":"item","id":"agent-status:claude","text":"Claude: None","enabled":false,"children":[]},)"
            R"({"kind":"separator","id":"","text":"","enabled":false,"children":[]},)"
            R"({"kind":"item","id":"empty-loadouts:claude","text":"No Loadouts yet","enabled":false,"children":[]})"
        R"(]},)"
        R"({"kind":"submenu","id":"agent:codex","text":"Codex","enabled":true,"children":[)"
            R"({"kind":"item","id":"agent-status:codex","text":"Codex: None","enabled":false,"children":[]},)"
            R"({"kind":"separator","id":"","text":"","enabled":false,"children":[]},)"
            R"({"kind":"item","id":"empty-loadouts:codex","text":"No Loadouts yet","enabled":false,"children":[]})"
        R"(]},)"
        R"({"kind":"submenu","id":"agent:gemini","text":"Gemini","enabled":true,"children":[)"
            R"({"kind":"item","id":"agent-status:gemini","text":"Gemini: None","enabled":false,"children":[]},)"
            R"({"kind":"separator","id":"","text":"","enabled":false,"children":[]},)"
            R"({"kind":"item","id":"empty-loadouts:gemini","text":"No Loadouts yet","enabled":false,"children":[]})"
        R"(]},)"
        R"({"kind":"separator","id":"","text":"","enabled":false,"children":[]},)"
        R"({"kind":"item","id":"clear_agent:claude","text":"Clear Claude","enabled":true,"children":[]},)"
        R"({"kind":"item","id":"clear_agent:codex","text":"Clear Codex","enabled":true,"children":[]},)"
        R"({"kind":"item","id":"clear_agent:gemini","text":"Clear Gemini","enabled":true,"children":[]},)"
        R"({"kind":"separator","id":"","text":"","enabled":false,"children":[]},)"
        R"({"kind":"item","id":"quit","text":"Quit","enabled":true,"children":[]})"
        "]";
    auto built = app_tray::build_tray_menu(w.app.app());
    ASSERT_TRUE(built) << built.error().display();
    EXPECT_EQ(to_json_text(*built), expected);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM targets "
                      "WHERE scope = 'global' AND agent_id IN ('claude', 'codex', 'gemini')"),
              3);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM targets"), 3);
    // A second build has to find the three rows the first one made and add none.
    w.menu();
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM targets"), 3);
}

TEST(TrayMenu, OneLoadoutSyncedToClaudeIsActiveAndMarkedThereOnly) {
    World w;
    std::string skill = w.add_skill("Writer_Tools");
    std::string loadout = w.create_loadout("Docs_Day", {skill});
    w.select("sync_loadout:claude:" + loadout);
    // The folder is named by the slug, so Writer_Tools becomes writer-tools. It is a link, and
    // removing it later leaves the skill in the Vault.
    EXPECT_TRUE(fs::is_symlink(w.claude_skills() / "writer-tools"));

    // The create request gives no icon, yet the entries show this symbol before the name; the
    // status lines show the bare name. The underscore stays single here, as doubling it is left to
    // menu_label.
    const std::string text = "\U0001F3AF Docs_Day";
    // Recent entries are disabled and just inform, while the entries under an agent can be chosen.
    // The check mark stands under Claude alone, because a sync to one agent says nothing about the
    // others.
    json expected = whole_menu({"Docs_Day", "None", "None"}, json::array({item("recent:" + loadout, text, false)}),
                               {json::array({item("sync_loadout:claude:" + loadout, "\u2713 " + text)}),
                                json::array({item("sync_loadout:codex:" + loadout, text)}),
                                json::array({item("sync_loadout:gemini:" + loadout, text)})});
    EXPECT_EQ(w.menu(), expected);

    // Its folder gone from the target: Stale, and nothing carries the mark.
    fs::remove(w.claude_skills() / "writer-tools");
    // The recent list does not change: it follows past syncs, not what is on disk now.
    expected = whole_menu({"None/Stale", "None", "None"}, json::array({item("recent:" + loadout, text, false)}),
                          {json::array({item("sync_loadout:claude:" + loadout, text)}),
                           json::array({item("sync_loadout:codex:" + loadout, text)}),
                           json::array({item("sync_loadout:gemini:" + loadout, text)})});
    EXPECT_EQ(w.menu(), expected);
}

// Skills a, b in loadout "Pair", c alone in "Solo", d in none, and the loadout "Empty"; nothing deployed yet.
struct RuleWorld : World {
    RuleWorld()
        : a(add_skill("Skill A")),
          b(add_skill("Skill B")),
          c(add_skill("Skill C")),
          d(add_skill("Skill D")),
          pair(create_loadout("Pair", {a, b})),
          solo(create_loadout("Solo", {c})),
          empty(create_loadout("Empty", {})) {}
    void sync(const std::string& agent, const std::string& loadout) { select("sync_loadout:" + agent + ":" + loadout); }
    void change_in_vault(const std::string& skill) {
        // Alters the stored checksum and leaves the deployed folder alone, so the skill counts as
        // changed since its sync.
        sql("UPDATE skills SET checksum = 'changed' WHERE id = '" + skill + "'");
    }
    // The order matters: members are initialised as declared, and the loadouts need the skill ids
    // before them.
    std::string a, b, c, d, pair, solo, empty;
};

TEST(TrayActiveLoadout, Rule) {
    struct Case {
        const char* name;
        std::function<void(RuleWorld&)> arrange;
        Kind expected;
        // Stays empty for None and Stale, where the state must not name a loadout.
        std::string active_name = "";
    };
    // The cases tell two kinds of gap apart. A member that was deployed and has since vanished or
    // changed is a bad state and gives Stale. A member that was never deployed just means its
    // loadout isn't complete, so an older sync may decide, and with none the answer is None.
    const std::vector<Case> cases = {
        {"never synced", [](RuleWorld&) {}, Kind::None},
        {"all members deployed", [](RuleWorld& w) { w.sync("claude", w.pair); }, Kind::Active, "Pair"},
        {"a member's folder removed since",
         [](RuleWorld& w) {
             w.sync("claude", w.pair);
             fs::remove(w.claude_skills() / "skill-a");
         },
         Kind::Stale},
        {"a newer sync with a member changed since hides an older full one",
         [](RuleWorld& w) {
             w.sync("claude", w.solo);
             w.sync("claude", w.pair);
             // Solo is still fully deployed, but the newer Pair now has a bad member, and that
             // outweighs it.
             w.change_in_vault(w.b);
         },
         Kind::Stale},
        {"a member added after the newest sync: an older full sync decides",
         [](RuleWorld& w) {
             w.sync("claude", w.solo);
             w.sync("claude", w.pair);
             // Skill D has never been on the target, so Pair is passed over instead of being
             // reported as Stale.
             w.ok("add_skill_to_loadout", {{"loadoutId", w.pair}, {"skillId", w.d}});
         },
         Kind::Active, "Solo"},
        {"a member added after the only sync, nothing bad on the target",
         [](RuleWorld& w) {
             w.sync("claude", w.pair);
             w.ok("add_skill_to_loadout", {{"loadoutId", w.pair}, {"skillId", w.d}});
         },
         Kind::None},
        {"the newest sync's loadout emptied since: an older one decides",
         [](RuleWorld& w) {
             w.sync("claude", w.solo);
             w.sync("claude", w.pair);
             w.ok("remove_skill_from_loadout", {{"loadoutId", w.pair}, {"skillId", w.a}});
             // With no members left, nothing of Pair is missing, yet an empty loadout must not
             // count as active.
             w.ok("remove_skill_from_loadout", {{"loadoutId", w.pair}, {"skillId", w.b}});
         },
         Kind::Active, "Solo"},
        {"an empty loadout synced", [](RuleWorld& w) { w.sync("claude", w.empty); }, Kind::None},
        {"the synced loadout deleted, its skills still deployed",
         [](RuleWorld& w) {
             w.sync("claude", w.pair);
             w.ok("delete_loadout", {{"loadoutId", w.pair}});
         },
         Kind::None},
        {"the synced loadout deleted, a bad state left on the target",
         [](RuleWorld& w) {
             w.sync("claude", w.pair);
             fs::remove(w.claude_skills() / "skill-a");
             // No loadout is left to check, so Stale has to come from the state recorded for the
             // target itself.
             w.ok("delete_loadout", {{"loadoutId", w.pair}});
         },
         Kind::Stale},
        {"synced to another agent only", [](RuleWorld& w) { w.sync("codex", w.pair); }, Kind::None},
        {"100 newer rows of another agent push the sync out of view",
         [](RuleWorld& w) {
             w.sync("claude", w.pair);
             // Each clear adds a row, even with nothing to remove. The sync becomes the 101st
             // newest row and falls outside the 100 that are read, which are counted across
             // agents.
             for (int i = 0; i < 100; ++i) w.select("clear_agent:codex");
         },
         Kind::None},
        {"99 newer rows leave it in view",
         [](RuleWorld& w) {
             w.sync("claude", w.pair);
             // One sync and 99 clears make exactly 100 rows, so the sync is the last one still
             // read.
             for (int i = 0; i < 99; ++i) w.select("clear_agent:codex");
         },
         Kind::Active, "Pair"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each case, since rows left by an earlier one would count towards the 100
        // and could decide the result.
        RuleWorld w;
        c.arrange(w);
        auto state = w.active();
        EXPECT_EQ(state.kind, c.expected);
        EXPECT_EQ(state.loadout_name, c.active_name);
        if (c.expected == Kind::Active) {
            // Pair and Solo are the two names the Active cases expect, so one choice between their
            // ids is enough.
            EXPECT_EQ(state.loadout_id, c.active_name == "Pair" ? w.pair : w.solo);
        }
    }
}

std::vector<std::string> recent_ids(const json& menu) {
    std::vector<std::string> ids;
    // Position 7 is the recent submenu, as laid out in whole_menu.
    for (const auto& entry : menu[7]["children"]) ids.push_back(entry["id"]);
    return ids;
}

TEST(TrayMenu, RecentLoadoutsAreTheFiveNewestSyncedOnceEach) {
    World w;
    std::vector<std::string> l;
    // Empty loadouts will do, because syncing one still adds a row to the history.
    for (int i = 0; i < 6; ++i) l.push_back(w.create_loadout("L" + std::to_string(i), {}));
    for (const auto& id : l) w.select("sync_loadout:claude:" + id);
    w.select("sync_loadout:gemini:" + l[2]);
    w.select("sync_loadout:codex:" + l[2]);
    // This clear is now the newest row but belongs to no loadout, so it takes no place in the
    // list. l[2] leads through its Codex sync and appears once despite three syncs; l[0] is sixth
    // and drops off.
    w.select("clear_agent:claude");
    EXPECT_EQ(recent_ids(w.menu()), (std::vector<std::string>{"recent:" + l[2], "recent:" + l[5], "recent:" + l[4],
                                                              "recent:" + l[3], "recent:" + l[1]}));

    w.ok("delete_loadout", {{"loadoutId", l[4]}});
    // Deleting l[4] frees a place, and l[0] moves up into it.
    EXPECT_EQ(recent_ids(w.menu()), (std::vector<std::string>{"recent:" + l[2], "recent:" + l[5], "recent:" + l[3],
                                                              "recent:" + l[1], "recent:" + l[0]}));

    // Only the 50 newest rows count: 44 newer clears leave two syncs of l[2] and four others in view.
    for (int i = 0; i < 44; ++i) w.select("clear_agent:codex");
    // Eight syncs and one clear made nine rows, and 44 more make 53. The three oldest, the Claude
    // syncs of l[0], l[1] and l[2], are out of view; l[2] stays through its two later syncs, and
    // l[4] is deleted.
    EXPECT_EQ(recent_ids(w.menu()), (std::vector<std::string>{"recent:" + l[2], "recent:" + l[5], "recent:" + l[3]}));
    // The codex sync of l[2] is the 50th newest row after four more, and out of view after a fifth.
    for (int i = 0; i < 4; ++i) w.select("clear_agent:codex");
    EXPECT_EQ(recent_ids(w.menu()), (std::vector<std::string>{"recent:" + l[2]}));
    w.select("clear_agent:codex");
    EXPECT_EQ(recent_ids(w.menu()), (std::vector<std::string>{"recent:none"}));
}

TEST(TrayMenuEvents, Identifiers) {
    using A = app_tray::MenuAction;
    using K = A::Kind;
    // An empty action is expected wherever the identifier means nothing. A sync identifier is cut
    // at the colons and parts after the third are ignored, but an empty agent or loadout is
    // refused. A clear identifier must end with the agent's name, so a trailing colon spoils it.
    // Names are compared exactly, with case and spaces.
    const std::vector<std::pair<std::string, A>> cases = {
        {"quit", {K::Quit, AgentId::Claude, ""}},
        {"refresh_tray", {K::Refresh, AgentId::Claude, ""}},
        {"show_window", {K::Show, AgentId::Claude, ""}},
        {"sync_loadout:claude:L1", {K::Sync, AgentId::Claude, "L1"}},
        {"sync_loadout:claude:L1:extra:more", {K::Sync, AgentId::Claude, "L1"}},
        {"sync_loadout:pi_agent:L1", {K::Sync, AgentId::PiAgent, "L1"}},
        {"sync_loadout:claude", {}},
        {"sync_loadout:claude:", {}},
        {"sync_loadout:claude::L1", {}},
        {"sync_loadout::L1", {}},
        {"sync_loadout:Claude:L1", {}},
        {"clear_agent:claude", {K::Clear, AgentId::Claude, ""}},
        {"clear_agent:cursor", {K::Clear, AgentId::Cursor, ""}},
        {"clear_agent:custom", {K::Clear, AgentId::Custom, ""}},
        {"clear_agent:Claude", {}},
        {"clear_agent:claude:", {}},
        {"clear_agent:", {}},
        {"bogus", {}},
        {"Quit", {}},
        {"quit ", {}},
        {"status:claude", {}},
        {"recent:none", {}},
    };
    for (const auto& [id, expected] : cases) EXPECT_EQ(app_tray::menu_action(id), expected) << id;
}

void poison(AppState& state) {
    try {
        // The guard has to live inside the try block: the exception destroys it while unwinding,
        // and that marks the lock as poisoned. The catch then lets the test carry on with the lock
        // in that state.
        auto guard = state.db.lock();
        throw std::runtime_error("a holder fails");
    } catch (const std::runtime_error&) {
    }
}

TEST(TrayMenuEvents, SyncAndClearEmitTheEventAndRebuild) {
    World w;
    RecordingTrayHost host;
    w.app.app().manage<framework::TrayHost>(host);
    // The host must be registered before this call, which adds the icon through it.
    ASSERT_TRUE(app_tray::setup_tray(w.app.app()));
    auto& icon = host.icons.at("dornavelt");
    std::string skill = w.add_skill("Docs");
    std::string loadout = w.create_loadout("Daily", {skill});
    ASSERT_EQ(icon.sets, 1);  // the loadout command rebuilt it

    // The fourth part of the identifier must not disturb the sync.
    w.select("sync_loadout:claude:" + loadout + ":ignored");
    EXPECT_TRUE(fs::is_symlink(w.claude_skills() / "docs"));
    w.select("clear_agent:cursor");
    // One rebuild from creating the loadout and one from each of the two menu actions. Adding the
    // skill caused none.
    EXPECT_EQ(icon.sets, 3);
    EXPECT_EQ(json::parse(to_json_text(icon.menu))[3]["text"], "Claude: Daily");

    auto events = w.app.app().events();
    ASSERT_EQ(events.size(), 2u);
    for (const auto& e : events) EXPECT_EQ(e.name, "dornavelt://deployment-changed");
    // The start is checked as text because parsing would lose the order of the keys.
    EXPECT_TRUE(events[0].payload_json.starts_with(R"({"action":"sync_loadout","agentId":"claude","result":{"id":)"))
        << events[0].payload_json;
    json sync = json::parse(events[0].payload_json)["result"];
    EXPECT_EQ(sync["mode"], "loadout_sync");
    EXPECT_EQ(sync["subject_id"], loadout);
    EXPECT_EQ(sync["items"][0]["slug"], "docs");
    json clear = json::parse(events[1].payload_json);
    EXPECT_EQ(clear["action"], "clear_agent");
    EXPECT_EQ(clear["agentId"], "cursor");
    EXPECT_EQ(clear["result"]["mode"], "clear");
    EXPECT_EQ(clear["result"]["agent_id"], "cursor");
    // Nothing was deployed to Cursor, and the result still carries an empty array, not null.
    EXPECT_EQ(clear["result"]["items"], json::array());
    // Cursor is not among the three agents the menu creates targets for, so the clear itself made
    // this row.
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM targets WHERE agent_id = 'cursor' AND scope = 'global'"), 1);
}

TEST(TrayMenuEvents, FailuresWriteOneLineAndRebuildWithoutAnEvent) {
    World w;
    RecordingTrayHost host;
    w.app.app().manage<framework::TrayHost>(host);
    ASSERT_TRUE(app_tray::setup_tray(w.app.app()));
    auto& icon = host.icons.at("dornavelt");
    auto& click = host.handlers.at("dornavelt");

    // The first two name valid actions that fail when carried out, so each writes a line. The last
    // two name no action at all and must pass silently.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"clear_agent:custom",
         "Dornavelt tray menu error: Invalid input: Custom agent deployment requires a saved target\n"},
        {"sync_loadout:codex:nope", "Dornavelt tray menu error: Invalid input: Loadout not found: nope\n"},
        {"bogus", ""},
        {"sync_loadout:claude:", ""},
    };
    for (const auto& [id, line] : cases) {
        int sets = icon.sets;
        ::testing::internal::CaptureStderr();
        click(id);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), line) << id;
        // A failed action still rebuilds the menu, and an unknown identifier does not. The count
        // is compared with the one before the click, so the rows don't depend on each other.
        EXPECT_EQ(icon.sets, sets + (line.empty() ? 0 : 1)) << id;
    }
    EXPECT_TRUE(w.app.app().events().empty());
    // None of the clicks so far may have asked the application to exit; quit then asks with status
    // 0.
    EXPECT_FALSE(w.app.app().exit_status());
    click("quit");
    EXPECT_EQ(w.app.app().exit_status(), 0);
}

TEST(TrayMenuEvents, PoisonedLockIsReportedAsInvalidInput) {
    World w;
    RecordingTrayHost host;
    w.app.app().manage<framework::TrayHost>(host);
    ASSERT_TRUE(app_tray::setup_tray(w.app.app()));
    // Created before the lock is poisoned, as the command could not reach the database afterwards.
    std::string loadout = w.create_loadout("Daily", {});
    auto& icon = host.icons.at("dornavelt");
    // A copy, because icon.menu itself would change with a rebuild.
    Menu before = icon.menu;
    poison(w.app.state());

    auto built = app_tray::build_tray_menu(w.app.app());
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().display(), "Invalid input: Database lock poisoned");

    ::testing::internal::CaptureStderr();
    // Uses the stored handler, since select() expects success. The rebuild after the failed action
    // can't get the database either, yet just the action's own line may appear.
    host.handlers.at("dornavelt")("sync_loadout:claude:" + loadout);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Dornavelt tray menu error: Invalid input: Database lock poisoned\n");

    ::testing::internal::CaptureStderr();
    // Called directly, because no loadout command can succeed now to trigger it. Its message
    // differs from that of a menu click, which shows where the failure came from.
    app_tray::TrayRefreshAfterLoadoutChange().loadouts_changed(w.app.app());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Dornavelt tray refresh after loadout change failed: Invalid input: Database lock poisoned\n");
    EXPECT_EQ(icon.menu, before);  // a failed build keeps the old menu
    EXPECT_TRUE(w.app.app().events().empty());
}

TEST(TrayMenuEvents, LoadoutCommandsRebuildOnlyAfterSuccess) {
    World w;
    RecordingTrayHost host;
    w.app.app().manage<framework::TrayHost>(host);
    ASSERT_TRUE(app_tray::setup_tray(w.app.app()));
    auto& icon = host.icons.at("dornavelt");
    std::string skill = w.add_skill("Docs");
    std::string loadout = w.create_loadout("Daily", {skill});
    EXPECT_EQ(icon.sets, 1);
    // The loadout does not exist, so the command fails and the listener must not be told.
    EXPECT_FALSE(w.app.call("add_skill_to_loadout", json{{"loadoutId", "nope"}, {"skillId", skill}}.dump()));
    EXPECT_EQ(icon.sets, 1);
    w.ok("update_loadout", {{"request", {{"id", loadout}, {"name", "Weekly"}}}});
    EXPECT_EQ(icon.sets, 2);
    // Position 9 is the Codex submenu, and child 2 its first loadout after the status line and the
    // separator. The new name reaches agents the loadout was never synced to.
    EXPECT_EQ(json::parse(to_json_text(icon.menu))[9]["children"][2]["text"], "\U0001F3AF Weekly");
}

}  // namespace
}  // namespace dornavelt
