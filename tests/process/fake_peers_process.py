"""The fake peers program (path in DORNAVELT_FAKE_PEERS), driven through its control endpoint."""

import http.client
import json
import os
import re
import subprocess
import urllib.parse

from dornavelt_process import stop_process

URL_LINE = re.compile(r"^FAKE_PEERS_URL=(http://127\.0\.0\.1:(\d+))$")
TEST_SIGNING_KEY = "test_key_0123456789abc"


class FakePeers:
    def __init__(self):
        self.process = subprocess.Popen([os.environ["DORNAVELT_FAKE_PEERS"]], stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
        line = self.process.stdout.readline().decode().rstrip("\n")
        match = URL_LINE.match(line)
        if not match:
            self.stop()
            raise AssertionError("no URL line from the fake peers: %r" % line)
        self.url = match.group(1)
        self.port = int(match.group(2))

    def env(self):
        """What the program needs to reach the fake analysis service."""
        return {"DORNAVELT_API_URL": self.url, "DORNAVELT_API_SIGNING_KEY": TEST_SIGNING_KEY}

    def control(self, method, path, body=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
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

    def requests(self, path=None):
        query = "" if path is None else "?" + urllib.parse.urlencode({"path": path})
        return self.control("GET", "requests" + query)

    def stop(self):
        stop_process(self.process)
