"""The Debian package, built by CPack into a temporary folder and looked at with dpkg-deb only (never installed): its
name, version and dependencies, the same files as an install, and a program that starts once unpacked."""

import os
import subprocess
import sys
import tempfile
import unittest

from bundle import bundle_files, check_installed, run

BUILD_DIR = APP_ID = VERSION = None


def control_fields(info):
    """The control file's fields as dpkg-deb --info prints them (indented by one space)."""
    fields = {}
    for line in info.splitlines():
        if line.startswith(" ") and not line.startswith("  ") and ":" in line:
            key, _, value = line[1:].partition(":")
            fields[key] = value.strip()
    return fields


class Package(unittest.TestCase):
    def test_package_holds_the_bundle_and_its_dependencies(self):
        arch = run("dpkg", "--print-architecture").stdout.strip()
        with tempfile.TemporaryDirectory(prefix="dornavelt-package-") as out:
            done = subprocess.run([os.environ["CPACK_COMMAND"], "--config",
                                   os.path.join(BUILD_DIR, "CPackConfig.cmake"), "-B", out],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            self.assertEqual(done.returncode, 0, done.stdout)
            package = os.path.join(out, "dornavelt_%s_%s.deb" % (VERSION, arch))
            self.assertTrue(os.path.isfile(package), os.listdir(out))

            info = run("dpkg-deb", "--info", package)
            self.assertEqual(info.returncode, 0, info.stdout)
            fields = control_fields(info.stdout)
            self.assertEqual((fields["Package"], fields["Version"], fields["Architecture"]),
                             ("dornavelt", VERSION, arch))
            depends = {d.split("(")[0].strip() for d in fields["Depends"].split(",")}
            # The programs it runs, and the libraries dpkg-shlibdeps found for the window and the core.
            for needed in ("zenity", "xdg-utils", "libgtk-3-0", "libwebkit2gtk-4.1-0", "libsqlite3-0", "libc6"):
                self.assertIn(needed, depends)
            recommends = {r.strip() for r in fields.get("Recommends", "").split(",")}
            self.assertEqual(recommends, {"fonts-noto-color-emoji", "fonts-noto-cjk"})

            contents = run("dpkg-deb", "--contents", package)
            self.assertEqual(contents.returncode, 0, contents.stdout)
            files = set()
            for line in contents.stdout.splitlines():
                mode, owner, _, _, _, path = line.split(None, 5)
                self.assertEqual(owner, "root/root", line)
                if not mode.startswith("d"):
                    files.add(path)
            self.assertEqual(files, {"./usr/" + f for f in bundle_files(APP_ID)})

            root = os.path.join(out, "root")
            unpacked = run("dpkg-deb", "-x", package, root)
            self.assertEqual(unpacked.returncode, 0, unpacked.stdout)
            check_installed(self, os.path.join(root, "usr"), "/usr/bin/dornavelt", APP_ID, VERSION)


if __name__ == "__main__":
    BUILD_DIR, APP_ID, VERSION = sys.argv[1:4]
    del sys.argv[1:4]
    unittest.main(verbosity=2)
