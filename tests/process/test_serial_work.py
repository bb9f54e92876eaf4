"""Inline work runs one at a time: a tray action and a deploy sent while a long copy sync runs into the same target
both take effect only after the sync, whose items are then all in place and in the manifest."""

import json
import os
import sys
import threading
import unittest

from dornavelt_process import Bridge, FolderWatch, TempHome, bridge_request
from sync_world import BIG_LOADOUT, SMALL_LOADOUT, TARGET, SyncWorld

BINARY = None


def newest_change(folder):
    return max(os.lstat(os.path.join(d, f)).st_ctime_ns for d, _, files in os.walk(folder) for f in files)


def oldest_change(folder):
    return min(os.lstat(os.path.join(d, f)).st_ctime_ns for d, _, files in os.walk(folder) for f in files)


class OneAtATime(unittest.TestCase):
    def setUp(self):
        self.temp = TempHome()
        self.world = SyncWorld(BINARY, self.temp, skills=40, file_bytes=3 << 20)
        os.makedirs(self.world.target)
        self.bridge = Bridge(BINARY, self.temp.env(DORNAVELT_TEST_HOOKS="1"))

    def tearDown(self):
        self.bridge.stop()
        self.temp.remove()

    def test_tray_action_and_deploy_wait_for_a_running_sync(self):
        order = []  # what was sent and what was answered, as it happened
        lock = threading.Lock()
        answers = {}
        sync_whole_when_answered = {}

        def run(name, call):
            answer = call()
            # The answers come by different ways (the tray's hook, the page's calls), so their order here proves
            # nothing; what the target holds when one arrives does.
            whole = name == "sync" or self.sync_is_whole()
            with lock:
                answers[name] = answer
                sync_whole_when_answered[name] = whole
                order.append(name)

        def start(name, call):
            with lock:
                order.append(name + " sent")
            thread = threading.Thread(target=run, args=(name, call))
            thread.start()
            return thread

        watch = FolderWatch(self.world.target)
        threads = [start("sync", lambda: self.bridge.ipc("sync_loadout_to_target",
                                                         {"loadoutId": BIG_LOADOUT, "targetId": TARGET}))]
        self.assertTrue(watch.wait_for_entry(), "the sync never began")
        watch.close()
        threads.append(start("tray", lambda: bridge_request(self.bridge, "POST", "/__dornavelt/test/tray/select",
                                                            {"id": "sync_loadout:claude:" + SMALL_LOADOUT})))
        threads.append(start("deploy", lambda: self.bridge.ipc("deploy_skill_to_target",
                                                               {"skillId": "id-lone-skill", "targetId": TARGET})))
        for thread in threads:
            thread.join()

        self.assertLess(order.index("deploy sent"), order.index("sync"), "the sync ended before the others were sent")
        self.assertEqual(sync_whole_when_answered, {"sync": True, "tray": True, "deploy": True})
        self.assertIn("ok", answers["sync"])
        self.assertEqual(len(answers["sync"]["ok"]["items"]), len(self.world.big))
        self.assertEqual(answers["tray"], (200, "null"))
        self.assertIn("ok", answers["deploy"])

        target = self.world.target
        for slug in self.world.big + ["small-skill", "lone-skill"]:
            self.assertTrue(self.world.copied_whole(slug), slug)
        with open(os.path.join(target, ".dornavelt", "manifest.json")) as f:
            listed = {item["slug"] for item in json.load(f)["items"]}
        self.assertEqual(listed, set(self.world.big) | {"small-skill", "lone-skill"})
        # The others wrote nothing before the sync's last file.
        last_of_sync = max(newest_change(os.path.join(target, slug)) for slug in self.world.big)
        for slug in ("small-skill", "lone-skill"):
            self.assertGreaterEqual(oldest_change(os.path.join(target, slug)), last_of_sync, slug)

    def sync_is_whole(self):
        manifest = os.path.join(self.world.target, ".dornavelt", "manifest.json")
        try:
            with open(manifest) as f:
                listed = {item["slug"] for item in json.load(f)["items"]}
        except (OSError, ValueError):
            return False
        return set(self.world.big) <= listed and all(self.world.copied_whole(slug) for slug in self.world.big)


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
