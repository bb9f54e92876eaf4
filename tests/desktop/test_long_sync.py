"""A long copy sync started from the window's page: while it is held, the main loop goes on answering the page's
window calls, and the sync's answer still arrives whole. Run under xvfb-run and
dbus-run-session."""

import os
import sqlite3
import sys
import threading
import unittest

from desktop_session import TempHome, Window, desktop_env, wait_until

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "process"))
from dornavelt_process import FakePeersProgram  # noqa: E402
from sync_world import BIG_LOADOUT, TARGET, SyncWorld  # noqa: E402

BINARY = None

SEARCH = "/api/v1/search"

# Window calls are answered on the main loop itself; the sync runs off it. The page tells the test through the
# registry's search, which the test hears at the fake peers: first that it is about to start the sync (the test then
# holds the database, so the sync cannot finish), then that ten window calls were answered while the sync's answer was
# still to come (the test then lets the database go).
PAGE_SCRIPT = r"""
const d = window.__DORNAVELT__;
const tell = (query) => d.invoke("search_market_skills", { query, limit: 1 });
await tell("ready");
let pending = true;
const sync = d.invoke("sync_loadout_to_target", { loadoutId: %(loadout)s, targetId: %(target)s })
  .finally(() => { pending = false; });
let answeredMeanwhile = 0;
let told = null;
while (pending) {
  await d.invoke("plugin:window|set_title_bar_style", { style: "overlay" });
  if (pending) ++answeredMeanwhile;
  if (answeredMeanwhile === 10 && !told) told = tell("answered");
}
const result = await sync;
await told;
return { answeredMeanwhile, result };
"""


class LongSync(unittest.TestCase):
    def setUp(self):
        self.temp = TempHome()
        self.world = SyncWorld(BINARY, self.temp, file_bytes=6 << 20)
        self.fake = FakePeersProgram()
        self.addCleanup(self.fake.stop)
        self.script = os.path.join(self.temp.root, "page.js")
        with open(self.script, "w") as f:
            f.write(PAGE_SCRIPT % {"loadout": '"%s"' % BIG_LOADOUT, "target": '"%s"' % TARGET})
        self.env = desktop_env(self.temp, DORNAVELT_TEST_HOOKS="1", DORNAVELT_TEST_PAGE_SCRIPT=self.script,
                               DORNAVELT_CLAWHUB_URL=self.fake.url)

    def tearDown(self):
        self.temp.remove()

    def searches(self):
        return len(self.fake.requests(SEARCH))

    def hold_the_sync(self, outcome):
        """Holds the database's write lock from the page's first word to its second; `outcome` gets what happened."""
        try:
            wait_until("the page to be ready", lambda: self.searches() == 1)
            holder = sqlite3.connect(os.path.join(self.temp.data, "Dornavelt", "dornavelt.db"), isolation_level=None)
            try:
                holder.execute("BEGIN IMMEDIATE")
                self.fake.release(SEARCH)
                wait_until("the page's window calls to be answered during the sync", lambda: self.searches() == 2)
                outcome.append("released")
            finally:
                holder.close()
        except BaseException as error:
            outcome.append(error)

    def test_main_loop_goes_on_during_a_long_sync(self):
        self.fake.script(SEARCH, hold=True)
        outcome = []
        holder = threading.Thread(target=self.hold_the_sync, args=(outcome,))
        holder.start()
        try:
            window = Window(BINARY, self.env)
            try:
                r = window.result
            finally:
                window.stop()
        finally:
            holder.join()
        self.assertEqual(outcome, ["released"])
        self.assertGreaterEqual(r["answeredMeanwhile"], 10)
        items = r["result"]["items"]
        self.assertEqual([item["slug"] for item in items], self.world.big)
        for slug in self.world.big:
            self.assertTrue(self.world.copied_whole(slug), slug)


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    sys.argv.pop(1)  # the artifacts folder: this test keeps none
    unittest.main(verbosity=2)
