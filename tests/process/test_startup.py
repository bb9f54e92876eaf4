"""Start-up of the whole program: the folders, the database and the failures that stop it."""

import contextlib
import os
import select
import shutil
import signal
import socket
import sqlite3
import stat
import subprocess

from dornavelt_process import (PATIENCE, URL_LINE, Bridge, ProgramTest, TempHome, program, run_once, run_tests,
                               stop_process, wait_until, wait_until_serving, write_bytes)

FAILED = "failed to initialize Dornavelt state: "


def tree(root):
    """Every path under root with its kind, and the database's schema and rows."""
    entries = set()
    for folder, dirs, files in os.walk(root):
        for name in dirs:
            entries.add((os.path.relpath(os.path.join(folder, name), root), "dir"))
        for name in files:
            if not name.endswith(("-wal", "-shm")):
                entries.add((os.path.relpath(os.path.join(folder, name), root), "file"))
    return entries


def database_dump(path):
    with sqlite3.connect(path) as db:
        return list(db.iterdump())


class StartUp(ProgramTest):
    def db_path(self):
        return os.path.join(self.temp.data, "Dornavelt", "dornavelt.db")

    def test_first_start_creates_everything_and_a_second_changes_nothing(self):
        # The tray's first build resolves the primary targets of its three agents, which stores them.
        status, err = run_once(program(), self.temp.env())
        self.assertIsNone(status, err)
        for folder in ("home/.dornavelt/Vault", "home/.dornavelt/Backups", "data/Dornavelt"):
            self.assertTrue(os.path.isdir(os.path.join(self.temp.root, folder)), folder)
        with sqlite3.connect(self.db_path()) as db:
            versions = [row[0] for row in db.execute("SELECT version FROM schema_migrations ORDER BY version")]
            tables = {row[0] for row in db.execute("SELECT name FROM sqlite_master WHERE type = 'table'")}
        self.assertEqual(versions, list(range(1, 13)))
        self.assertIn("skills", tables)
        with sqlite3.connect(self.db_path()) as db:
            targets = sorted(db.execute("SELECT agent_id, scope, path FROM targets"))
        self.assertEqual(targets, [
            ("claude", "global", os.path.join(self.temp.home, ".claude", "skills")),
            ("codex", "global", os.path.join(self.temp.home, ".codex", "skills")),
            ("gemini", "global", os.path.join(self.temp.home, ".gemini", "skills")),
        ])

        before = (tree(self.temp.root), database_dump(self.db_path()))
        status, err = run_once(program(), self.temp.env())
        self.assertIsNone(status, err)
        self.assertEqual((tree(self.temp.root), database_dump(self.db_path())), before)

    def test_relative_data_home_falls_back_to_the_home_folder(self):
        status, err = run_once(program(), self.temp.env(XDG_DATA_HOME="relative/data"))
        self.assertIsNone(status, err)
        self.assertTrue(os.path.isfile(os.path.join(self.temp.home, ".local/share/Dornavelt/dornavelt.db")))
        self.assertFalse(os.path.exists(self.temp.data))

    def test_failures_stop_with_status_101_and_the_debug_form(self):
        def dot_dornavelt_is_a_file(t):
            open(os.path.join(t.home, ".dornavelt"), "w").close()

        def vault_is_a_file(t):
            os.makedirs(os.path.join(t.home, ".dornavelt"))
            open(os.path.join(t.home, ".dornavelt", "Vault"), "w").close()

        def database_is_a_folder(t):
            os.makedirs(os.path.join(t.data, "Dornavelt", "dornavelt.db"))

        cases = [
            # (prepare, stderr prefix, its line count, folders that must not exist afterwards)
            (dot_dornavelt_is_a_file, FAILED + "Io(Os { code: 20, message: \"Not a directory\" })", 1,
             ["home/.dornavelt/Backups", "data/Dornavelt"]),
            (vault_is_a_file, FAILED + "Io(Os { code: 20, message: \"Not a directory\" })", 1,
             ["home/.dornavelt/Backups", "data/Dornavelt"]),
            (database_is_a_folder, FAILED + "Database(", 2, []),  # and a line naming the file
        ]
        for prepare, prefix, lines, absent in cases:
            with self.subTest(prepare.__name__):
                temp = TempHome()
                try:
                    prepare(temp)
                    status, err = run_once(program(), temp.env())
                    self.assertEqual(status, 101, err)
                    self.assertTrue(err.startswith(prefix), err)
                    self.assertTrue(err.endswith("\n") and err.count("\n") == lines, err)
                    for folder in absent:
                        self.assertFalse(os.path.exists(os.path.join(temp.root, folder)), folder)
                finally:
                    temp.remove()

    def test_a_database_locked_by_another_program_is_waited_for(self):
        # The lock is held from before the start and let go only once the program is seen waiting on it, so a slow
        # start on a busy machine neither shortens the wait nor outlasts the hold, and no sleep decides the outcome.
        status, err = run_once(program(), self.temp.env())
        self.assertIsNone(status, err)
        with self.subTest("a lock let go within the timeout is waited out"):
            with self.database_held() as holder:
                process = self.start_serving()
                try:
                    self.wait_until_waiting_for_the_lock(process)
                    self.assertFalse(select.select([process.stdout], [], [], 0)[0], "served while the lock was held")
                    holder.execute("COMMIT")
                    match = URL_LINE.match(process.stdout.readline().decode().rstrip("\n"))
                    self.assertTrue(match)
                    wait_until_serving(int(match.group(1)), match.group(2))
                    self.assertIsNone(process.poll())
                finally:
                    stop_process(process)
        with self.subTest("a lock held on ends the start after the timeout"):
            with self.database_held():
                process = self.start_serving()
                try:
                    self.wait_until_waiting_for_the_lock(process)
                    self.assertEqual(process.wait(timeout=120), 101)
                    self.assertEqual(process.stdout.read(), b"")
                    err = process.stderr.read().decode()
                    self.assertTrue(err.startswith("failed to initialize Dornavelt state: "), err)
                    self.assertIn("database is locked", err)
                finally:
                    stop_process(process)

    @contextlib.contextmanager
    def database_held(self):
        """Another program's write lock on the database until the block ends (or it commits)."""
        holder = sqlite3.connect(self.db_path(), isolation_level=None)
        try:
            holder.execute("BEGIN IMMEDIATE")
            yield holder
        finally:
            holder.close()

    def start_serving(self):
        return subprocess.Popen([program(), "--serve"], env=self.temp.env(), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)

    def wait_until_the_database_is_open(self, process):
        """Returns once the program holds the database file open: from here on it waits for the lock."""
        def opened():
            self.assertIsNone(process.poll(), "ended before it opened the database")
            fds = "/proc/%d/fd" % process.pid
            database = os.path.realpath(self.db_path())
            try:
                return any(os.readlink(os.path.join(fds, fd)) == database for fd in os.listdir(fds))
            except FileNotFoundError:
                return False  # a descriptor closed while it was looked at

        wait_until("the program to open the database", opened)

    def wait_until_waiting_for_the_lock(self, process):
        """Returns once the program, with the database open, sleeps between its tries of the lock (SQLite waits for a
        lock in short sleeps); fails should it end first."""
        self.wait_until_the_database_is_open(process)

        def sleeping():
            self.assertIsNone(process.poll(), "ended instead of waiting for the lock")
            with open("/proc/%d/wchan" % process.pid) as wchan:
                return "nanosleep" in wchan.read()

        wait_until("the program to wait for the database lock", sleeping)

    def test_term_and_int_end_the_program_as_quit_does(self):
        for number in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=number):
                bridge = Bridge(program(), self.temp.env())
                try:
                    wait_until_serving(bridge.port, bridge.token)
                    bridge.process.send_signal(number)
                    self.assertEqual(bridge.process.wait(), 0)
                finally:
                    bridge.stop()
        with sqlite3.connect(self.db_path()) as db:
            self.assertEqual(db.execute("PRAGMA integrity_check").fetchone(), ("ok",))

    def test_a_second_headless_start_on_the_same_data_folder_is_refused(self):
        first = Bridge(program(), self.temp.env())
        try:
            second = subprocess.run([program(), "--serve"], env=self.temp.env(), stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=60)
            folder = os.path.join(self.temp.data, "Dornavelt")
            self.assertEqual((second.returncode, second.stdout, second.stderr.decode()),
                             (101, b"", "Dornavelt is already running for the data folder %s\n" % folder))
            # Another data folder is another program's, beside the first.
            other = Bridge(program(), self.temp.env(XDG_DATA_HOME=os.path.join(self.temp.root, "other-data")))
            try:
                wait_until_serving(other.port, other.token)
                wait_until_serving(first.port, first.token)
            finally:
                other.stop()
        finally:
            first.stop()

    def port_file(self):
        return os.path.join(self.temp.data, "Dornavelt", "bridge-port")

    def serve_once(self):
        """The port a start serves on; the start must print its line without waiting on anything found."""
        process = self.start_serving()
        try:
            ready, _, _ = select.select([process.stdout], [], [], PATIENCE)
            self.assertTrue(ready, "no line after %d s" % PATIENCE)
            match = URL_LINE.match(process.stdout.readline().decode().rstrip("\n"))
            self.assertTrue(match, process.stderr.read() if process.poll() is not None else "")
            wait_until_serving(int(match.group(1)), match.group(2))
            return int(match.group(1))
        finally:
            stop_process(process)

    def test_the_port_is_kept_across_starts_and_a_taken_one_gives_way(self):
        first = self.serve_once()
        self.assertEqual(self.serve_once(), first)
        with socket.socket() as holder:
            holder.bind(("127.0.0.1", first))
            holder.listen()
            second = self.serve_once()
        self.assertNotEqual(second, first)
        with open(self.port_file()) as f:
            self.assertEqual(f.read(), "%d\n" % second)
        self.assertEqual(self.serve_once(), second)

    def test_whatever_stands_at_the_port_file_is_no_kept_port(self):
        status, err = run_once(program(), self.temp.env())  # makes the data folder
        self.assertIsNone(status, err)
        # A link's file names a port that is free, so reading through the link would show in the port served.
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            linked_port = probe.getsockname()[1]
        elsewhere = os.path.join(self.temp.root, "elsewhere")
        write_bytes(elsewhere, b"%d\n" % linked_port)

        def link(path):
            os.symlink(elsewhere, path)

        def folder(path):
            os.makedirs(os.path.join(path, "inside"))

        def fifo(path):
            os.mkfifo(path)

        def garbage(path):
            write_bytes(path, b"\xff\x00not a port\n")

        def out_of_range(path):
            write_bytes(path, b"70000\n")

        for prepare in (link, folder, fifo, garbage, out_of_range):
            with self.subTest(prepare.__name__):
                path = self.port_file()
                if os.path.isdir(path) and not os.path.islink(path):
                    shutil.rmtree(path)
                elif os.path.lexists(path):
                    os.unlink(path)
                prepare(path)
                port = self.serve_once()
                self.assertNotEqual(port, linked_port)
                with open(elsewhere, "rb") as f:
                    self.assertEqual(f.read(), b"%d\n" % linked_port)
                if prepare is folder:
                    self.assertEqual(os.listdir(path), ["inside"])
                else:
                    self.assertTrue(stat.S_ISREG(os.lstat(path).st_mode))
                    with open(path) as f:
                        self.assertEqual(f.read(), "%d\n" % port)
                self.assertNotIn("bridge-port.tmp", os.listdir(os.path.dirname(path)))

    def test_bad_arguments_are_a_usage_error(self):
        for args in (["--port", "80"], ["--serve", "--port"], ["--serve", "--port", "70000"], ["--frobnicate"]):
            with self.subTest(args=args):
                status, err = run_once(program(), self.temp.env(), args)
                self.assertEqual(status, 2)
                self.assertIn("usage:", err)
        self.assertFalse(os.path.exists(os.path.join(self.temp.home, ".dornavelt")))

    def test_version_and_help_answer_without_starting(self):
        def answer(*args):
            done = subprocess.run([program(), *args], env=self.temp.env(), stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True, timeout=60)
            self.assertEqual((done.returncode, done.stderr), (0, ""))
            return done.stdout

        version = answer("--version")
        self.assertRegex(version, r"^Dornavelt \d+\.\d+\.\d+\n$")
        help_text = answer("--help")
        self.assertTrue(help_text.startswith(version.rstrip("\n") + ": "), help_text)
        for option in ("usage: dornavelt [--serve [--port N]]", "--serve", "--port N", "--version", "--help"):
            self.assertIn(option, help_text)
        for args in (["--version", "--serve"], ["--serve", "--help"]):
            with self.subTest(args=args):
                self.assertEqual(run_once(program(), self.temp.env(), args)[0], 2)
        self.assertEqual(os.listdir(self.temp.root), ["home"])  # no folders, no database


if __name__ == "__main__":
    run_tests()
