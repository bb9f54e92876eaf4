"""An import killed (SIGKILL) in the middle of its copy leaves no folder under the skill's slug, so the same import
works once the program runs again, and the next start removes the half-made copy."""

import http.client
import os
import sys
import threading
import unittest

from dornavelt_process import Bridge, FolderWatch, TempHome

BINARY = None
ATTEMPTS = 5


def staging_folders(vault):
    return [name for name in os.listdir(vault) if name.startswith(".install-")]


class ImportKill(unittest.TestCase):
    def setUp(self):
        self.temp = TempHome()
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
        # A loaded machine may hold this test back until the whole import is over; such a run proves nothing, so it
        # goes again on a fresh home.
        for _ in range(ATTEMPTS):
            home = TempHome()
            self.addCleanup(home.remove)
            vault = os.path.join(home.home, ".dornavelt", "Vault")
            if self.kill_during_import(home, vault):
                break
        else:
            self.fail("each of %d imports was over before the kill" % ATTEMPTS)
        self.assertFalse(os.path.lexists(os.path.join(vault, "big-skill")))

        bridge = Bridge(BINARY, home.env())
        try:
            self.assertEqual(staging_folders(vault), [])
            answer = bridge.ipc("import_skill", {"candidatePath": self.source})
            self.assertIn("ok", answer, answer)
            self.assertEqual(len(os.listdir(os.path.join(vault, "big-skill", "data"))), 3000)
        finally:
            bridge.stop()

    def kill_during_import(self, home, vault):
        """Kills the program as soon as the copy has begun to write into the Vault; false when the import had
        answered by then."""
        bridge = Bridge(BINARY, home.env())
        answers = []

        def send():
            try:
                answers.append(bridge.ipc("import_skill", {"candidatePath": self.source}))
            except (ConnectionError, http.client.HTTPException):
                pass

        # The watch starts before the request, so the copy's first entry in the Vault is seen however soon it comes.
        watch = FolderWatch(vault)
        try:
            sender = threading.Thread(target=send)
            sender.start()
            self.assertTrue(watch.wait_for_entry(), "the import made nothing in the Vault")
            bridge.process.kill()
        finally:
            watch.close()
        sender.join()
        bridge.stop()
        for answer in answers:
            self.assertIn("ok", answer, answer)
        return not answers


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
