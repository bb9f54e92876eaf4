"""A run killed (SIGKILL) part-way leaves nothing that nothing knows about: after a restart the target holds the
placed skills of the manifest and the user's own entries only, an undeploy then leaves the user's entries alone in the
target, every backup is named by a history row, and a sync after the kill never backs up the program's own
placements. A kill during a large copy leaves its half-made copy only in the target's own work folder, and start-up
removes it. A copy run killed before a chosen rename into place settles only the folders it placed itself, and a kill
before a manifest's rename leaves no temporary file behind."""

import http.client
import json
import os
import random
import re
import sqlite3
import sys
import threading
import time
import unittest

from dornavelt_process import Bridge, FolderWatch, TempHome, files_below, killed_at, write_bytes as write

BINARY = None
SKILLS = 200
LOADOUT = "kill-loadout"
TARGETS = {"link": "symlink", "copy": "copy"}
SYNC = ("sync_loadout_to_target", {"loadoutId": LOADOUT, "targetId": "t"})
UNDEPLOY = ("undeploy_loadout_from_target", {"loadoutId": LOADOUT, "targetId": "t"})


def slug_of(i):
    return "skill-%03d" % i


class World:
    """A library of SKILLS skills in one loadout and one target whose folder already holds user folders under every
    third skill's name, and two folders of the user's own."""

    def __init__(self, strategy, skill_files=3):
        self.temp = TempHome()
        Bridge(BINARY, self.temp.env()).stop()  # creates the folders and the database
        self.vault = os.path.join(self.temp.home, ".dornavelt", "Vault")
        self.backups = os.path.join(self.temp.home, ".dornavelt", "Backups")
        self.target = os.path.join(self.temp.home, "proj", ".claude", "skills")
        self.database = os.path.join(self.temp.data, "Dornavelt", "dornavelt.db")
        db = sqlite3.connect(self.database)
        db.execute("DELETE FROM targets")
        db.execute("INSERT INTO loadouts (id, name, icon, sort_order, created_at, updated_at) "
                   "VALUES (?, 'Kill', 'k', 0, 'c', 'u')", (LOADOUT,))
        for i in range(SKILLS):
            folder = os.path.join(self.vault, slug_of(i))
            write(os.path.join(folder, "SKILL.md"), ("---\nname: Skill %d\n---\n" % i).encode())
            for n in range(skill_files):
                write(os.path.join(folder, "references", "%02d.md" % n), os.urandom(2000))
            db.execute("INSERT INTO skills (id, slug, name, description, vault_path, checksum, created_at, updated_at)"
                       " VALUES (?, ?, ?, '', ?, ?, 'c', 'u')", ("id-%d" % i, slug_of(i), "Skill %d" % i, folder,
                                                                 "sum-%d" % i))
            db.execute("INSERT INTO loadout_skills VALUES (?, ?, ?)", (LOADOUT, "id-%d" % i, i))
        db.execute("INSERT INTO targets VALUES ('t', 'claude', 'Project', 'project', ?, NULL, ?, 'c', 'u')",
                   (self.target, strategy))
        db.commit()
        db.close()
        self.user = {}  # name -> the user's entry standing there now
        self.made = []  # (name, files) of every entry the user made, a later one under a name included
        for i in range(0, SKILLS, 3):
            self.add_user_entry(slug_of(i))
        for name in ("my-own-skill", "drafts"):
            self.add_user_entry(name)
        self.vault_trees = {slug_of(i): files_below(os.path.join(self.vault, slug_of(i))) for i in range(SKILLS)}

    def add_user_entry(self, name):
        folder = os.path.join(self.target, name)
        write(os.path.join(folder, "SKILL.md"), b"the user's " + name.encode())
        write(os.path.join(folder, "notes", "n.txt"), os.urandom(700))
        self.user[name] = files_below(folder)
        self.made.append((name, self.user[name]))

    def query(self, sql, *args):
        db = sqlite3.connect(self.database)
        try:
            return db.execute(sql, args).fetchall()
        finally:
            db.close()

    def manifest_slugs(self):
        path = os.path.join(self.target, ".dornavelt", "manifest.json")
        if not os.path.exists(path):
            return set()
        with open(path, encoding="utf-8") as f:
            return {item["slug"] for item in json.load(f)["items"]}

    def backups_taken(self):
        root = os.path.join(self.backups, "t")
        if not os.path.isdir(root):
            return []
        return [os.path.join(root, stamp, name) for stamp in os.listdir(root)
                for name in os.listdir(os.path.join(root, stamp))]

    def named_backups(self):
        return {path for (path,) in self.query("SELECT backup_path FROM deployment_items "
                                               "WHERE backup_path IS NOT NULL")}

    def is_own_placement(self, path):
        slug = os.path.basename(path)
        if slug not in self.vault_trees:
            slug = re.sub(r"-\d+$", "", slug)  # a backup name taken twice in one stamp
        if os.path.islink(path):
            return os.readlink(path).startswith(self.vault)
        return slug in self.vault_trees and files_below(path) == self.vault_trees[slug]


class TargetWorkKill(unittest.TestCase):
    def kill_during(self, world, command, args, moment):
        """Starts the program, sends the command and kills the program once `moment` new entries were made in the
        target (at once for 0); whether the answer came first."""
        bridge = Bridge(BINARY, world.temp.env())
        watch = FolderWatch(world.target)
        answers = []

        def send():
            try:
                answers.append(bridge.ipc(command, args))
            except (ConnectionError, http.client.HTTPException):
                pass

        sender = threading.Thread(target=send)
        sender.start()
        try:
            for _ in range(moment):
                if watch.next_name(sender.is_alive) is None:
                    break
        finally:
            bridge.process.kill()
            sender.join()
            bridge.stop()
            watch.close()
        return bool(answers)

    def check_target_known(self, world):
        """Every entry directly in the target is a placed skill of the manifest or the user's, as it was."""
        placed = world.manifest_slugs()
        for name in os.listdir(world.target):
            if name == ".dornavelt":
                continue
            path = os.path.join(world.target, name)
            if name in world.user and not os.path.islink(path) and files_below(path) == world.user[name]:
                continue
            self.assertIn(name, placed, "%s stands in the target and is in no manifest" % name)

    def check_after_undeploy(self, world):
        for name in os.listdir(world.target):
            if name == ".dornavelt":
                continue
            path = os.path.join(world.target, name)
            self.assertIn(name, world.user, "%s is left in the target after the undeploy" % name)
            self.assertEqual(files_below(path), world.user[name])
        named = {}
        for action, path in world.query("SELECT action, backup_path FROM deployment_items "
                                        "WHERE backup_path IS NOT NULL"):
            named.setdefault(path, set()).add(action)
        user_trees = [files for _, files in world.made]
        for path in world.backups_taken():
            self.assertIn(path, named, "backup %s is named by no history row" % path)
            if not world.is_own_placement(path):
                self.assertIn(files_below(path), user_trees, path)
            else:
                self.assertEqual(named[path], {"removed"}, "the program's own %s was backed up as the user's" % path)
        for name, files in world.made:
            in_place = files_below(os.path.join(world.target, name)) == files
            self.assertTrue(in_place or any(files_below(p) == files for p in world.backups_taken()),
                            "the user's %s is lost" % name)

    def run_kills(self, strategy):
        moments = (0, 1, 15, 60, 140)
        came_first = 0
        for moment in moments:
            with self.subTest(strategy=strategy, moment=moment):
                world = World(TARGETS[strategy])
                try:
                    sync = ("sync_loadout_to_target", {"loadoutId": LOADOUT, "targetId": "t"})
                    came_first += self.kill_during(world, *sync, moment)
                    Bridge(BINARY, world.temp.env()).stop()  # start-up settles what the kill left
                    self.check_target_known(world)
                    self.assertEqual(world.query("SELECT count(*) FROM work_records"), [(0,)])

                    bridge = Bridge(BINARY, world.temp.env())
                    try:
                        answer = bridge.ipc(*sync)
                        self.assertIn("ok", answer, answer)
                        for item in answer["ok"]["items"]:
                            if item["backup_path"]:
                                self.assertFalse(world.is_own_placement(item["backup_path"]), item)
                        answer = bridge.ipc("undeploy_loadout_from_target", {"loadoutId": LOADOUT, "targetId": "t"})
                        self.assertIn("ok", answer, answer)
                    finally:
                        bridge.stop()
                    self.check_after_undeploy(world)
                finally:
                    world.temp.remove()
        self.assertLess(came_first, len(moments), "every sync answered before its kill")

    def test_kills_during_a_sync_by_link(self):
        self.run_kills("link")

    def test_kills_during_a_sync_by_copy(self):
        self.run_kills("copy")

    def kill_before_placement(self, world, placed):
        """Kills a copy sync just before it renames its copy of the (placed + 1)-th skill into place."""
        killed = killed_at(BINARY, world.temp.env(), *SYNC, "renameat2", placed + 1, "before",
                           os.path.join(world.target, "skill-"))
        self.assertTrue(killed, "the sync answered before its kill")

    def test_a_copy_run_settles_only_the_folders_it_placed(self):
        """After the kill the user's folders appear under the names the run had not reached (a pull brings them), or
        the target's path comes to lead to another project holding the user's folders under every name: start-up
        claims none of them, and an undeploy leaves each in place byte for byte."""
        # Before skill-015's rename the user's folder under its name is in the backups already; skill-016's place
        # was free.
        for placed in (15, 16, random.randrange(1, SKILLS - 1)):
            for form in ("names not reached", "target replaced"):
                with self.subTest(placed=placed, form=form):
                    world = World("copy")
                    try:
                        self.kill_before_placement(world, placed)
                        if form == "names not reached":
                            self.check_names_not_reached(world, placed)
                        else:
                            self.check_target_replaced(world)
                    finally:
                        world.temp.remove()

    def check_names_not_reached(self, world, placed):
        for i in range(SKILLS):
            if not os.path.lexists(os.path.join(world.target, slug_of(i))):
                world.add_user_entry(slug_of(i))
        copies = {name for name in os.listdir(world.target)
                  if name in world.vault_trees and world.is_own_placement(os.path.join(world.target, name))}
        self.assertEqual(len(copies), placed)
        Bridge(BINARY, world.temp.env()).stop()
        self.assertEqual(world.manifest_slugs(), copies)
        self.assertEqual(world.query("SELECT count(*) FROM work_records"), [(0,)])
        self.check_target_known(world)
        self.undeploy(world)
        self.check_after_undeploy(world)

    def undeploy(self, world):
        bridge = Bridge(BINARY, world.temp.env())
        try:
            answer = bridge.ipc(*UNDEPLOY)
            self.assertIn("ok", answer, answer)
        finally:
            bridge.stop()

    def check_target_replaced(self, world):
        os.rename(world.target, world.target + "-moved")
        other = os.path.join(world.temp.home, "other", ".claude", "skills")
        for i in range(SKILLS):
            write(os.path.join(other, slug_of(i), "SKILL.md"), b"the other project's " + slug_of(i).encode())
        os.symlink(other, world.target)
        before = files_below(other)

        Bridge(BINARY, world.temp.env()).stop()
        self.assertEqual(files_below(other), before)
        self.assertFalse(os.path.lexists(os.path.join(other, ".dornavelt")))
        self.assertEqual(world.query("SELECT count(*) FROM work_records"), [(0,)])
        self.assertEqual(world.query("SELECT status FROM deployments"), [("failed",)])
        taken = world.backups_taken()
        self.assertTrue(taken, "the run had backed up none of the user's folders before the kill")
        self.assertLessEqual(set(taken), world.named_backups())
        for path in taken:
            self.assertIn(files_below(path), [files for _, files in world.made], path)

        self.undeploy(world)
        after = {path: entry for path, entry in files_below(other).items() if not path.startswith(".dornavelt/")}
        self.assertEqual(after, before)

    def test_kills_before_the_manifests_rename_leave_only_the_manifest(self):
        world = World("copy")
        try:
            work = os.path.join(world.target, ".dornavelt")
            # A run that placed skills, one that had nothing to place, and an undeploy, each killed as it is about
            # to rename its manifest into place.
            for label, command in (("sync", SYNC), ("sync with nothing to do", SYNC), ("undeploy", UNDEPLOY)):
                with self.subTest(run=label):
                    killed = killed_at(BINARY, world.temp.env(), *command, "renameat", 1, "before", "manifest.json")
                    self.assertTrue(killed, "the run answered before its kill")
                    Bridge(BINARY, world.temp.env()).stop()
                    self.assertEqual(sorted(os.listdir(work)), ["manifest.json"])
                    self.assertEqual(world.query("SELECT count(*) FROM work_records"), [(0,)])
        finally:
            world.temp.remove()

    def test_kill_during_a_large_copy_leaves_it_in_the_work_folder(self):
        world = World("copy", skill_files=0)
        try:
            huge = os.path.join(world.vault, slug_of(1))
            for n in range(30000):
                write(os.path.join(huge, "files", "%02d" % (n % 100), "%05d.txt" % n), b"x")
            work = os.path.join(world.target, ".dornavelt")
            os.makedirs(work)
            bridge = Bridge(BINARY, world.temp.env())
            watch = FolderWatch(work)
            done = []

            def send():
                try:
                    done.append(bridge.ipc("deploy_skill_to_target", {"skillId": "id-1", "targetId": "t"}))
                except (ConnectionError, http.client.HTTPException):
                    pass

            sender = threading.Thread(target=send)
            sender.start()
            try:
                staging = None
                while staging is None:
                    name = watch.next_name(sender.is_alive)
                    self.assertIsNotNone(name, "the copy ended before its staging folder was seen")
                    if name.startswith("staging-"):
                        staging = os.path.join(work, name)
                while sender.is_alive() and len(os.listdir(os.path.join(staging, "files"))
                                                if os.path.isdir(os.path.join(staging, "files")) else ()) < 20:
                    time.sleep(0.001)
                bridge.process.kill()
            finally:
                bridge.process.kill()
                sender.join()
                bridge.stop()
                watch.close()
            self.assertEqual(done, [], "the deploy answered before the kill")
            for name in os.listdir(world.target):
                path = os.path.join(world.target, name)
                if os.path.exists(os.path.join(path, "SKILL.md")):
                    self.assertIn(name, world.user, "%s holds a SKILL.md and is neither placed nor the user's" % name)
            self.assertTrue(os.path.isdir(staging))

            Bridge(BINARY, world.temp.env()).stop()
            self.assertFalse(os.path.exists(staging))
            self.assertEqual(world.query("SELECT count(*) FROM work_records"), [(0,)])
            self.check_target_known(world)
        finally:
            world.temp.remove()


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
