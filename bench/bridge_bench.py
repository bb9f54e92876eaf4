"""The loopback bridge of `dornavelt --serve` with 1000 imported skills: the page's files as a browser asks for them
(the page, its script and stylesheet), the first page load (those, then the first `list_vault_skills`) and `list_vault_skills` alone, with and
without `Accept-Encoding: br`, each as a ratio against reading the same bytes from files in the same run (the median
of many rounds). Usage: python3 bench/bridge_bench.py build/dornavelt"""

import http.client
import json
import os
import re
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "process"))
from dornavelt_process import Bridge, TempHome  # noqa: E402

SKILLS = 1000
ROUNDS = 30
BROWSER = {"Accept-Encoding": "gzip, deflate, br"}
PAGE_FILES = re.compile(rb'(?:src|href)="(/assets/[^"]+\.(?:js|css))"')


def seed_library(home, bridge, count=SKILLS, body_bytes=440):
    """Imports `count` skills whose SKILL.md bodies hold about `body_bytes` of text each."""
    folder = os.path.join(home, ".agents", "skills")
    body = "Body text. " * max(1, body_bytes // 11)
    for n in range(count):
        skill = os.path.join(folder, "skill-%04d" % n)
        os.makedirs(skill)
        with open(os.path.join(skill, "SKILL.md"), "w") as f:
            f.write("---\nname: Skill %04d\ndescription: Skill number %d, which does one thing for the benchmark "
                    "and says so at some length.\n---\n\n# Skill %04d\n\n%s\n" % (n, n, n, body))
    candidates = must(bridge.ipc("scan_skill_dirs", {"paths": [folder]}))
    plans = [{"candidatePath": c["path"], "action": "import"} for c in candidates]
    results = must(bridge.ipc("batch_import_skills", {"plans": plans, "locale": "en"}))
    imported = sum(1 for r in results if r["status"] == "imported")
    if imported != count:
        raise AssertionError("imported %d of %d skills" % (imported, count))


def must(answer):
    if "ok" not in answer:
        raise AssertionError("a command failed: %r" % answer)
    return answer["ok"]


class Client:
    """One kept-alive connection, as a browser tab would use."""

    def __init__(self, bridge):
        self.bridge = bridge
        self.connection = http.client.HTTPConnection("127.0.0.1", bridge.port, timeout=60)

    def get(self, path, headers):
        self.connection.request("GET", path, headers=headers)
        response = self.connection.getresponse()
        body = response.read()
        if response.status != 200:
            raise AssertionError("GET %s: %d" % (path, response.status))
        return body

    def call(self, command, args, headers):
        self.connection.request("POST", "/__dornavelt/ipc", json.dumps({"cmd": command, "args": args}),
                                dict(headers, **{"X-Dornavelt-Token": self.bridge.token,
                                                 "Content-Type": "application/json"}))
        response = self.connection.getresponse()
        body = response.read()
        if response.status != 200 or response.getheader("Content-Encoding"):
            raise AssertionError("%s: %d, encoding %r" % (command, response.status,
                                                          response.getheader("Content-Encoding")))
        return body

    def close(self):
        self.connection.close()


def page_files(client):
    """The bytes of the page and of the files it names, as sent."""
    page = client.get("/", BROWSER)
    return [page] + [client.get(path.decode(), BROWSER) for path in PAGE_FILES.findall(page)]


def page_load(client):
    """The page's files, then the first answer the page waits for."""
    return page_files(client) + [client.call("list_vault_skills", {"locale": "en"}, BROWSER)]


def median_seconds(action):
    times = []
    for _ in range(ROUNDS):
        started = time.perf_counter()
        action()
        times.append(time.perf_counter() - started)
    return statistics.median(times)


def read_files(paths):
    for path in paths:
        with open(path, "rb") as f:
            f.read()


def files_of(folder, name, answers):
    paths = []
    for n, body in enumerate(answers):
        path = os.path.join(folder, "%s-%d" % (name, n))
        with open(path, "wb") as f:
            f.write(body)
        paths.append(path)
    return paths


def line(what, bridge_seconds, file_seconds):
    print("  %-44s %8.2f ms  against %7.3f ms from files: %7.1f x" %
          (what, bridge_seconds * 1000, file_seconds * 1000, bridge_seconds / file_seconds))


def main(binary):
    home = TempHome()
    bridge = Bridge(binary, home.env())
    client = None
    try:
        seed_library(home.home, bridge)
        client = Client(bridge)
        with tempfile.TemporaryDirectory(prefix="dornavelt-bridge-bench-") as folder:
            load = page_load(client)
            load_files = files_of(folder, "load", load)
            listing = client.call("list_vault_skills", {"locale": "en"}, {})
            listing_files = files_of(folder, "list", [listing])

            files_seconds = median_seconds(lambda: page_files(client))
            files_file_seconds = median_seconds(lambda: read_files(load_files[:-1]))
            page_seconds = median_seconds(lambda: page_load(client))
            page_file_seconds = median_seconds(lambda: read_files(load_files))
            plain = median_seconds(lambda: client.call("list_vault_skills", {"locale": "en"}, {}))
            brotli = median_seconds(lambda: client.call("list_vault_skills", {"locale": "en"}, BROWSER))
            list_file_seconds = median_seconds(lambda: read_files(listing_files))
    finally:
        if client:
            client.close()
        bridge.stop()
        home.remove()
    print("dornavelt --serve with %d skills, the median of %d rounds" % (SKILLS, ROUNDS))
    print("  first page load: %d answers, %.0f KB as sent" % (len(load), sum(map(len, load)) / 1000))
    line("page, script, stylesheet", files_seconds, files_file_seconds)
    line("page, script, stylesheet, first answer", page_seconds, page_file_seconds)
    print("  list_vault_skills: %.0f KB" % (len(listing) / 1000))
    line("list_vault_skills", plain, list_file_seconds)
    line("list_vault_skills, Accept-Encoding: br", brotli, list_file_seconds)
    print("  br against without: %.2f (1.00: the header costs nothing)" % (brotli / plain))


if __name__ == "__main__":
    main(sys.argv[1])
