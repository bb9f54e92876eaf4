"""The loopback bridge of the built program: its address line, its refusals and a real command."""

import http.client
import json
import os
import resource
import selectors
import socket
import threading
import time
import unittest

from dornavelt_process import Bridge, TempHome, program, run_tests, status_field, wait_until



def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class LoopbackBridge(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = TempHome()
        cls.bridge = Bridge(program(), cls.temp.env())

    @classmethod
    def tearDownClass(cls):
        cls.bridge.stop()
        cls.temp.remove()

    def request(self, method, path, body=None, headers=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.bridge.port, timeout=30)
        try:
            connection.request(method, path, body=body, headers=headers or {})
            response = connection.getresponse()
            return response.status, dict(response.getheaders()), response.read()
        finally:
            connection.close()

    def ipc(self, command, args=None, headers=None):
        body = json.dumps({"cmd": command, "args": args or {}})
        all_headers = {"X-Dornavelt-Token": self.bridge.token, "Content-Type": "application/json"}
        all_headers.update(headers or {})
        return self.request("POST", "/__dornavelt/ipc", body, all_headers)

    def test_get_app_paths_answers_the_folders_of_the_home(self):
        status, headers, body = self.ipc("get_app_paths", {"unused": [1, {"x": None}]})
        self.assertEqual(status, 200)
        self.assertEqual(headers.get("Content-Type"), "application/json")
        self.assertEqual(body.decode(), json.dumps({"ok": {
            "vault_path": os.path.join(self.temp.home, ".dornavelt", "Vault"),
            "db_path": os.path.join(self.temp.data, "Dornavelt", "dornavelt.db"),
            "backups_path": os.path.join(self.temp.home, ".dornavelt", "Backups"),
        }}, separators=(",", ":")))

    def test_unknown_command_names_it(self):
        for name in ("list_Targets", "nothing"):
            status, _, body = self.ipc(name)
            self.assertEqual((status, json.loads(body)), (200, {"err": "command %s not found" % name}))

    def test_refusals(self):
        port = str(self.bridge.port)
        cases = [
            ({"X-Dornavelt-Token": ""}, 403),
            ({"X-Dornavelt-Token": "0" * 64}, 403),
            ({"Host": "attacker.example:" + port}, 403),
            ({"Host": "localhost:" + port}, 200),
            ({"Origin": "http://attacker.example"}, 403),
            ({"Origin": "http://localhost:" + port}, 200),
        ]
        for headers, expected in cases:
            with self.subTest(headers=headers):
                status, response_headers, _ = self.ipc("get_app_paths", headers=headers)
                self.assertEqual(status, expected)
                self.assertFalse(any(h.lower().startswith("access-control-") for h in response_headers))

    def test_the_url_opens_the_page_and_no_cookie_carries_the_token(self):
        status, headers, body = self.request("GET", "/?token=" + self.bridge.token)
        self.assertEqual(status, 200)
        self.assertIn(b"window.__DORNAVELT__", body)
        self.assertNotIn("Set-Cookie", headers)
        status, _, body = self.request("POST", "/__dornavelt/ipc", json.dumps({"cmd": "get_app_paths"}),
                                       {"Cookie": "dornavelt_token=" + self.bridge.token})
        self.assertEqual(status, 403)
        self.assertNotIn(b'"ok"', body)

    def test_page_is_served_without_the_token(self):
        status, headers, body = self.request("GET", "/")
        self.assertEqual(status, 200)
        self.assertTrue(headers["Content-Type"].startswith("text/html"))
        self.assertLess(body.index(b"window.__DORNAVELT__"), body.index(b'type="module"'))

    def send_chunked(self, extra_headers, total):
        """POSTs `total` bytes of chunked body to the IPC route, reading the answer meanwhile; returns the answer and
        how many body bytes went out before the bridge closed the connection."""
        answer = bytearray()
        sent = 0
        with socket.create_connection(("127.0.0.1", self.bridge.port), timeout=30) as s:
            s.sendall(("POST /__dornavelt/ipc HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nTransfer-Encoding: chunked\r\n%s\r\n"
                       % (self.bridge.port, extra_headers)).encode())

            def read():
                try:
                    while True:
                        data = s.recv(65536)
                        if not data:
                            return
                        answer.extend(data)
                except OSError:
                    return

            reader = threading.Thread(target=read)
            reader.start()
            chunk = b"a" * 65536
            piece = b"%x\r\n" % len(chunk) + chunk + b"\r\n"
            try:
                while sent < total:
                    s.sendall(piece)
                    sent += len(chunk)
                s.sendall(b"0\r\n\r\n")
            except OSError:
                pass
            reader.join()
        return bytes(answer), sent

    def test_a_chunked_body_never_fills_memory(self):
        self.assertEqual(self.ipc("get_app_paths")[0], 200)
        total = 64 * 1024 * 1024
        cases = [
            ("", b"HTTP/1.1 403 "),
            ("X-Dornavelt-Token: %s\r\n" % self.bridge.token, b"HTTP/1.1 413 "),
        ]
        for headers, status_line in cases:
            with self.subTest(status=status_line):
                before = status_field(self.bridge.process.pid, "VmHWM")
                answer, sent = self.send_chunked(headers, total)
                self.assertTrue(answer.startswith(status_line), answer[:200])
                self.assertLess(sent, total)
                self.assertLess(status_field(self.bridge.process.pid, "VmHWM") - before, 16 * 1024)
        self.assertEqual(self.ipc("get_app_paths")[0], 200)

    def send_head(self, head):
        """Sends a request head without the token until the bridge stops taking it; its answer."""
        answer = b""
        with socket.create_connection(("127.0.0.1", self.bridge.port), timeout=30) as s:
            try:
                for at in range(0, len(head), 65536):
                    s.sendall(head[at:at + 65536])
            except OSError:
                pass  # closed once the limit was passed
            try:
                while True:
                    data = s.recv(65536)
                    if not data:
                        break
                    answer += data
            except OSError:
                pass
        return answer

    def test_endless_heads_are_refused_within_their_limits(self):
        self.assertEqual(self.ipc("get_app_paths")[0], 200)
        start = b"GET /__dornavelt/events HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n" % self.bridge.port
        cases = [
            ("1000 headers", start + b"".join(b"X%d: v\r\n" % n for n in range(1000)) + b"\r\n"),
            ("a 1 MiB header line", start + b"X-Long: " + b"a" * (1024 * 1024) + b"\r\n\r\n"),
        ]
        for what, head in cases:
            with self.subTest(what):
                before = status_field(self.bridge.process.pid, "VmHWM")
                answers = [self.send_head(head) for _ in range(4)]
                for answer in answers:
                    self.assertTrue(answer.startswith(b"HTTP/1.1 431 "), answer[:200])
                self.assertLess(status_field(self.bridge.process.pid, "VmHWM") - before, 16 * 1024)
        self.assertEqual(self.ipc("get_app_paths")[0], 200)

    def test_a_thousand_open_connections_leave_room_for_the_page(self):
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, 4096)), hard))
        idle = []
        try:
            for _ in range(1000):
                idle.append(socket.create_connection(("127.0.0.1", self.bridge.port), timeout=30))
            self.assertEqual(self.ipc("get_app_paths")[0], 200)
            # All of them are still open: none was dropped to make room.
            for s in idle:
                s.setblocking(False)
                with self.assertRaises(BlockingIOError):
                    s.recv(1)
        finally:
            for s in idle:
                s.close()
            resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))

    def test_slow_senders_neither_lock_the_page_out_nor_stay(self):
        # One byte of the head per round from each: the bridge's head deadline passes after a few rounds, long
        # before a head this long is complete, so what is measured is bytes taken, not seconds.
        round_seconds = 2
        head = b"POST /__dornavelt/ipc HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n" % self.bridge.port
        slow = [socket.create_connection(("127.0.0.1", self.bridge.port), timeout=30) for _ in range(200)]
        selector = selectors.DefaultSelector()
        for n, s in enumerate(slow):
            s.setblocking(False)
            selector.register(s, selectors.EVENT_READ, n)
        taken = {}  # bytes of its head a connection had sent when the bridge closed it
        call_status = None
        next_round = time.monotonic()
        sent = 0
        try:
            while len(taken) < len(slow) and sent < len(head):
                if time.monotonic() >= next_round:
                    for n, s in enumerate(slow):
                        if n not in taken:
                            try:
                                s.send(head[sent:sent + 1])
                            except OSError:
                                taken[n] = sent
                    sent += 1
                    next_round += round_seconds
                    if call_status is None and not taken:
                        # Every slow one has begun its head and none has gone: the page's call must still answer.
                        call_status = self.ipc("get_app_paths")[0]
                        self.assertFalse(taken, "a slow connection ended before the call was answered")
                for key, _ in selector.select(timeout=max(0.0, next_round - time.monotonic())):
                    try:
                        data = key.fileobj.recv(4096)
                    except OSError:
                        data = b""
                    if not data:
                        taken.setdefault(key.data, sent)
                        selector.unregister(key.fileobj)
        finally:
            for s in slow:
                s.close()
        self.assertEqual(call_status, 200)
        # Each was let go while its head still trickled in: the trickle never holds a connection open.
        self.assertEqual(len(taken), len(slow), "some slow connections stayed open until their heads were sent")
        # Each took bytes over several rounds first: a byte now and then is not an idle connection.
        self.assertGreater(min(taken.values()), 2)

    def test_dropped_event_streams_leave_the_workers_to_calls(self):
        request = ("GET /__dornavelt/events HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nX-Dornavelt-Token: %s\r\n\r\n"
                   % (self.bridge.port, self.bridge.token)).encode()
        streams = []
        for _ in range(100):
            s = socket.create_connection(("127.0.0.1", self.bridge.port), timeout=30)
            s.sendall(request)
            streams.append(s)
        for s in streams:  # every stream answered, so each holds its descriptor in the program when counted
            received = b""
            while b": connected" not in received:
                data = s.recv(65536)
                self.assertTrue(data, "a stream ended before it began")
                received += data
        fds = "/proc/%d/fd" % self.bridge.process.pid
        with_streams = len(os.listdir(fds))
        # Connected before the streams go, so that it waits behind them and a slow connect is not counted.
        call = http.client.HTTPConnection("127.0.0.1", self.bridge.port, timeout=30)
        call.connect()
        for s in streams:
            s.close()
        call.request("POST", "/__dornavelt/ipc", json.dumps({"cmd": "get_app_paths"}),
                     {"X-Dornavelt-Token": self.bridge.token})
        self.assertEqual(call.getresponse().status, 200)
        # The program lets go of each stream as its peer leaves, not at the stream's next write.
        left = with_streams - len(streams) + 1  # the call's own connection stays open
        wait_until("the streams' descriptors to close", lambda: len(os.listdir(fds)) <= left)
        call.close()

        with socket.create_connection(("127.0.0.1", self.bridge.port), timeout=30) as live:
            live.sendall(request)
            received = b""
            while b": connected" not in received:
                received += live.recv(65536)
            for n in range(50):
                status, _, body = self.ipc("plugin:event|emit", {"event": "probe", "payload": {"n": n}})
                self.assertEqual((status, body), (200, b'{"ok":null}'))
            while b'data: {"n":49}' not in received:
                data = live.recv(65536)
                self.assertTrue(data, "the stream ended")
                received += data
            positions = [received.find(b'event: probe\ndata: {"n":%d}\n\n' % n) for n in range(50)]
            self.assertNotIn(-1, positions)
            self.assertEqual(positions, sorted(positions))

    def test_listens_on_127_0_0_1_only(self):
        with socket.socket() as s:
            s.settimeout(5)
            self.assertNotEqual(s.connect_ex(("127.0.0.2", self.bridge.port)), 0)


class BridgeOptions(unittest.TestCase):
    def test_given_port_and_a_home_that_is_not_utf8(self):
        temp = TempHome()
        home = os.fsencode(temp.home) + b"/h\xff"
        os.makedirs(home)
        env = {os.fsencode(k): os.fsencode(v) for k, v in temp.env().items()}
        env[b"HOME"] = home
        port = free_port()
        bridge = Bridge(program(), env, ["--port", str(port)])
        try:
            self.assertEqual(bridge.port, port)
            connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
            connection.request("POST", "/__dornavelt/ipc", json.dumps({"cmd": "get_app_paths"}),
                               {"X-Dornavelt-Token": bridge.token})
            paths = json.loads(connection.getresponse().read())["ok"]
            connection.close()
            self.assertEqual(paths["vault_path"], temp.home + "/h\ufffd/.dornavelt/Vault")
            self.assertTrue(os.path.isdir(home + b"/.dornavelt/Vault"))
        finally:
            bridge.stop()
            temp.remove()


if __name__ == "__main__":
    run_tests()
