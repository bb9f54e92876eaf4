"""Searching, reading and installing from the online directory with the built program over the bridge, against the
fake registry and the fake analysis service: what a new user sees, and the signing key shows up nowhere."""

import json
import os

from dornavelt_process import BridgeTest, assert_key_nowhere, run_tests


class OnlineDirectory(BridgeTest):
    env = {"DORNAVELT_SKILLS_DIRECTORY_URL": "https://directory.test"}
    fake_peers = True

    def test_search_and_both_kinds_of_detail(self):
        found = self.call("search_market_skills", {"query": "pdf", "limit": 5})["ok"]
        self.assertEqual(found["source_errors"], [])
        by_id = {item["remote_id"]: item for item in found["items"]}
        clawhub, directory = by_id["acme/pdf-kit"], by_id["anthropics/skills/pdf"]
        self.assertEqual((clawhub["security_status"], clawhub["local_status"]), ("clean", "available"))
        self.assertEqual(directory["canonical_url"], "https://github.example/anthropics/skills")

        detail = self.call("get_market_skill_detail", {"skill": clawhub})["ok"]
        self.assertEqual(detail["skill_md"], "# PDF Kit\n\nUse it.\n")
        self.assertEqual(detail["skill"]["canonical_url"], self.fake.url + "/acme/skills/pdf-kit")

        # The directory's files come through the signed snapshot request, which the fake checks.
        detail = self.call("get_market_skill_detail", {"skill": directory})["ok"]
        self.assertTrue(detail["skill_md"].startswith("---\nname: pdf\n"), detail["skill_md"])
        self.assertEqual((detail["skill"]["downloads"], detail["skill"]["installs"]), (99, 99))

        self.assertEqual(self.call("search_market_skills", {"query": " a "}),
                         {"err": "Enter at least 2 characters to search the skill market"})
        assert_key_nowhere(self, self.bridge, self.answers, self.temp.root)

    def test_install_once_then_at_once_and_a_hostile_package_refused(self):
        found = self.call("search_market_skills", {"query": "pdf", "limit": 5})["ok"]
        clawhub = next(item for item in found["items"] if item["remote_id"] == "acme/pdf-kit")
        installed = self.call("install_market_skill", {"request": {"skill": clawhub, "locale": "en"}})["ok"]
        self.assertFalse(installed["already_installed"])
        self.assertEqual(installed["origin"]["remote_id"], "acme/pdf-kit")
        vault = os.path.join(self.temp.home, ".dornavelt", "Vault")
        self.assertEqual(os.listdir(vault), [installed["skill"]["slug"]])

        again = self.call("install_market_skill", {"request": {"skill": clawhub, "locale": "en"}})["ok"]
        self.assertTrue(again["already_installed"])
        self.assertEqual(again["origin"], installed["origin"])

        # A package served from an entry table through the control endpoint.
        tiny = next(item for item in found["items"] if item["remote_id"] == "solo/tiny")
        self.fake.script("/api/v1/skills/tiny", answer={"body": json.dumps({"skill": {"description": "# Tiny"}})})
        self.fake.script("/api/v1/download", answer={
            "headers": [["Content-Type", "application/zip"]],
            "zip": [{"name": "SKILL.md", "data": "---\nname: Tiny\n---\n"},
                    {"name": "link", "data": "/etc/passwd", "mode": "120777"}]})
        self.assertEqual(self.call("install_market_skill", {"request": {"skill": tiny}}),
                         {"err": "Invalid input: Skill package contains an unsupported symlink: link"})
        self.assertEqual(os.listdir(vault), [installed["skill"]["slug"]])
        self.assertEqual(os.listdir(os.path.join(self.temp.home, ".dornavelt", "Staging")), [])
        assert_key_nowhere(self, self.bridge, self.answers, self.temp.root)


if __name__ == "__main__":
    run_tests()
