"""The desktop window's main loop while work started from the page runs, against the same loop at rest, in one run:
the page script test hook beats a short timeout on the main loop while its script runs and reports the longest time
between two beats. Two kinds of work: a long copy sync (SKILLS skills of FILE_BYTES each copied into Claude's folder)
and the library answer reaching the page (`list_vault_skills` LISTINGS times over LIBRARY skills of LIBRARY_BYTES
each, once the summary job the import started has stopped). At rest the script only waits as long as the work took.
Best of REPEATS runs each, taken alternately. Sets no limits.

Usage (a virtual display and a session bus of its own):
  xvfb-run -a dbus-run-session -- python3 bench/window_stall.py build/dornavelt [sync|library ...]"""

import json
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "desktop"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "process"))
sys.path.insert(0, HERE)
from bridge_bench import must, seed_library  # noqa: E402
from desktop_session import TempHome, Window, desktop_env  # noqa: E402
from dornavelt_process import Bridge, summary_job_finished  # noqa: E402
from sync_world import BIG_LOADOUT, TARGET, SyncWorld  # noqa: E402

SKILLS = 60
FILE_BYTES = 4 << 20
LIBRARY = 5000
LIBRARY_BYTES = 20 << 10
LISTINGS = 3
REPEATS = 3

SYNC = r"""
const d = window.__DORNAVELT__;
const start = performance.now();
const result = await d.invoke("sync_loadout_to_target", { loadoutId: %s, targetId: %s });
return { ms: performance.now() - start, items: result.items.length };
""" % (json.dumps(BIG_LOADOUT), json.dumps(TARGET))

LISTING = r"""
const d = window.__DORNAVELT__;
do {
  await new Promise((resolve) => setTimeout(resolve, 500));
} while ((await d.invoke("get_skill_summary_job_status", {})).running);
const start = performance.now();
let items = 0;
for (let i = 0; i < %d; ++i) items = (await d.invoke("list_vault_skills", { locale: "en" })).length;
return { ms: performance.now() - start, items };
""" % LISTINGS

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


def against_rest(binary, temp, script, expected_items, what):
    """(the best stall during the work, the best at rest, the work's time in ms)"""
    during, at_rest = [], []
    for _ in range(REPEATS):
        stall, result = run(binary, temp, script())
        if result["items"] != expected_items:
            raise AssertionError("%s gave %r of %d items" % (what, result["items"], expected_items))
        during.append((stall, result["ms"]))
        wait = round(result["ms"])
        at_rest.append(run(binary, temp, REST % (wait, wait))[0])
    stall, work_ms = min(during)
    return stall, min(at_rest), work_ms


def report(what, stall, rest, work_ms):
    print("main loop's longest stall, best of %d: at rest %.1f ms; during %s (%.0f ms) %.1f ms; ratio %.2f"
          % (REPEATS, rest, what, work_ms, stall, stall / rest))
    sys.stdout.flush()


def sync_figure(binary):
    temp = TempHome(prefix="dornavelt-window-stall-")
    try:
        world = SyncWorld(binary, temp, skills=SKILLS, file_bytes=FILE_BYTES)

        def fresh_sync():
            shutil.rmtree(world.target, ignore_errors=True)  # each sync copies everything again
            return SYNC

        report("a copy sync of %d skills x %d MiB" % (SKILLS, FILE_BYTES >> 20),
               *against_rest(binary, temp, fresh_sync, SKILLS, "the sync"))
    finally:
        temp.remove()


def library_figure(binary):
    temp = TempHome(prefix="dornavelt-window-stall-")
    try:
        bridge = Bridge(binary, temp.env())
        try:
            seed_library(temp.home, bridge, LIBRARY, LIBRARY_BYTES)
            summary_job_finished(lambda command, args: must(bridge.ipc(command, args)))
        finally:
            bridge.stop()
        report("%d listings of %d skills x %d KiB" % (LISTINGS, LIBRARY, LIBRARY_BYTES >> 10),
               *against_rest(binary, temp, lambda: LISTING, LIBRARY, "the listing"))
    finally:
        temp.remove()


def main(binary, figures):
    for figure in figures:
        {"sync": sync_figure, "library": library_figure}[figure](binary)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2:] or ["sync", "library"])
