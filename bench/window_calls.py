"""Calls from the desktop window's page against the same calls over the loopback bridge, in one run: for libraries
of 100, 1000 and 5000 imported skills, `list_vault_skills` and a trivial call (`get_app_paths`), each the median of
ROUNDS calls from the page's call to its value, once the summary job the import started has stopped. In the window
the page script test hook makes the calls; over the bridge one kept-alive connection does, its time covering the
request, the answer and decoding it. Also the window's first rows: from the start of its page to the first row of the
library in the page, the median of FIRST_ROWS window starts, each on a library at rest. Sets no limits.

Usage (a virtual display and a session bus of its own):
  xvfb-run -a dbus-run-session -- python3 bench/window_calls.py build/dornavelt [SKILLS ...]"""

import json
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "desktop"))
sys.path.insert(0, HERE)
from bridge_bench import Client, must, seed_library  # noqa: E402
from desktop_session import TempHome, Window, desktop_env  # noqa: E402
from dornavelt_process import Bridge, summary_job_finished  # noqa: E402

ROUNDS = 15
FIRST_ROWS = 3
CALLS = [("list_vault_skills", {"locale": "en"}), ("get_app_paths", {})]

PAGE_SCRIPT = r"""
const d = window.__DORNAVELT__;
// The page's own first calls and drawing are over, and the summary job the page starts has stopped.
do {
  await new Promise((resolve) => setTimeout(resolve, 500));
} while ((await d.invoke("get_skill_summary_job_status", {})).running);
const out = {};
for (const [command, args] of %(calls)s) {
  const times = [];
  for (let i = 0; i < %(rounds)d; ++i) {
    const start = performance.now();
    await d.invoke(command, args);
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  out[command] = times[times.length >> 1];
}
return out;
"""


# Runs before the page's own scripts: notes when the library's first row is added.
FIRST_ROW_WATCH = r"""
(() => {
  const observer = new MutationObserver(() => {
    if (!document.querySelector("[data-skill-row]")) return;
    window.__firstRowMs = performance.now();
    observer.disconnect();
  });
  observer.observe(document, { childList: true, subtree: true });
})();
"""

FIRST_ROW_READ = r"""
while (window.__firstRowMs === undefined) await new Promise((resolve) => setTimeout(resolve, 20));
return window.__firstRowMs;
"""


def bridge_medians(bridge):
    client = Client(bridge)
    out = {}
    for command, args in CALLS:
        times = []
        for _ in range(ROUNDS):
            start = time.perf_counter()
            must(json.loads(client.call(command, args, {})))
            times.append((time.perf_counter() - start) * 1000)
        out[command] = statistics.median(times)
    client.close()
    return out


def window_medians(binary, temp):
    script = os.path.join(temp.root, "calls.js")
    with open(script, "w") as f:
        f.write(PAGE_SCRIPT % {"calls": json.dumps(CALLS), "rounds": ROUNDS})
    window = Window(binary, desktop_env(temp, DORNAVELT_TEST_HOOKS="1", DORNAVELT_TEST_PAGE_SCRIPT=script))
    try:
        return window.result
    finally:
        window.stop()


def window_first_rows(binary, temp):
    watch, read = os.path.join(temp.root, "watch.js"), os.path.join(temp.root, "read.js")
    for path, text in ((watch, FIRST_ROW_WATCH), (read, FIRST_ROW_READ)):
        with open(path, "w") as f:
            f.write(text)
    env = desktop_env(temp, DORNAVELT_TEST_HOOKS="1", DORNAVELT_TEST_START_SCRIPT=watch,
                      DORNAVELT_TEST_PAGE_SCRIPT=read)
    times = []
    for _ in range(FIRST_ROWS):
        window = Window(binary, env)
        try:
            times.append(window.result)
        finally:
            window.stop()
    return statistics.median(times)


def measure(binary, count):
    temp = TempHome(prefix="dornavelt-window-calls-")
    try:
        bridge = Bridge(binary, temp.env())
        try:
            seed_library(temp.home, bridge, count)
            summary_job_finished(lambda command, args: must(bridge.ipc(command, args)))
            over_bridge = bridge_medians(bridge)
        finally:
            bridge.stop()
        in_window = window_medians(binary, temp)
        in_window["first rows"] = window_first_rows(binary, temp)
        return in_window, over_bridge
    finally:
        temp.remove()


def main(binary, counts):
    print("median of %d calls, from the call to its value; ratio = window / bridge" % ROUNDS)
    first_rows = {}
    for count in counts:
        in_window, over_bridge = measure(binary, count)
        for command, _ in CALLS:
            w, b = in_window[command], over_bridge[command]
            print("%5d skills  %-18s window %8.2f ms  bridge %8.2f ms  ratio %5.2f" % (count, command, w, b, w / b))
        first_rows[count] = in_window["first rows"]
        print("%5d skills  first rows in the window %.0f ms (median of %d starts), ratio to %d skills %.2f"
              % (count, first_rows[count], FIRST_ROWS, counts[0], first_rows[count] / first_rows[counts[0]]))
        sys.stdout.flush()


if __name__ == "__main__":
    main(sys.argv[1], [int(n) for n in sys.argv[2:]] or [100, 1000, 5000])
