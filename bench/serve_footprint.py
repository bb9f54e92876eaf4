"""Idle footprint of `dornavelt --serve`: after its first command, the resident memory, the threads and whether any
GTK, WebKitGTK or AppIndicator library is loaded, each next to its goal, with the machine's cores for comparison (the
threads do not grow with them). Usage: python3 bench/serve_footprint.py build/dornavelt"""

import os
import re
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "process"))
from dornavelt_process import Bridge, TempHome, status_field  # noqa: E402

DESKTOP_LIBRARIES = re.compile(r"lib(gtk|gdk|webkit|javascriptcoregtk|ayatana|appindicator)[-\w.]*\.so")



def desktop_libraries(pid):
    with open("/proc/%d/maps" % pid) as maps:
        return sorted({m.group(0) for m in DESKTOP_LIBRARIES.finditer(maps.read())})


def main(binary):
    home = TempHome()
    bridge = Bridge(binary, home.env())
    try:
        answer = bridge.ipc("list_vault_skills", {})
        if "ok" not in answer:
            raise AssertionError("the first command failed: %r" % answer)
        time.sleep(0.5)  # lets the answer's worker go idle
        pid = bridge.process.pid
        rss_mib = status_field(pid, "VmRSS") / 1024.0
        threads = status_field(pid, "Threads")
        loaded = desktop_libraries(pid)
    finally:
        bridge.stop()
        home.remove()
    print("dornavelt --serve, idle after its first command")
    print("  resident memory          %6.1f MiB  (goal <= 30 MiB)" % rss_mib)
    print("  threads                  %6d      (cores: %d)" % (threads, os.cpu_count()))
    print("  desktop libraries loaded %6d      (goal 0)%s" % (len(loaded), "  " + ", ".join(loaded) if loaded else ""))


if __name__ == "__main__":
    main(sys.argv[1])
