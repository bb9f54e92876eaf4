"""Inline work runs one at a time: a tray action and a deploy sent while a long copy sync runs into the same target
both take effect only after the sync, whose items are then all in place and in the manifest."""

import http.client
import json
import os
import signal
import sys
import threading
import unittest

from dornavelt_process import PATIENCE, Bridge, FolderWatch, TempHome
from sync_world import BIG_LOADOUT, SMALL_LOADOUT, TARGET, SyncWorld

BINARY = None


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
        answers = {}
        sync_whole_when_answered = {}
        lock = threading.Lock()

        def start(name, method, path, body):
            """Sends the request and returns once it is sent; its answer is kept from another thread."""
            sent = threading.Event()

            def run():
                connection = http.client.HTTPConnection("127.0.0.1", self.bridge.port, timeout=120)
                try:
                    connection.request(method, path, json.dumps(body),
                                       {"X-Dornavelt-Token": self.bridge.token, "Content-Type": "application/json"})
                    sent.set()
                    response = connection.getresponse()
                    answer = (response.status, response.read().decode())
                finally:
                    connection.close()
                # The answers come by different ways (the tray's hook, the page's calls), so their order here proves
                # nothing; what the target holds when one arrives does.
                whole = name == "sync" or self.sync_is_whole()
                with lock:
                    answers[name] = answer
                    sync_whole_when_answered[name] = whole

            thread = threading.Thread(target=run)
            thread.start()
            self.assertTrue(sent.wait(PATIENCE), name + " was never sent")
            return thread

        watch = FolderWatch(self.world.target)
        self.addCleanup(watch.close)
        threads = [start("sync", "POST", "/__dornavelt/ipc",
                         {"cmd": "sync_loadout_to_target", "args": {"loadoutId": BIG_LOADOUT, "targetId": TARGET}})]
        self.assertTrue(watch.wait_for_entry(), "the sync never began")
        # The program is held while the others are sent, so that they arrive while the sync is still at work, however
        # fast the machine copies.
        os.kill(self.bridge.process.pid, signal.SIGSTOP)
        try:
            self.assertFalse(self.sync_is_whole(), "the sync was over before the others could be sent")
            threads.append(start("tray", "POST", "/__dornavelt/test/tray/select",
                                 {"id": "sync_loadout:claude:" + SMALL_LOADOUT}))
            threads.append(start("deploy", "POST", "/__dornavelt/ipc",
                                 {"cmd": "deploy_skill_to_target",
                                  "args": {"skillId": "id-lone-skill", "targetId": TARGET}}))
        finally:
            os.kill(self.bridge.process.pid, signal.SIGCONT)
        for thread in threads:
            thread.join()

        self.assertEqual(sync_whole_when_answered, {"sync": True, "tray": True, "deploy": True})
        self.assertEqual(answers["tray"], (200, "null"))
        sync = json.loads(answers["sync"][1])
        self.assertEqual(len(sync["ok"]["items"]), len(self.world.big), sync)
        self.assertIn("ok", json.loads(answers["deploy"][1]))

        target = self.world.target
        for slug in self.world.big + ["small-skill", "lone-skill"]:
            self.assertTrue(self.world.copied_whole(slug), slug)
        with open(os.path.join(target, ".dornavelt", "manifest.json")) as f:
            listed = {item["slug"] for item in json.load(f)["items"]}
        self.assertEqual(listed, set(self.world.big) | {"small-skill", "lone-skill"})
        # The others placed nothing before the sync's last skill was in place.
        made = []
        while (name := watch.next_name(lambda: False)) is not None:
            made.append(name)
        last_of_sync = max(made.index(slug) for slug in self.world.big)
        for slug in ("small-skill", "lone-skill"):
            self.assertGreater(made.index(slug), last_of_sync, made)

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
