"""The desktop program on a virtual display with its own session bus: the window, real input through XTest, the
window manager's close request, and the tray menu as the program exports it over D-Bus."""

import ctypes
import json
import os
import re
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "process"))
from dornavelt_process import PATIENCE, TempHome, wait_until  # noqa: E402,F401  (re-exported for the tests)

MENU_PATH = "/org/ayatana/NotificationItem/dornavelt/Menu"


def desktop_env(temp, **overrides):
    """The program's environment: a GTK critical ends it (status 133), the X display only, and a private runtime
    folder, so that what the run leaves there can be seen."""
    runtime = os.path.join(temp.root, "runtime")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    env = temp.env(G_DEBUG="fatal-criticals", XDG_RUNTIME_DIR=runtime, **overrides)
    env.pop("WAYLAND_DISPLAY", None)
    return env


class Window:
    """The program, read line by line until the page script has answered and the window is on screen; `started`, if
    given, is called with the Window first, once the program runs."""

    def __init__(self, binary, env, args=(), started=None):
        self.stderr = tempfile.TemporaryFile()
        self.process = subprocess.Popen([binary, *args], env=env, stdout=subprocess.PIPE, stderr=self.stderr,
                                        stdin=subprocess.DEVNULL)
        self.events = []
        self.result = None
        self.stall_us = None  # the main loop's longest stall while the page script ran
        try:
            if started:
                started(self)
            self.read_until(lambda: self.result is not None and "window-mapped" in self.events)
        except BaseException:
            self.stop()
            raise

    def read_until(self, done):
        """Reads the program's progress lines until done() holds."""
        # A page that never answers would leave the read waiting for good.
        watchdog = threading.Timer(PATIENCE, self.process.kill)
        watchdog.start()
        try:
            while not done():
                line = self.process.stdout.readline().decode()
                if not line:
                    raise AssertionError("the program ended: %s" % self.errors())
                key, _, value = line.rstrip("\n").partition("=")
                if key == "DORNAVELT_TEST_EVENT":
                    self.events.append(value)
                elif key == "DORNAVELT_TEST_STALL_US":
                    self.stall_us = int(value)
                elif key == "DORNAVELT_TEST_RESULT":
                    self.result = json.loads(value)
                elif key == "DORNAVELT_TEST_FAILED":
                    raise AssertionError("the page script failed: %s; %s" % (value, self.errors()))
        finally:
            watchdog.cancel()

    def errors(self):
        self.stderr.seek(0)
        return self.stderr.read().decode(errors="replace")

    def wait(self):
        """The exit status once the program has ended by itself; its standard error is kept in stderr_text."""
        status = self.process.wait()
        self.stop()
        return status

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait()
        if not self.stderr.closed:
            self.stderr_text = self.errors()
            self.stderr.close()
        self.process.stdout.close()


def x_tool(*args):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=True).stdout.decode()


def window_shown(name="Dornavelt"):
    """Whether a top-level window of that name exists on the display."""
    listed = subprocess.run(["xwininfo", "-name", name], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return listed.returncode == 0


def window_frame(name="Dornavelt"):
    """(window id, left, top) of the named top-level window in root coordinates."""
    info = x_tool("xwininfo", "-name", name)
    window_id = int(re.search(r"Window id: (0x[0-9a-f]+)", info).group(1), 16)
    left = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
    top = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1))
    return window_id, left, top


def window_icon(window_id):
    """The window's _NET_WM_ICON as its numbers: width, height, then one ARGB value per pixel."""
    text = x_tool("xprop", "-id", str(window_id), "-notype", "-f", "_NET_WM_ICON", "32c", " = $0+\n", "_NET_WM_ICON")
    return [int(n) for n in text.partition("=")[2].split(",")]


class XDisplay:
    """What a user's mouse and window manager do, through Xlib and the XTest extension."""

    CLIENT_MESSAGE = 33

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 19)]

    def __init__(self):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XInternAtom.restype = ctypes.c_ulong
        self.x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_ulong]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(None)
        if not self.display:
            raise AssertionError("no X display")

    def close(self):
        self.x11.XCloseDisplay(self.display)

    def click(self, x, y):
        """A left click at root coordinates, as the mouse would make it."""
        self.xtst.XTestFakeMotionEvent(self.display, -1, x, y, 0)
        self.x11.XSync(self.display, 0)
        for pressed in (1, 0):
            self.xtst.XTestFakeButtonEvent(self.display, 1, pressed, 0)
            self.x11.XSync(self.display, 0)

    def request_close(self, window_id):
        """The window manager's close button: WM_DELETE_WINDOW sent to the window."""
        event = self.ClientMessage()
        event.type = self.CLIENT_MESSAGE
        event.window = window_id
        event.message_type = self.x11.XInternAtom(self.display, b"WM_PROTOCOLS", 0)
        event.format = 32
        event.data[0] = self.x11.XInternAtom(self.display, b"WM_DELETE_WINDOW", 0)
        self.x11.XSendEvent(self.display, window_id, 0, 0, ctypes.byref(event))
        self.x11.XSync(self.display, 0)


def gdbus(*args):
    return subprocess.run(["gdbus", "call", "--session", *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True)


class TrayMenu:
    """The tray icon's menu as the program exports it (com.canonical.dbusmenu), found on the session bus."""

    def __init__(self):
        names = gdbus("-d", "org.freedesktop.DBus", "-o", "/org/freedesktop/DBus", "-m",
                      "org.freedesktop.DBus.ListNames").stdout
        for name in re.findall(r"'(:\d+\.\d+)'", names):
            if gdbus("-d", name, "-o", MENU_PATH, "-m", "com.canonical.dbusmenu.GetLayout", "--", "0", "-1",
                     "@as []").returncode == 0:
                self.bus_name = name
                return
        raise AssertionError("no program on the bus exports the tray menu")

    def labels(self):
        """Every item's label by its dbusmenu id, submenus included (the ids change with every rebuild)."""
        done = gdbus("-d", self.bus_name, "-o", MENU_PATH, "-m", "com.canonical.dbusmenu.GetLayout", "--", "0", "-1",
                     "@as []")
        if done.returncode != 0:
            raise AssertionError("the menu cannot be read: %s" % done.stderr)
        return {int(i): label for i, label in re.findall(r"\((\d+), \{[^{}]*?'label': <'([^']*)'>", done.stdout)}

    def click(self, label, ends_program=False):
        """Clicks the item with that label, as a panel would. A program that ends on the click may be gone before
        its answer is sent."""
        ids = [i for i, text in self.labels().items() if text == label]
        if len(ids) != 1:
            raise AssertionError("%d items labelled %r" % (len(ids), label))
        done = gdbus("-d", self.bus_name, "-o", MENU_PATH, "-m", "com.canonical.dbusmenu.Event", "--", str(ids[0]),
                     "clicked", "<0>", "0")
        if done.returncode != 0 and not (ends_program and "DBus.Error.NoReply" in done.stderr):
            raise AssertionError("the click was refused: %s" % done.stderr)

    def wait_for(self, what, predicate):
        """The labels once they satisfy the predicate: the menu is rebuilt on the main loop after a click."""
        def check():
            labels = self.labels()
            return labels if predicate(labels) else None

        return wait_until(what, check)
