"""Many clients at once against the loopback bridge: reads, imports, loadout edits, deploys and syncs over two
targets and the tray, mixed with malformed and oversize bodies, bad tokens and foreign Host and Origin headers,
while the event stream is read. Afterwards the program still answers, the database is whole, every manifest reads,
every placed folder is accounted for and nothing of the user's own folders is lost.

DORNAVELT_STRESS_SECONDS sets the length of the run (default 60), DORNAVELT_STRESS_CLIENTS the number of clients
(default 16)."""

import collections
import hashlib
import http.client
import json
import os
import random
import socket
import sqlite3
import sys
import threading
import time

from dornavelt_process import Bridge, ProgramTest, program, run_tests

SECONDS = float(os.environ.get("DORNAVELT_STRESS_SECONDS", "60"))
CLIENTS = int(os.environ.get("DORNAVELT_STRESS_CLIENTS", "16"))
SKILLS = 6
OVERSIZE = 4 * 1024 * 1024 + 1
INTRUDER = "intruder loadout"
KINDS = ["read", "import", "loadout", "deploy", "sync", "tray", "malformed", "oversize", "token", "host", "origin"]
WEIGHTS = [20, 6, 12, 12, 8, 8, 4, 1, 3, 2, 2]


def tree_digest(folder):
    """A digest of the relative paths and contents of every file below folder (links as their targets' text)."""
    digest = hashlib.sha256()
    for current, folders, files in os.walk(folder):
        folders.sort()
        for name in sorted(files):
            path = os.path.join(current, name)
            digest.update(os.path.relpath(path, folder).encode() + b"\0")
            if os.path.islink(path):
                digest.update(b"link:" + os.readlink(path).encode())
            else:
                with open(path, "rb") as f:
                    digest.update(f.read())
            digest.update(b"\0")
    return digest.hexdigest()


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


class Issues:
    """What went wrong anywhere in the run, from any thread; the test fails at the end when it holds anything."""

    def __init__(self):
        self.lock = threading.Lock()
        self.found = []

    def add(self, text):
        with self.lock:
            self.found.append(text)


class BridgeStress(ProgramTest):
    def setUp(self):
        super().setUp()
        self.issues = Issues()
        self.succeeded = collections.Counter()
        self.local = threading.local()
        home = self.temp.home
        self.sources = []
        for n in range(SKILLS):
            folder = os.path.join(home, "sources", "stress-skill-%d" % n)
            write(os.path.join(folder, "SKILL.md"),
                  "---\nname: stress-skill-%d\ndescription: Skill %d of the run\n---\n# Usage\nRun /stress%d.\n"
                  % (n, n, n))
            write(os.path.join(folder, "notes", "n.txt"), "notes %d\n" % n)
            self.sources.append(folder)
        self.target_dirs = [os.path.join(home, "project-a", ".claude", "skills"),
                            os.path.join(home, "project-b", "skills")]
        agent_dir = os.path.join(home, ".claude", "skills")
        # The user's own folders: one beside the skills, one in each place named like a skill the run deploys.
        self.user_folders = {}
        for place in self.target_dirs + [agent_dir]:
            for name in ("my-own-notes", "stress-skill-0"):
                folder = os.path.join(place, name)
                write(os.path.join(folder, "SKILL.md"), "---\nname: mine\n---\nThe user's %s in %s\n" % (name, place))
                write(os.path.join(folder, "data", "keep.bin"), "keep %s\n" % folder)
                self.user_folders[folder] = tree_digest(folder)
        self.placed_dirs = self.target_dirs + [agent_dir]
        self.bridge = Bridge(program(), self.temp.env(DORNAVELT_TEST_HOOKS="1"))
        self.stderr = []
        self.stderr_reader = threading.Thread(target=self.drain_stderr)
        self.stderr_reader.start()

    def tearDown(self):
        if self.bridge.process.poll() is None:
            self.bridge.process.terminate()
            self.bridge.process.wait()
        self.stderr_reader.join()
        self.bridge.stop()

    def drain_stderr(self):
        for line in self.bridge.process.stderr:
            self.stderr.append(line.decode(errors="replace"))

    # Requests.

    def raw(self, method, path, body=None, headers=None, token=True):
        """One request. A client thread sends the ones to be served on its kept-alive connection (a new connection
        per call would run through the ephemeral ports, and the ports of refusals closed by the bridge can come
        back); refusals, and the calls before and after the run, go on connections of their own."""
        kept = token and not headers and getattr(self.local, "keeps", False)
        connection = getattr(self.local, "connection", None) if kept else None
        if connection is None:
            connection = http.client.HTTPConnection("127.0.0.1", self.bridge.port, timeout=120)
            if kept:
                self.local.connection = connection
        try:
            all_headers = {"Content-Type": "application/json"}
            if token:
                all_headers["X-Dornavelt-Token"] = self.bridge.token
            all_headers.update(headers or {})
            connection.request(method, path, body=body, headers=all_headers)
            response = connection.getresponse()
            return response.status, response.read()
        except (OSError, http.client.HTTPException):
            connection.close()
            raise
        finally:
            if not kept:
                connection.close()

    def ipc(self, command, args=None):
        """One call; checks that the answer is a well-formed {"ok"} or {"err"}; the value of an ok, else None."""
        status, body = self.raw("POST", "/__dornavelt/ipc", json.dumps({"cmd": command, "args": args or {}}))
        try:
            answer = json.loads(body)
        except ValueError:
            answer = None
        well_formed = (status == 200 and isinstance(answer, dict) and len(answer) == 1
                       and ("ok" in answer or isinstance(answer.get("err"), str)))
        if not well_formed:
            self.issues.add("%s: status %d, answer %r" % (command, status, body[:300]))
            return None
        if "ok" in answer:
            with self.issues.lock:
                self.succeeded[command] += 1
        return answer.get("ok")

    def expect_refusal(self, what, status, body, expected):
        if status != expected or b'"ok"' in body:
            self.issues.add("%s: status %d (expected %d), answer %r" % (what, status, expected, body[:300]))

    # The mix of one client.

    def skill_ids(self):
        return [s["id"] for s in self.ipc("list_vault_skills") or []]

    def loadout_ids(self):
        return [entry["loadout"]["id"] if "loadout" in entry else entry["id"] for entry in self.ipc("list_loadouts") or []]

    def one_request(self, kind, rng):
        skills = self.known_skills
        loadouts = self.known_loadouts
        if kind == "read":
            command = rng.choice(["list_vault_skills", "list_loadouts", "list_targets", "list_deployment_states",
                                  "list_deployment_history", "get_app_paths", "get_skill_detail"])
            self.ipc(command, {"skillId": rng.choice(skills)} if command == "get_skill_detail" else {})
        elif kind == "import":
            if rng.random() < 0.5:
                self.ipc("import_skill", {"candidatePath": rng.choice(self.sources)})
            else:
                plans = [{"candidatePath": path, "action": rng.choice(["import", "skip", "rename"]),
                          "renameTo": "renamed-%d" % rng.randrange(4)} for path in rng.sample(self.sources, 2)]
                self.ipc("batch_import_skills", {"plans": plans})
        elif kind == "loadout":
            loadout = rng.choice(loadouts)
            action = rng.choice(["create", "add", "remove", "move", "update", "duplicate", "delete"])
            if action == "create":
                self.ipc("create_loadout", {"request": {"name": "made %d" % rng.randrange(1000),
                                                        "skillIds": rng.sample(skills, 2)}})
            elif action in ("add", "remove"):
                self.ipc("%s_skill_%s_loadout" % (action, "to" if action == "add" else "from"),
                         {"loadoutId": loadout, "skillId": rng.choice(skills)})
            elif action == "move":
                self.ipc("move_loadout_skill", {"loadoutId": loadout, "skillId": rng.choice(skills),
                                                "direction": rng.choice(["up", "down"])})
            elif action == "update":
                self.ipc("update_loadout", {"request": {"id": loadout, "name": "renamed %d" % rng.randrange(100)}})
            elif action == "duplicate":
                self.ipc("duplicate_loadout", {"loadoutId": loadout})
            else:
                # Only loadouts the run made itself go, so that the seeded ones stay to be synced.
                made = [i for i in self.loadout_ids() if i not in loadouts]
                if made:
                    self.ipc("delete_loadout", {"loadoutId": rng.choice(made)})
        elif kind in ("deploy", "sync"):
            # A skill or a loadout, placed in or taken from one of the targets or the agent's folder.
            subject = {"skillId": rng.choice(skills)} if kind == "deploy" else {"loadoutId": rng.choice(loadouts)}
            place = rng.choice([{"targetId": target} for target in self.targets] + [{"agentId": "claude"}])
            noun = "skill" if kind == "deploy" else "loadout"
            verb = rng.choice(["deploy" if kind == "deploy" else "sync", "undeploy"])
            where = "target" if "targetId" in place else "agent"
            self.ipc("%s_%s_%s_%s" % (verb, noun, "to" if verb != "undeploy" else "from", where), {**subject, **place})
        elif kind == "tray":
            item = rng.choice(["sync_loadout:claude:" + rng.choice(loadouts), "clear_agent:claude", "refresh_tray"])
            status, body = self.raw("POST", "/__dornavelt/test/tray/select", json.dumps({"id": item}))
            # 400: the item is not (or no longer) an enabled one of the menu, or its action failed.
            if not ((status == 200 and body == b"null") or status == 400):
                self.issues.add("tray select %s: status %d, answer %r" % (item, status, body[:300]))
        elif kind == "malformed":
            body = rng.choice([b"{", b"[]", b'{"cmd":5}', b'{"cmd":"list_targets","args":[1]}', b"\xff\xfe",
                               b'{"cmd":"create_loadout","args":{"request":{"name":' + b"[" * 5000 + b"}}}",
                               bytes(rng.randrange(256) for _ in range(64))])
            status, answer = self.raw("POST", "/__dornavelt/ipc", body)
            self.expect_refusal("malformed body %r" % body[:40], status, answer, 400)
        elif kind == "oversize":
            self.send_oversize()
        elif kind == "token":
            bad = rng.choice([None, "", "0" * 64, self.bridge.token[:-1] + "x"])
            headers = {} if bad is None else {"X-Dornavelt-Token": bad}
            body = json.dumps({"cmd": "create_loadout", "args": {"request": {"name": INTRUDER, "skillIds": []}}})
            status, answer = self.raw("POST", "/__dornavelt/ipc", body, headers, token=False)
            self.expect_refusal("bad token %r" % bad, status, answer, 403)
        elif kind == "host":
            status, answer = self.raw("POST", "/__dornavelt/ipc", json.dumps({"cmd": "list_targets"}),
                                      {"Host": "attacker.example:%d" % self.bridge.port})
            self.expect_refusal("foreign Host", status, answer, 403)
        else:
            status, answer = self.raw("POST", "/__dornavelt/ipc", json.dumps({"cmd": "list_targets"}),
                                      {"Origin": "http://attacker.example"})
            self.expect_refusal("foreign Origin", status, answer, 403)

    def send_oversize(self):
        """A declared body over the limit is refused before any of it is read."""
        with socket.create_connection(("127.0.0.1", self.bridge.port), timeout=60) as s:
            s.sendall(("POST /__dornavelt/ipc HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nX-Dornavelt-Token: %s\r\n"
                       "Content-Length: %d\r\n\r\n" % (self.bridge.port, self.bridge.token, OVERSIZE)).encode())
            s.sendall(b"{" * 4096)
            answer = b""
            while b"\r\n" not in answer:
                data = s.recv(4096)
                if not data:
                    break
                answer += data
        if not answer.startswith(b"HTTP/1.1 413 "):
            self.issues.add("oversize body: answer %r" % answer[:200])

    def client(self, seed, deadline):
        rng = random.Random(seed)
        self.local.keeps = True
        count = 0
        while time.monotonic() < deadline:
            kind = rng.choices(KINDS, weights=WEIGHTS)[0]
            try:
                self.one_request(kind, rng)
            except (OSError, http.client.HTTPException) as error:
                self.issues.add("client %d, %s request: %r" % (seed, kind, error))
            count += 1
        if getattr(self.local, "connection", None):
            self.local.connection.close()
        self.counts[seed] = count

    def read_events(self):
        connection = http.client.HTTPConnection("127.0.0.1", self.bridge.port, timeout=SECONDS + 120)
        connection.request("GET", "/__dornavelt/events", headers={"X-Dornavelt-Token": self.bridge.token})
        response = connection.getresponse()
        self.events_ready.set()
        try:
            name = None
            for raw_line in response:
                line = raw_line.decode(errors="replace").rstrip("\n")
                if line.startswith("event: "):
                    name = line[len("event: "):]
                elif line.startswith("data: "):
                    try:
                        json.loads(line[len("data: "):])
                        self.events.append(name)
                    except ValueError:
                        self.issues.add("event %s with data that is no JSON: %r" % (name, line[:200]))
        except (OSError, http.client.HTTPException):
            pass  # the program went away at the end
        finally:
            connection.close()

    # The checks after the run.

    def check_manifests_and_folders(self, backups):
        backed_up = set()
        if os.path.isdir(backups):
            for current, folders, _ in os.walk(backups):
                for name in folders:
                    backed_up.add(tree_digest(os.path.join(current, name)))
        for folder, digest in self.user_folders.items():
            if os.path.isdir(folder) and tree_digest(folder) == digest:
                continue
            if digest not in backed_up:
                self.issues.add("the user's folder %s was lost" % folder)
        for place in self.placed_dirs:
            manifest_file = os.path.join(place, ".dornavelt", "manifest.json")
            slugs = set()
            if os.path.exists(manifest_file):
                try:
                    with open(manifest_file) as f:
                        manifest = json.load(f)
                    slugs = {item["slug"] for item in manifest["items"]}
                    if manifest["version"] != 2 or not manifest["target_id"]:
                        self.issues.add("manifest %s: %r" % (manifest_file, manifest)[:300])
                except (ValueError, KeyError, TypeError) as error:
                    self.issues.add("manifest %s does not read: %r" % (manifest_file, error))
            for name in os.listdir(place):
                folder = os.path.join(place, name)
                if name == ".dornavelt" or name in slugs:
                    continue
                if folder in self.user_folders and tree_digest(folder) == self.user_folders[folder]:
                    continue
                self.issues.add("%s is in no manifest and is not the user's" % folder)

    def test_many_clients_leave_the_program_answering_and_every_file_accounted_for(self):
        for folder in self.sources[:4]:
            self.ipc("import_skill", {"candidatePath": folder})
        self.known_skills = self.skill_ids()
        self.assertEqual(len(self.known_skills), 4, self.issues.found)
        self.known_loadouts = [
            self.ipc("create_loadout", {"request": {"name": "seeded %d" % n,
                                                    "skillIds": self.known_skills[n:n + 3]}})["loadout"]["id"]
            for n in range(2)]
        self.targets = [self.ipc("create_target", {"request": {
            "agentId": "claude", "name": "Target %d" % n, "scope": "custom", "path": path, "projectRoot": None,
            "deployStrategy": strategy}})["id"] for n, (path, strategy) in enumerate(zip(self.target_dirs,
                                                                                         ["copy", "symlink"]))]

        self.events = []
        self.events_ready = threading.Event()
        events = threading.Thread(target=self.read_events)
        events.start()
        self.assertTrue(self.events_ready.wait(30))

        self.counts = {}
        deadline = time.monotonic() + SECONDS
        clients = [threading.Thread(target=self.client, args=(seed, deadline)) for seed in range(CLIENTS)]
        for thread in clients:
            thread.start()
        for thread in clients:
            thread.join(SECONDS + 300)
        self.assertFalse(any(thread.is_alive() for thread in clients), "a client never came back")

        # Still answering, and nothing a request without the token sent was done.
        paths = self.ipc("get_app_paths")
        self.assertIsNotNone(paths, self.issues.found[:20])
        names = [entry["loadout"]["name"] if "loadout" in entry else entry["name"]
                 for entry in self.ipc("list_loadouts") or []]
        self.assertNotIn(INTRUDER, names)

        self.bridge.process.terminate()
        status = self.bridge.process.wait(120)
        events.join(60)
        self.stderr_reader.join(60)
        errors = [line for line in self.stderr if "Sanitizer" in line or "runtime error" in line]
        self.assertEqual((status, errors), (0, []), "".join(self.stderr[-40:]))

        with sqlite3.connect(paths["db_path"]) as db:
            self.assertEqual(db.execute("PRAGMA integrity_check").fetchall(), [("ok",)])
        self.check_manifests_and_folders(paths["backups_path"])
        self.assertEqual(self.issues.found[:20], [], "%d issues" % len(self.issues.found))
        self.assertGreater(sum(self.counts.values()), CLIENTS)
        self.assertTrue(self.events, "no event reached the stream")
        # The mix did what it is for: the program's writes succeeded at times, not only refusals.
        for command in ("import_skill", "create_loadout", "add_skill_to_loadout", "deploy_skill_to_target",
                        "deploy_skill_to_agent", "sync_loadout_to_target", "sync_loadout_to_agent"):
            self.assertGreater(self.succeeded[command], 0, command)
        print("stress: %d requests from %d clients in %.0f s, %d events" %
              (sum(self.counts.values()), CLIENTS, SECONDS, len(self.events)), file=sys.stderr)


if __name__ == "__main__":
    run_tests()
