"""One program per data folder: a second desktop start brings the running window forward and ends with status 0, a
second headless start is refused with a clear text, and another data folder (XDG_DATA_HOME) runs a program of its own.
Run under xvfb-run and dbus-run-session."""

import os
import subprocess
import sys
import unittest

from desktop_session import TempHome, Window, desktop_env

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "process"))
from dornavelt_process import Bridge  # noqa: E402

BINARY = None
TAKEN = "Dornavelt is already running for the data folder %s"


class OneProgramPerDataFolder(unittest.TestCase):
    def setUp(self):
        self.temp = TempHome()
        self.script = os.path.join(self.temp.root, "page.js")
        with open(self.script, "w") as f:
            f.write("return true;")
        self.env = desktop_env(self.temp, DORNAVELT_TEST_HOOKS="1", DORNAVELT_TEST_PAGE_SCRIPT=self.script)
        self.folder = os.path.join(self.temp.data, "Dornavelt")

    def tearDown(self):
        self.temp.remove()

    def start(self, *args, env=None):
        """A start that ends by itself: (status, standard output, standard error)."""
        done = subprocess.run([BINARY, *args], env=env or self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              stdin=subprocess.DEVNULL, timeout=60)
        return done.returncode, done.stdout.decode(), done.stderr.decode()

    def test_a_second_start_beside_the_window(self):
        window = Window(BINARY, self.env)
        try:
            self.assertEqual(self.start(), (0, "", ""))
            window.read_until(lambda: "window-presented" in window.events)
            self.assertEqual(self.start("--serve"), (101, "", TAKEN % self.folder + "\n"))

            elsewhere = dict(self.env, XDG_DATA_HOME=os.path.join(self.temp.root, "other-data"))
            other = Window(BINARY, elsewhere)
            other.stop()
            self.assertIsNone(window.process.poll())
        finally:
            window.stop()
        self.assertEqual(window.events.count("window-presented"), 1)

    def test_a_desktop_start_beside_a_headless_program_is_refused(self):
        bridge = Bridge(BINARY, self.env)
        try:
            self.assertEqual(self.start(), (101, "", TAKEN % self.folder + ", without a window (--serve)\n"))
            self.assertIsNone(bridge.process.poll())
        finally:
            bridge.stop()
        window = Window(BINARY, self.env)  # the folder is free again
        window.stop()


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    sys.argv.pop(1)  # the screenshot folder: this script takes none
    unittest.main(verbosity=2)
