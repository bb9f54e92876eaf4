"""The tray icon on a session bus: its menu, replaced on every rebuild, and its image folder, which no way out of the
program leaves behind. Every run has GTK criticals made fatal. Run under xvfb-run and dbus-run-session."""

import glob
import os
import signal
import sys
import unittest

from desktop_session import TempHome, TrayMenu, Window, XDisplay, desktop_env, window_frame

BINARY = None

# Fifty loadout changes from the page, each of which rebuilds the tray menu.
LOADOUT_CHANGES = r"""
const d = window.__DORNAVELT__;
const created = await d.invoke("create_loadout", { request: { name: "Change 0", skillIds: [] } });
for (let i = 1; i < 50; ++i) {
  await d.invoke("update_loadout", { request: { id: created.loadout.id, name: "Change " + i } });
}
return created.loadout.id;
"""


class TrayIcon(unittest.TestCase):
    def setUp(self):
        self.temp = TempHome()
        self.script = os.path.join(self.temp.root, "page.js")
        with open(self.script, "w") as f:
            f.write(LOADOUT_CHANGES)
        self.env = desktop_env(self.temp, DORNAVELT_TEST_HOOKS="1", DORNAVELT_TEST_PAGE_SCRIPT=self.script)

    def tearDown(self):
        self.temp.remove()

    def tray_folders(self):
        return glob.glob(os.path.join(self.env["XDG_RUNTIME_DIR"], "dornavelt-tray-*"))

    def test_rebuilds_replace_the_menu_without_a_critical(self):
        window = Window(BINARY, self.env)
        try:
            menu = TrayMenu()
            labels = menu.labels()
            self.assertIn("Refresh Menu", labels.values())
            self.assertTrue(any(text.endswith(" Change 49") for text in labels.values()), labels)
            for _ in range(5):
                before = set(menu.labels())
                menu.click("Refresh Menu")
                menu.wait_for("a new menu", lambda labels: "Refresh Menu" in labels.values() and
                              not before & set(labels))
            self.assertIsNone(window.process.poll(), window.errors())
        finally:
            window.stop()
        self.assertNotIn("CRITICAL", window.stderr_text)

    def test_every_way_out_ends_with_status_0_and_removes_the_tray_folder(self):
        def quit_item(window):
            TrayMenu().click("Quit", ends_program=True)

        def close_button(window):
            display = XDisplay()
            try:
                display.request_close(window_frame()[0])
            finally:
                display.close()

        def signal_of(number):
            return lambda window: window.process.send_signal(number)

        for name, leave in [("quit", quit_item), ("window closed", close_button), ("SIGTERM", signal_of(signal.SIGTERM)),
                            ("SIGINT", signal_of(signal.SIGINT))]:
            with self.subTest(name):
                window = Window(BINARY, self.env)
                try:
                    self.assertEqual(len(self.tray_folders()), 1)
                    leave(window)
                    status = window.wait()
                finally:
                    window.stop()
                self.assertEqual(status, 0, window.stderr_text)
                self.assertEqual(self.tray_folders(), [])
                self.assertNotIn("CRITICAL", window.stderr_text)


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    sys.argv.pop(1)  # the screenshot folder: this script takes none
    unittest.main(verbosity=2)
