"""The folder dialog holds nothing up: while it is open the page's other calls and the tray's actions are answered,
and a SIGTERM ends the program at once, closing the dialog. The dialog is a stand-in first on PATH that the user never
answers."""

import os
import shutil
import signal
import tempfile
import threading

from dornavelt_process import PATIENCE, BridgeTest, run_tests, wait_until


def ended(pid):
    """Gone, or a zombie of whoever adopted it (the state follows the command's closing parenthesis)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rpartition(") ")[2].startswith("Z")
    except FileNotFoundError:
        return True


class FolderDialog(BridgeTest):
    def setUp(self):
        self.bin = tempfile.mkdtemp(prefix="dornavelt-dialog-")
        self.addCleanup(shutil.rmtree, self.bin, True)
        self.pids = os.path.join(self.bin, "pids")
        # It starts a child that holds its output too, as a real dialog's helpers may, notes both, and waits.
        zenity = os.path.join(self.bin, "zenity")
        with open(zenity, "w") as f:
            f.write("#!/bin/sh\n/bin/sleep 3600 &\necho $$ $! > '%s.part'\n/bin/mv '%s.part' '%s'\nwait\n"
                    % (self.pids, self.pids, self.pids))
        os.chmod(zenity, 0o755)
        self.env = {"DORNAVELT_TEST_HOOKS": "1", "PATH": self.bin + os.pathsep + os.environ["PATH"]}
        super().setUp()

    def opened(self):
        try:
            with open(self.pids) as f:
                return [int(pid) for pid in f.read().split()]
        except FileNotFoundError:
            return None

    def test_other_calls_go_on_while_the_dialog_is_open_and_a_term_closes_it(self):
        picked = []
        picker = threading.Thread(daemon=True, target=lambda: picked.append(self.request("POST", "/__dornavelt/ipc",
                                                                            {"cmd": "pick_folder", "args": {}})))
        picker.start()
        dialog, child = wait_until("the dialog to open", self.opened)

        # The dialog never ends by itself, so each of these was answered while it was open.
        self.assertEqual(self.ok("list_loadouts"), [])
        self.assertEqual(self.request("POST", "/__dornavelt/test/tray/select", {"id": "refresh_tray"}),
                         (200, "null"))
        self.assertFalse(ended(dialog))
        self.assertEqual(picked, [])

        self.bridge.process.send_signal(signal.SIGTERM)
        self.assertEqual(self.bridge.process.wait(timeout=PATIENCE), 0)
        picker.join()
        self.assertEqual(picked, [(200, '{"err":"Dornavelt is shutting down"}')])
        self.assertTrue(ended(dialog))
        wait_until("the dialog's child to end", lambda: ended(child))


if __name__ == "__main__":
    run_tests()
