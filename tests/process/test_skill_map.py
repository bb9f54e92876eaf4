"""The Skill Map and AI loadout organisation of the built program over the bridge, against the fake analysis
service: the tray follows a generated loadout by itself, and the signing key shows up nowhere."""

import json
import os
import sys
import unittest

from dornavelt_process import (Bridge, FakePeersProgram, TempHome, assert_key_nowhere, bridge_request,
                               summary_job_finished)

BINARY = None


class OnlineOrganisation(unittest.TestCase):
    def setUp(self):
        self.temp = TempHome()
        self.fake = FakePeersProgram()
        self.bridge = Bridge(BINARY, self.temp.env(DORNAVELT_TEST_HOOKS="1", **self.fake.env()))
        self.answers = []

    def tearDown(self):
        self.bridge.stop()
        self.fake.stop()
        self.temp.remove()

    def ipc(self, command, args):
        status, body = bridge_request(self.bridge, "POST", "/__dornavelt/ipc", {"cmd": command, "args": args})
        self.answers.append(body)
        answer = json.loads(body)
        self.assertEqual((status, list(answer)), (200, ["ok"]), body)
        return answer["ok"]

    def menu_texts(self):
        status, body = bridge_request(self.bridge, "GET", "/__dornavelt/test/tray")
        self.assertEqual(status, 200, body)
        texts = []

        def walk(entries):
            for entry in entries:
                texts.append(entry["text"])
                walk(entry["children"])

        walk(json.loads(body))
        return texts

    def add_skill(self, name):
        folder = os.path.join(self.temp.root, "sources", name)
        os.makedirs(folder)
        with open(os.path.join(folder, "SKILL.md"), "w") as f:
            f.write("---\nname: %s\ndescription: A test skill\n---\n# Usage\n" % name)
        return self.ipc("import_skill", {"candidatePath": folder})["id"]

    def test_a_generated_loadout_reaches_the_tray_and_the_key_stays_private(self):
        self.add_skill("Docs")
        self.add_skill("Lint")
        # Each summary stored changes the skills' state: organising meanwhile would find them changed again.
        summary_job_finished(self.ipc)

        analysis = self.ipc("analyze_skill_map", {"locale": "en"})
        self.assertEqual([m["slug"] for m in analysis["categories"][0]["skills"]], ["docs", "lint"])
        self.assertEqual(self.ipc("get_skill_analysis", {"locale": "en"}), analysis)

        self.assertNotIn("🎯 Suggested", self.menu_texts())
        result = self.ipc("generate_loadouts", {"locale": "en"})
        self.assertEqual((result["status"], result["reason"]), ("changed", "incremental_changed"))
        self.assertEqual([c["loadout"]["name"] for c in result["created"]], ["Suggested"])
        self.assertEqual(self.menu_texts().count("🎯 Suggested"), 3)  # a sync item in each agent's submenu
        self.assertEqual(self.ipc("generate_loadouts", {"locale": "en"})["reason"], "nothing_changed")

        assert_key_nowhere(self, self.bridge, self.answers, self.temp.root)


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
