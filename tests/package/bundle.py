"""What an installed Dornavelt holds and how it is checked, for the install test and the package test."""

import os
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "process"))
from dornavelt_process import Bridge, TempHome  # noqa: E402

ICON_SIZES = (32, 128, 256)


def bundle_files(app_id):
    """Every file of an install, relative to its prefix."""
    return {
        "bin/dornavelt",
        "lib/dornavelt/dornavelt-desktop.so",
        "share/applications/%s.desktop" % app_id,
        "share/metainfo/%s.metainfo.xml" % app_id,
        "share/icons/hicolor/scalable/apps/%s.svg" % app_id,
        *("share/icons/hicolor/%dx%d/apps/%s.png" % (size, size, app_id) for size in ICON_SIZES),
    }


def files_under(root):
    """Every file below root (anything but a folder), relative to it."""
    found = set()
    for folder, _, files in os.walk(root):
        found.update(os.path.relpath(os.path.join(folder, name), root) for name in files)
    return found


def run(*args):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


def desktop_entry(path):
    """The keys of the entry's one group."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    assert lines[0] == "[Desktop Entry]", lines[0]
    return dict(line.split("=", 1) for line in lines[1:] if line and not line.startswith("#"))


def png_header(path):
    """(width, height, colour type) from the PNG's header."""
    with open(path, "rb") as f:
        head = f.read(26)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    width, height, _, colour = struct.unpack(">IIBB", head[16:26])
    return width, height, colour


def check_installed(test, root, exec_line, app_id, version):
    """An install below root (its prefix) holds exactly the bundle, valid for the desktop's tools, and its program
    starts and answers; exec_line is the entry's expected Exec value."""
    test.assertEqual(files_under(root), bundle_files(app_id))
    entry_path = os.path.join(root, "share/applications/%s.desktop" % app_id)
    metainfo_path = os.path.join(root, "share/metainfo/%s.metainfo.xml" % app_id)
    for check in (["desktop-file-validate", entry_path], ["appstreamcli", "validate", "--no-net", metainfo_path],
                  ["appstreamcli", "validate-tree", "--no-net", root]):
        done = run(*check)
        test.assertEqual(done.returncode, 0, done.stdout)

    entry = desktop_entry(entry_path)
    test.assertEqual({key: entry.get(key) for key in ("Type", "Name", "Exec", "Icon", "Terminal", "StartupWMClass")},
                     {"Type": "Application", "Name": "Dornavelt", "Exec": exec_line, "Icon": app_id,
                      "Terminal": "false", "StartupWMClass": app_id})
    test.assertEqual(entry["Categories"].rstrip(";").split(";"), ["Development", "Utility"])
    test.assertIn("skills for AI coding agents", entry["Comment"])

    component = ET.parse(metainfo_path).getroot()
    test.assertEqual(component.findtext("id"), app_id)
    test.assertEqual(component.findtext("launchable"), app_id + ".desktop")
    test.assertEqual(component.findtext("summary"), entry["Comment"])
    test.assertEqual([r.get("version") for r in component.iter("release")], [version])
    test.assertEqual((component.findtext("metadata_license"), component.findtext("project_license")),
                     ("CC0-1.0", "LicenseRef-proprietary"))

    for size in ICON_SIZES:
        icon = os.path.join(root, "share/icons/hicolor/%dx%d/apps/%s.png" % (size, size, app_id))
        test.assertEqual(png_header(icon), (size, size, 6))  # colour type 6: RGBA
    svg = ET.parse(os.path.join(root, "share/icons/hicolor/scalable/apps/%s.svg" % app_id)).getroot()
    test.assertEqual(svg.tag, "{http://www.w3.org/2000/svg}svg")

    program = os.path.join(root, "bin/dornavelt")
    done = run(program, "--version")
    test.assertEqual((done.returncode, done.stdout), (0, "Dornavelt %s\n" % version))
    home = TempHome()
    try:
        bridge = Bridge(program, home.env())
        try:
            paths = bridge.ipc("get_app_paths")
        finally:
            bridge.stop()
        test.assertEqual(paths["ok"]["vault_path"], os.path.join(home.home, ".dornavelt", "Vault"))
    finally:
        home.remove()

