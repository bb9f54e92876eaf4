"""The served page in a real browser: the printed address hands over the token, and the page's bridge object reaches
the core before the page's own script runs."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from dornavelt_process import Bridge, TempHome

BINARY = None
CHROMIUM = shutil.which("chromium")


@unittest.skipUnless(CHROMIUM, "chromium is not installed")
class PageInBrowser(unittest.TestCase):
    def test_page_calls_a_command_through_the_bridge(self):
        temp = TempHome()
        bridge = Bridge(BINARY, temp.env())
        profile = tempfile.mkdtemp(prefix="dornavelt-chromium-")
        try:
            dom = subprocess.run(
                [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + profile, "--virtual-time-budget=5000", "--dump-dom", bridge.line.split("=", 1)[1]],
                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, check=True).stdout.decode()
            self.assertIn('<p id="status">Vault: %s</p>' % os.path.join(temp.home, ".dornavelt", "Vault"), dom)
        finally:
            bridge.stop()
            temp.remove()
            shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
