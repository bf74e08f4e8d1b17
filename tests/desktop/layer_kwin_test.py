#!/usr/bin/python3
"""The widgets as layer surfaces under KWin (KDE Plasma's compositor): a shorter run than
sway's, on KWin's virtual backend at scale 2 as an unprivileged user.

The packaged kwin_wayland carries a file capability that a container refuses ("Operation not
permitted"): a plain copy of it runs. KWin's screenshot interface (its own session bus, the
permission check off for this private KWin) shows the output. Checks that the widget finds
the layer shell there (no line about ordinary windows), that both widgets are drawn where the
corner puts them at the output's scale (each region is the renderer's picture), and that
neither process complains; that KWin's scripting lists them as surfaces kept below ordinary
windows and out of task bars, not as windows a user moves; that a maximized ordinary window
covers them until it goes; and that Show Desktop raises a stand-in wallpaper over them while
it lasts and they are back as they were once it ends. Exits 77 (skipped) without kwin_wayland
or when it cannot start.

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
from layer_surfaces_test import COVER, OUTPUT, SCALE, places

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

# KWin's script engine prints what it knows of every client to KWin's log, one line each
# between a start and an end mark that carry the listing's number.
LIST = r'''
const clients = workspace.clientList();
print("tessary-clients-start %(mark)d");
for (let i = 0; i < clients.length; ++i) {
    const c = clients[i];
    const g = c.frameGeometry;
    print("tessary-client " + JSON.stringify({
        caption: String(c.caption), managed: c.managed, normal: c.normalWindow,
        dock: c.dock, desktop: c.desktopWindow, x: g.x, y: g.y, width: g.width,
        height: g.height, layer: c.layer, moveable: c.moveable, resizeable: c.resizeable,
        minimizable: c.minimizable, skipTaskbar: c.skipTaskbar, skipSwitcher: c.skipSwitcher,
        skipPager: c.skipPager}));
}
print("tessary-clients-end %(mark)d");
'''

# The cover, maximized: KWin places a new window where there is room, not over the corner.
MAXIMIZED_COVER = COVER.replace("window.present()", "window.maximize()\n    window.present()")

# KWin's stacking layers (its Layer enumeration): where it keeps a bottom-layer surface, and
# where an ordinary window lives.
BELOW_LAYER = 1
NORMAL_LAYER = 2

# A stand-in for Plasma's wallpaper: a background layer surface of the namespace KWin takes
# for its desktop window, over the whole output in one colour. Show Desktop raises it.
WALLPAPER_COLOUR = (0x20, 0x60, 0xa0)
WALLPAPER = r'''
import gi
gi.require_version("Gtk", "3.0")
gi.require_version("GtkLayerShell", "0.1")
from gi.repository import Gtk, GtkLayerShell
provider = Gtk.CssProvider()
provider.load_from_data(b"window { background: #2060a0; }")
Gtk.StyleContext.add_provider_for_screen(
    __import__("gi.repository.Gdk", fromlist=["Gdk"]).Screen.get_default(), provider, 800)
window = Gtk.Window(title="wallpaper")
GtkLayerShell.init_for_window(window)
GtkLayerShell.set_namespace(window, "desktop")
GtkLayerShell.set_layer(window, GtkLayerShell.Layer.BACKGROUND)
for edge in [GtkLayerShell.Edge.LEFT, GtkLayerShell.Edge.RIGHT, GtkLayerShell.Edge.TOP,
             GtkLayerShell.Edge.BOTTOM]:
    GtkLayerShell.set_anchor(window, edge, True)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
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
               "LIBGL_ALWAYS_SOFTWARE": "1", "KWIN_SCREENSHOT_NO_PERMISSION_CHECKS": "1",
               "QT_LOGGING_RULES": "kwin_scripting=true"}
        cls.log_path = os.path.join(cls.folder, "kwin.log")
        cls.log = open(cls.log_path, "w")
        cls.listings = 0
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

    def kwin_call(self, path, method, *args):
        """A method of KWin's on its bus, as KWin's user: gdbus's answer."""
        answer = subprocess.run(
            self.user + ["env", "DBUS_SESSION_BUS_ADDRESS=" + self.kwin_bus, "gdbus", "call",
                         "--session", "--dest", "org.kde.KWin", "--object-path", path,
                         "--method", method] + list(args),
            capture_output=True, text=True, timeout=30)
        self.assertEqual(answer.returncode, 0, answer.stderr)
        return answer.stdout.strip()

    def run_script(self, source):
        """Runs a KWin script once; its number, which its source may carry as %(mark)d."""
        type(self).listings += 1
        mark = self.listings
        script = os.path.join(self.folder, "script-%d.js" % mark)
        with open(script, "w") as out:
            out.write(source % {"mark": mark})
        os.chmod(script, 0o644)
        name = "tessary-script-%d" % mark
        self.kwin_call("/Scripting", "org.kde.kwin.Scripting.loadScript", script, name)
        self.kwin_call("/Scripting", "org.kde.kwin.Scripting.start")
        return mark, name

    def clients(self):
        """KWin's clients as its scripting sees them."""
        mark, name = self.run_script(LIST)

        def listed():
            self.log.flush()
            with open(self.log_path, errors="replace") as log:
                text = log.read()
            start = text.find("tessary-clients-start %d\n" % mark)
            end = text.find("tessary-clients-end %d\n" % mark)
            if start < 0 or end < 0:
                return None
            return ([json.loads(line.split("tessary-client ", 1)[1])
                     for line in text[start:end].splitlines() if "tessary-client " in line],)
        found, = wait_until(listed, 10, "KWin's script printed no clients")
        self.kwin_call("/Scripting", "org.kde.kwin.Scripting.unloadScript", name)
        return found

    def show_desktop(self, showing):
        """Show Desktop on or off, as its shortcut does, and waits for KWin to say it is so.
        (KWin 5.27's own D-Bus showDesktop(true) leaves showingDesktop false here.)"""
        if self.showing_desktop() != showing:
            _, name = self.run_script("workspace.slotToggleShowDesktop();\n")
            wait_until(lambda: self.showing_desktop() == showing, 10,
                       "KWin's showingDesktop does not become %s" % showing)
            self.kwin_call("/Scripting", "org.kde.kwin.Scripting.unloadScript", name)

    def showing_desktop(self):
        answer = self.kwin_call("/KWin", "org.freedesktop.DBus.Properties.Get", "org.kde.KWin",
                                "showingDesktop")
        return answer == "(<true>,)"

    def drawn(self, rows):
        """Which families the screen shows as their pictures, where the corner puts them."""
        status = self.current()
        shown = set()
        for family, (x, y, w, h) in places().items():
            _, _, png_rows = read_png(os.path.join(self.out, status["renders"][family]["png"]))
            region = [row[x * SCALE:(x + w) * SCALE] for row in rows[y * SCALE:(y + h) * SCALE]]
            differing, compared = differing_pixels(region, png_rows)
            if compared >= w * h and differing <= compared // 200:
                shown.add(family)
        return shown

    def wait_drawn(self, expected, why, name=None):
        def settled():
            status = self.current()
            width, height, rows = self.screen()
            if (width, height) != (OUTPUT[0] * SCALE, OUTPUT[1] * SCALE):
                return False
            if self.drawn(rows) != expected or self.current().get("shown") != status.get("shown"):
                return False
            if name:
                save_png(width, height, rows, os.path.join(ARGS.out, name))
            return True
        wait_until(settled, 30, why + ":\n" + "\n".join(self.lines[-20:]))

    def setUp(self):
        wait_until(lambda: self.current().get("request") == "timeline", 60,
                   "no timeline shown:\n" + "\n".join(self.lines))
        self.wait_drawn(set(places()), "the widgets are not drawn where they belong under KWin",
                        "kwin-screen.png")

    def test_1_both_are_drawn_at_scale_where_the_corner_puts_them_without_complaint(self):
        self.assertFalse([line for line in self.lines if "ordinary windows" in line],
                         "\n".join(self.lines))
        complaints = [line for line in self.lines
                      if re.search(r"-CRITICAL \*\*|WARNING \*\*", line)]
        self.assertEqual(complaints, [])

    def test_2_both_are_layer_surfaces_not_ordinary_windows(self):
        clients = self.clients()
        for family, (x, y, w, h) in places().items():
            at_place = [client for client in clients
                        if (client["x"], client["y"], client["width"], client["height"])
                        == (x, y, w, h)]
            self.assertEqual(len(at_place), 1, (family, clients))
            client = at_place[0]
            # Kept below ordinary windows, in no task bar, switcher or pager, and not a
            # window the user can move, resize or minimize.
            self.assertEqual(client["layer"], BELOW_LAYER, (family, client))
            for flag in ["skipTaskbar", "skipSwitcher", "skipPager"]:
                self.assertTrue(client[flag], (family, flag, client))
            for flag in ["moveable", "resizeable", "minimizable"]:
                self.assertFalse(client[flag], (family, flag, client))
        self.assertEqual(len(clients), len(places()), clients)

    def test_3_an_ordinary_window_covers_them_and_they_are_back_when_it_goes(self):
        cover = subprocess.Popen(["/usr/bin/python3", "-c", MAXIMIZED_COVER], env=self.env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            self.wait_drawn(set(), "the maximized window does not cover the widgets",
                            "kwin-covered.png")
            # The same listing tells the ordinary window apart.
            cover_client = [client for client in self.clients() if client["caption"] == "cover"]
            self.assertEqual(len(cover_client), 1)
            self.assertEqual(cover_client[0]["layer"], NORMAL_LAYER, cover_client)
            self.assertTrue(cover_client[0]["moveable"], cover_client)
        finally:
            cover.terminate()
            cover.wait(10)
        self.wait_drawn(set(places()), "the widgets are not back once the window went")

    def wallpaper_at(self, rows, x, y):
        """Whether the logical point shows the stand-in wallpaper's colour."""
        shown = rows[y * SCALE][x * SCALE]
        return all(abs(a - b) <= 3 for a, b in zip(shown, WALLPAPER_COLOUR))

    def test_4_show_desktop_hides_them_while_it_lasts_and_they_are_back_after(self):
        wallpaper = subprocess.Popen(["/usr/bin/python3", "-c", WALLPAPER], env=self.env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_until(lambda: self.wallpaper_at(self.screen()[2], 10, OUTPUT[1] - 10), 20,
                       "the stand-in wallpaper is not drawn")
            # Above the wallpaper while the desktop is not shown.
            self.wait_drawn(set(places()), "the widgets are not above the wallpaper")
            self.show_desktop(True)
            try:

                def hidden():
                    rows = self.screen()[2]
                    return not self.drawn(rows) and all(
                        self.wallpaper_at(rows, x + w // 2, y + h // 2)
                        for x, y, w, h in places().values())
                wait_until(hidden, 20, "the widgets stay while Show Desktop lasts")
                width, height, rows = self.screen()
                save_png(width, height, rows, os.path.join(ARGS.out, "kwin-show-desktop.png"))
            finally:
                self.show_desktop(False)
            self.wait_drawn(set(places()), "the widgets are not back once Show Desktop ended")
            self.assertEqual(len(self.clients()), len(places()) + 1)
        finally:
            wallpaper.terminate()
            wallpaper.wait(10)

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
