"""The Skill Map and AI loadout organisation of the built program over the bridge, against the fake analysis
service: the tray follows a generated loadout by itself, and the signing key shows up nowhere."""

from dornavelt_process import BridgeTest, assert_key_nowhere, run_tests, summary_job_finished, wait_until


class OnlineOrganisation(BridgeTest):
    env = {"DORNAVELT_TEST_HOOKS": "1"}
    fake_peers = True

    def menu_texts(self):
        return list(self.tray_texts().values())

    def test_a_generated_loadout_reaches_the_tray_and_the_key_stays_private(self):
        self.add_skill("Docs")
        self.add_skill("Lint")
        # Each summary stored changes the skills' state: organising meanwhile would find them changed again.
        summary_job_finished(self.ok)

        analysis = self.ok("analyze_skill_map", {"locale": "en"})
        self.assertEqual([m["slug"] for m in analysis["categories"][0]["skills"]], ["docs", "lint"])
        self.assertEqual(self.ok("get_skill_analysis", {"locale": "en"}), analysis)

        self.assertNotIn("🎯 Suggested", self.menu_texts())
        result = self.ok("generate_loadouts", {"locale": "en"})
        self.assertEqual((result["status"], result["reason"]), ("changed", "incremental_changed"))
        self.assertEqual([c["loadout"]["name"] for c in result["created"]], ["Suggested"])
        # The menu is rebuilt on the inline worker once the task has answered: a sync item in each agent's submenu.
        wait_until("the generated loadout in the tray", lambda: self.menu_texts().count("🎯 Suggested") == 3)
        self.assertEqual(self.ok("generate_loadouts", {"locale": "en"})["reason"], "nothing_changed")

        assert_key_nowhere(self, self.bridge, self.answers, self.temp.root)


if __name__ == "__main__":
    run_tests()
