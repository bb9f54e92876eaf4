"""Summaries over the bridge: imports reach the fake analysis service, and the key never leaves the process."""

import http.client
import json
import os
import sys
import time
import unittest

from dornavelt_process import Bridge, TempHome
from fake_peers_process import TEST_SIGNING_KEY, FakePeers

BINARY = None
SUMMARIZE = "/api/v1/skills/summarize"


class Summaries(unittest.TestCase):
    def setUp(self):
        self.temp = TempHome()
        self.peers = FakePeers()
        env = self.temp.env(**self.peers.env())
        for name in ("http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"):
            env.pop(name, None)
        self.bridge = Bridge(BINARY, env)

    def tearDown(self):
        self.bridge.stop()
        self.peers.stop()
        self.temp.remove()

    def call(self, command, args):
        connection = http.client.HTTPConnection("127.0.0.1", self.bridge.port, timeout=60)
        try:
            connection.request("POST", "/__dornavelt/ipc", json.dumps({"cmd": command, "args": args}),
                               {"X-Dornavelt-Token": self.bridge.token, "Content-Type": "application/json"})
            return json.loads(connection.getresponse().read().decode())
        finally:
            connection.close()

    def wait_for_job(self):
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            status = self.call("get_skill_summary_job_status", {})["ok"]
            if not status["running"]:
                return status
            time.sleep(0.05)
        raise AssertionError("the summary job did not finish")

    def test_an_import_brings_a_summary_and_a_refused_refresh_keeps_it(self):
        folder = os.path.join(self.temp.root, "sources", "pdf-kit")
        os.makedirs(folder)
        with open(os.path.join(folder, "SKILL.md"), "w") as f:
            f.write("---\nname: PDF 工具\ndescription: Reads PDFs\n---\n\tSteps\n")
        skill = self.call("import_skill", {"candidatePath": folder, "locale": "zh"})["ok"]
        status = self.wait_for_job()
        self.assertEqual((status["total"], status["completed"], status["failed"]), (1, 1, 0))
        listed = self.call("list_vault_skills", {"locale": "zh"})["ok"]
        self.assertEqual(listed[0]["summary"]["tagline"], "PDF 工具 at a glance")
        self.assertEqual(listed[0]["summary"]["generated_locale"], "zh-CN")

        self.peers.script(SUMMARIZE, answer={"status": 401, "body": '{"error":"revoked"}'})
        refused = self.call("refresh_skill_summary", {"skillId": skill["id"], "locale": "zh"})
        self.assertEqual(refused, {"err": 'HTTP error: API error 401 Unauthorized: {"error":"revoked"}'})
        listed = self.call("list_vault_skills", {"locale": "zh"})["ok"]
        self.assertEqual(listed[0]["summary"]["tagline"], "PDF 工具 at a glance")

        requests = self.peers.requests(SUMMARIZE)
        self.assertEqual(len(requests), 2)
        self.assertEqual([r["refusal"] for r in requests], [None, None])

        self.bridge.process.terminate()
        out, err = self.bridge.process.communicate()
        self.assertNotIn(TEST_SIGNING_KEY, self.bridge.line + out.decode() + err.decode())
        for root, _, files in os.walk(self.temp.root):
            for name in files:
                with open(os.path.join(root, name), "rb") as f:
                    self.assertNotIn(TEST_SIGNING_KEY.encode(), f.read(), os.path.join(root, name))


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
