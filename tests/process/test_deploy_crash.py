"""Deployment never loses a user's file: the program is killed (SIGKILL) at many moments of a large loadout sync over
folders full of user files, restarted, and every user file is then either in its place or in the backup tree, byte
for byte, the manifest is readable, and a sync after the crashes completes normally."""

import http.client
import json
import os
import random
import re
import sqlite3
import threading
import unittest

from dornavelt_process import Bridge, TempHome, files_below, program, run_tests, write_bytes as write

SKILLS = 600
LOADOUT = "crash-loadout"


def slug_of(i):
    # Letters only, so a backup name "<slug>-<n>" can be told from the slug itself.
    letters = ""
    for _ in range(3):
        letters = chr(ord("a") + i % 26) + letters
        i //= 26
    return "skill-" + letters


class World:
    """A temporary home whose library holds SKILLS skills in one loadout, and two targets (symlink and copy) whose
    folders already hold user folders under most of the skills' names."""

    def __init__(self):
        self.temp = TempHome()
        Bridge(program(), self.temp.env()).stop()  # creates the folders and the database
        self.vault = os.path.join(self.temp.home, ".dornavelt", "Vault")
        self.backups = os.path.join(self.temp.home, ".dornavelt", "Backups")
        self.targets = {
            "link-target": os.path.join(self.temp.home, ".claude", "skills"),
            "copy-target": os.path.join(self.temp.home, "work", ".codex", "skills"),
        }
        rng = random.Random(8)
        db = sqlite3.connect(os.path.join(self.temp.data, "Dornavelt", "dornavelt.db"))
        # The first start may already have stored the tray agents' global targets; the world's own stand in their
        # place, so that every sync runs against a target of known id.
        db.execute("DELETE FROM targets")
        db.execute("INSERT INTO loadouts (id, name, icon, sort_order, created_at, updated_at) "
                   "VALUES (?, 'Crash', 'c', 0, 'c', 'u')", (LOADOUT,))
        for i in range(SKILLS):
            slug = slug_of(i)
            folder = os.path.join(self.vault, slug)
            write(os.path.join(folder, "SKILL.md"), ("---\nname: Skill %d\n---\n# Skill %d\n" % (i, i)).encode())
            write(os.path.join(folder, "references", "guide.md"), rng.randbytes(3000))
            write(os.path.join(folder, "scripts", "run.sh"), b"#!/bin/sh\n", 0o755)
            db.execute("INSERT INTO skills (id, slug, name, description, vault_path, checksum, created_at, updated_at)"
                       " VALUES (?, ?, ?, '', ?, ?, 'c', 'u')", ("id-" + slug, slug, "Skill %d" % i, folder, "sum-%d" % i))
            db.execute("INSERT INTO loadout_skills VALUES (?, ?, ?)", (LOADOUT, "id-" + slug, i))
        db.execute("INSERT INTO targets VALUES ('link-target', 'claude', 'Claude Code', 'global', ?, NULL, 'symlink',"
                   " 'c', 'u')", (self.targets["link-target"],))
        db.execute("INSERT INTO targets VALUES ('copy-target', 'codex', 'Work', 'project', ?, NULL, 'copy', 'c', 'u')",
                   (self.targets["copy-target"],))
        db.commit()
        db.close()

        # User content: two of every three skill names are taken by a user folder; other folders and files are the
        # user's alone.
        self.user_folders = {}  # (target id, name) -> files below it
        for target_id, root in self.targets.items():
            for i in range(SKILLS):
                if i % 3 == 2:
                    continue
                folder = os.path.join(root, slug_of(i))
                write(os.path.join(folder, "notes.txt"), rng.randbytes(rng.randrange(1, 2000)))
                write(os.path.join(folder, "deep", "er", "data.bin"), rng.randbytes(rng.randrange(1, 9000)))
                write(os.path.join(folder, "run.sh"), b"#!/bin/sh\necho mine\n", 0o700)
                os.symlink("notes.txt", os.path.join(folder, "link"))
                os.symlink("/nowhere/at/all", os.path.join(folder, "dangling"))
                self.user_folders[(target_id, slug_of(i))] = files_below(folder)
            for name in ("my-own-skill", "drafts"):
                write(os.path.join(root, name, "SKILL.md"), rng.randbytes(500))
                self.user_folders[(target_id, name)] = files_below(os.path.join(root, name))
        self.vault_files = files_below(self.vault)

    def backup_entries(self, target_id):
        """Backup folders of a target by name: name -> list of paths (one per stamp that holds it)."""
        out = {}
        root = os.path.join(self.backups, target_id)
        if not os.path.isdir(root):
            return out
        for stamp in os.listdir(root):
            for name in os.listdir(os.path.join(root, stamp)):
                out.setdefault(re.sub(r"-\d+$", "", name), []).append(os.path.join(root, stamp, name))
        return out

    def count_backups(self, target_id):
        root = os.path.join(self.backups, target_id)
        if not os.path.isdir(root):
            return 0
        return sum(len(os.listdir(os.path.join(root, stamp))) for stamp in os.listdir(root))


def sync_call(target_id):
    if target_id == "link-target":
        return "sync_loadout_to_agent", {"loadoutId": LOADOUT, "agentId": "claude"}
    return "sync_loadout_to_target", {"loadoutId": LOADOUT, "targetId": target_id}


class DeployCrash(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.world = World()

    @classmethod
    def tearDownClass(cls):
        cls.world.temp.remove()

    def check_nothing_lost(self, target_id):
        world = self.world
        root = world.targets[target_id]
        backups = world.backup_entries(target_id)
        for (owner, name), files in world.user_folders.items():
            if owner != target_id:
                continue
            place = os.path.join(root, name)
            if os.path.lexists(place) and not os.path.islink(place) and files_below(place) == files:
                continue
            copies = [b for b in backups.get(name, []) if files_below(b) == files]
            self.assertTrue(copies, "user folder %s/%s is neither in place nor in the backup tree" % (target_id, name))
        manifest = os.path.join(root, ".dornavelt", "manifest.json")
        if os.path.exists(manifest):
            with open(manifest, encoding="utf-8") as f:
                self.assertIsInstance(json.load(f)["items"], list)
        self.assertEqual(files_below(world.vault), world.vault_files)

    def crash_at(self, target_id, moves=None, delay=None):
        """Starts the program, sends the sync and kills the program after `moves` more entries reached the backup
        tree, or at once; returns the answer when the sync finished first."""
        world = self.world
        bridge = Bridge(program(), world.temp.env())
        answer = {}
        start = world.count_backups(target_id)

        def send():
            try:
                answer["value"] = bridge.ipc(*sync_call(target_id))
            except (ConnectionError, http.client.HTTPException):
                pass

        sender = threading.Thread(target=send)
        sender.start()
        if moves is not None:
            while sender.is_alive() and world.count_backups(target_id) < start + moves:
                pass
        elif delay is not None:
            sender.join(delay)
        bridge.process.kill()
        sender.join()
        bridge.stop()
        return answer.get("value")

    def run_crashes(self, target_id):
        rng = random.Random(target_id)
        moments = [dict(moves=m) for m in (0, 1, 7, SKILLS // 5, SKILLS // 3, SKILLS // 2)]
        moments += [dict(delay=rng.uniform(0, 0.05)) for _ in range(4)]
        for moment in moments:
            with self.subTest(target=target_id, **moment):
                self.crash_at(target_id, **moment)
                self.check_nothing_lost(target_id)

        bridge = Bridge(program(), self.world.temp.env())
        try:
            answer = bridge.ipc(*sync_call(target_id))
            self.assertIn("ok", answer, answer)
            self.assertEqual(answer["ok"]["target_id"], target_id)
            again = bridge.ipc(*sync_call(target_id))
            self.assertEqual(again["ok"]["items"], [])
        finally:
            bridge.stop()
        self.check_nothing_lost(target_id)

        root = self.world.targets[target_id]
        with open(os.path.join(root, ".dornavelt", "manifest.json"), encoding="utf-8") as f:
            items = json.load(f)["items"]
        self.assertEqual([item["slug"] for item in items], sorted(slug_of(i) for i in range(SKILLS)))
        for i in range(SKILLS):
            place = os.path.join(root, slug_of(i))
            source = os.path.join(self.world.vault, slug_of(i))
            if target_id == "link-target":
                self.assertEqual(os.readlink(place), source)
            else:
                self.assertFalse(os.path.islink(place))
                self.assertEqual(files_below(place), files_below(source))
        for name in ("my-own-skill", "drafts"):
            self.assertEqual(files_below(os.path.join(root, name)), self.world.user_folders[(target_id, name)])

    def test_symlink_sync_survives_kills(self):
        self.run_crashes("link-target")

    def test_copy_sync_survives_kills(self):
        self.run_crashes("copy-target")


if __name__ == "__main__":
    run_tests()
