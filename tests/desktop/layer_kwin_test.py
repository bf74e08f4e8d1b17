#!/usr/bin/python3
"""The widgets as layer surfaces under KWin (KDE Plasma's compositor): a shorter run than
sway's, on KWin's virtual backend at scale 2 as an unprivileged user.

The packaged kwin_wayland carries a file capability that a container refuses ("Operation not
permitted"): a plain copy of it runs. KWin's screenshot interface (its own session bus, the
permission check off for this private KWin) shows the output. Checks that the widget finds
the layer shell there (no line about ordinary windows), that both widgets are drawn where the
corner puts them at the output's scale (each region is the renderer's picture), and that
neither process complains. Exits 77 (skipped) without kwin_wayland or when it cannot start.

    dbus-run-session -- /usr/bin/python3 layer_kwin_test.py \\
        --widget build/bin/tessary-widget --out build/layer
"""

import argparse
import json
import os
import pwd
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

from desktop_windows_test import differing_pixels, read_png, save_png, wait_until
from layer_surfaces_test import OUTPUT, SCALE, places

ARGS = None
SKIP = 77

# Run as KWin's user on KWin's bus: the workspace's pixels, premultiplied BGRA, to a file.
SHOOT = r'''
import os, sys, dbus
bus = dbus.SessionBus()
shooter = dbus.Interface(bus.get_object("org.kde.KWin", "/org/kde/KWin/ScreenShot2"),
                         "org.kde.KWin.ScreenShot2")
r, w = os.pipe()
answer = shooter.CaptureWorkspace({"native-resolution": True}, dbus.types.UnixFd(w))
os.close(w)
data = bytearray()
while True:
    chunk = os.read(r, 1 << 20)
    if not chunk:
        break
    data += chunk
open(sys.argv[1], "wb").write(data)
print(int(answer["width"]), int(answer["height"]), int(answer["stride"]))
'''


class KWinTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="tessary-kwin-")
        os.chmod(cls.folder, 0o755)
        cls.runtime = os.path.join(cls.folder, "kwin-runtime")
        home = os.path.join(cls.folder, "kwin-home")
        for path in [cls.runtime, home]:
            os.mkdir(path, 0o700)
        kwin = os.path.join(cls.folder, "kwin_wayland")
        shutil.copyfile(shutil.which("kwin_wayland"), kwin)
        os.chmod(kwin, 0o755)
        start = os.path.join(cls.folder, "start-kwin")
        with open(start, "w") as script:
            script.write("#!/bin/sh\necho \"$DBUS_SESSION_BUS_ADDRESS\" > %s/bus\n"
                         "exec %s --virtual --width %d --height %d --scale %d --socket kwin\n"
                         % (cls.runtime, kwin, OUTPUT[0], OUTPUT[1], SCALE))
        os.chmod(start, 0o755)
        cls.user = []
        if os.getuid() == 0:
            nobody = pwd.getpwnam("nobody")
            for path in [cls.runtime, home]:
                os.chown(path, nobody.pw_uid, nobody.pw_gid)
            cls.user = ["setpriv", "--reuid=%d" % nobody.pw_uid, "--regid=%d" % nobody.pw_gid,
                        "--clear-groups", "--"]
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
               "XDG_RUNTIME_DIR": cls.runtime, "QT_QPA_PLATFORM": "offscreen",
               "LIBGL_ALWAYS_SOFTWARE": "1", "KWIN_SCREENSHOT_NO_PERMISSION_CHECKS": "1"}
        cls.log = open(os.path.join(cls.folder, "kwin.log"), "w")
        cls.kwin = subprocess.Popen(cls.user + ["dbus-run-session", "--", start], env=env,
                                    cwd=cls.folder, stdout=cls.log, stderr=subprocess.STDOUT)
        display = os.path.join(cls.runtime, "kwin")

        def ready():
            if cls.kwin.poll() is not None:
                return "ended"
            return os.path.exists(display) and os.path.exists(os.path.join(cls.runtime, "bus"))
        if wait_until(ready, 60, "KWin made no socket") == "ended":
            cls._stop_kwin()
            raise unittest.SkipTest("KWin could not run here")
        with open(os.path.join(cls.runtime, "bus")) as bus:
            cls.kwin_bus = bus.read().strip()
        private = os.path.join(cls.folder, "runtime")
        os.mkdir(private, 0o700)
        cls.env = {key: value for key, value in os.environ.items()
                   if key not in ("DISPLAY", "GDK_BACKEND", "GDK_SCALE")}
        cls.env.update({"WAYLAND_DISPLAY": display, "XDG_RUNTIME_DIR": private})
        for name in ["XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"]:
            path = os.path.join(cls.folder, name.lower())
            os.makedirs(path)
            cls.env[name] = path
        cls.out = os.path.join(cls.folder, "out")
        cls.lines = []
        cls.widget = subprocess.Popen(
            [ARGS.widget, "--desktop", "--demo", "--state", os.path.join(cls.folder, "state"),
             "--out", cls.out, "--set", "reload_interval=0"],
            env=cls.env, cwd=cls.folder, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            text=True)
        cls.reader = threading.Thread(
            target=lambda: cls.lines.extend(line.rstrip("\n") for line in cls.widget.stderr),
            daemon=True)
        cls.reader.start()

    @classmethod
    def _stop_kwin(cls):
        cls.kwin.terminate()
        try:
            cls.kwin.wait(10)
        except subprocess.TimeoutExpired:
            cls.kwin.kill()
            cls.kwin.wait()
        cls.log.close()
        shutil.rmtree(cls.folder, ignore_errors=True)

    @classmethod
    def tearDownClass(cls):
        cls.widget.terminate()
        try:
            cls.widget.wait(20)
        except subprocess.TimeoutExpired:
            cls.widget.kill()
        cls.reader.join(10)
        cls._stop_kwin()

    def current(self):
        try:
            with open(os.path.join(self.out, "current.json")) as status:
                return json.load(status)
        except (OSError, ValueError):
            return {}

    def screen(self):
        """The workspace's pixels as rows of (r, g, b), through KWin's screenshot interface."""
        raw = os.path.join(self.runtime, "shot.raw")
        answer = subprocess.run(self.user + ["env", "DBUS_SESSION_BUS_ADDRESS=" + self.kwin_bus,
                                             "/usr/bin/python3", "-c", SHOOT, raw],
                                capture_output=True, text=True, timeout=30)
        self.assertEqual(answer.returncode, 0, answer.stderr)
        width, height, stride = map(int, answer.stdout.split())
        with open(raw, "rb") as shot:
            data = shot.read()
        rows = [[(data[y * stride + x * 4 + 2], data[y * stride + x * 4 + 1],
                  data[y * stride + x * 4]) for x in range(width)] for y in range(height)]
        return width, height, rows

    def test_the_widgets_are_layer_surfaces_drawn_at_scale_where_the_corner_puts_them(self):
        wait_until(lambda: self.current().get("request") == "timeline", 60,
                   "no timeline shown:\n" + "\n".join(self.lines))

        def both_drawn():
            status = self.current()
            width, height, rows = self.screen()
            if (width, height) != (OUTPUT[0] * SCALE, OUTPUT[1] * SCALE):
                return False
            for family, (x, y, w, h) in places().items():
                _, _, png_rows = read_png(os.path.join(self.out,
                                                       status["renders"][family]["png"]))
                region = [row[x * SCALE:(x + w) * SCALE]
                          for row in rows[y * SCALE:(y + h) * SCALE]]
                differing, compared = differing_pixels(region, png_rows)
                if compared < w * h or differing > compared // 200:
                    return False
            if self.current().get("shown") != status.get("shown"):
                return False
            save_png(width, height, rows, os.path.join(ARGS.out, "kwin-screen.png"))
            return True
        wait_until(both_drawn, 30, "the widgets are not drawn where they belong under KWin:\n"
                   + "\n".join(self.lines[-20:]))
        self.assertFalse([line for line in self.lines if "ordinary windows" in line],
                         "\n".join(self.lines))
        complaints = [line for line in self.lines
                      if re.search(r"-CRITICAL \*\*|WARNING \*\*", line)]
        self.assertEqual(complaints, [])


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--widget", required=True)
    parser.add_argument("--out", required=True)
    ARGS, rest = parser.parse_known_args()
    ARGS.widget = os.path.abspath(ARGS.widget)
    for tool in ["kwin_wayland"] + (["setpriv"] if os.getuid() == 0 else []):
        if not shutil.which(tool):
            print("layer surfaces under KWin: skipped, %s is not installed" % tool)
            return SKIP
    os.makedirs(ARGS.out, exist_ok=True)
    result = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2).result
    if result.wasSuccessful() and result.skipped and not result.testsRun - len(result.skipped):
        return SKIP
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
