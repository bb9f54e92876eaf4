"""A library made for a long copy: one loadout of large skills, a small skill and a second loadout beside it, and
Claude's one target, which deploys by copy. Written straight into a fresh program's database and Vault."""

import json
import os
import random
import sqlite3

from dornavelt_process import Bridge, files_below, write_bytes

BIG_LOADOUT = "big-loadout"
SMALL_LOADOUT = "small-loadout"
TARGET = "copy-target"
SMALL_SKILL = "id-small-skill"


class SyncWorld:
    """`skills` skills of `file_bytes` of data each in BIG_LOADOUT; SMALL_SKILL alone in SMALL_LOADOUT and
    "id-lone-skill" in none; TARGET is Claude's global target, with the copy method."""

    def __init__(self, binary, temp, skills=60, file_bytes=2 << 20):
        self.temp = temp
        Bridge(binary, temp.env()).stop()  # creates the folders and the database
        self.vault = os.path.join(temp.home, ".dornavelt", "Vault")
        self.target = os.path.join(temp.home, ".claude", "skills")
        self.big = ["big-%03d" % i for i in range(skills)]
        rng = random.Random(6)
        db = sqlite3.connect(os.path.join(temp.data, "Dornavelt", "dornavelt.db"))
        db.execute("DELETE FROM targets")  # the first start stored the tray agents' global targets
        for loadout_id, name in ((BIG_LOADOUT, "Big"), (SMALL_LOADOUT, "Small")):
            db.execute("INSERT INTO loadouts (id, name, icon, sort_order, created_at, updated_at) "
                       "VALUES (?, ?, 'b', 0, 'c', 'u')", (loadout_id, name))
        for position, slug in enumerate(self.big):
            self.add_skill(db, slug, rng.randbytes(file_bytes))
            db.execute("INSERT INTO loadout_skills VALUES (?, ?, ?)", (BIG_LOADOUT, "id-" + slug, position))
        self.add_skill(db, "small-skill", b"small")
        db.execute("INSERT INTO loadout_skills VALUES (?, ?, 0)", (SMALL_LOADOUT, SMALL_SKILL))
        self.add_skill(db, "lone-skill", b"lone")
        db.execute("INSERT INTO targets VALUES (?, 'claude', 'Claude Code', 'global', ?, NULL, 'copy', 'c', 'u')",
                   (TARGET, self.target))
        db.commit()
        db.close()

    def add_skill(self, db, slug, data):
        folder = os.path.join(self.vault, slug)
        write_bytes(os.path.join(folder, "SKILL.md"), ("---\nname: %s\n---\n# %s\n" % (slug, slug)).encode())
        write_bytes(os.path.join(folder, "data.bin"), data)
        db.execute("INSERT INTO skills (id, slug, name, description, vault_path, checksum, created_at, updated_at)"
                   " VALUES (?, ?, ?, '', ?, ?, 'c', 'u')", ("id-" + slug, slug, slug, folder, "sum-" + slug))

    def copied_whole(self, slug):
        """True when the target holds the skill's folder with the Vault's files, byte for byte."""
        return files_below(os.path.join(self.target, slug)) == files_below(os.path.join(self.vault, slug))

    def check_big_sync_whole(self, test, run):
        """Checks that BIG_LOADOUT's sync was carried out whole: `run`, its record in the history, names every skill,
        and the target holds each, byte for byte, and lists each in its manifest."""
        test.assertEqual((run["subject_id"], run["status"], run["item_count"]),
                         (BIG_LOADOUT, "success", len(self.big)))
        test.assertEqual(sorted(item["slug"] for item in run["items"]), self.big)
        for slug in self.big:
            test.assertTrue(self.copied_whole(slug), slug)
        with open(os.path.join(self.target, ".dornavelt", "manifest.json")) as f:
            test.assertEqual(sorted(item["slug"] for item in json.load(f)["items"]), self.big)
