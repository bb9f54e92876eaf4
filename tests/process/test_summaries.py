"""Summaries over the bridge: an import reaches the fake analysis service, and the key never leaves the process."""

import json
import os
import sys
import unittest

from dornavelt_process import (Bridge, FakePeersProgram, TempHome, assert_key_nowhere, bridge_request,
                               summary_job_finished)

BINARY = None
SUMMARIZE = "/api/v1/skills/summarize"


class Summaries(unittest.TestCase):
    def setUp(self):
        self.temp = TempHome()
        self.fake = FakePeersProgram()
        self.bridge = Bridge(BINARY, self.temp.env(**self.fake.env()))
        self.answers = []

    def tearDown(self):
        self.bridge.stop()
        self.fake.stop()
        self.temp.remove()

    def call(self, command, args):
        status, body = bridge_request(self.bridge, "POST", "/__dornavelt/ipc", {"cmd": command, "args": args})
        self.assertEqual(status, 200, body)
        self.answers.append(body)
        return json.loads(body)

    def test_an_import_brings_a_summary_and_a_refused_refresh_keeps_it(self):
        folder = os.path.join(self.temp.root, "sources", "pdf-kit")
        os.makedirs(folder)
        with open(os.path.join(folder, "SKILL.md"), "w") as f:
            f.write("---\nname: PDF 工具\ndescription: Reads PDFs\n---\n\tSteps\n")
        skill = self.call("import_skill", {"candidatePath": folder, "locale": "zh"})["ok"]
        status = summary_job_finished(lambda command, args: self.call(command, args)["ok"])
        self.assertEqual((status["total"], status["completed"], status["failed"]), (1, 1, 0))
        listed = self.call("list_vault_skills", {"locale": "zh"})["ok"]
        self.assertEqual(listed[0]["summary"]["tagline"], "PDF 工具 at a glance")
        self.assertEqual(listed[0]["summary"]["generated_locale"], "zh-CN")

        self.fake.script(SUMMARIZE, answer={"status": 401, "body": '{"error":"revoked"}'})
        refused = self.call("refresh_skill_summary", {"skillId": skill["id"], "locale": "zh"})
        self.assertEqual(refused, {"err": 'HTTP error: API error 401 Unauthorized: {"error":"revoked"}'})
        listed = self.call("list_vault_skills", {"locale": "zh"})["ok"]
        self.assertEqual(listed[0]["summary"]["tagline"], "PDF 工具 at a glance")

        requests = self.fake.requests(SUMMARIZE)
        self.assertEqual([r["refusal"] for r in requests], [None, None])
        assert_key_nowhere(self, self.bridge, self.answers, self.temp.root)


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
