"""The tray menu of the built program through the bridge's test hooks: what it shows, what its items do, and when it
is rebuilt."""

import http.client
import json
import os
import sys
import unittest

from dornavelt_process import Bridge, TempHome, bridge_request

BINARY = None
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


class TrayMenu(unittest.TestCase):
    def setUp(self):
        self.temp = TempHome()
        self.bridge = Bridge(BINARY, self.temp.env(DORNAVELT_TEST_HOOKS="1"))

    def tearDown(self):
        self.bridge.stop()
        self.temp.remove()

    def request(self, method, path, body=None):
        return bridge_request(self.bridge, method, path, body)

    def ipc(self, command, args):
        status, body = self.request("POST", "/__dornavelt/ipc", {"cmd": command, "args": args})
        answer = json.loads(body)
        self.assertEqual((status, list(answer)), (200, ["ok"]), body)
        return answer["ok"]

    def menu(self):
        status, body = self.request("GET", "/__dornavelt/test/tray")
        self.assertEqual(status, 200, body)
        return json.loads(body)

    def texts(self):
        """Every entry's text by its identifier, submenus included."""
        found = {}

        def walk(entries):
            for entry in entries:
                found[entry["id"]] = entry["text"]
                walk(entry["children"])

        walk(self.menu())
        return found

    def select(self, item_id):
        return self.request("POST", "/__dornavelt/test/tray/select", {"id": item_id})

    def add_skill(self, name):
        folder = os.path.join(self.temp.root, "sources", name)
        os.makedirs(folder)
        with open(os.path.join(folder, "SKILL.md"), "w") as f:
            f.write("---\nname: %s\ndescription: A test skill\n---\n# Usage\n" % name)
        return self.ipc("import_skill", {"candidatePath": folder})["id"]

    def create_loadout(self, name, skill_ids):
        return self.ipc("create_loadout", {"request": {"name": name, "skillIds": skill_ids}})["loadout"]["id"]

    def test_sync_from_the_tray_places_the_skills_tells_the_page_and_marks_the_agent_active(self):
        skill = self.add_skill("writer")
        loadout = self.create_loadout("Docs_Day", [skill])
        item = "sync_loadout:claude:" + loadout
        self.assertEqual(self.texts()[item], "\U0001F3AF Docs_Day")  # the loadout command rebuilt the menu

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

        texts = self.texts()
        self.assertEqual(texts["status:claude"], "Claude: Docs_Day")
        self.assertEqual(texts[item], "\u2713 \U0001F3AF Docs_Day")
        self.assertEqual(texts["sync_loadout:codex:" + loadout], "\U0001F3AF Docs_Day")
        self.assertEqual(texts["recent:" + loadout], "\U0001F3AF Docs_Day")

    def test_window_deployments_leave_the_menu_as_it_was_until_a_rebuild(self):
        loadout = self.create_loadout("Review", [self.add_skill("reviewer")])
        self.ipc("sync_loadout_to_agent", {"loadoutId": loadout, "agentId": "codex"})
        self.assertTrue(os.path.islink(os.path.join(self.temp.home, ".codex", "skills", "reviewer")))
        self.assertEqual(self.texts()["status:codex"], "Codex: None")
        self.assertNotIn("recent:" + loadout, self.texts())

        self.assertEqual(self.select("refresh_tray"), (200, "null"))
        self.assertEqual(self.texts()["status:codex"], "Codex: Review")
        self.ipc("update_loadout", {"request": {"id": loadout, "name": "Review 2"}})
        self.assertEqual(self.texts()["status:codex"], "Codex: Review 2")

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


class WithoutTestHooks(unittest.TestCase):
    def test_the_tray_routes_are_not_served(self):
        temp = TempHome()
        bridge = Bridge(BINARY, temp.env())
        try:
            connection = http.client.HTTPConnection("127.0.0.1", bridge.port, timeout=60)
            connection.request("POST", "/__dornavelt/test/tray/select", json.dumps({"id": "quit"}),
                               {"X-Dornavelt-Token": bridge.token})
            self.assertEqual(connection.getresponse().status, 404)
            connection.close()
            self.assertIsNone(bridge.process.poll())
        finally:
            bridge.stop()
            temp.remove()


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
