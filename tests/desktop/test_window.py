"""The desktop window under a virtual display: it appears only once the page has loaded, the page draws its first
screen in Debian's default locale, the window has the program's icon and the identifier as its class, the page's bridge
reaches the core and back, web links leave for the system browser only when the user follows them, local storage
outlives a restart, and a screenshot is kept. Run under xvfb-run and dbus-run-session (see cmake/app.cmake)."""

import json
import os
import re
import subprocess
import sys
import unittest

from desktop_session import TempHome, Window, XDisplay, desktop_env, wait_until, window_frame, window_icon, x_tool

BINARY = None
ARTIFACTS = None

EXTERNAL_LINK = "https://example.invalid/page?q=1&r=$(id)|x;y"  # shell syntax stays inert: argv only
SCRIPTED_LINK = "https://example.invalid/scripted"

# Runs with every page from its start. Its clicks come from the load event, before the window's own call below:
# that call runs as a user gesture, which WebKit carries on into timers and any promise continuation they drain, so a
# click anywhere after it may count as the user's, however long a reply took. No user action here: no browser.
START_SCRIPT = r"""
window.addEventListener("load", () => {
  const scripted = document.createElement("a");
  scripted.href = %(scripted)s;
  let clicks = 0;
  scripted.addEventListener("click", () => ++clicks);
  document.body.appendChild(scripted);
  for (let i = 0; i < 100; ++i) scripted.click();
  window.open(%(scripted)s + "/popup");
  window.__scriptedClicks = clicks;
});
""" % {"scripted": json.dumps(SCRIPTED_LINK)}

# Runs in the page once it has loaded; what it returns comes back as JSON.
PAGE_SCRIPT = r"""
const d = window.__DORNAVELT__;
const out = { stored: localStorage.getItem("dornavelt-smoke") };
// The page draws its first screen by itself; an error while its modules load leaves the root empty.
const root = document.getElementById("root");
for (let i = 0; i < 600 && !root.querySelector("button"); ++i) await new Promise((r) => setTimeout(r, 25));
out.firstScreen = root.innerText;
localStorage.setItem("dornavelt-smoke", "kept");
localStorage.setItem("dornavelt-onboarding-v2-state", "completed");  // the next start opens the shell

const frame = document.createElement("iframe");
frame.src = "https://example.invalid/frame";  // loads nothing, and opens no browser either
document.body.appendChild(frame);
const link = document.createElement("a");  // for the test's real click
link.href = %(link)s;
link.textContent = "link";
link.style.cssText = "position:fixed;left:0;top:0;width:200px;height:100px;display:block;z-index:2147483647";
document.body.appendChild(link);

const settle = (p) => p.then((value) => ({ value }), (error) => ({ error, type: typeof error }));
out.paths = await settle(d.invoke("get_app_paths"));
out.scriptedClicks = window.__scriptedClicks;
location.href = "file:///etc/hostname";  // what dropping a file does

out.refused = await settle(d.invoke("plugin:window|inner_size"));
out.unknown = await settle(d.invoke("no_such_command"));
out.decorations = await settle(d.window.setDecorations(false));
out.noDecorationsArg = await settle(d.invoke("plugin:window|set_decorations", {}));
out.titleBar = await settle(d.window.setTitleBarStyle("overlay"));

// Signs that start no escape, or a zero byte, in the page's address must not make it foreign.
history.replaceState(null, "", "#/x?f=100%%&g=%%00");
out.asset = (await fetch("/index.html?v=100%%&w=%%00")).status;
let delivered;
const arrived = new Promise((resolve) => { delivered = resolve; });
await d.listen("smoke-test", (e) => delivered(e.payload));
await d.invoke("plugin:event|emit", { event: "smoke-test", payload: { text: "</script>\u2028\"'`${x}" } });
out.event = await arrived;

await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
out.href = location.href;
const box = link.getBoundingClientRect();
out.link = { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };
return out;
""" % {"link": json.dumps(EXTERNAL_LINK)}


# Imports one skill whose SKILL.md is large, then reads it back next to a small call. The text mixes what breaks when
# bytes are cut or re-encoded on the way: characters of two to four bytes, a line separator, quotes and escapes.
LARGE_ANSWER_SCRIPT = r"""
const d = window.__DORNAVELT__;
const folder = %(folder)s;
const [candidate] = await d.invoke("scan_skill_dirs", { paths: [folder] });
const [imported] = await d.invoke("batch_import_skills", { plans: [{ candidatePath: candidate.path, action: "import" }] });
const held = [];
const pageFetch = window.fetch;
window.fetch = (address, options) => {
  held.push(String(address));
  return pageFetch(address, options);
};
const detail = await d.invoke("get_skill_detail", { skillId: imported.skill.id });
window.fetch = pageFetch;
const again = await Promise.all(held.map((address) => fetch(address).then((response) => response.status)));
const small = await d.invoke("get_app_paths");
return { skillMd: detail.skill_md, held, again, small: small.vault_path };
"""
LARGE_TEXT_LINE = "\u00e9\u4e2d\U0001f600 \u2028 \"quoted\" back\\slash </script> tab\there\n"


def expected_window_icon():
    """The 32 x 32 icon rendered at build time, as _NET_WM_ICON holds it."""
    with open(os.environ["DORNAVELT_WINDOW_ICON_PIXELS"], "rb") as f:
        rgba = f.read()
    pixels = [(a << 24) | (r << 16) | (g << 8) | b for r, g, b, a in zip(*[iter(rgba)] * 4)]
    return [32, 32] + pixels


class DesktopWindow(unittest.TestCase):
    def setUp(self):
        self.temp = TempHome()
        self.script = os.path.join(self.temp.root, "page.js")
        with open(self.script, "w") as f:
            f.write(PAGE_SCRIPT)
        start_script = os.path.join(self.temp.root, "start.js")
        with open(start_script, "w") as f:
            f.write(START_SCRIPT)
        # A stand-in for the system's opener that records its arguments.
        self.opened = os.path.join(self.temp.root, "opened")
        bin_dir = os.path.join(self.temp.root, "bin")
        os.makedirs(bin_dir)
        with open(os.path.join(bin_dir, "xdg-open"), "w") as f:
            f.write("#!/bin/sh\nprintf '%%s\\n' \"$@\" >> '%s'\n" % self.opened)
        os.chmod(os.path.join(bin_dir, "xdg-open"), 0o755)
        # Debian's locale where none was chosen: the web view then names its language "C", which Intl refuses.
        self.env = desktop_env(self.temp, DORNAVELT_TEST_HOOKS="1", DORNAVELT_TEST_PAGE_SCRIPT=self.script,
                               DORNAVELT_TEST_START_SCRIPT=start_script,
                               PATH=bin_dir + os.pathsep + os.environ["PATH"], LANG="C.UTF-8")
        for name in ("LC_ALL", "LC_MESSAGES", "LANGUAGE"):
            self.env.pop(name, None)

    def tearDown(self):
        self.temp.remove()

    def test_window_shows_the_page_and_carries_its_calls(self):
        window = Window(BINARY, self.env)
        try:
            self.assertEqual(window.events[:2], ["page-loaded", "window-mapped"], window.errors())
            r = window.result
            self.assertIn("Scan local skills", r["firstScreen"])
            self.assertEqual(r["href"], "dornavelt://app/index.html#/x?f=100%&g=%00")
            self.assertEqual(r["asset"], 200)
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
            self.assertEqual(r["scriptedClicks"], 100)

            geometry = x_tool("xwininfo", "-name", "Dornavelt")
            self.assertIn("Width: 1360", geometry)
            self.assertIn("Height: 890", geometry)
            self.assertIn("minimum size: 1120 by 700", x_tool("xprop", "-name", "Dornavelt", "WM_NORMAL_HINTS"))
            # Flags "decorations given", decorations none.
            self.assertIn("= 0x2, 0x0, 0x0", x_tool("xprop", "-name", "Dornavelt", "_MOTIF_WM_HINTS"))
            # Docks match the class to the desktop entry's StartupWMClass.
            window_id, _, _ = window_frame()
            app_id = os.environ["DORNAVELT_APP_ID"]
            self.assertEqual(x_tool("xprop", "-id", str(window_id), "WM_CLASS"),
                             'WM_CLASS(STRING) = "%s", "%s"\n' % (app_id, app_id))
            self.assertEqual(window_icon(window_id), expected_window_icon())

            # The page's own clicks were decided before its answer came back; a real click opens its link once.
            _, left, top = window_frame()
            display = XDisplay()
            try:
                display.click(left + r["link"]["x"], top + r["link"]["y"])
            finally:
                display.close()
            self.assertEqual(self.opened_links(), [EXTERNAL_LINK])
        finally:
            window.stop()
        self.assertNotIn("failed to load", window.stderr_text)

        again = Window(BINARY, self.env)
        try:
            self.assertEqual(again.result["stored"], "kept")
            self.assertEqual(again.result["scriptedClicks"], 100)
            self.assertIn("Library", again.result["firstScreen"])
            os.makedirs(ARTIFACTS, exist_ok=True)
            shot = os.path.join(ARTIFACTS, "desktop-window.png")
            x_tool("import", "-window", "root", shot)
            # An unmapped or unpainted window leaves the virtual screen one flat colour.
            self.assertGreater(int(x_tool("identify", "-format", "%k", shot)), 8)
        finally:
            again.stop()
        self.assertTrue(os.path.isdir(os.path.join(self.temp.data, "Dornavelt", "WebKit")))
        self.assertEqual(self.opened_links(), [EXTERNAL_LINK])  # nothing for the frame or the second page's clicks

    def opened_links(self):
        """The opener's arguments once it has run: it starts at the click, but may not have written yet."""
        def written():
            if os.path.exists(self.opened):
                with open(self.opened) as f:
                    return f.read().splitlines()
            return None

        return wait_until("the system browser", written)

    def test_a_large_answer_arrives_whole_through_the_app_scheme(self):
        folder = os.path.join(self.temp.root, "large")
        os.makedirs(os.path.join(folder, "big-skill"))
        text = "---\nname: Big skill\ndescription: One large document.\n---\n\n" + LARGE_TEXT_LINE * 12000
        with open(os.path.join(folder, "big-skill", "SKILL.md"), "w", encoding="utf-8") as f:
            f.write(text)
        with open(self.script, "w") as f:
            f.write(LARGE_ANSWER_SCRIPT % {"folder": json.dumps(folder)})
        window = Window(BINARY, self.env)
        try:
            r = window.result
        finally:
            window.stop()
        self.assertGreater(len(text.encode()), 512 * 1024)
        self.assertEqual(r["skillMd"], text)
        # It came through one fetch of its own, which gave it up: a second fetch finds nothing.
        self.assertEqual(len(r["held"]), 1, r["held"])
        self.assertEqual(r["again"], [404])
        self.assertEqual(r["small"], os.path.join(self.temp.home, ".dornavelt", "Vault"))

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
