"""The tray menu of the built program through the bridge's test hooks: what it shows, what its items do, and when it
is rebuilt."""

import http.client
import json
import os

from dornavelt_process import BridgeTest, run_tests

CHANGED = "dornavelt://deployment-changed"


class EventStream:
    """The bridge's Server-Sent-Events stream, open from construction until close()."""

    def __init__(self, bridge):
        self.connection = http.client.HTTPConnection("127.0.0.1", bridge.port, timeout=60)
        self.connection.request("GET", "/__dornavelt/events", headers={"X-Dornavelt-Token": bridge.token})
        self.response = self.connection.getresponse()
        assert self.response.readline() == b": connected\n"  # subscribed from here on

    def next_event(self, wanted):
        """The next event of that name; others (the summary job's progress after an import) are passed over."""
        name = None
        while True:
            line = self.response.readline().decode()
            if line.startswith("event: "):
                name = line[len("event: "):].rstrip("\n")
            elif line.startswith("data: ") and name == wanted:
                return name, line[len("data: "):].rstrip("\n")

    def close(self):
        self.connection.close()


class TrayMenu(BridgeTest):
    env = {"DORNAVELT_TEST_HOOKS": "1"}

    def select(self, item_id):
        return self.request("POST", "/__dornavelt/test/tray/select", {"id": item_id})

    def create_loadout(self, name, skill_ids):
        return self.ok("create_loadout", {"request": {"name": name, "skillIds": skill_ids}})["loadout"]["id"]

    def test_sync_from_the_tray_places_the_skills_tells_the_page_and_marks_the_agent_active(self):
        skill = self.add_skill("writer")
        loadout = self.create_loadout("Docs_Day", [skill])
        item = "sync_loadout:claude:" + loadout
        self.assertEqual(self.tray_texts()[item], "\U0001F3AF Docs_Day")  # the loadout command rebuilt the menu

        events = EventStream(self.bridge)
        try:
            self.assertEqual(self.select(item), (200, "null"))
            name, data = events.next_event(CHANGED)
        finally:
            events.close()
        self.assertTrue(os.path.islink(os.path.join(self.temp.home, ".claude", "skills", "writer")))
        self.assertEqual(name, CHANGED)
        payload = json.loads(data, object_pairs_hook=lambda pairs: pairs)
        self.assertEqual([key for key, _ in payload], ["action", "agentId", "result"])
        payload = json.loads(data)
        self.assertEqual((payload["action"], payload["agentId"]), ("sync_loadout", "claude"))
        self.assertEqual((payload["result"]["mode"], payload["result"]["subject_id"]), ("loadout_sync", loadout))
        self.assertEqual([i["slug"] for i in payload["result"]["items"]], ["writer"])

        texts = self.tray_texts()
        self.assertEqual(texts["status:claude"], "Claude: Docs_Day")
        self.assertEqual(texts[item], "\u2713 \U0001F3AF Docs_Day")
        self.assertEqual(texts["sync_loadout:codex:" + loadout], "\U0001F3AF Docs_Day")
        self.assertEqual(texts["recent:" + loadout], "\U0001F3AF Docs_Day")

    def test_window_deployments_leave_the_menu_as_it_was_until_a_rebuild(self):
        loadout = self.create_loadout("Review", [self.add_skill("reviewer")])
        self.ok("sync_loadout_to_agent", {"loadoutId": loadout, "agentId": "codex"})
        self.assertTrue(os.path.islink(os.path.join(self.temp.home, ".codex", "skills", "reviewer")))
        self.assertEqual(self.tray_texts()["status:codex"], "Codex: None")
        self.assertNotIn("recent:" + loadout, self.tray_texts())

        self.assertEqual(self.select("refresh_tray"), (200, "null"))
        self.assertEqual(self.tray_texts()["status:codex"], "Codex: Review")
        self.ok("update_loadout", {"request": {"id": loadout, "name": "Review 2"}})
        self.assertEqual(self.tray_texts()["status:codex"], "Codex: Review 2")

    def test_only_enabled_items_of_the_menu_can_be_selected(self):
        for item_id in ("status:claude", "recent:none", "sync_loadout:claude:nope", "clear_agent:custom", ""):
            with self.subTest(item_id=item_id):
                status, _ = self.select(item_id)
                self.assertEqual(status, 400)
        status, _ = self.request("POST", "/__dornavelt/test/tray/select", ["quit"])
        self.assertEqual(status, 400)
        self.assertIsNone(self.bridge.process.poll())

    def test_quit_ends_the_program_with_status_0(self):
        try:
            self.select("quit")
        except (ConnectionError, http.client.HTTPException):
            pass  # the program may end before it answers
        self.assertEqual(self.bridge.process.wait(), 0)


class WithoutTestHooks(BridgeTest):
    def test_the_tray_routes_are_not_served(self):
        self.assertEqual(self.request("POST", "/__dornavelt/test/tray/select", {"id": "quit"})[0], 404)
        self.assertIsNone(self.bridge.process.poll())


if __name__ == "__main__":
    run_tests()
