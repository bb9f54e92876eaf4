"""A sync into a target on another file system than the backup tree: the user's folders in the way must cross file
systems to reach the backups. The program is killed (SIGKILL) at chosen moments of that move, seen as they happen
through inotify and the program's record of its moves, then started again: every user file is in its place or in the
backup tree, byte for byte, and no folder of the move or staging copy stays in the target's work folder."""

import http.client
import json
import os
import random
import sqlite3
import subprocess
import sys
import threading
import time
import unittest

from dornavelt_process import Bridge, FolderWatch, TempHome, files_below, killed_at, write_bytes as write

BINARY = None
LOADOUT = "far-loadout"
SLUGS = ["skill-one", "skill-two", "skill-three"]
USER_FILES = 2000  # per folder in the way: enough that each phase of its move lasts while the kill arrives
ATTEMPTS = 5


def other_file_system(test, temp):
    """A tmpfs mounted in the temporary home for the test's length; the test is skipped where none can be."""
    mount_point = os.path.join(temp.root, "other-fs")
    os.makedirs(mount_point)
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=128m", "tmpfs", mount_point],
                             capture_output=True, text=True)
    if mounted.returncode != 0:
        test.skipTest("cannot mount a tmpfs here (%s); moves across file systems are not tested"
                      % mounted.stderr.strip())
    test.addCleanup(subprocess.run, ["umount", "-l", mount_point])
    return mount_point


def store_far_loadout(database, vault, target, strategy, fill):
    """The loadout of SLUGS in the Vault (each folder's files written by `fill`) and the one target, `far`, that it is
    synced to with `strategy`, stored in the program's database."""
    db = sqlite3.connect(database)
    db.execute("DELETE FROM targets")
    db.execute("INSERT INTO loadouts (id, name, icon, sort_order, created_at, updated_at) "
               "VALUES (?, 'Far', 'f', 0, 'c', 'u')", (LOADOUT,))
    for i, slug in enumerate(SLUGS):
        folder = os.path.join(vault, slug)
        fill(folder, slug)
        db.execute("INSERT INTO skills (id, slug, name, description, vault_path, checksum, created_at, updated_at)"
                   " VALUES (?, ?, ?, '', ?, ?, 'c', 'u')", ("id-" + slug, slug, slug, folder, "sum-%d" % i))
        db.execute("INSERT INTO loadout_skills VALUES (?, ?, ?)", (LOADOUT, "id-" + slug, i))
    db.execute("INSERT INTO targets VALUES ('far', 'codex', 'Far', 'project', ?, NULL, ?, 'c', 'u')",
               (target, strategy))
    db.commit()
    db.close()


class World:
    """A library of three skills in one loadout, synced by copy into a target on a tmpfs of its own, whose folder
    holds a user folder of many files under each skill's name, and a folder of the user's that no skill names."""

    def __init__(self, test):
        self.temp = TempHome()
        test.addCleanup(self.temp.remove)
        self.mount_point = other_file_system(test, self.temp)
        self.target = os.path.join(self.mount_point, "agent", "skills")
        self.work = os.path.join(self.target, ".dornavelt")
        os.makedirs(self.work)
        Bridge(BINARY, self.temp.env()).stop()  # creates the folders and the database
        self.vault = os.path.join(self.temp.home, ".dornavelt", "Vault")
        self.backups = os.path.join(self.temp.home, ".dornavelt", "Backups")
        rng = random.Random(29)
        self.database = os.path.join(self.temp.data, "Dornavelt", "dornavelt.db")

        def fill(folder, slug):
            write(os.path.join(folder, "SKILL.md"), ("---\nname: %s\n---\n# %s\n" % (slug, slug)).encode())
            for n in range(200):
                write(os.path.join(folder, "references", "%03d.md" % n), rng.randbytes(500))
        store_far_loadout(self.database, self.vault, self.target, "copy", fill)

        self.user_folders = {}
        for name in SLUGS + ["drafts"]:
            folder = os.path.join(self.target, name)
            for n in range(USER_FILES):
                write(os.path.join(folder, "notes", "%02d" % (n % 40), "%04d.txt" % n),
                      rng.randbytes(rng.randrange(1, 1500)))
            write(os.path.join(folder, "run.sh"), b"#!/bin/sh\necho mine\n", 0o700)
            os.symlink("run.sh", os.path.join(folder, "link"))
            self.user_folders[name] = files_below(folder)

    def backup_copies(self, name):
        """Paths in the backup tree that hold the user's folder `name` whole."""
        root = os.path.join(self.backups, "far")
        found = []
        for stamp in os.listdir(root) if os.path.isdir(root) else []:
            for entry in os.listdir(os.path.join(root, stamp)):
                path = os.path.join(root, stamp, entry)
                if files_below(path) == self.user_folders[name]:
                    found.append(path)
        return found

    def work_in_target(self):
        return sorted(n for n in os.listdir(self.work) if n.startswith(("aside-", "staging-")))

    def move_phases(self):
        """The original's name and phase of each move the program recorded, oldest first."""
        db = sqlite3.connect(self.database, timeout=30)
        try:
            rows = db.execute("SELECT payload_json FROM work_records WHERE kind = 'target_move' "
                              "ORDER BY created_at, rowid").fetchall()
        finally:
            db.close()
        return [(move["original"], move["phase"]) for move in (json.loads(row[0]) for row in rows)]


class BackupMoveKill(unittest.TestCase):
    def setUp(self):
        self.world = World(self)

    def kill_at(self, moment):
        """Starts the program and a sync, kills the program at the moment(names made in the work folder so far, phases
        of the recorded moves) that first holds, and returns the names the kill came after; None when the sync
        answered first."""
        world = self.world
        bridge = Bridge(BINARY, world.temp.env())
        watch = FolderWatch(world.work)
        answers = []

        def send():
            try:
                answers.append(bridge.ipc("sync_loadout_to_target", {"loadoutId": LOADOUT, "targetId": "far"}))
            except (ConnectionError, http.client.HTTPException):
                pass

        sender = threading.Thread(target=send)
        sender.start()
        seen = []
        try:
            while sender.is_alive():
                while watch.has_name():
                    seen.append(watch.next_name(sender.is_alive))
                if moment(seen, world.move_phases()):
                    bridge.process.kill()
                    break
                time.sleep(0.001)
        finally:
            bridge.process.kill()
            sender.join()
            bridge.stop()
            watch.close()
        return None if answers else seen

    def check_nothing_lost(self):
        world = self.world
        self.assertEqual(world.work_in_target(), [])
        self.assertEqual(world.move_phases(), [])
        for name, files in world.user_folders.items():
            place = os.path.join(world.target, name)
            in_place = os.path.lexists(place) and not os.path.islink(place) and files_below(place) == files
            self.assertTrue(in_place or world.backup_copies(name),
                            "user folder %s is neither in place nor in the backup tree" % name)

    def test_kills_during_moves_to_another_file_system(self):
        staging = lambda seen: any(n.startswith("staging-") for n in seen)
        # Each moment, and the user folder that must then be back in its place: a move cut short is rolled back, as
        # no history row knows of its backup.
        moments = [
            ("staging copy", lambda seen, phases: staging(seen), "skill-one"),
            ("copying to the backups", lambda seen, phases: phases == [("skill-one", "copying")], "skill-one"),
            ("emptying the aside", lambda seen, phases: phases == [("skill-one", "copied")], "skill-one"),
            ("second move copying", lambda seen, phases: phases == [("skill-two", "copying")], "skill-two"),
            ("second move emptying", lambda seen, phases: phases == [("skill-two", "copied")], "skill-two"),
        ]
        for label, moment, back_in_place in moments:
            with self.subTest(moment=label):
                for _ in range(ATTEMPTS):
                    seen = self.kill_at(moment)
                    self.assertIsNotNone(seen, "the sync answered before the moment came")
                    # The kill is asynchronous: the moment counts only if the program was still in it.
                    phases = self.world.move_phases()
                    still_there = any(n.startswith("staging-") for n in self.world.work_in_target()) \
                        if label == "staging copy" else phases == [(back_in_place, "copied" if "emptying" in label
                                                                    else "copying")]
                    Bridge(BINARY, self.world.temp.env()).stop()  # start-up settles what the kill left
                    self.check_nothing_lost()
                    if still_there:
                        break
                else:
                    self.fail("each of %d kills came after the program had left the moment" % ATTEMPTS)
                place = os.path.join(self.world.target, back_in_place)
                self.assertEqual(files_below(place), self.world.user_folders[back_in_place])

        bridge = Bridge(BINARY, self.world.temp.env())
        try:
            answer = bridge.ipc("sync_loadout_to_target", {"loadoutId": LOADOUT, "targetId": "far"})
            self.assertIn("ok", answer, answer)
        finally:
            bridge.stop()
        self.check_nothing_lost()
        for slug in SLUGS:
            self.assertEqual(files_below(os.path.join(self.world.target, slug)),
                             files_below(os.path.join(self.world.vault, slug)))
            self.assertTrue(self.world.backup_copies(slug), slug)
        self.assertEqual(files_below(os.path.join(self.world.target, "drafts")), self.world.user_folders["drafts"])


class LinkWorld:
    """The three skills of a loadout synced by link into a target on a tmpfs of its own, where the user's entries
    stand under the skills' names: a link to a folder of the user's, a link that leads nowhere, and a file."""

    def __init__(self, test):
        self.temp = TempHome()
        test.addCleanup(self.temp.remove)
        self.target = os.path.join(other_file_system(test, self.temp), "agent", "skills")
        os.makedirs(self.target)
        Bridge(BINARY, self.temp.env()).stop()  # creates the folders and the database
        self.vault = os.path.join(self.temp.home, ".dornavelt", "Vault")
        self.database = os.path.join(self.temp.data, "Dornavelt", "dornavelt.db")
        store_far_loadout(self.database, self.vault, self.target, "symlink",
                          lambda folder, slug: write(os.path.join(folder, "SKILL.md"),
                                                     ("---\nname: %s\n---\n" % slug).encode()))
        dotfiles = os.path.join(self.temp.home, "dotfiles", "skill-one")
        write(os.path.join(dotfiles, "SKILL.md"), b"the user's own, kept in dotfiles")
        os.symlink(dotfiles, os.path.join(self.target, "skill-one"))
        os.symlink("../nowhere", os.path.join(self.target, "skill-two"))
        write(os.path.join(self.target, "skill-three"), b"a file of the user's", 0o600)
        self.user_entries = {slug: files_below(os.path.join(self.target, slug)) for slug in SLUGS}

    def query(self, sql):
        db = sqlite3.connect(self.database, timeout=30)
        try:
            return db.execute(sql).fetchall()
        finally:
            db.close()

    def named_backups(self):
        """Backup paths the history names, and the entry each holds."""
        return {path: files_below(path) for (path,) in self.query(
            "SELECT backup_path FROM deployment_items WHERE backup_path IS NOT NULL")}

    def placement(self, slug):
        return {".": ("link", os.path.join(self.vault, slug))}


class LinkMoveKill(unittest.TestCase):
    """Kills while links and a file cross to the backups, in a sync over the user's entries and in an undeploy of the
    program's own links: start-up puts each back or finishes its move, and no record is left behind."""

    SYNC = ("sync_loadout_to_target", {"loadoutId": LOADOUT, "targetId": "far"})
    UNDEPLOY = ("undeploy_loadout_from_target", {"loadoutId": LOADOUT, "targetId": "far"})
    ASIDE = "/.dornavelt/aside-"

    def run_command(self, world, command, args):
        bridge = Bridge(BINARY, world.temp.env())
        try:
            answer = bridge.ipc(command, args)
            self.assertIn("ok", answer, answer)
        finally:
            bridge.stop()

    def check_settled(self, world, placed):
        """Nothing is left of the moves; each of the user's entries (and each of the program's placements, when
        `placed`) stands in its place or in a backup the history names."""
        Bridge(BINARY, world.temp.env()).stop()  # start-up settles what the kill left
        work = os.path.join(world.target, ".dornavelt")
        self.assertEqual([n for n in os.listdir(work) if n != "manifest.json"], [])
        self.assertEqual(world.query("SELECT count(*) FROM work_records"), [(0,)])
        named = world.named_backups()
        for slug in SLUGS:
            here = files_below(os.path.join(world.target, slug))
            wanted = [world.user_entries[slug]] + ([world.placement(slug)] if placed else [])
            for entry in wanted:
                self.assertTrue(here == entry or entry in named.values(),
                                "%s (%r) is neither in place nor in a named backup" % (slug, entry))

    def test_kills_while_the_users_entries_cross_to_the_backups(self):
        # Each entry's move: renamed aside, copied as itself into the backups (a link made anew for a link), the
        # aside removed.
        moments = [(call, n, self.ASIDE) for call in ("rename", "unlink") for n in (1, 2, 3)]
        moments += [("symlink", n, "/Backups/") for n in (1, 2)]
        for call, nth, text in moments:
            with self.subTest(call=call, nth=nth):
                world = LinkWorld(self)
                self.assertTrue(killed_at(BINARY, world.temp.env(), *self.SYNC, call, nth, "after", text),
                                "the sync answered before its kill")
                self.check_settled(world, placed=False)
                self.run_command(world, *self.SYNC)
                self.check_settled(world, placed=True)

    def test_kills_while_the_programs_links_cross_to_the_backups(self):
        world = LinkWorld(self)
        self.run_command(world, *self.SYNC)
        for call, text in (("rename", self.ASIDE), ("symlink", "/Backups/"), ("unlink", self.ASIDE)):
            with self.subTest(call=call):
                self.assertTrue(killed_at(BINARY, world.temp.env(), *self.UNDEPLOY, call, 1, "after", text),
                                "the undeploy answered before its kill")
                self.check_settled(world, placed=True)
                self.run_command(world, *self.SYNC)


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
