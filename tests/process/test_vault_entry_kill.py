"""A way into the Vault (a registry install, a local import) killed (SIGKILL) at the rename that places the skill's
folder, or right after it: once the program runs again, the Vault's folders and the library's rows match one for one,
and the same install or import succeeds."""

import os
import shutil
import unittest

from dornavelt_process import Bridge, FakePeersProgram, TempHome, killed_at, program, run_tests, write_bytes


def install_call(bridge, _):
    found = bridge.ipc("search_market_skills", {"query": "pdf", "limit": 5})["ok"]
    listing = next(item for item in found["items"] if item["remote_id"] == "acme/pdf-kit")
    return "install_market_skill", {"request": {"skill": listing, "locale": "en"}}


def import_call(_, home):
    source = os.path.join(home.root, "sources", "local-notes")
    write_bytes(os.path.join(source, "SKILL.md"), b"---\nname: Local Notes\n---\n# Notes\n")
    write_bytes(os.path.join(source, "refs", "guide.md"), b"guide")
    return "import_skill", {"candidatePath": source}


class VaultEntryKill(unittest.TestCase):
    def setUp(self):
        self.fake = FakePeersProgram()
        self.addCleanup(self.fake.stop)

    def start(self, home):
        bridge = Bridge(program(), home.env(**self.fake.env()))
        self.addCleanup(bridge.stop)
        return bridge

    def assert_folders_match_rows(self, bridge, vault):
        rows = sorted(skill["slug"] for skill in bridge.ipc("list_vault_skills", {})["ok"])
        self.assertEqual(sorted(os.listdir(vault)), rows)
        return rows

    def test_killed_at_and_after_the_rename(self):
        for name, call_of, slug in [("install", install_call, "pdf-toolkit"), ("import", import_call, "local-notes")]:
            for moment in ("before", "after"):
                with self.subTest(way=name, moment=moment):
                    home = TempHome()
                    self.addCleanup(home.remove)
                    vault = os.path.join(home.home, ".dornavelt", "Vault")
                    first = self.start(home)
                    command, args = call_of(first, home)
                    first.stop()
                    self.assertTrue(killed_at(program(), home.env(**self.fake.env()), command, args, "renameat2", 1,
                                              moment, os.path.join(vault, slug)))
                    self.assertEqual(os.path.isdir(os.path.join(vault, slug)), moment == "after")

                    bridge = self.start(home)
                    self.assertEqual(slug in self.assert_folders_match_rows(bridge, vault), moment == "after")
                    again = bridge.ipc(command, args)
                    if name == "install":
                        # The origin went in with the row, so after the rename the install is known as done.
                        self.assertEqual(again["ok"]["already_installed"], moment == "after")
                    elif moment == "after":
                        self.assertEqual(again, {"err": "Skill already exists in Vault: " + slug})
                    else:
                        self.assertEqual(again["ok"]["slug"], slug)
                    self.assertEqual(self.assert_folders_match_rows(bridge, vault), [slug])
                    self.assertTrue(os.path.isfile(os.path.join(vault, slug, "SKILL.md")))

    def test_a_folder_put_back_keeps_its_row_and_loadout_when_killed_at_the_rename(self):
        for moment in ("before", "after"):
            with self.subTest(moment=moment):
                home = TempHome()
                self.addCleanup(home.remove)
                vault = os.path.join(home.home, ".dornavelt", "Vault")
                first = self.start(home)
                _, args = import_call(first, home)
                plans = {"plans": [{"candidatePath": args["candidatePath"], "action": "import"}]}
                skill = first.ipc("batch_import_skills", plans)["ok"][0]["skill"]
                loadout = first.ipc("create_loadout", {"request": {"name": "Kept", "skillIds": [skill["id"]]}})["ok"]
                first.stop()
                # Removed by hand: the import puts the folder back under the same row.
                shutil.rmtree(os.path.join(vault, "local-notes"))
                self.assertTrue(killed_at(program(), home.env(**self.fake.env()), "batch_import_skills", plans,
                                          "renameat2", 1, moment, os.path.join(vault, "local-notes")))
                self.assertEqual(os.path.isdir(os.path.join(vault, "local-notes")), moment == "after")

                bridge = self.start(home)
                self.assertEqual([s["id"] for s in bridge.ipc("list_vault_skills", {})["ok"]], [skill["id"]])
                members = bridge.ipc("get_loadout_detail", {"loadoutId": loadout["loadout"]["id"]})["ok"]["skills"]
                self.assertEqual([member["skill"]["id"] for member in members], [skill["id"]])
                again = bridge.ipc("batch_import_skills", plans)["ok"][0]
                self.assertEqual(again["message"], "Already in Vault" if moment == "after" else "Imported to Vault")
                self.assertEqual(again["skill"]["id"], skill["id"])
                self.assertEqual(self.assert_folders_match_rows(bridge, vault), ["local-notes"])
                self.assertTrue(os.path.isfile(os.path.join(vault, "local-notes", "refs", "guide.md")))


if __name__ == "__main__":
    run_tests()
