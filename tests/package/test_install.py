"""`cmake --install` into a temporary DESTDIR, with a prefix that needs quoting in the desktop entry: exactly the
bundle's files, valid for the desktop's tools, and a program that starts from there. Nothing lands on the machine."""

import os
import subprocess
import sys
import tempfile
import unittest

from bundle import check_installed

BUILD_DIR = APP_ID = VERSION = None


class Install(unittest.TestCase):
    def test_install_into_destdir_holds_the_bundle(self):
        prefix = "/opt/dornavelt install test %d" % os.getpid()
        self.assertFalse(os.path.exists(prefix))
        with tempfile.TemporaryDirectory(prefix="dornavelt-install-") as destdir:
            done = subprocess.run([os.environ["CMAKE_COMMAND"], "--install", BUILD_DIR, "--prefix", prefix],
                                  env=dict(os.environ, DESTDIR=destdir), stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, text=True)
            self.assertEqual(done.returncode, 0, done.stdout)
            self.assertEqual(os.listdir(destdir), ["opt"])
            check_installed(self, destdir + prefix, '"%s/bin/dornavelt"' % prefix, APP_ID, VERSION)
        self.assertFalse(os.path.exists(prefix))


if __name__ == "__main__":
    BUILD_DIR, APP_ID, VERSION = sys.argv[1:4]
    del sys.argv[1:4]
    unittest.main(verbosity=2)
