"""Closing the window during a held copy sync and starting again at once: the second start says on standard error
that it waits, its window appears once the first program has ended, and the sync's result is whole. Run under
xvfb-run and dbus-run-session."""

import os
import sys
import unittest

from desktop_session import TempHome, Window, XDisplay, desktop_env, wait_until, window_frame, window_shown

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "process"))
from dornavelt_process import HoldPoint  # noqa: E402
from sync_world import BIG_LOADOUT, TARGET, SyncWorld  # noqa: E402

BINARY = None
WAITING = "Dornavelt is closing for the data folder %s; this start waits for it to end\n"

START_SYNC = """
window.__DORNAVELT__.invoke("sync_loadout_to_target", { loadoutId: "%s", targetId: "%s" }).catch(() => {});
return true;
""" % (BIG_LOADOUT, TARGET)
LAST_RUN = 'return await window.__DORNAVELT__.invoke("list_deployment_history", { limit: 1 });'


class StartWhileClosing(unittest.TestCase):
    def setUp(self):
        self.temp = TempHome()
        self.addCleanup(self.temp.remove)
        self.world = SyncWorld(BINARY, self.temp, skills=4, file_bytes=1 << 20)
        self.hold = HoldPoint(self.temp.root, "renameat2", 2, os.path.join(self.world.target, "big-"))

    def env(self, name, script, **more):
        path = os.path.join(self.temp.root, name)
        with open(path, "w") as f:
            f.write(script)
        return desktop_env(self.temp, DORNAVELT_TEST_HOOKS="1", DORNAVELT_TEST_PAGE_SCRIPT=path, **more)

    def test_the_second_window_opens_once_the_first_program_has_ended(self):
        first = Window(BINARY, self.env("sync.js", START_SYNC, **self.hold.env))
        self.addCleanup(first.stop)
        self.addCleanup(self.hold.release)  # before the stop, which waits for the held sync
        self.hold.wait_held()
        display = XDisplay()
        self.addCleanup(display.close)
        display.request_close(window_frame()[0])
        wait_until("the closed window to go", lambda: not window_shown())

        folder = os.path.join(self.temp.data, "Dornavelt")

        def waits_for_the_first(second):
            wait_until("the second start to say that it waits", lambda: second.errors() == WAITING % folder)
            self.assertIsNone(first.process.poll())
            self.assertFalse(window_shown())
            self.hold.release()

        second = Window(BINARY, self.env("last-run.js", LAST_RUN), started=waits_for_the_first)
        self.addCleanup(second.stop)
        self.assertEqual(first.wait(), 0)
        (run,) = second.result
        self.world.check_big_sync_whole(self, run)


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    sys.argv.pop(1)  # the artifacts folder: this test keeps none
    unittest.main(verbosity=2)
