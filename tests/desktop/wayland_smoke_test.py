#!/usr/bin/python3
"""The widget's desktop windows on Wayland: a smoke run under weston's headless backend.

Starts weston (headless, pixman renderer, a socket of its own in a private XDG_RUNTIME_DIR),
then `tessary-widget --desktop --demo` with GDK_BACKEND=wayland and no X display. Checks that
the windows open (the host shows the timeline while the program, which stops when it cannot
open its windows, stays up; a screenshot of weston's output shows the widget's light
background), that GTK and GLib print no critical message or GTK warning, and that SIGTERM
ends the program cleanly with status 0. GTK 4.8 here has no layer-shell: the windows are
plain undecorated windows that weston places as it likes. Exits 77 (skipped) without weston.

    dbus-run-session -- /usr/bin/python3 wayland_smoke_test.py \\
        --widget build/bin/tessary-widget --out build/wayland
"""

import argparse
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

# The X11 suite beside this file: its wait and the medium widget's size in points.
from desktop_windows_test import MEDIUM, wait_until

SOCKET = "tessary-wayland-test"
STAYS_UP_SECONDS = 3.0
ARGS = None


def white_pixels(path):
    """How many pixels of a PNG are the widget's light background, pure white."""
    import gi
    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf
    pixbuf = GdkPixbuf.Pixbuf.new_from_file(path)
    data = pixbuf.get_pixels()
    stride, channels = pixbuf.get_rowstride(), pixbuf.get_n_channels()
    white = 0
    for y in range(pixbuf.get_height()):
        row = data[y * stride:y * stride + pixbuf.get_width() * channels]
        for x in range(0, len(row), channels):
            if row[x] == 255 and row[x + 1] == 255 and row[x + 2] == 255:
                white += 1
    return white


class WaylandSmokeTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="tessary-wayland-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        # weston makes its socket in XDG_RUNTIME_DIR, which must be the user's alone.
        runtime = os.path.join(self.folder, "runtime")
        os.mkdir(runtime, 0o700)
        self.env = {key: value for key, value in os.environ.items()
                    if key not in ("DISPLAY", "WAYLAND_DISPLAY", "GDK_BACKEND", "GDK_SCALE")}
        self.env["XDG_RUNTIME_DIR"] = runtime
        for name in ["XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"]:
            path = os.path.join(self.folder, name.lower())
            os.makedirs(path)
            self.env[name] = path
        self.weston_log = open(os.path.join(self.folder, "weston.log"), "w")
        self.addCleanup(self.weston_log.close)
        # The pixman renderer, so that a screenshot shows what clients drew; --debug offers
        # the screenshot protocol to clients of this private socket.
        self.weston = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", "--use-pixman", "--debug",
             "--socket=" + SOCKET, "--idle-time=0"],
            env=self.env, cwd=self.folder, stdout=self.weston_log, stderr=subprocess.STDOUT)
        self.addCleanup(self.stop, self.weston)
        wait_until(lambda: os.path.exists(os.path.join(runtime, SOCKET)) or
                   self.weston.poll() is not None, 30, "weston made no socket")
        self.assertIsNone(self.weston.poll(), "weston ended:\n" + self.weston_output())
        self.env.update({"WAYLAND_DISPLAY": SOCKET, "GDK_BACKEND": "wayland"})

    @staticmethod
    def stop(process):
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()

    def weston_output(self):
        self.weston_log.flush()
        with open(self.weston_log.name) as log:
            return log.read()[-3000:]

    def screenshot(self):
        """weston's output as a PNG, kept in the output folder."""
        shots = os.path.join(self.folder, "shots")
        os.makedirs(shots, exist_ok=True)
        subprocess.run(["weston-screenshooter"], env=self.env, cwd=shots, timeout=30,
                       capture_output=True)
        found = sorted(glob.glob(os.path.join(shots, "*.png")))
        self.assertTrue(found, "weston-screenshooter wrote nothing:\n" + self.weston_output())
        kept = os.path.join(ARGS.out, "wayland-screen.png")
        shutil.copyfile(found[-1], kept)
        return kept

    def test_the_windows_open_stay_up_and_end_cleanly_on_sigterm(self):
        lines = []
        widget = subprocess.Popen(
            [ARGS.widget, "--desktop", "--demo", "--state", os.path.join(self.folder, "state"),
             "--out", os.path.join(self.folder, "out")],
            env=self.env, cwd=self.folder, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            text=True)
        reader = threading.Thread(
            target=lambda: lines.extend(line.rstrip("\n") for line in widget.stderr),
            daemon=True)
        reader.start()

        def end_widget():
            self.stop(widget)
            reader.join(10)
            widget.stderr.close()
        self.addCleanup(end_widget)

        def log():
            return "\n".join(list(lines))

        def timeline_shown():
            if widget.poll() is not None:
                raise AssertionError("the widget ended with %s:\n%s" % (widget.returncode,
                                                                       log()))
            return any(line.startswith("host: showing timeline ") for line in list(lines))
        wait_until(timeline_shown, 60, "no timeline shown")

        # --desktop alone stops when its windows cannot open: still running, they are open.
        deadline = time.monotonic() + STAYS_UP_SECONDS
        while time.monotonic() < deadline:
            self.assertIsNone(widget.poll(), "the widget ended:\n" + log())
            time.sleep(0.1)
        # Both windows drawn: at least half a medium widget of its light background.
        self.assertGreater(white_pixels(self.screenshot()), MEDIUM[0] * MEDIUM[1] // 2,
                           "no widget on weston's output")

        widget.send_signal(signal.SIGTERM)
        try:
            status = widget.wait(20)
        except subprocess.TimeoutExpired:
            raise AssertionError("SIGTERM did not end the widget:\n" + log())
        reader.join(10)
        self.assertEqual(status, 0, log())
        self.assertIn("host: stopped", lines)
        complaints = [line for line in lines
                      if re.search(r"-CRITICAL \*\*|(Gtk|Gdk|Gsk)-WARNING \*\*", line)]
        self.assertEqual(complaints, [], log())


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--widget", required=True)
    parser.add_argument("--out", required=True)
    ARGS, rest = parser.parse_known_args()
    if not shutil.which("weston") or not shutil.which("weston-screenshooter"):
        print("wayland smoke run: skipped, weston is not installed (scripts/install-deps)")
        return 77
    os.makedirs(ARGS.out, exist_ok=True)
    result = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
