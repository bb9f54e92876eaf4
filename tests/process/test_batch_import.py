"""Imports as another program would drive them: killed (SIGKILL) part-way, a batch or a single import leaves, after
the next start, one row for each skill folder of the Vault and the same batch then imports every skill; and while a
batch copies, other commands are answered."""

import http.client
import os
import sys
import threading
import unittest

from dornavelt_process import Bridge, FolderWatch, TempHome

BINARY = None
ATTEMPTS = 5


def make_skills(root, count, files, size):
    paths = []
    for i in range(count):
        folder = os.path.join(root, "skill-%03d" % i)
        os.makedirs(os.path.join(folder, "data"))
        with open(os.path.join(folder, "SKILL.md"), "w") as f:
            f.write("---\nname: Skill %03d\ndescription: Number %d\n---\n# Skill %d\n" % (i, i, i))
        for j in range(files):
            with open(os.path.join(folder, "data", "%03d.bin" % j), "wb") as f:
                f.write(os.urandom(size))
        paths.append(folder)
    return paths


def import_plans(paths):
    return [{"candidatePath": path, "action": "import"} for path in paths]


def placed(names):
    """How many of the Vault's new entries are skill folders (the rest are hidden work folders)."""
    return sum(1 for name in names if not name.startswith("."))


def vault_of(home):
    return os.path.join(home.home, ".dornavelt", "Vault")


class Call:
    """One command sent on a thread of its own; `answer` is None when the program ended before it answered."""

    def __init__(self, bridge, command, args):
        self.answer = None
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.send, args=(bridge, command, args))
        self.thread.start()

    def send(self, bridge, command, args):
        try:
            self.answer = bridge.ipc(command, args)
        except (ConnectionError, http.client.HTTPException):
            pass
        self.done.set()

    def join(self):
        self.thread.join()
        return self.answer


class ImportKill(unittest.TestCase):
    def setUp(self):
        self.temp = TempHome()
        self.addCleanup(self.temp.remove)

    def kill_when(self, home, command, args, enough):
        """Sends the command and kills the program once enough(names of the entries made in the Vault, in order)
        holds; the command's answer, None when it had not come."""
        vault = vault_of(home)
        bridge = Bridge(BINARY, home.env())
        watch = FolderWatch(vault)  # from before the request, so no entry slips past
        try:
            call = Call(bridge, command, args)
            made = []
            while not enough(made):
                name = watch.next_name(lambda: not call.done.is_set())
                if name is None:
                    break
                made.append(name)
            bridge.process.kill()
        finally:
            watch.close()
        answer = call.join()
        bridge.stop()
        return answer

    def assert_rows_match_folders(self, bridge, vault):
        listed = bridge.ipc("list_vault_skills", {})
        self.assertIn("ok", listed, listed)
        self.assertEqual(sorted(os.listdir(vault)), sorted(skill["slug"] for skill in listed["ok"]))

    def test_a_killed_batch_leaves_each_folder_with_its_row_and_imports_again(self):
        sources = make_skills(os.path.join(self.temp.root, "sources"), 200, 8, 1 << 15)
        # Killed once the batch has begun to copy, after its first placement, and half-way.
        for placed_before_kill in (0, 1, 100):
            with self.subTest(placed_before_kill=placed_before_kill):
                for _ in range(ATTEMPTS):
                    home = TempHome()
                    self.addCleanup(home.remove)
                    # The batch's first entry in the Vault is its staging folder, so 0 waits for that.
                    answer = self.kill_when(home, "batch_import_skills", {"plans": import_plans(sources)},
                                            lambda made, n=placed_before_kill: made and placed(made) >= n)
                    if answer is None:
                        break
                    self.assertIn("ok", answer, answer)  # over before the kill: proves nothing, goes again
                else:
                    self.fail("each of %d batches was over before the kill" % ATTEMPTS)

                vault = vault_of(home)
                bridge = Bridge(BINARY, home.env())
                try:
                    self.assert_rows_match_folders(bridge, vault)
                    again = bridge.ipc("batch_import_skills", {"plans": import_plans(sources)})
                    self.assertIn("ok", again, again)
                    kept = sorted(os.listdir(vault))
                    for result in again["ok"]:
                        self.assertIn(result["status"], ("imported", "skipped"), result)
                        if result["status"] == "skipped":
                            self.assertEqual(result["message"], "Already in Vault")
                    self.assertEqual(len(kept), len(sources))
                    self.assert_rows_match_folders(bridge, vault)
                finally:
                    bridge.stop()

    def test_a_single_import_killed_as_it_places_leaves_no_folder_without_a_row(self):
        home = TempHome()
        self.addCleanup(home.remove)
        [source] = make_skills(os.path.join(self.temp.root, "sources"), 1, 8, 1 << 15)
        self.kill_when(home, "import_skill", {"candidatePath": source}, lambda made: placed(made) >= 1)
        vault = vault_of(home)
        bridge = Bridge(BINARY, home.env())
        try:
            self.assert_rows_match_folders(bridge, vault)
            if not os.listdir(vault):
                answer = bridge.ipc("import_skill", {"candidatePath": source})
                self.assertIn("ok", answer, answer)
            self.assert_rows_match_folders(bridge, vault)
        finally:
            bridge.stop()


class ImportLock(unittest.TestCase):
    def test_other_commands_are_answered_while_a_batch_copies(self):
        temp = TempHome()
        self.addCleanup(temp.remove)
        sources = make_skills(os.path.join(temp.root, "sources"), 40, 40, 1 << 16)
        bridge = Bridge(BINARY, temp.env())
        watch = FolderWatch(vault_of(temp))
        try:
            batch = Call(bridge, "batch_import_skills", {"plans": import_plans(sources)})
            self.assertTrue(watch.wait_for_entry(), "the batch made nothing in the Vault")
            answered_during_batch = 0
            while not batch.done.is_set():
                listed = bridge.ipc("list_loadouts", {})
                self.assertIn("ok", listed, listed)
                if not batch.done.is_set():
                    answered_during_batch += 1
            answer = batch.join()
            self.assertIn("ok", answer, answer)
            self.assertEqual([r["status"] for r in answer["ok"]], ["imported"] * len(sources))
            self.assertGreaterEqual(answered_during_batch, 3)
        finally:
            watch.close()
            bridge.stop()


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
