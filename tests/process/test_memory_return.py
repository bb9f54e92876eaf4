"""Memory that large answers took goes back to the system once calls are quiet: `--serve` keeps running for days
beside the page, and what one listing of every deployment state takes should not stay with it."""

import json
import os
import resource

from dornavelt_process import BridgeTest, run_tests, status_field, summary_job_finished, wait_until

SKILLS = 1000
AGENTS = ["claude", "codex", "gemini", "cursor", "openclaw", "hermes", "pi_agent", "antigravity", "trae", "workbuddy",
          "grok"]
# No remote service is ever reached: the summaries the import starts fail at once.
CLOSED_PORT = "http://127.0.0.1:9"
MIB = 1024
# What resident memory may stay above its level before the listings (KiB).
MARGIN = 2 * MIB
# A SKILL.md no scan can hold under the address-space limit the failing call runs with; sparse, so it takes no disk.
GIANT_SKILL_BYTES = 1 << 30
FAILING_CALL_MARGIN = 256 << 20


def make_library(root):
    for i in range(SKILLS):
        folder = os.path.join(root, "skill-%04d" % i)
        os.makedirs(folder)
        with open(os.path.join(folder, "SKILL.md"), "w") as f:
            f.write("---\nname: skill-%04d\ndescription: One of many.\n---\n\n# Skill %d\n" % (i, i))


class MemoryReturn(BridgeTest):
    env = {"DORNAVELT_API_URL": CLOSED_PORT, "DORNAVELT_CLAWHUB_URL": CLOSED_PORT}

    def setUp(self):
        super().setUp()
        library = os.path.join(self.temp.root, "library")
        make_library(library)
        candidates = self.ok("scan_skill_dirs", {"paths": [library]})
        results = self.ok("batch_import_skills",
                          {"plans": [{"candidatePath": c["path"], "action": "import"} for c in candidates]})
        summary_job_finished(self.ok)
        ids = [r["skill"]["id"] for r in results]
        loadout = self.ok("create_loadout", {"request": {"name": "All", "icon": "box", "skillIds": ids}})
        for agent in AGENTS:
            self.ok("sync_loadout_to_agent", {"loadoutId": loadout["loadout"]["id"], "agentId": agent})

    def resident_kib(self):
        return status_field(self.bridge.process.pid, "VmRSS")

    def listings_give_memory_back(self, before):
        with open("/proc/%d/clear_refs" % self.bridge.process.pid, "w") as f:
            f.write("5")  # the high-water mark from here on
        for _ in range(3):
            states = self.ok("list_deployment_states", {})
            self.assertEqual(len(states), SKILLS * len(AGENTS))
        # An answer is several times the margin allowed below, and the listings took more than it, so memory they kept
        # would show.
        answer_kib = len(json.dumps(states, separators=(",", ":"))) // 1024
        self.assertGreater(answer_kib, 3 * MARGIN)
        self.assertGreater(status_field(self.bridge.process.pid, "VmHWM") - before, MARGIN)
        bound = before + MARGIN
        wait_until("the listings' memory to go back to the system (%d KiB at most)" % bound,
                   lambda: self.resident_kib() <= bound)

    def test_large_answers_leave_no_memory_behind_once_quiet(self):
        self.listings_give_memory_back(self.resident_kib())

    def test_a_call_that_fails_inside_leaves_no_memory_behind(self):
        folder = os.path.join(self.temp.root, "giant", "giant")
        os.makedirs(folder)
        with open(os.path.join(folder, "SKILL.md"), "w") as f:
            f.write("---\nname: giant\ndescription: Too large to read.\n---\n")
            f.truncate(GIANT_SKILL_BYTES)
        before = self.resident_kib()
        pid = self.bridge.process.pid
        # Reading the file fails to allocate, inside the command, while the rest of the program still can.
        limit = status_field(pid, "VmSize") * 1024 + FAILING_CALL_MARGIN
        resource.prlimit(pid, resource.RLIMIT_AS, (limit, resource.RLIM_INFINITY))
        try:
            answer = self.bridge.ipc("scan_skill_dirs", {"paths": [os.path.dirname(folder)]})
        finally:
            resource.prlimit(pid, resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
        self.assertIn("err", answer)
        self.listings_give_memory_back(before)


if __name__ == "__main__":
    run_tests()
