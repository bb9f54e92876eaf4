"""A long copy sync started from the window's page: while it runs, the main loop goes on answering the page's
window calls and beating the test hooks' timeout, and the sync's answer still arrives whole. Run under xvfb-run and
dbus-run-session."""

import os
import sys
import unittest

from desktop_session import TempHome, Window, desktop_env

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "process"))
from sync_world import BIG_LOADOUT, TARGET, SyncWorld  # noqa: E402

BINARY = None

# Window calls are answered on the main loop itself; the sync runs off it. Counts the window calls answered while the
# sync's answer was still to come.
PAGE_SCRIPT = r"""
const d = window.__DORNAVELT__;
let pending = true;
const start = performance.now();
const sync = d.invoke("sync_loadout_to_target", { loadoutId: %(loadout)s, targetId: %(target)s })
  .finally(() => { pending = false; });
let answeredMeanwhile = 0;
while (pending) {
  await d.invoke("plugin:window|set_title_bar_style", { style: "overlay" });
  if (pending) ++answeredMeanwhile;
}
const result = await sync;
return { answeredMeanwhile, ms: performance.now() - start, result };
"""


class LongSync(unittest.TestCase):
    def setUp(self):
        self.temp = TempHome()
        self.world = SyncWorld(BINARY, self.temp, file_bytes=6 << 20)
        self.script = os.path.join(self.temp.root, "page.js")
        with open(self.script, "w") as f:
            f.write(PAGE_SCRIPT % {"loadout": '"%s"' % BIG_LOADOUT, "target": '"%s"' % TARGET})
        self.env = desktop_env(self.temp, DORNAVELT_TEST_HOOKS="1", DORNAVELT_TEST_PAGE_SCRIPT=self.script)

    def tearDown(self):
        self.temp.remove()

    def test_main_loop_goes_on_during_a_long_sync(self):
        window = Window(BINARY, self.env)
        try:
            r = window.result
        finally:
            window.stop()
        # The loop answered the page while the sync ran, and never stopped for most of the sync; the test hooks beat
        # a short timeout on it meanwhile.
        self.assertGreaterEqual(r["answeredMeanwhile"], 10)
        self.assertLess(window.stall_us / 1000, r["ms"] / 2, "the sync took %.0f ms" % r["ms"])
        items = r["result"]["items"]
        self.assertEqual([item["slug"] for item in items], self.world.big)
        for slug in self.world.big:
            self.assertTrue(self.world.copied_whole(slug), slug)


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    sys.argv.pop(1)  # the artifacts folder: this test keeps none
    unittest.main(verbosity=2)
