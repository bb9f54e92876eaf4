"""A way into the Vault (a registry install, a local import) killed (SIGKILL) at the rename that places the skill's
folder, or right after it: once the program runs again, the Vault's folders and the library's rows match one for one,
and the same install or import succeeds."""

import http.client
import os
import signal
import unittest

from dornavelt_process import Bridge, FakePeersProgram, TempHome, program, run_tests, write_bytes


def kill_at_rename(path, moment):
    """The environment that stops the program at the rename onto `path`: in its place, or just after it."""
    return {"LD_PRELOAD": os.environ["DORNAVELT_KILL_AT"], "KILL_AT_CALL": "renameat2", "KILL_AT_PATH": path,
            "KILL_AT_MOMENT": moment}


def install(bridge, _):
    found = bridge.ipc("search_market_skills", {"query": "pdf", "limit": 5})["ok"]
    listing = next(item for item in found["items"] if item["remote_id"] == "acme/pdf-kit")
    return bridge.ipc("install_market_skill", {"request": {"skill": listing, "locale": "en"}})


def import_local(bridge, home):
    source = os.path.join(home.root, "sources", "local-notes")
    write_bytes(os.path.join(source, "SKILL.md"), b"---\nname: Local Notes\n---\n# Notes\n")
    write_bytes(os.path.join(source, "refs", "guide.md"), b"guide")
    return bridge.ipc("import_skill", {"candidatePath": source})


class VaultEntryKill(unittest.TestCase):
    def setUp(self):
        self.fake = FakePeersProgram()
        self.addCleanup(self.fake.stop)

    def start(self, home, **env):
        bridge = Bridge(program(), home.env(**self.fake.env(), **env))
        self.addCleanup(bridge.stop)
        return bridge

    def assert_folders_match_rows(self, bridge, vault):
        rows = sorted(skill["slug"] for skill in bridge.ipc("list_vault_skills", {})["ok"])
        self.assertEqual(sorted(os.listdir(vault)), rows)
        return rows

    def test_killed_at_and_after_the_rename(self):
        for name, enter, slug in [("install", install, "pdf-toolkit"), ("import", import_local, "local-notes")]:
            for moment in ("before", "after"):
                with self.subTest(way=name, moment=moment):
                    home = TempHome()
                    self.addCleanup(home.remove)
                    vault = os.path.join(home.home, ".dornavelt", "Vault")
                    killed = self.start(home, **kill_at_rename(os.path.join(vault, slug), moment))
                    with self.assertRaises((ConnectionError, http.client.HTTPException)):
                        enter(killed, home)
                    self.assertEqual(killed.process.wait(timeout=30), -signal.SIGKILL)
                    self.assertEqual(os.path.isdir(os.path.join(vault, slug)), moment == "after")

                    bridge = self.start(home)
                    self.assertEqual(slug in self.assert_folders_match_rows(bridge, vault), moment == "after")
                    again = enter(bridge, home)
                    if name == "install":
                        # The origin went in with the row, so after the rename the install is known as done.
                        self.assertEqual(again["ok"]["already_installed"], moment == "after")
                    elif moment == "after":
                        self.assertEqual(again, {"err": "Skill already exists in Vault: " + slug})
                    else:
                        self.assertEqual(again["ok"]["slug"], slug)
                    self.assertEqual(self.assert_folders_match_rows(bridge, vault), [slug])
                    self.assertTrue(os.path.isfile(os.path.join(vault, slug, "SKILL.md")))


if __name__ == "__main__":
    run_tests()
