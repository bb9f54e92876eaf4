"""An import killed (SIGKILL) in the middle of its copy leaves no folder under the skill's slug, so the same import
works once the program runs again, and the next start removes the half-made copy."""

import http.client
import os
import sys
import threading
import unittest

from dornavelt_process import Bridge, TempHome

BINARY = None


def staging_folders(vault):
    return [name for name in os.listdir(vault) if name.startswith(".install-")]


class ImportKill(unittest.TestCase):
    def setUp(self):
        self.temp = TempHome()
        self.vault = os.path.join(self.temp.home, ".dornavelt", "Vault")
        # Large enough that the copy is still running when the staging folder is first seen.
        self.source = os.path.join(self.temp.root, "big-skill")
        os.makedirs(os.path.join(self.source, "data"))
        with open(os.path.join(self.source, "SKILL.md"), "w") as f:
            f.write("---\nname: Big Skill\n---\n# Big\n")
        block = os.urandom(1 << 16)
        for i in range(3000):
            with open(os.path.join(self.source, "data", "%04d.bin" % i), "wb") as f:
                f.write(block)

    def tearDown(self):
        self.temp.remove()

    def test_a_killed_copy_leaves_no_skill_folder(self):
        bridge = Bridge(BINARY, self.temp.env())
        sender = threading.Thread(target=self.send_import, args=(bridge,))
        sender.start()
        # Killed as soon as the copy has begun to write into the Vault.
        while sender.is_alive() and not os.listdir(self.vault):
            pass
        self.assertTrue(sender.is_alive(), "the import finished before it could be killed")
        bridge.process.kill()
        sender.join()
        bridge.stop()
        self.assertFalse(os.path.lexists(os.path.join(self.vault, "big-skill")))

        bridge = Bridge(BINARY, self.temp.env())
        try:
            self.assertEqual(staging_folders(self.vault), [])
            answer = bridge.ipc("import_skill", {"candidatePath": self.source})
            self.assertIn("ok", answer, answer)
            self.assertEqual(len(os.listdir(os.path.join(self.vault, "big-skill", "data"))), 3000)
        finally:
            bridge.stop()

    def send_import(self, bridge):
        try:
            bridge.ipc("import_skill", {"candidatePath": self.source})
        except (ConnectionError, http.client.HTTPException):
            pass


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
