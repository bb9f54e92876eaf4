"""The whole program at scale, through the bridge of `dornavelt --serve`: a library of skill folders (two files of
20 KB each) scanned, imported in one batch, made into one loadout and synced to Claude, synced there again (nothing
changes), then synced to the other ten agents and listed as deployment states (11 targets x all skills), the loadout
undeployed from one agent and another agent cleared, and the program's resident memory and threads after.
Each figure is printed next to its goal and a baseline measured in the same run: `cp -r` of the tree followed by
`sha256sum` of its files, the public `skills` command line installed from the npm registry into a folder of this
benchmark's own, copying the same library into one agent folder (skipped, with a line saying so, when it cannot be
installed or run), and for the states the same number of bytes fetched from a plain local server. Then the growth of
each step's cost per skill from the smallest library to the largest (1.00 is linear). Sets no limits.

Usage: python3 bench/bridge_scale.py build/dornavelt [SKILLS ...]   (default: 1000 10000)"""

import http.client
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "process"))
from dornavelt_process import Bridge, TempHome, status_field, summary_job_finished  # noqa: E402

PEER_PACKAGE = "skills@1.5.26"
REPEATS = 3  # runs of the program at each size, the best of them reported: one run at a size is at the load's mercy
FILE_BYTES = 20 * 1024
AGENTS = ["claude", "codex", "gemini", "cursor", "openclaw", "hermes", "pi_agent", "antigravity", "trae", "workbuddy",
          "grok"]
# No remote service is ever reached: the analysis service and the registry point at a closed local port, and the
# peer runs without telemetry (and without a network, where a namespace of its own can be made).
CLOSED_PORT = "http://127.0.0.1:9"
QUIET_ENV = {"DORNAVELT_API_URL": CLOSED_PORT, "DORNAVELT_CLAWHUB_URL": CLOSED_PORT}
PEER_ENV = {"DISABLE_TELEMETRY": "1", "DO_NOT_TRACK": "1", "NO_COLOR": "1"}


def make_library(root, count):
    """`count` skill folders under root, each a SKILL.md and a reference file of FILE_BYTES."""
    os.makedirs(root)
    for i in range(count):
        slug = "bench-skill-%05d" % i
        folder = os.path.join(root, slug)
        os.mkdir(folder)
        head = "---\nname: %s\ndescription: Bench skill %d, one of a library measured at scale.\n---\n\n# %s\n\n" % (
            slug, i, slug)
        with open(os.path.join(folder, "SKILL.md"), "w") as f:
            f.write((head + ("Step %d of the instructions. " % i) * 2000)[:FILE_BYTES])
        with open(os.path.join(folder, "reference.md"), "w") as f:
            f.write((("Reference line %d. " % i) * 3000)[:FILE_BYTES])


def timed(run):
    start = time.perf_counter()
    value = run()
    return time.perf_counter() - start, value


def program_cpu(pid):
    """Seconds the program's threads have run on a processor so far: what a loaded machine's waiting leaves out."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[0])
        except OSError:
            pass  # a thread that ended meanwhile
    return total / 1e9


class Caller:
    """Commands over one kept-alive connection; each call's time covers the request and the whole answer's bytes,
    not decoding them here. `last_cpu` is the program's processor time during the last timed call."""

    def __init__(self, bridge):
        self.bridge = bridge
        self.connection = http.client.HTTPConnection("127.0.0.1", bridge.port, timeout=600)
        self.last_cpu = 0.0

    def raw(self, command, args):
        body = json.dumps({"cmd": command, "args": args})
        headers = {"X-Dornavelt-Token": self.bridge.token, "Content-Type": "application/json"}
        try:
            self.connection.request("POST", "/__dornavelt/ipc", body, headers)
            return self.connection.getresponse().read()
        except (http.client.HTTPException, OSError):
            self.connection.close()  # the server may close a kept-alive connection; one fresh try
            self.connection.request("POST", "/__dornavelt/ipc", body, headers)
            return self.connection.getresponse().read()

    def timed_ok(self, command, args):
        before = program_cpu(self.bridge.process.pid)
        seconds, raw = timed(lambda: self.raw(command, args))
        self.last_cpu = program_cpu(self.bridge.process.pid) - before
        answer = json.loads(raw)
        if "ok" not in answer:
            raise AssertionError("%s failed: %r" % (command, answer.get("err", answer)))
        return seconds, answer["ok"], len(raw)

    def ok(self, command, args):
        return self.timed_ok(command, args)[1]

    def close(self):
        self.connection.close()



def dornavelt_flow(binary, library, count):
    """One run on a fresh home: the seconds of each step, the program's processor seconds of the deployment steps, the
    answer size of the states, memory and threads after."""
    # A home path as short as a user's: links to the Vault longer than ext4 keeps in the inode (59 bytes) take a
    # block each, which would make the sync's cost that of the temporary folder's long name.
    home = TempHome(prefix="dv-")
    bridge = Bridge(binary, home.env(**QUIET_ENV))
    caller = Caller(bridge)
    try:
        t = {}
        t["scan"], candidates, _ = caller.timed_ok("scan_skill_dirs", {"paths": [library]})
        if len(candidates) != count:
            raise AssertionError("the scan found %d of %d skills" % (len(candidates), count))
        plans = [{"candidatePath": c["path"], "action": "import"} for c in candidates]
        t["import"], results, _ = caller.timed_ok("batch_import_skills", {"plans": plans})
        imported = [r["skill"]["id"] for r in results if r["status"] == "imported"]
        if len(imported) != count:
            raise AssertionError("%d of %d skills imported" % (len(imported), count))
        # The summaries the import starts fail at once (no service), in the background; waited for untimed.
        summary_job_finished(caller.ok)
        request = {"name": "Everything", "icon": "box", "skillIds": imported}
        t["loadout"], loadout, _ = caller.timed_ok("create_loadout", {"request": request})
        # The tray rebuild that follows runs on the main thread after the answer; an inline call waits behind it.
        t["loadout"] += caller.timed_ok("get_app_paths", {})[0]
        loadout_id = loadout["loadout"]["id"]
        t["sync"], synced, _ = caller.timed_ok("sync_loadout_to_agent", {"loadoutId": loadout_id, "agentId": "claude"})
        if synced["status"] != "success":
            raise AssertionError("the sync to Claude failed: %r" % synced)
        cpu = {"sync": caller.last_cpu}
        t["resync"] = caller.timed_ok("sync_loadout_to_agent", {"loadoutId": loadout_id, "agentId": "claude"})[0]
        cpu["resync"] = caller.last_cpu
        further = []
        for agent in AGENTS[1:]:
            further.append((caller.timed_ok("sync_loadout_to_agent", {"loadoutId": loadout_id, "agentId": agent})[0],
                            caller.last_cpu))
        t["further"], cpu["further"] = min(s for s, _ in further), min(c for _, c in further)
        listings = []
        for _ in range(5):
            seconds, states, size = caller.timed_ok("list_deployment_states", {})
            if len(states) != len(AGENTS) * count:
                raise AssertionError("%d deployment states, not %d" % (len(states), len(AGENTS) * count))
            listings.append((seconds, caller.last_cpu))
        t["states"], cpu["states"] = min(s for s, _ in listings), min(c for _, c in listings)
        t["undeploy"], undeployed, _ = caller.timed_ok("undeploy_loadout_from_agent",
                                                       {"loadoutId": loadout_id, "agentId": AGENTS[1]})
        cpu["undeploy"] = caller.last_cpu
        t["clear"], cleared, _ = caller.timed_ok("clear_agent_deployment", {"agentId": AGENTS[2]})
        cpu["clear"] = caller.last_cpu
        if len(undeployed["items"]) != count or len(cleared["items"]) != count:
            raise AssertionError("undeploy released %d and clear %d of %d skills" % (
                len(undeployed["items"]), len(cleared["items"]), count))
        time.sleep(2)  # the program idle: the answers' workers done and memory given back
        pid = bridge.process.pid
        return t, cpu, size, status_field(pid, "VmRSS") / 1024.0, status_field(pid, "Threads")
    finally:
        caller.close()
        bridge.stop()
        home.remove()


def copy_and_sum(library, scratch):
    """`cp -r` of the library, then `sha256sum` of every file of the copy."""
    copy = os.path.join(scratch, "copy")
    subprocess.run(["cp", "-r", library, copy], check=True)
    files = subprocess.run(["find", copy, "-type", "f", "-print0"], check=True, capture_output=True).stdout
    subprocess.run(["xargs", "-0", "sha256sum"], input=files, check=True, stdout=subprocess.DEVNULL)
    shutil.rmtree(copy)


def plain_answer(size, repeats=5):
    """The best time of this client fetching `size` bytes from a plain local server that holds them ready: what any
    answer of that size costs to send and receive here, whoever makes it."""
    body = b"x" * size

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_POST(self):
            self.rfile.read(int(self.headers["Content-Length"]))
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    connection = http.client.HTTPConnection("127.0.0.1", server.server_port, timeout=600)

    def fetch():
        connection.request("POST", "/", "{}")
        return connection.getresponse().read()

    try:
        best = 1e300
        for _ in range(repeats):
            seconds, raw = timed(fetch)
            if len(raw) != size:
                raise AssertionError("the plain server sent %d of %d bytes" % (len(raw), size))
            best = min(best, seconds)
        return best
    finally:
        connection.close()
        server.shutdown()
        server.server_close()


def peer_program(folder):
    """The peer's command, installed into `folder` if missing; (argv or None, why not)."""
    program = os.path.join(folder, "node_modules", ".bin", "skills")
    if not os.path.exists(program):
        if shutil.which("npm") is None:
            return None, "npm is not installed"
        installed = subprocess.run(["npm", "install", "--prefix", folder, "--no-audit", "--no-fund", "--loglevel=error",
                                    PEER_PACKAGE], capture_output=True, text=True)
        if installed.returncode != 0 or not os.path.exists(program):
            return None, "npm install %s failed: %s" % (PEER_PACKAGE, installed.stderr.strip()[-300:])
    isolated = shutil.which("unshare") and subprocess.run(["unshare", "-n", "true"],
                                                           capture_output=True).returncode == 0
    isolate = ["unshare", "-n"] if isolated else []
    return isolate + [program], None


def peer_copy(argv, library, count, scratch):
    """The peer copying every skill of the library into Claude's folder of a fresh home; seconds, or None and why."""
    home = os.path.join(scratch, "peer-home")
    os.makedirs(home)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"), **PEER_ENV)
    try:
        seconds, run = timed(lambda: subprocess.run(
            argv + ["add", library, "--global", "--agent", "claude-code", "--skill", "*", "--yes", "--copy"], env=env,
            stdin=subprocess.DEVNULL, capture_output=True, text=True))
        skills = os.path.join(home, ".claude", "skills")
        placed = len(os.listdir(skills)) if os.path.isdir(skills) else 0
        if run.returncode != 0 or placed != count:
            return None, "the peer placed %d of %d skills (status %d): %s" % (placed, count, run.returncode,
                                                                              run.stderr.strip()[-300:])
        return seconds, None
    finally:
        shutil.rmtree(home, ignore_errors=True)


def measure(binary, count, peer_argv, repeats):
    scratch = tempfile.mkdtemp(prefix="dornavelt-scale-bench-")
    try:
        library = os.path.join(scratch, "library")
        make_library(library, count)
        m = {"count": count, "baseline": 1e300, "peer": None, "peer_why": None, "rss": 0.0, "threads": 0}
        best, best_cpu = {}, {}
        for _ in range(repeats):
            m["baseline"] = min(m["baseline"], timed(lambda: copy_and_sum(library, scratch))[0])
            t, cpu, m["states_bytes"], rss, threads = dornavelt_flow(binary, library, count)
            for step, seconds in t.items():
                best[step] = min(best.get(step, 1e300), seconds)
            for step, seconds in cpu.items():
                best_cpu[step] = min(best_cpu.get(step, 1e300), seconds)
            m["rss"], m["threads"] = max(m["rss"], rss), max(m["threads"], threads)
        m["steps"], m["cpu"] = best, best_cpu
        m["flow"] = sum(best[s] for s in ("scan", "import", "loadout", "sync"))
        m["states_plain"] = plain_answer(m["states_bytes"])
        if peer_argv is not None:
            m["peer"], m["peer_why"] = peer_copy(peer_argv, library, count, scratch)
        return m
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def report(m, peer_why):
    ms = lambda s: s * 1e3  # noqa: E731
    n, steps = m["count"], m["steps"]
    print("through the bridge, %d skills (best of the runs; memory the largest)" % n)
    if m["peer"] is not None:
        print("  scan + import + loadout + first sync  %9.1f ms  peer `skills add --copy` %9.1f ms: %5.1fx faster "
              "(goal >= 12x)" % (ms(m["flow"]), ms(m["peer"]), m["peer"] / m["flow"]))
    else:
        print("  scan + import + loadout + first sync  %9.1f ms  peer skipped: %s" % (ms(m["flow"]),
                                                                                      m["peer_why"] or peer_why))
    print("  the same four steps / (cp -r + sha256sum) %5.2f (goal <= 1.00 on two cores)" % (m["flow"] / m["baseline"]))
    print("  - scan_skill_dirs                      %9.1f ms" % ms(steps["scan"]))
    print("  - batch_import_skills                  %9.1f ms  cp -r + sha256sum %9.1f ms: ratio %5.2f (goal <= 0.60)"
          % (ms(steps["import"]), ms(m["baseline"]), steps["import"] / m["baseline"]))
    print("  - create_loadout, %5d members         %9.1f ms  (goal <= 30 ms at 1000)" % (n, ms(steps["loadout"])))
    print("  - first sync_loadout_to_agent, Claude  %9.1f ms  (goal <= 60 ms at 1000)" % ms(steps["sync"]))
    print("  list_deployment_states, 11 x %-6d    %9.1f ms  (goal <= 50 ms at 1000; answer %.1f MB)" % (
        n, ms(steps["states"]), m["states_bytes"] / 1e6))
    print("  - the same bytes from a plain server   %9.1f ms" % ms(m["states_plain"]))
    for name, step in [("re-sync to Claude, nothing changed", "resync"), ("first sync to a further agent, best",
                                                                          "further"),
                       ("undeploy_loadout_from_agent", "undeploy"), ("clear_agent_deployment", "clear")]:
        print("  %-36s %9.1f ms  (the program's processor time %.1f ms)" % (name, ms(steps[step]),
                                                                             ms(m["cpu"][step])))
    print("  --serve after: resident memory        %9.1f MiB (goal <= 30 MiB), %d threads" % (m["rss"], m["threads"]))


def report_growth(small, large):
    print("growth of the cost per skill, %d -> %d skills (goal <= 1.2; 1.00 is linear)" % (small["count"],
                                                                                          large["count"]))
    scale = large["count"] / small["count"]
    rows = [("scan_skill_dirs", "scan"), ("batch_import_skills", "import"), ("create_loadout", "loadout"),
            ("first sync", "sync"), ("list_deployment_states", "states"), ("re-sync, nothing changed", "resync"),
            ("first sync to a further agent", "further"), ("undeploy_loadout_from_agent", "undeploy"),
            ("clear_agent_deployment", "clear")]
    for name, step in rows:
        print("  %-40s %6.2f" % (name, large["steps"][step] / small["steps"][step] / scale), end="")
        if step in large["cpu"]:
            print("  the program's processor time %6.2f" % (large["cpu"][step] / small["cpu"][step] / scale), end="")
        print()
    print("  %-40s %6.2f" % ("the whole flow", large["flow"] / small["flow"] / scale))
    print("  %-40s %6.2f" % ("baseline: cp -r + sha256sum", large["baseline"] / small["baseline"] / scale))
    print("  %-40s %6.2f" % ("baseline: the states' bytes, plain server", large["states_plain"] / small["states_plain"] /
                             scale))
    if small["peer"] is not None and large["peer"] is not None:
        print("  %-40s %6.2f" % ("peer: skills add --copy", large["peer"] / small["peer"] / scale))


def main(binary, counts):
    peer_folder = os.path.join(os.path.dirname(os.path.abspath(binary)), "bench-peer")
    peer_argv, peer_why = peer_program(peer_folder)
    if peer_argv is None:
        print("peer skipped: %s" % peer_why)
    measured = []
    for count in counts:
        measured.append(measure(binary, count, peer_argv, REPEATS))
        report(measured[-1], peer_why)
    if len(measured) > 1:
        report_growth(measured[0], measured[-1])


if __name__ == "__main__":
    main(sys.argv[1], [int(n) for n in sys.argv[2:]] or [1000, 10000])
