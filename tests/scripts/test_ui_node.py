"""The set-up scripts on a machine whose Node.js is older than the interface allows (Debian 12's): they install the
pinned Node.js into a fresh build tree and build and check the interface with it, leaving the machine's alone.

The old Node.js is a wrapper first on PATH that reports Debian's version and hands everything else to the real one;
it logs each call, so a step that ran on it instead of on the pinned one shows."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OLD_VERSION = "v18.20.4"

WRAPPER = """#!/bin/sh
printf '%%s\\n' "$*" >> "%(log)s"
if [ "$1" = --version ]; then
    echo %(version)s
    exit 0
fi
exec "%(real)s" "$@"
"""

# What the scripts ask of the machine's node: its version, the engines range, and npm's download of the pinned one.
EXPECTED_OLD_NODE_CALLS = [
    re.compile(r"--version"),
    re.compile(r"-p require\(process\.argv\[1\]\)\.engines\.node \S+/ui/package\.json"),
    re.compile(r"\S+/npm(-cli\.js)? pack --silent node-linux-(x64|arm64)@[0-9.]+"),
]


def copy_sources(destination):
    """The sources without build trees, installed packages or built pages: the build tree made here is fresh."""
    def skipped(folder, names):
        at_root = os.path.samefile(folder, ROOT)
        in_ui = os.path.samefile(folder, os.path.join(ROOT, "ui"))
        return [name for name in names
                if name == "node_modules"
                or (at_root and (name.startswith("build") or name.startswith(".") or name == "test-artifacts"))
                or (in_ui and name == "dist")]
    shutil.copytree(ROOT, destination, ignore=skipped, symlinks=True)


def run_scripts(sources, env, steps):
    return subprocess.run(["bash", "-c", 'source "$0/scripts/common.sh"; ' + steps, sources], env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


class PinnedNode(unittest.TestCase):
    def test_old_node_gets_the_pinned_one_for_every_interface_step(self):
        real_node = shutil.which("node")
        self.assertIsNotNone(real_node)
        with tempfile.TemporaryDirectory(prefix="dornavelt-ui-node-") as temp:
            sources = os.path.join(temp, "sources")
            build = os.path.join(sources, "build")
            copy_sources(sources)
            log = os.path.join(temp, "old-node.log")
            old_bin = os.path.join(temp, "old-node")
            os.mkdir(old_bin)
            wrapper = os.path.join(old_bin, "node")
            with open(wrapper, "w") as out:
                out.write(WRAPPER % {"log": log, "version": OLD_VERSION, "real": real_node})
            os.chmod(wrapper, 0o755)
            env = dict(os.environ, PATH=old_bin + os.pathsep + os.environ["PATH"], DORNAVELT_BUILD_DIR=build)
            env.pop("CMAKE_CXX_COMPILER_LAUNCHER", None)

            # What scripts/run and scripts/test do before compiling, then the interface's build and type check.
            done = run_scripts(sources, env, 'install_ui_packages && '
                               'configure_and_build "$DORNAVELT_BUILD_DIR" --target ui_build && '
                               'cd "$DORNAVELT_BUILD_DIR" && ctest --output-on-failure -R "^ui\\.typecheck$"')
            self.assertEqual(done.returncode, 0, done.stdout)
            self.assertIn("installing Node.js", done.stdout)
            self.assertRegex(done.stdout, r"100% tests passed, 0 tests failed out of 1")
            self.assertTrue(os.path.isfile(os.path.join(sources, "ui", "dist", "index.html")))

            pinned = run_scripts(sources, env, 'echo "$UI_NODE_VERSION"').stdout.strip()
            installed = subprocess.run([os.path.join(build, "node", "bin", "node"), "--version"],
                                       stdout=subprocess.PIPE, text=True, check=True).stdout.strip()
            self.assertEqual(installed, "v" + pinned)

            with open(log) as calls:
                old_node_calls = calls.read().splitlines()
            unexpected = [call for call in old_node_calls
                          if not any(pattern.fullmatch(call) for pattern in EXPECTED_OLD_NODE_CALLS)]
            self.assertEqual(unexpected, [], "steps that ran on the old node")
            self.assertEqual(sum("node-linux-" in call for call in old_node_calls), 1, old_node_calls)

            # Again: the pinned Node.js is there, so nothing is downloaded or unpacked.
            again = run_scripts(sources, env, "install_ui_packages")
            self.assertEqual(again.returncode, 0, again.stdout)
            self.assertNotIn("installing Node.js", again.stdout)
            with open(log) as calls:
                self.assertEqual(sum("node-linux-" in call for call in calls.read().splitlines()), 1)


if __name__ == "__main__":
    unittest.main(verbosity=2)
