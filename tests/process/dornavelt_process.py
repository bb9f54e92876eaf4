"""Starts the built program with a temporary home for whole-program tests."""

import ctypes
import ctypes.util
import errno
import hashlib
import http.client
import json
import os
import re
import select
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

URL_LINE = re.compile(r"^DORNAVELT_BRIDGE_URL=http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64})$")
PATIENCE = 60  # seconds a wait for the program may take before the test gives up, instead of hanging


def wait_until(what, check):
    """check()'s first true value; fails after PATIENCE seconds."""
    deadline = time.monotonic() + PATIENCE
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("gave up waiting for " + what)
        time.sleep(0.05)


def summary_job_finished(call):
    """The summary job's status once it has stopped; call(command, args) is the test's own call, answering "ok".
    An import starts the job in the background, and its summaries change the skills' state as they arrive."""
    def finished():
        status = call("get_skill_summary_job_status", {})
        return None if status["running"] else status

    return wait_until("the summary job to finish", finished)


def status_field(pid, name):
    """A number of the process's /proc status (kiB for the memory fields)."""
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith(name + ":"):
                return int(line.split()[1])
    raise AssertionError("no %s in the status of %d" % (name, pid))


def entry_of(path):
    """What stands at a path, as a comparable value: a link's text, a file's mode and digest."""
    st = os.lstat(path)
    if stat.S_ISLNK(st.st_mode):
        return ("link", os.readlink(path))
    with open(path, "rb") as f:
        return ("file", stat.S_IMODE(st.st_mode), hashlib.sha256(f.read()).hexdigest())


def files_below(root):
    """Every file and link below root (root itself when it is one) by relative path; folders are implied, and a root
    that is not there holds nothing."""
    if not os.path.lexists(root):
        return {}
    if not os.path.isdir(root) or os.path.islink(root):
        return {".": entry_of(root)}
    out = {}
    for folder, dirs, files in os.walk(root):
        for name in files + [d for d in dirs if os.path.islink(os.path.join(folder, d))]:
            path = os.path.join(folder, name)
            out[os.path.relpath(path, root)] = entry_of(path)
    return out


def write_bytes(path, data, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, mode)


class FolderWatch:
    """Learns through inotify that an entry was made in a folder, from the moment the watch starts: an entry made
    before the wait is still reported, so a fast program cannot slip past it."""

    IN_CREATE = 0x100
    IN_MOVED_TO = 0x80
    IN_NONBLOCK = os.O_NONBLOCK
    IN_CLOEXEC = os.O_CLOEXEC

    def __init__(self, folder):
        libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
        self.fd = libc.inotify_init1(self.IN_NONBLOCK | self.IN_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        if libc.inotify_add_watch(self.fd, os.fsencode(folder), self.IN_CREATE | self.IN_MOVED_TO) < 0:
            error = ctypes.get_errno()
            os.close(self.fd)
            raise OSError(error, "inotify_add_watch", folder)
        self.pending = []

    EVENT = struct.Struct("iIII")

    def wait_for_entry(self):
        """True once an entry was made; false after PATIENCE seconds without one."""
        readable, _, _ = select.select([self.fd], [], [], PATIENCE)
        return bool(readable)

    def has_name(self):
        """Whether a name is waiting, without waiting for one."""
        return bool(self.pending) or bool(select.select([self.fd], [], [], 0)[0])

    def next_name(self, alive):
        """The name of the next entry made, in order, or None once alive() is false and nothing more arrived."""
        pending = self.pending
        while not pending:
            ready, _, _ = select.select([self.fd], [], [], 0.2)
            if not ready:
                if not alive():
                    return None
                continue
            data = os.read(self.fd, 65536)
            at = 0
            while at < len(data):
                _, _, _, length = self.EVENT.unpack_from(data, at)
                pending.append(os.fsdecode(data[at + self.EVENT.size:at + self.EVENT.size + length].rstrip(b"\0")))
                at += self.EVENT.size + length
        return pending.pop(0)

    def close(self):
        os.close(self.fd)


class TempHome:
    """A fresh folder with `home` and `data` inside, used as HOME and XDG_DATA_HOME."""

    def __init__(self, prefix="dornavelt-process-"):
        self.root = tempfile.mkdtemp(prefix=prefix)
        self.home = os.path.join(self.root, "home")
        self.data = os.path.join(self.root, "data")
        os.makedirs(self.home)

    def env(self, **overrides):
        env = {k: v for k, v in os.environ.items() if k not in ("HOME", "XDG_DATA_HOME", "DORNAVELT_TEST_HOOKS")}
        env["HOME"] = self.home
        env["XDG_DATA_HOME"] = self.data
        env.update(overrides)
        return env

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Bridge:
    """`dornavelt --serve` running until stop(); port and token come from its URL line."""

    def __init__(self, binary, env, args=()):
        self.process = subprocess.Popen([binary, "--serve", *args], env=env, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
        self.line = self.process.stdout.readline().decode().rstrip("\n")
        match = URL_LINE.match(self.line)
        if not match:
            if self.process.poll() is None:
                self.process.terminate()
            err = self.process.communicate()[1]
            raise AssertionError("no URL line: %r, status %r, stderr %r" % (self.line, self.process.returncode, err))
        self.port = int(match.group(1))
        self.token = match.group(2)

    def ipc(self, command, args=None):
        """One command call; the decoded answer, {"ok": ...} or {"err": ...}."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=120)
        try:
            connection.request("POST", "/__dornavelt/ipc", json.dumps({"cmd": command, "args": args or {}}),
                               {"X-Dornavelt-Token": self.token, "Content-Type": "application/json"})
            return json.loads(connection.getresponse().read())
        finally:
            connection.close()

    def stop(self):
        stop_process(self.process)


def killed_at(binary, env, command, args, call, nth, when, text=""):
    """Starts the program with the kill_at library preloaded, sends one command and waits for the program to end: it
    is killed at the nth call of `call` (a path holding `text`), `when` ("before" or "after") it runs. True when it
    was killed there; false when the command answered first."""
    library = os.environ.get("DORNAVELT_KILL_AT_LIBRARY")
    if not library:
        raise unittest.SkipTest("DORNAVELT_KILL_AT_LIBRARY names no kill_at library")
    bridge = Bridge(binary, dict(env, LD_PRELOAD=library, DORNAVELT_KILL_AT="%s:%d:%s:%s" % (call, nth, when, text)))
    try:
        try:
            bridge.ipc(command, args)
        except (ConnectionError, http.client.HTTPException):
            pass
        bridge.process.wait(timeout=PATIENCE)
        return bridge.process.returncode == -9
    except subprocess.TimeoutExpired:
        return False
    finally:
        bridge.stop()


class HoldPoint:
    """Holds the program at the nth call of `call` whose path holds `text`, before it runs, until release(): the
    kill_at library, preloaded through `env`, waits there on a FIFO of the test's."""

    def __init__(self, folder, call, nth, text):
        library = os.environ.get("DORNAVELT_KILL_AT_LIBRARY")
        if not library:
            raise unittest.SkipTest("DORNAVELT_KILL_AT_LIBRARY names no kill_at library")
        self.path = os.path.join(folder, "hold.fifo")
        os.mkfifo(self.path)
        self.env = {"LD_PRELOAD": library, "DORNAVELT_KILL_AT": "%s:%d:before:%s" % (call, nth, text),
                    "DORNAVELT_HOLD_AT": self.path}
        self.fd = None

    def wait_held(self):
        """Returns once the program waits at the call: only then has the FIFO a reader."""
        def opened():
            try:
                return os.open(self.path, os.O_WRONLY | os.O_NONBLOCK | os.O_CLOEXEC)
            except OSError as error:
                if error.errno == errno.ENXIO:
                    return None
                raise

        self.fd = wait_until("the program to reach the held call", opened)

    def release(self):
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None


def stop_process(process):
    """Ends a program started with piped output, if it still runs, and closes its pipes."""
    if process.poll() is None:
        process.terminate()
    process.wait()
    process.stdout.close()
    process.stderr.close()


def bridge_request(bridge, method, path, body=None):
    """One request to the bridge with its token; (status, body text)."""
    connection = http.client.HTTPConnection("127.0.0.1", bridge.port, timeout=60)
    try:
        headers = {"X-Dornavelt-Token": bridge.token, "Content-Type": "application/json"}
        connection.request(method, path, body=None if body is None else json.dumps(body), headers=headers)
        response = connection.getresponse()
        return response.status, response.read().decode()
    finally:
        connection.close()


class FakePeersProgram:
    """The fake peers program named by DORNAVELT_FAKE_PEERS, running until stop(); its address from its line."""

    SIGNING_KEY = "test_key_0123456789abc"

    def __init__(self):
        self.process = subprocess.Popen([os.environ["DORNAVELT_FAKE_PEERS"]], stdout=subprocess.PIPE,
                                        stdin=subprocess.DEVNULL)
        line = self.process.stdout.readline().decode().rstrip("\n")
        if not line.startswith("FAKE_PEERS_URL="):
            self.stop()
            raise AssertionError("no URL line from the fake peers: %r" % line)
        self.url = line[len("FAKE_PEERS_URL="):]

    def env(self):
        """What points the program at the fake: the analysis service and the registry."""
        return {"DORNAVELT_API_URL": self.url, "DORNAVELT_CLAWHUB_URL": self.url,
                "DORNAVELT_API_SIGNING_KEY": self.SIGNING_KEY}

    def control(self, method, path, body=None):
        """One call of the fake's control endpoint (/__fake/...); its JSON answer."""
        port = int(self.url.rsplit(":", 1)[1])
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        try:
            connection.request(method, "/__fake/" + path, None if body is None else json.dumps(body))
            response = connection.getresponse()
            answer = response.read().decode()
            if response.status != 200:
                raise AssertionError("fake control %s: %d %s" % (path, response.status, answer))
            return json.loads(answer)
        finally:
            connection.close()

    def script(self, path, **script):
        self.control("POST", "script", dict(script, path=path))

    def release(self, path):
        """Lets the held answers of a path go, and those to come."""
        self.control("POST", "release", {"path": path})

    def requests(self, path):
        return self.control("GET", "requests?" + urllib.parse.urlencode({"path": path}))

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait()
        self.process.stdout.close()


def assert_key_nowhere(test, bridge, answers, root):
    """Stops the bridge; the signing key must be in none of its output, the answers or the files under root."""
    bridge.process.terminate()
    out, err = bridge.process.communicate()
    key = FakePeersProgram.SIGNING_KEY.encode()
    test.assertNotIn(key, out + err)
    for answer in answers:
        test.assertNotIn(FakePeersProgram.SIGNING_KEY, answer)
    for folder, _, files in os.walk(root):
        for name in files:
            path = os.path.join(folder, name)
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    test.assertNotIn(key, f.read(), path)


def wait_until_serving(port, token):
    """Returns once the main loop answers a call, so start-up (the set-up hook too) is over."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    try:
        connection.request("POST", "/__dornavelt/ipc", json.dumps({"cmd": "get_app_paths"}),
                           {"X-Dornavelt-Token": token})
        connection.getresponse().read()
    finally:
        connection.close()


def run_once(binary, env, args=("--serve",)):
    """Starts the program; returns (exit status, stderr) if it stops by itself, else stops it once start-up is over."""
    process = subprocess.Popen([binary, *args], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               stdin=subprocess.DEVNULL)
    line = process.stdout.readline()
    if line:
        match = URL_LINE.match(line.decode().rstrip("\n"))
        if match:
            wait_until_serving(int(match.group(1)), match.group(2))
        process.terminate()
    _, err = process.communicate()
    return (None if line else process.returncode), err.decode(errors="replace")


def token_of(url):
    return urllib.parse.parse_qs(urllib.parse.urlparse(url).query)["token"][0]


_program = None


def program():
    """The built program under test, named on the test module's command line (see run_tests)."""
    if _program is None:
        raise AssertionError("no program to test: run the module through run_tests()")
    return _program


def run_tests():
    """A test module's main: runs its tests on the built program named by the first argument."""
    global _program
    _program = sys.argv.pop(1)
    unittest.main(module="__main__", verbosity=2)


class ProgramTest(unittest.TestCase):
    """A test of the built program with a fresh TempHome of its own, removed after it."""

    def setUp(self):
        self.temp = TempHome()
        self.addCleanup(self.temp.remove)


class BridgeTest(ProgramTest):
    """A ProgramTest with `dornavelt --serve` running on its home, beside the fake peers when `fake_peers` says so;
    `env` adds to the program's environment. Every answer text is kept in `answers`."""

    env = {}
    fake_peers = False

    def setUp(self):
        super().setUp()
        env = dict(self.env)
        if self.fake_peers:
            self.fake = FakePeersProgram()
            self.addCleanup(self.fake.stop)
            env.update(self.fake.env())
        self.bridge = Bridge(program(), self.temp.env(**env))
        self.addCleanup(self.bridge.stop)
        self.answers = []

    def request(self, method, path, body=None):
        return bridge_request(self.bridge, method, path, body)

    def call(self, command, args=None):
        """One command call, answered over HTTP with 200; the decoded answer, {"ok": ...} or {"err": ...}."""
        status, body = self.request("POST", "/__dornavelt/ipc", {"cmd": command, "args": args or {}})
        self.assertEqual(status, 200, body)
        self.answers.append(body)
        return json.loads(body)

    def ok(self, command, args=None):
        """One command call that must succeed; its value."""
        answer = self.call(command, args)
        self.assertEqual(list(answer), ["ok"], (command, answer))
        return answer["ok"]

    def add_skill(self, name):
        """Imports a new skill of that name from a folder of its own; its id."""
        folder = os.path.join(self.temp.root, "sources", name)
        write_bytes(os.path.join(folder, "SKILL.md"),
                    ("---\nname: %s\ndescription: A test skill\n---\n# Usage\n" % name).encode())
        return self.ok("import_skill", {"candidatePath": folder})["id"]

    def tray_texts(self):
        """Every tray menu entry's text by its identifier, submenus included (the program runs with test hooks)."""
        status, body = self.request("GET", "/__dornavelt/test/tray")
        self.assertEqual(status, 200, body)
        found = {}

        def walk(entries):
            for entry in entries:
                found[entry["id"]] = entry["text"]
                walk(entry["children"])

        walk(json.loads(body))
        return found
