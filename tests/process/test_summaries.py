"""Summaries over the bridge: an import reaches the fake analysis service, and the key never leaves the process."""

import os

from dornavelt_process import BridgeTest, assert_key_nowhere, run_tests, summary_job_finished, wait_until

SUMMARIZE = "/api/v1/skills/summarize"


class Summaries(BridgeTest):
    fake_peers = True

    def test_an_import_brings_a_summary_and_a_refused_refresh_keeps_it(self):
        folder = os.path.join(self.temp.root, "sources", "pdf-kit")
        os.makedirs(folder)
        with open(os.path.join(folder, "SKILL.md"), "w") as f:
            f.write("---\nname: PDF 工具\ndescription: Reads PDFs\n---\n\tSteps\n")
        skill = self.ok("import_skill", {"candidatePath": folder, "locale": "zh"})
        status = summary_job_finished(self.ok)
        self.assertEqual((status["total"], status["completed"], status["failed"]), (1, 1, 0))
        listed = self.ok("list_vault_skills", {"locale": "zh"})
        self.assertEqual(listed[0]["summary"]["tagline"], "PDF 工具 at a glance")
        self.assertEqual(listed[0]["summary"]["generated_locale"], "zh-CN")

        self.fake.script(SUMMARIZE, answer={"status": 401, "body": '{"error":"revoked"}'})
        refused = self.call("refresh_skill_summary", {"skillId": skill["id"], "locale": "zh"})
        self.assertEqual(refused, {"err": 'HTTP error: API error 401 Unauthorized: {"error":"revoked"}'})
        listed = self.ok("list_vault_skills", {"locale": "zh"})
        self.assertEqual(listed[0]["summary"]["tagline"], "PDF 工具 at a glance")

        requests = self.fake.requests(SUMMARIZE)
        self.assertEqual([r["refusal"] for r in requests], [None, None])
        assert_key_nowhere(self, self.bridge, self.answers, self.temp.root)

    def test_a_shutdown_while_the_job_waits_on_the_service_ends_the_program_as_usual(self):
        self.fake.script(SUMMARIZE, hold=True)
        self.add_skill("held-skill")
        wait_until("the job's request", lambda: self.fake.requests(SUMMARIZE) or None)
        self.bridge.process.terminate()
        _, err = self.bridge.process.communicate()
        self.assertEqual((self.bridge.process.returncode, err), (0, b""))


if __name__ == "__main__":
    run_tests()
