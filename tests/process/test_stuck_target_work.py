"""Earlier work on a target that cannot be settled (the staging folder of a killed copy, made unremovable) blocks
that target alone: start-up and every run there name what is stuck, where, and what lets the program go on, with the
system's own reason; runs on another target go on; once the cause is gone the next run settles the work and
succeeds."""

import os
import sqlite3
import subprocess
import sys
import tempfile
import unittest

from dornavelt_process import Bridge, TempHome, killed_at, run_once
from sync_world import SMALL_LOADOUT, SMALL_SKILL, TARGET, SyncWorld

BINARY = None
OTHER_TARGET = "other-target"


def attempt(tried, *command):
    """Runs the command; whether it succeeded, with why not added to `tried`."""
    try:
        done = subprocess.run(command, capture_output=True, text=True)
    except OSError as error:
        tried.append("%s: %s" % (command[0], error))
        return False
    if done.returncode != 0:
        tried.append("%s: %s" % (" ".join(command[:2]), done.stderr.strip()))
    return done.returncode == 0


def make_unremovable(path):
    """Makes the folder unremovable, for root too: (what the system will answer, what to do, undo). The immutable
    attribute where the file system keeps one, else a bind mount over it; the test is skipped when neither works."""
    tried = []
    if attempt(tried, "chattr", "+i", path):
        return ("Operation not permitted (os error 1)", "make it writable again",
                lambda: subprocess.run(["chattr", "-i", path], check=True))
    empty = tempfile.mkdtemp(prefix="dornavelt-bind-")
    if attempt(tried, "mount", "--bind", empty, path):
        def unmount():
            subprocess.run(["umount", path], check=True)
            os.rmdir(empty)
        return ("Device or resource busy (os error 16)", "unmount what is mounted on it", unmount)
    os.rmdir(empty)
    raise unittest.SkipTest("no way to make a folder unremovable here (" + "; ".join(tried) + ")")


class StuckTargetWork(unittest.TestCase):
    def test_an_unremovable_staging_folder_blocks_only_its_target_until_it_is_freed(self):
        temp = TempHome()
        undo = None
        try:
            world = SyncWorld(BINARY, temp, skills=1, file_bytes=4096)
            other = os.path.join(temp.home, "other", "skills")
            db = sqlite3.connect(os.path.join(temp.data, "Dornavelt", "dornavelt.db"))
            db.execute("INSERT INTO targets VALUES (?, 'codex', 'Other', 'global', ?, NULL, 'copy', 'c', 'u')",
                       (OTHER_TARGET, other))
            db.commit()
            db.close()
            deploy = ("deploy_skill_to_target", {"skillId": SMALL_SKILL, "targetId": TARGET})
            # Killed with the copy whole in its staging folder, just before its rename into place.
            self.assertTrue(killed_at(BINARY, temp.env(), *deploy, "renameat2", 1, "before",
                                      os.path.join(world.target, "small-skill")), "the deploy answered first")
            work = os.path.join(world.target, ".dornavelt")
            staging = [os.path.join(work, name) for name in os.listdir(work) if name.startswith("staging-")]
            self.assertEqual(len(staging), 1, os.listdir(work))
            reason, remedy, undo = make_unremovable(staging[0])
            stuck = ("IO error: An earlier deploy on %s cannot be settled, and runs on this target wait for it: %s. "
                     "It is stuck in %s: %s, then run again." % (world.target, reason, staging[0], remedy))

            status, err = run_once(BINARY, temp.env())
            self.assertIsNone(status, err)
            self.assertIn(stuck, err)
            bridge = Bridge(BINARY, temp.env())
            try:
                for command, args in (deploy,
                                      ("sync_loadout_to_target", {"loadoutId": SMALL_LOADOUT, "targetId": TARGET}),
                                      ("undeploy_skill_from_target", {"skillId": SMALL_SKILL, "targetId": TARGET}),
                                      ("clear_agent_deployment", {"agentId": "claude"})):
                    with self.subTest(command=command):
                        self.assertEqual(bridge.ipc(command, args), {"err": stuck})
                answer = bridge.ipc("deploy_skill_to_target", {"skillId": SMALL_SKILL, "targetId": OTHER_TARGET})
                self.assertIn("ok", answer, answer)
            finally:
                bridge.stop()
            self.assertFalse(os.path.lexists(os.path.join(world.target, "small-skill")))

            undo()
            undo = None
            bridge = Bridge(BINARY, temp.env())
            try:
                answer = bridge.ipc(*deploy)
                self.assertIn("ok", answer, answer)
            finally:
                bridge.stop()
            self.assertFalse(os.path.lexists(staging[0]))
            self.assertTrue(world.copied_whole("small-skill"))
            db = sqlite3.connect(os.path.join(temp.data, "Dornavelt", "dornavelt.db"))
            try:
                self.assertEqual(db.execute("SELECT count(*) FROM work_records").fetchall(), [(0,)])
            finally:
                db.close()
        finally:
            if undo:
                undo()
            temp.remove()


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
