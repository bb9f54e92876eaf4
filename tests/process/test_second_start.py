"""A start while the program of the same data folder is closing (its main loop has ended, a copy sync is still at
work) says so on standard error, waits for that program to end and then starts as usual; the sync's result is whole.
Beside a program that runs on, and while another start already waits, a start is refused as before."""

import json
import os
import select
import signal
import subprocess
import threading
import types
import unittest

from dornavelt_process import (PATIENCE, URL_LINE, Bridge, HoldPoint, TempHome, bridge_request, program, run_once,
                               run_tests, stop_process)
from sync_world import BIG_LOADOUT, TARGET, SyncWorld

TAKEN = "Dornavelt is already running for the data folder %s\n"
WAITING = "Dornavelt is closing for the data folder %s; this start waits for it to end\n"


class StartWhileClosing(unittest.TestCase):
    def setUp(self):
        self.temp = TempHome()
        self.addCleanup(self.temp.remove)
        self.world = SyncWorld(program(), self.temp, skills=4, file_bytes=1 << 20)
        self.folder = os.path.join(self.temp.data, "Dornavelt")
        # The sync is held as it is about to place its second skill.
        self.hold = HoldPoint(self.temp.root, "renameat2", 2, os.path.join(self.world.target, "big-"))

    def start(self):
        process = subprocess.Popen([program(), "--serve"], env=self.temp.env(), stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
        self.addCleanup(stop_process, process)
        return process

    def refused(self):
        """A start that must end by itself: (status, standard output, standard error)."""
        done = subprocess.run([program(), "--serve"], env=self.temp.env(), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=PATIENCE)
        return done.returncode, done.stdout.decode(), done.stderr.decode()

    def test_a_start_while_the_first_closes_waits_for_it_and_then_serves(self):
        first = Bridge(program(), self.temp.env(**self.hold.env))
        self.addCleanup(first.stop)
        self.addCleanup(self.hold.release)  # before the stop, which waits for the held sync
        answered = []
        sync = threading.Thread(daemon=True, target=lambda: answered.append(
            first.ipc("sync_loadout_to_target", {"loadoutId": BIG_LOADOUT, "targetId": TARGET})))
        sync.start()
        self.hold.wait_held()
        self.assertEqual(self.refused(), (101, "", TAKEN % self.folder))

        # The page's call is answered once the main loop has ended; the sync goes on.
        first.process.send_signal(signal.SIGTERM)
        sync.join()
        self.assertEqual(answered, [{"err": "Dornavelt is shutting down"}])
        second = self.start()
        self.assertEqual(second.stderr.readline().decode(), WAITING % self.folder)
        self.assertEqual(self.refused(), (101, "", TAKEN % self.folder))  # one start waits, not two
        self.assertIsNone(first.process.poll())
        self.assertEqual(select.select([second.stdout], [], [], 0)[0], [])

        self.hold.release()
        line = second.stdout.readline().decode().rstrip("\n")
        self.assertEqual(first.process.wait(timeout=PATIENCE), 0)
        match = URL_LINE.match(line)
        self.assertTrue(match, line)

        served = types.SimpleNamespace(port=int(match.group(1)), token=match.group(2))
        status, body = bridge_request(served, "POST", "/__dornavelt/ipc",
                                      {"cmd": "list_deployment_history", "args": {"limit": 1}})
        self.assertEqual(status, 200, body)
        (run,) = json.loads(body)["ok"]
        self.world.check_big_sync_whole(self, run)
        second.terminate()
        self.assertEqual(second.wait(timeout=PATIENCE), 0)

    def test_the_wait_ends_when_the_first_is_killed(self):
        first = Bridge(program(), self.temp.env(**self.hold.env))
        self.addCleanup(first.stop)
        self.addCleanup(self.hold.release)  # before the stop, which waits for the held sync
        sync = threading.Thread(daemon=True, target=lambda: first.ipc("sync_loadout_to_target",
                                                         {"loadoutId": BIG_LOADOUT, "targetId": TARGET}))
        sync.start()
        self.hold.wait_held()
        first.process.send_signal(signal.SIGTERM)
        sync.join()
        second = self.start()
        self.assertEqual(second.stderr.readline().decode(), WAITING % self.folder)
        first.process.kill()
        self.assertRegex(second.stdout.readline().decode().rstrip("\n"), URL_LINE)
        # Nothing the first left blocks a later start: the one after this one finds it running, and once it has
        # ended, starts without a wait.
        self.assertEqual(self.refused(), (101, "", TAKEN % self.folder))
        second.terminate()
        self.assertEqual(second.wait(timeout=PATIENCE), 0)
        self.assertEqual(run_once(program(), self.temp.env()), (None, ""))


if __name__ == "__main__":
    run_tests()
