"""Starts the program refuses: a database it cannot use is left as it is, and the bridge keeps its port."""

import contextlib
import os
import socket
import sqlite3
import sys
import unittest

from dornavelt_process import URL_LINE, Bridge, TempHome, run_once

BINARY = None
FAILED = "failed to initialize Dornavelt state: "


def snapshot(folder):
    """Every file below folder with its bytes, but for the instance lock: the folder is claimed before the database
    is opened."""
    files = {}
    for parent, _, names in os.walk(folder):
        for name in names:
            if name.startswith("instance."):
                continue
            path = os.path.join(parent, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, folder)] = f.read()
    return files


class UnusableDatabase(unittest.TestCase):
    def setUp(self):
        self.temp = TempHome()
        self.db = os.path.join(self.temp.data, "Dornavelt", "dornavelt.db")

    def tearDown(self):
        self.temp.remove()

    def refused(self):
        """Starts once more and returns its standard error; the data folder and the Vault are left byte for byte."""
        data_before = snapshot(self.temp.data)
        vault_before = snapshot(os.path.join(self.temp.home, ".dornavelt"))
        status, err = run_once(BINARY, self.temp.env())
        self.assertEqual(status, 101, err)
        self.assertEqual(snapshot(self.temp.data), data_before)
        self.assertEqual(snapshot(os.path.join(self.temp.home, ".dornavelt")), vault_before)
        return err

    def test_a_database_of_a_newer_version_is_refused_and_left_as_it_is(self):
        status, err = run_once(BINARY, self.temp.env())
        self.assertIsNone(status, err)
        with contextlib.closing(sqlite3.connect(self.db)) as db, db:
            known = db.execute("SELECT MAX(version) FROM schema_migrations").fetchone()[0]
            db.execute("INSERT INTO schema_migrations (version, applied_at) VALUES (?, 'later')", (known + 1,))
        # A leftover of an import: settling it would change the Vault before the database was looked at.
        staged = os.path.join(self.temp.home, ".dornavelt", "Vault", ".install-x")
        os.makedirs(staged)
        with open(os.path.join(staged, "SKILL.md"), "w") as f:
            f.write("---\nname: x\n---\n")
        err = self.refused()
        self.assertEqual(err.splitlines(), [
            FAILED + 'InvalidInput("it was written by a newer version of Dornavelt (schema version %d; this version '
            'knows up to %d)")' % (known + 1, known),
            "Dornavelt cannot use its database %s: it was written by a newer version of Dornavelt (schema version "
            "%d; this version knows up to %d)." % (self.db, known + 1, known),
        ])

    def test_a_damaged_database_keeps_its_line_and_names_the_file(self):
        os.makedirs(os.path.dirname(self.db))
        cases = [
            ("not a database", b"this is no database file at all " * 256, "file is not a database"),
            ("a damaged header", b"SQLite format 3\x00" + b"\xff" * 4080, None),
        ]
        for name, content, words in cases:
            with self.subTest(name):
                with open(self.db, "wb") as f:
                    f.write(content)
                lines = self.refused().splitlines()
                self.assertEqual(len(lines), 2, lines)
                self.assertTrue(lines[0].startswith(FAILED + "Database(SqliteFailure { code: "), lines)
                self.assertTrue(lines[1].startswith("Dornavelt cannot use its database %s: " % self.db), lines)
                if words:
                    self.assertEqual(lines[1], "Dornavelt cannot use its database %s: %s." % (self.db, words))


class BridgePort(unittest.TestCase):
    def setUp(self):
        self.temp = TempHome()

    def tearDown(self):
        self.temp.remove()

    def serve_once(self):
        bridge = Bridge(BINARY, self.temp.env())
        try:
            self.assertTrue(URL_LINE.match(bridge.line))
            return bridge.port
        finally:
            bridge.stop()

    def test_a_start_without_port_reuses_the_last_one_while_it_is_free(self):
        first = self.serve_once()
        self.assertEqual(self.serve_once(), first)
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", first))
            taken.listen()
            other = Bridge(BINARY, self.temp.env())
            try:
                self.assertNotEqual(other.port, first)
                other.process.terminate()
                self.assertEqual(other.process.communicate(), (b"", b""))  # only the URL line tells
            finally:
                other.stop()
        # The new port is the one kept from now on.
        self.assertEqual(self.serve_once(), other.port)
        # An explicit port is used as given and changes nothing kept.
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            explicit = probe.getsockname()[1]
        bridge = Bridge(BINARY, self.temp.env(), ["--port", str(explicit)])
        bridge.stop()
        self.assertEqual(bridge.port, explicit)
        self.assertEqual(self.serve_once(), other.port)


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
