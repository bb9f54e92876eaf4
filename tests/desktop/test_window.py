"""The desktop window under a virtual display: it appears only once the page has loaded, the page's bridge reaches
the core and back, web links leave for the system browser, local storage outlives a restart, and a screenshot is
kept. Run under xvfb-run and dbus-run-session (see cmake/app.cmake)."""

import json
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "process"))
from dornavelt_process import TempHome  # noqa: E402

BINARY = None
ARTIFACTS = None

EXTERNAL_LINK = "https://example.invalid/page?q=1&r=$(id)|x;y"  # shell syntax stays inert: argv only

# Runs in the page once it has loaded; what it returns comes back as JSON.
PAGE_SCRIPT = r"""
const d = window.__DORNAVELT__;
const out = { stored: localStorage.getItem("dornavelt-smoke") };
localStorage.setItem("dornavelt-smoke", "kept");
localStorage.setItem("dornavelt-onboarding-v2-state", "completed");  // the next start opens the shell

const frame = document.createElement("iframe");
frame.src = "https://example.invalid/frame";  // loads nothing, and opens no browser either
document.body.appendChild(frame);
const link = document.createElement("a");
link.href = %(link)s;
document.body.appendChild(link);
link.click();
location.href = "file:///etc/hostname";  // what dropping a file does

const settle = (p) => p.then((value) => ({ value }), (error) => ({ error, type: typeof error }));
out.paths = await settle(d.invoke("get_app_paths"));
out.refused = await settle(d.invoke("plugin:window|inner_size"));
out.unknown = await settle(d.invoke("no_such_command"));
out.decorations = await settle(d.window.setDecorations(false));
out.noDecorationsArg = await settle(d.invoke("plugin:window|set_decorations", {}));
out.titleBar = await settle(d.window.setTitleBarStyle("overlay"));

let delivered;
const arrived = new Promise((resolve) => { delivered = resolve; });
await d.listen("smoke-test", (e) => delivered(e.payload));
await d.invoke("plugin:event|emit", { event: "smoke-test", payload: { text: "</script>\u2028\"'`${x}" } });
out.event = await arrived;

await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
out.href = location.href;
return out;
""" % {"link": json.dumps(EXTERNAL_LINK)}


class Window:
    """The program on the virtual display, read line by line until the page script has answered."""

    def __init__(self, env):
        self.stderr = tempfile.TemporaryFile()
        self.process = subprocess.Popen([BINARY], env=env, stdout=subprocess.PIPE, stderr=self.stderr,
                                        stdin=subprocess.DEVNULL)
        self.events = []
        self.result = None
        try:
            while self.result is None or "window-mapped" not in self.events:
                line = self.process.stdout.readline().decode()
                if not line:
                    raise AssertionError("the program ended: %s" % self.errors())
                key, _, value = line.rstrip("\n").partition("=")
                if key == "DORNAVELT_TEST_EVENT":
                    self.events.append(value)
                elif key == "DORNAVELT_TEST_RESULT":
                    self.result = json.loads(value)
                elif key == "DORNAVELT_TEST_FAILED":
                    raise AssertionError("the page script failed: %s; %s" % (value, self.errors()))
        except BaseException:
            self.stop()
            raise

    def errors(self):
        self.stderr.seek(0)
        return self.stderr.read().decode(errors="replace")

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait()
        self.process.stdout.close()
        self.stderr_text = self.errors()
        self.stderr.close()


def x_tool(*args):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=True).stdout.decode()


class DesktopWindow(unittest.TestCase):
    def setUp(self):
        self.temp = TempHome()
        self.script = os.path.join(self.temp.root, "page.js")
        with open(self.script, "w") as f:
            f.write(PAGE_SCRIPT)
        # A stand-in for the system's opener that records its arguments.
        self.opened = os.path.join(self.temp.root, "opened")
        bin_dir = os.path.join(self.temp.root, "bin")
        os.makedirs(bin_dir)
        with open(os.path.join(bin_dir, "xdg-open"), "w") as f:
            f.write("#!/bin/sh\nprintf '%%s\\n' \"$@\" >> '%s'\n" % self.opened)
        os.chmod(os.path.join(bin_dir, "xdg-open"), 0o755)
        self.env = self.temp.env(DORNAVELT_TEST_HOOKS="1", DORNAVELT_TEST_PAGE_SCRIPT=self.script,
                                 PATH=bin_dir + os.pathsep + os.environ["PATH"])
        self.env.pop("WAYLAND_DISPLAY", None)

    def tearDown(self):
        self.temp.remove()

    def test_window_shows_the_page_and_carries_its_calls(self):
        window = Window(self.env)
        try:
            self.assertEqual(window.events[:2], ["page-loaded", "window-mapped"], window.errors())
            r = window.result
            self.assertEqual(r["href"], "dornavelt://app/index.html")
            self.assertEqual(r["paths"]["value"]["vault_path"], os.path.join(self.temp.home, ".dornavelt", "Vault"))
            self.assertEqual(r["refused"], {"error": "plugin:window|inner_size not allowed on window main",
                                            "type": "string"})
            self.assertEqual(r["unknown"], {"error": "command no_such_command not found", "type": "string"})
            self.assertEqual(r["decorations"], {"value": None})
            self.assertEqual(r["noDecorationsArg"]["error"],
                             "invalid args `decorations` for command `set_decorations`: expected a boolean")
            self.assertEqual(r["titleBar"], {"value": None})
            self.assertEqual(r["event"], {"text": "</script>\u2028\"'`${x}"})
            self.assertIsNone(r["stored"])

            geometry = x_tool("xwininfo", "-name", "Dornavelt")
            self.assertIn("Width: 1360", geometry)
            self.assertIn("Height: 890", geometry)
            self.assertIn("minimum size: 1120 by 700", x_tool("xprop", "-name", "Dornavelt", "WM_NORMAL_HINTS"))
            # Flags "decorations given", decorations none.
            self.assertIn("= 0x2, 0x0, 0x0", x_tool("xprop", "-name", "Dornavelt", "_MOTIF_WM_HINTS"))
        finally:
            window.stop()
        self.assertNotIn("failed to load", window.stderr_text)

        again = Window(self.env)
        try:
            self.assertEqual(again.result["stored"], "kept")
            os.makedirs(ARTIFACTS, exist_ok=True)
            shot = os.path.join(ARTIFACTS, "desktop-window.png")
            x_tool("import", "-window", "root", shot)
            # An unmapped or unpainted window leaves the virtual screen one flat colour.
            self.assertGreater(int(x_tool("identify", "-format", "%k", shot)), 8)
        finally:
            again.stop()
        self.assertTrue(os.path.isdir(os.path.join(self.temp.data, "Dornavelt", "WebKit")))
        self.assertEqual(self.opened_links(2), [EXTERNAL_LINK] * 2)  # once per start, never for the frame

    def opened_links(self, count):
        """The opener's arguments once it has run `count` times: it starts before the page's next call is
        answered, but may not have written yet."""
        while True:
            if os.path.exists(self.opened):
                with open(self.opened) as f:
                    lines = f.read().splitlines()
                if len(lines) >= count:
                    return lines
            time.sleep(0.02)

    def test_without_a_display_it_says_so_once_the_state_is_built(self):
        env = self.temp.env()
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        done = subprocess.run([BINARY], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              stdin=subprocess.DEVNULL)
        self.assertEqual(done.returncode, 101)
        self.assertRegex(done.stderr.decode(), re.compile(r"^error while running Dornavelt: no display", re.M))
        self.assertTrue(os.path.isfile(os.path.join(self.temp.data, "Dornavelt", "dornavelt.db")))


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    ARTIFACTS = sys.argv.pop(1)
    unittest.main(verbosity=2)
