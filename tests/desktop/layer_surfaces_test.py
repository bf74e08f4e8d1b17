#!/usr/bin/python3
"""The widget's desktop surfaces as layer surfaces under a real Wayland compositor: sway on
its headless backend (pixman renderer, no input devices, output scale 2), run as an
unprivileged user as sway requires.

Run inside `dbus-run-session --` (CTest does): starts sway, the fake Settings portal and the
fake browser of the X11 suite, then `tessary-widget --desktop --serve --demo`. Checks that the
widgets are layer surfaces (not in sway's window tree), drawn at the output's scale side by
side from the top right corner (each region of the screen, taken with grim, is the
renderer's picture of the shown entry), that the portal's dark scheme redraws them dark, that
clicks through a virtual pointer (the suite's own helper: a headless compositor gives its
clients no pointer) open the right tweets in the default browser, and that an ordinary
window covers them and they are back when it goes. Screenshots go to the output folder.
Exits 77 (skipped) without sway or grim, or when sway cannot run here.

    dbus-run-session -- /usr/bin/python3 layer_surfaces_test.py \\
        --widget build/bin/tessary-widget --pointer build/tests/virtual-pointer --out build/layer
"""

import argparse
import glob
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

# The X11 suite beside this file: its portal, pictures and waits.
from desktop_windows_test import (FAKE_PORTAL, LARGE, MEDIUM, differing_pixels, read_png,
                                  wait_until)

SCALE = 2
OUTPUT = (1280, 800)  # logical pixels
MARGIN = (24, 48)     # the default desktop_position, top-right 24 48
GAP = 12
HOUR_SECONDS = 30.0
ARGS = None
SKIP = 77

# A plain toplevel in one colour, the ordinary window that covers the widgets.
COVER = r'''
import gi
gi.require_version("Gtk", "4.0")
from gi.repository import Gtk, GLib
provider = Gtk.CssProvider()
provider.load_from_data(b"window { background: #c03020; }")
def activate(app):
    Gtk.StyleContext.add_provider_for_display(
        __import__("gi.repository.Gdk", fromlist=["Gdk"]).Display.get_default(), provider, 800)
    window = Gtk.ApplicationWindow(application=app, title="cover")
    window.present()
app = Gtk.Application(application_id="com.example.Cover")
app.connect("activate", activate)
app.run([])
'''


def places():
    """Where each family stands, in logical pixels: side by side from the top right."""
    medium_x = OUTPUT[0] - MARGIN[0] - MEDIUM[0]
    large_x = medium_x - GAP - LARGE[0]
    return {"systemMedium": (medium_x, MARGIN[1]) + MEDIUM,
            "systemLarge": (large_x, MARGIN[1]) + LARGE}


class Compositor:
    """sway as an unprivileged user, on a private runtime folder."""

    def __init__(self, folder):
        self.folder = folder
        runtime = os.path.join(folder, "sway-runtime")
        os.mkdir(runtime, 0o700)
        home = os.path.join(folder, "sway-home")
        os.mkdir(home, 0o700)
        config = os.path.join(folder, "sway-config")
        with open(config, "w") as out:
            out.write("output HEADLESS-1 mode %dx%d scale %d position 0 0\n"
                      % (OUTPUT[0] * SCALE, OUTPUT[1] * SCALE, SCALE))
            out.write("xwayland disable\ndefault_border none\noutput * bg #204060 solid_color\n")
        os.chmod(config, 0o644)
        command = ["sway", "-c", config]
        if os.getuid() == 0:
            # sway refuses root: the suite's folder is opened for nobody to reach its own.
            nobody = pwd.getpwnam("nobody")
            os.chmod(folder, 0o755)
            os.chown(runtime, nobody.pw_uid, nobody.pw_gid)
            os.chown(home, nobody.pw_uid, nobody.pw_gid)
            command = ["setpriv", "--reuid=%d" % nobody.pw_uid, "--regid=%d" % nobody.pw_gid,
                       "--clear-groups", "--"] + command
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
               "XDG_RUNTIME_DIR": runtime, "WLR_BACKENDS": "headless",
               "WLR_RENDERER": "pixman", "WLR_LIBINPUT_NO_DEVICES": "1"}
        self.log = open(os.path.join(folder, "sway.log"), "w")
        self.process = subprocess.Popen(command, env=env, cwd=folder, stdout=self.log,
                                        stderr=subprocess.STDOUT)

        def sockets():
            if self.process.poll() is not None:
                return "ended"
            wayland = [p for p in glob.glob(os.path.join(runtime, "wayland-*"))
                       if not p.endswith(".lock")]
            ipc = glob.glob(os.path.join(runtime, "sway-ipc.*.sock"))
            return (wayland[0], ipc[0]) if wayland and ipc else None
        found = wait_until(sockets, 30, "sway made no socket")
        if found == "ended":
            raise unittest.SkipTest("sway could not run here:\n" + self.output())
        # Clients reach the socket by its path (WAYLAND_DISPLAY may be absolute).
        self.display, self.ipc = found

    def output(self):
        self.log.flush()
        with open(self.log.name) as log:
            return log.read()[-3000:]

    def client_env(self, env):
        env = dict(env)
        for name in ["DISPLAY", "GDK_BACKEND", "GDK_SCALE", "WAYLAND_SOCKET"]:
            env.pop(name, None)
        env.update({"WAYLAND_DISPLAY": self.display, "SWAYSOCK": self.ipc})
        return env

    def tree(self):
        answer = subprocess.run(["swaymsg", "-s", self.ipc, "-t", "get_tree", "-r"],
                                capture_output=True, text=True, timeout=20)
        return json.loads(answer.stdout)

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.log.close()


def tree_names(node, found):
    for key in ["name", "app_id"]:
        if node.get(key):
            found.append(node[key])
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        tree_names(child, found)
    return found


class LayerSurfacesTest(unittest.TestCase):
    """One sway and one widget for every check, in order."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="tessary-layer-")
        cls.lines = []
        cls.lock = threading.Lock()
        cls.sway = None
        try:
            cls.sway = Compositor(cls.folder)
            cls._start()
        except BaseException:
            cls._stop()
            raise

    @classmethod
    def _start(cls):
        private = os.path.join(cls.folder, "runtime")
        os.mkdir(private, 0o700)
        env = cls.sway.client_env(os.environ)
        env["XDG_RUNTIME_DIR"] = private
        for name in ["XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"]:
            path = os.path.join(cls.folder, name.lower())
            os.makedirs(path, exist_ok=True)
            env[name] = path
        cls.env = env
        cls.opened_file = os.path.join(cls.folder, "opened")
        browser = os.path.join(cls.folder, "fake-browser")
        with open(browser, "w") as script:
            script.write("#!/bin/sh\nprintf '%%s\\n' \"$1\" >> '%s'\n" % cls.opened_file)
        os.chmod(browser, 0o755)
        applications = os.path.join(env["XDG_DATA_HOME"], "applications")
        os.makedirs(applications, exist_ok=True)
        with open(os.path.join(applications, "fake-browser.desktop"), "w") as entry:
            entry.write("[Desktop Entry]\nType=Application\nName=Fake browser\n"
                        "Exec=%s %%u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n"
                        % browser)
        with open(os.path.join(env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as mime:
            mime.write("[Default Applications]\nx-scheme-handler/http=fake-browser.desktop\n"
                       "x-scheme-handler/https=fake-browser.desktop\n")
        cls.portal = subprocess.Popen(["/usr/bin/python3", "-c", FAKE_PORTAL], env=env,
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        assert cls.portal.stdout.readline().strip() == "ready"
        cls.out = os.path.join(cls.folder, "out")
        cls.widget = subprocess.Popen(
            [ARGS.widget, "--desktop", "--serve", "--demo", "--port", "0",
             "--demo-hour", str(HOUR_SECONDS), "--state", os.path.join(cls.folder, "state"),
             "--out", cls.out, "--host-time-limit", "30", "--set", "reload_interval=0"],
            env=env, cwd=cls.folder, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            text=True)
        threading.Thread(target=cls._read, daemon=True).start()
        wait_until(lambda: cls.current().get("request") == "timeline", 60,
                   "no timeline shown:\n" + cls.log())
        cls.pointer = subprocess.Popen([ARGS.pointer, str(OUTPUT[0]), str(OUTPUT[1])], env=env,
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        assert cls.pointer.stdout.readline().strip() == "ready"

    @classmethod
    def _read(cls):
        for line in cls.widget.stderr:
            with cls.lock:
                cls.lines.append(line.rstrip("\n"))

    @classmethod
    def log(cls):
        with cls.lock:
            return "\n".join(cls.lines[-40:])

    @classmethod
    def current(cls):
        try:
            with open(os.path.join(cls.out, "current.json")) as status:
                return json.load(status)
        except (OSError, ValueError, AttributeError):
            return {}

    @classmethod
    def _stop(cls):
        status = None
        for name in ["pointer", "widget", "portal"]:
            process = getattr(cls, name, None)
            if process is None:
                continue
            if name == "pointer":
                process.stdin.close()
            process.terminate() if name != "pointer" else None
            try:
                code = process.wait(20)
            except subprocess.TimeoutExpired:
                process.kill()
                code = process.wait()
            if name == "widget":
                status = code
        if cls.sway:
            cls.sway.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)
        return status

    @classmethod
    def tearDownClass(cls):
        log = cls.log()
        status = cls._stop()
        if status not in (0, None):
            raise AssertionError("the widget ended with %s:\n%s" % (status, log))
        # Neither process complained: the helper's stderr is the widget's.
        complaints = [line for line in cls.lines
                      if re.search(r"-CRITICAL \*\*|(Gtk|Gdk|Gsk)-WARNING \*\*", line)]
        if complaints:
            raise AssertionError("GTK complained:\n" + "\n".join(complaints))

    def grab(self, family, name=None):
        """The screen where `family` stands, in device pixels (grim takes logical ones)."""
        x, y, width, height = places()[family]
        path = os.path.join(self.folder, "grab-%s.png" % family)
        subprocess.run(["grim", "-g", "%d,%d %dx%d" % (x, y, width, height), path],
                       env=self.env, check=True, timeout=20, capture_output=True)
        if name:
            shutil.copyfile(path, os.path.join(ARGS.out, name))
        return read_png(path)

    def screen(self, name):
        subprocess.run(["grim", os.path.join(ARGS.out, name)], env=self.env, check=True,
                       timeout=20, capture_output=True)

    def matches_picture(self, family, key, save_as=None):
        status = self.current()
        picture = status["renders"][family][key]
        width, height, png_rows = read_png(os.path.join(self.out, picture))
        shown_width, shown_height, shown_rows = self.grab(family, save_as)
        if (shown_width, shown_height) != (width, height):
            return False
        differing, compared = differing_pixels(shown_rows, png_rows)
        if self.current().get("shown") != status.get("shown"):
            return False
        return compared > width * height // 2 and differing <= compared // 200

    def click(self, family, x, y, verb="click"):
        left, top = places()[family][:2]
        self.pointer.stdin.write("%s %d %d\n" % (verb, left + x, top + y))
        self.pointer.stdin.flush()
        self.assertEqual(self.pointer.stdout.readline().strip(), "ok")

    def opened(self):
        try:
            with open(self.opened_file) as opened:
                return [line.strip() for line in opened if line.strip()]
        except OSError:
            return []

    def test_1_the_widgets_are_layer_surfaces_drawn_at_the_outputs_scale_apart(self):
        names = tree_names(self.sway.tree(), [])
        self.assertFalse([n for n in names if "Tessary" in n or "tessary" in n],
                         "the widgets are in sway's window tree: %s" % names)
        self.assertFalse([line for line in self.lines if "ordinary windows" in line], self.log())
        for family in ["systemMedium", "systemLarge"]:
            with self.subTest(family=family):
                wait_until(lambda family=family: self.matches_picture(
                    family, "png", "%s-light.png" % family), 20,
                    "the %s widget does not show the light picture at scale %d where it "
                    "belongs:\n%s" % (family, SCALE, self.log()))
        self.screen("screen-light.png")

    def test_2_the_portals_dark_scheme_redraws_them_dark(self):
        self.portal.stdin.write("1\n")
        self.portal.stdin.flush()
        try:
            for family in ["systemMedium", "systemLarge"]:
                wait_until(lambda family=family: self.matches_picture(
                    family, "pngDark", "%s-dark.png" % family), 15,
                    "the %s widget did not turn dark" % family)
            self.screen("screen-dark.png")
        finally:
            self.portal.stdin.write("2\n")
            self.portal.stdin.flush()
        wait_until(lambda: self.matches_picture("systemMedium", "png"), 15,
                   "the medium widget did not turn light again")

    def test_3_clicks_open_the_tweets_in_the_default_browser(self):
        status = self.current()
        medium = status["renders"]["systemMedium"]["widgetURL"]
        large_links = status["renders"]["systemLarge"]["links"]
        self.assertTrue(medium)
        self.assertGreaterEqual(len(large_links), 2)

        before = len(self.opened())
        self.click("systemMedium", MEDIUM[0] / 2, MEDIUM[1] / 2)
        wait_until(lambda: len(self.opened()) > before, 10,
                   "the medium click opened nothing:\n" + self.log())
        self.assertEqual(self.opened()[-1], medium)

        second = large_links[1]
        x, y, w, h = second["rect"]
        before = len(self.opened())
        self.click("systemLarge", x + w / 2, y + h / 2)
        wait_until(lambda: len(self.opened()) > before, 10, "the card click opened nothing")
        self.assertEqual(self.opened()[-1], second["url"])

    def type_keys(self, *keys):
        # Each wtype is a new keyboard: the client is given a moment to take it (and its
        # keymap) before the keys, and to take the keys before it goes.
        command = ["wtype", "-s", "500"]
        for key in keys:
            command += ["-k", key, "-s", "150"]
        command += ["-s", "300"]
        subprocess.run(command, env=self.env, check=True, timeout=20, capture_output=True)

    def test_3b_the_keyboard_walks_the_tweets_and_the_pointer_the_menu(self):
        if not shutil.which("wtype"):
            self.skipTest("wtype is not installed (scripts/install-deps)")
        status = self.current()
        urls = [link["url"] for link in status["renders"]["systemLarge"]["links"]]
        # A click on the large widget's header (no link there) gives it the keyboard.
        self.click("systemLarge", 60, 12)
        before = len(self.opened())
        self.type_keys("Tab", "Return")
        wait_until(lambda: len(self.opened()) > before, 10, "Tab, Enter opened nothing")
        self.assertIn(self.opened()[-1], urls)

        # The right button opens the menu at the pointer; a click on Reload now reloads. (The
        # pointer chooses: the suite's keyboard comes and goes with each wtype, and sway gives
        # a keyboard that comes after a popup opened to its parent surface.)
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi
        from desktop_windows_test import accessible_nodes
        at = (60, 12)
        self.click("systemLarge", *at, verb="right")
        helper = [int(p) for p in subprocess.run(
            ["pgrep", "-P", str(self.widget.pid)], capture_output=True,
            text=True).stdout.split()]

        def menu_items():
            items = []
            for pid in helper:
                items += [node for node in accessible_nodes(pid, "MENU_ITEM")
                          if node.get_state_set().contains(Atspi.StateType.SHOWING)
                          and node.get_name()]
            return items
        items = wait_until(menu_items, 10, "the right button opened no menu")
        self.assertEqual([item.get_name() for item in items],
                         ["Reload now", "Open the live page", "Sign out",
                          "Sign in as another account\u2026", "Quit"])

        def answers():
            return sum(line.startswith("host: showing timeline ") for line in list(self.lines))
        shown = answers()
        # The menu stands just below and right of where it was asked for.
        box = items[0].get_extents(Atspi.CoordType.WINDOW)
        self.click("systemLarge", at[0] + 1 + box.x + box.width / 2,
                   at[1] + 1 + box.y + box.height / 2)
        wait_until(lambda: answers() > shown, 10, "Reload now gave no new answer")
        wait_until(lambda: not menu_items(), 10, "the menu stayed")

        # Sign in as another account: the PIN dialog, an ordinary window of the widget's.
        self.click("systemLarge", *at, verb="right")
        items = wait_until(menu_items, 10, "the right button opened no menu")
        box = items[3].get_extents(Atspi.CoordType.WINDOW)
        self.click("systemLarge", at[0] + 1 + box.x + box.width / 2,
                   at[1] + 1 + box.y + box.height / 2)
        wait_until(lambda: "Sign in to Tessary" in tree_names(self.sway.tree(), []), 20,
                   "no sign-in dialog in sway's tree:\n" + self.log())
        subprocess.run(["swaymsg", "-s", self.sway.ipc, '[title="Sign in to Tessary"]', "kill"],
                       check=True, timeout=20, capture_output=True)
        wait_until(lambda: "Sign in to Tessary" not in tree_names(self.sway.tree(), []), 20,
                   "the sign-in dialog stayed")

    def test_4_an_ordinary_window_covers_them_and_they_are_back_when_it_goes(self):
        cover = subprocess.Popen(["/usr/bin/python3", "-c", COVER], env=self.env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            def covered():
                _, _, rows = self.grab("systemMedium")
                r, g, b, _ = rows[len(rows) // 2][len(rows[0]) // 2]
                return abs(r - 0xc0) < 8 and abs(g - 0x30) < 8 and abs(b - 0x20) < 8
            wait_until(covered, 20, "the window does not cover the medium widget")
            self.screen("screen-covered.png")
            names = tree_names(self.sway.tree(), [])
            self.assertIn("cover", names)
        finally:
            cover.terminate()
            cover.wait(10)
        wait_until(lambda: self.matches_picture("systemMedium", "png"), 15,
                   "the medium widget is not back once the window went")

    def test_4b_screen_readers_hear_what_the_picture_says(self):
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi, GLib

        def collect(node, role, found):
            if node.get_role() == role:
                found.append(node.get_name())
            for index in range(node.get_child_count()):
                child = node.get_child_at_index(index)
                if child:
                    collect(child, role, found)
            return found

        def surfaces():
            # The registry starts on the first ask and may not answer that one yet.
            try:
                desktop = Atspi.get_desktop(0)
                for index in range(desktop.get_child_count()):
                    application = desktop.get_child_at_index(index)
                    if application and application.get_name() == "tessary-widget":
                        return [application.get_child_at_index(i)
                                for i in range(application.get_child_count())]
            except GLib.Error:
                pass
            return None
        windows = wait_until(surfaces, 15, "the layer surfaces are not on the AT-SPI bus")
        # The menu's own window is there too, nameless.
        windows = [window for window in windows if window.get_name()]
        names = sorted(window.get_name() for window in windows)
        self.assertEqual(len(names), 2, names)
        self.assertTrue(names[0].endswith("(large)") and names[1].endswith("(medium)"), names)

        # Named by the texts the live page gives its picture and its cards, as on X11.
        def links_match():
            status = self.current()
            renders = status["renders"]
            expected = {renders["systemMedium"]["spoken"]}
            expected |= {link["label"] for link in renders["systemLarge"]["links"]}
            spoken = set()
            for window in windows:
                spoken |= set(collect(window, Atspi.Role.LINK, []))
            return spoken == expected and self.current().get("shown") == status["shown"]
        wait_until(links_match, 15, "the links' accessible names are not the shown texts")

    def test_5_desktop_output_puts_them_on_the_named_output(self):
        # A second output to the right of the first, as dense.
        for command in [["create_output"],
                        ["output", "HEADLESS-2", "mode", "%dx%d" % (OUTPUT[0] * SCALE,
                                                                     OUTPUT[1] * SCALE),
                         "scale", str(SCALE), "position", str(OUTPUT[0]), "0"]]:
            subprocess.run(["swaymsg", "-s", self.sway.ipc] + command, check=True, timeout=20,
                           capture_output=True)
        folder = os.path.join(self.folder, "second")
        os.mkdir(folder)
        lines = []
        widget = subprocess.Popen(
            [ARGS.widget, "--desktop", "--demo", "--state", os.path.join(folder, "state"),
             "--out", os.path.join(folder, "out"), "--set", "desktop_families=systemMedium",
             "--set", "desktop_output=HEADLESS-2", "--set", "reload_interval=0"],
            env=self.env, cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            text=True)
        reader = threading.Thread(target=lambda: lines.extend(widget.stderr), daemon=True)
        reader.start()
        try:
            x, y, width, height = places()["systemMedium"]
            path = os.path.join(folder, "second.png")

            def shown_there():
                if widget.poll() is not None:
                    raise AssertionError("the second widget ended:\n" + "".join(lines))
                subprocess.run(["grim", "-g", "%d,%d %dx%d" % (OUTPUT[0] + x, y, width, height),
                                path], env=self.env, check=True, timeout=20,
                               capture_output=True)
                _, _, rows = read_png(path)
                # The widget's light background where the named output shows it.
                r, g, b, _ = rows[10 * SCALE][width * SCALE // 2]
                return min(r, g, b) > 240
            try:
                wait_until(shown_there, 30, "no widget on HEADLESS-2")
            except AssertionError as failure:
                raise AssertionError("%s:\n%s" % (failure, "".join(lines)))
            self.assertFalse([line for line in lines if "no output is named" in line], lines)
        finally:
            widget.terminate()
            widget.wait(20)
            reader.join(10)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--widget", required=True)
    parser.add_argument("--pointer", required=True)
    parser.add_argument("--out", required=True)
    ARGS, rest = parser.parse_known_args()
    ARGS.widget, ARGS.pointer = os.path.abspath(ARGS.widget), os.path.abspath(ARGS.pointer)
    for tool in ["sway", "swaymsg", "grim"] + (["setpriv"] if os.getuid() == 0 else []):
        if not shutil.which(tool):
            print("layer surfaces: skipped, %s is not installed (scripts/install-deps)" % tool)
            return SKIP
    os.makedirs(ARGS.out, exist_ok=True)
    result = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2).result
    if result.wasSuccessful() and result.skipped and not result.testsRun - len(result.skipped):
        return SKIP
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
