"""The desktop window's main loop during a long copy sync started from the page, against the same loop at rest, in
one run: the page script test hook beats a short timeout on the main loop while its script runs and reports the
longest time between two beats. At rest the script only waits as long as the sync took; the sync copies SKILLS
skills of FILE_BYTES each into Claude's folder. Best of REPEATS runs each, taken alternately. Sets no limits.

Usage (a virtual display and a session bus of its own):
  xvfb-run -a dbus-run-session -- python3 bench/window_stall.py build/dornavelt"""

import json
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "desktop"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "process"))
from desktop_session import TempHome, Window, desktop_env  # noqa: E402
from sync_world import BIG_LOADOUT, TARGET, SyncWorld  # noqa: E402

SKILLS = 60
FILE_BYTES = 4 << 20
REPEATS = 3

SYNC = r"""
const d = window.__DORNAVELT__;
const start = performance.now();
const result = await d.invoke("sync_loadout_to_target", { loadoutId: %s, targetId: %s });
return { ms: performance.now() - start, items: result.items.length };
""" % (json.dumps(BIG_LOADOUT), json.dumps(TARGET))

REST = r"""
await new Promise((resolve) => setTimeout(resolve, %d));
return { ms: %d };
"""


def run(binary, temp, script_text):
    """(the main loop's longest stall in ms, the script's value)"""
    script = os.path.join(temp.root, "page.js")
    with open(script, "w") as f:
        f.write(script_text)
    window = Window(binary, desktop_env(temp, DORNAVELT_TEST_HOOKS="1", DORNAVELT_TEST_PAGE_SCRIPT=script))
    try:
        return window.stall_us / 1000, window.result
    finally:
        window.stop()


def main(binary):
    temp = TempHome(prefix="dornavelt-window-stall-")
    try:
        world = SyncWorld(binary, temp, skills=SKILLS, file_bytes=FILE_BYTES)
        during, at_rest = [], []
        for _ in range(REPEATS):
            shutil.rmtree(world.target, ignore_errors=True)  # each sync copies everything again
            stall, result = run(binary, temp, SYNC)
            if result["items"] != SKILLS:
                raise AssertionError("the sync placed %r of %d skills" % (result["items"], SKILLS))
            during.append((stall, result["ms"]))
            wait = round(result["ms"])
            at_rest.append(run(binary, temp, REST % (wait, wait))[0])
        stall, sync_ms = min(during)
        rest = min(at_rest)
        print("main loop's longest stall, best of %d: at rest %.1f ms; during a copy sync of %d skills x %d MiB "
              "(%.0f ms) %.1f ms; ratio %.2f" % (REPEATS, rest, SKILLS, FILE_BYTES >> 20, sync_ms, stall,
                                                  stall / rest))
    finally:
        temp.remove()


if __name__ == "__main__":
    main(sys.argv[1])
