#!/usr/bin/python3
"""The widget's desktop windows on a real X server (Xvfb), under a real window manager.

Run inside `xvfb-run -a dbus-run-session --` (CTest does): starts openbox, a fake freedesktop
Settings portal on the private session bus, a fake browser registered as the default for web
addresses in a private mimeapps.list, then `tessary-widget --desktop --serve --demo` at
GDK_SCALE=2 with a time lapse. Checks the windows' sizes and window-manager hints, that their
pixels are the renderer's pictures of the shown entry (light, then dark when the portal says
so), that clicks and the keyboard open the right addresses, that the Menu key (or Shift+F10)
opens the menu and Down and Enter choose its items, that a failed reload marks the windows
stale and a good one clears the mark, and that the next entry comes with its date.
Screenshots go to the output folder.

    xvfb-run -a dbus-run-session -- /usr/bin/python3 desktop_windows_test.py \\
        --widget build/bin/tessary-widget --out build/desktop
"""

import argparse
import http.client
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

SCALE = 2
MEDIUM = (338, 158)
LARGE = (338, 354)
HOUR_SECONDS = 12.0
ARGS = None

FAKE_PORTAL = r'''
import sys
import dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus)
SETTINGS = "org.freedesktop.portal.Settings"

class Portal(dbus.service.Object):
    scheme = 2

    @dbus.service.method(SETTINGS, in_signature="ss", out_signature="v")
    def Read(self, space, key):
        if (space, key) != ("org.freedesktop.appearance", "color-scheme"):
            raise dbus.exceptions.DBusException("no such setting",
                name="org.freedesktop.portal.Error.NotFound")
        return dbus.UInt32(self.scheme, variant_level=1)

    @dbus.service.signal(SETTINGS, signature="ssv")
    def SettingChanged(self, space, key, value):
        pass

portal = Portal(bus, "/org/freedesktop/portal/desktop")

def command(source, condition):
    line = sys.stdin.readline()
    if not line:
        loop.quit()
        return False
    portal.scheme = int(line)
    portal.SettingChanged("org.freedesktop.appearance", "color-scheme",
                          dbus.UInt32(portal.scheme, variant_level=1))
    return True

GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)
print("ready", flush=True)
loop = GLib.MainLoop()
loop.run()
'''


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, timeout=20, **kwargs)


def wait_until(check, seconds, message):
    deadline = time.monotonic() + seconds
    last = None
    while time.monotonic() < deadline:
        last = check()
        if last:
            return last
        time.sleep(0.1)
    raise AssertionError("%s (after %.0f s)" % (message, seconds))


def read_xwd(data):
    """Pixels of an xwd dump (ZPixmap, 24 or 32 bits per pixel) as (width, height, rows of
    (r, g, b))."""
    header = struct.unpack(">25I", data[:100])
    header_size, width, height = header[0], header[4], header[5]
    bits_per_pixel, bytes_per_line, colormap_entries = header[11], header[12], header[19]
    byte_order = header[7]
    offset = header_size + colormap_entries * 12
    step = bits_per_pixel // 8
    rows = []
    for y in range(height):
        start = offset + y * bytes_per_line
        row = []
        for x in range(width):
            p = data[start + x * step:start + x * step + 4]
            if byte_order == 0:  # LSBFirst: B G R x
                row.append((p[2], p[1], p[0]))
            else:
                row.append((p[1], p[2], p[3]))
        rows.append(row)
    return width, height, rows


def read_png(path):
    """(width, height, rows of (r, g, b, a)) through GdkPixbuf."""
    import gi
    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf
    pixbuf = GdkPixbuf.Pixbuf.new_from_file(path)
    data = pixbuf.get_pixels()
    stride, channels = pixbuf.get_rowstride(), pixbuf.get_n_channels()
    rows = []
    for y in range(pixbuf.get_height()):
        row = []
        for x in range(pixbuf.get_width()):
            p = data[y * stride + x * channels:y * stride + x * channels + channels]
            row.append((p[0], p[1], p[2], p[3] if channels == 4 else 255))
        rows.append(row)
    return pixbuf.get_width(), pixbuf.get_height(), rows


def save_png(width, height, rows, path):
    import gi
    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf, GLib
    data = bytes(c for row in rows for pixel in row for c in pixel)
    pixbuf = GdkPixbuf.Pixbuf.new_from_bytes(GLib.Bytes.new(data), GdkPixbuf.Colorspace.RGB,
                                             False, 8, width, height, width * 3)
    pixbuf.savev(path, "png", [], [])


def differing_pixels(window_rows, png_rows, tolerance=3):
    """Opaque pixels of the picture that the window shows otherwise, and how many were
    compared (the rounded corners show whatever lies under the window)."""
    differing = compared = 0
    for window_row, png_row in zip(window_rows, png_rows):
        for shown, (r, g, b, a) in zip(window_row, png_row):
            if a != 255:
                continue
            compared += 1
            if max(abs(shown[0] - r), abs(shown[1] - g), abs(shown[2] - b)) > tolerance:
                differing += 1
    return differing, compared


def accessible_nodes(pid, role):
    """The nodes of a role in the process's accessible tree (none while it is not there)."""
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi, GLib
    found = []

    def collect(node):
        try:
            if node.get_role() == getattr(Atspi.Role, role):
                found.append(node)
            for index in range(node.get_child_count()):
                child = node.get_child_at_index(index)
                if child:
                    collect(child)
        except GLib.Error:
            pass
    try:
        desktop = Atspi.get_desktop(0)
        for index in range(desktop.get_child_count()):
            application = desktop.get_child_at_index(index)
            if application and application.get_process_id() == pid:
                collect(application)
    except GLib.Error:
        pass
    return found


def stale_marks(pid):
    """The accessible descriptions of the windows' stale marks."""
    return sorted(node.get_description() for node in accessible_nodes(pid, "IMAGE")
                  if node.get_name() == "Not updated")


def tooltip_over_mark(pid, window):
    """Rests the pointer on the window's stale mark until a tooltip shows: the picture of
    the screen round the mark and the tooltip."""
    geometry = run(["xdotool", "getwindowgeometry", "--shell", window]).stdout
    place = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
    x = int(place["X"]) + int(place["WIDTH"]) - 18 * SCALE
    y = int(place["Y"]) + 18 * SCALE

    def popups():
        # GTK maps a tooltip as a popup window typed like a menu.
        return [found for found in run(["xdotool", "search", "--all", "--onlyvisible", "--pid",
                                        str(pid), "--classname", "^tessary-widget$"]).stdout.split()
                if re.search(r"_NET_WM_WINDOW_TYPE_(MENU|TOOLTIP)",
                             run(["xprop", "-id", found, "_NET_WM_WINDOW_TYPE"]).stdout)]
    wait_until(lambda: not popups(), 10, "a popup stands before the pointer is on the mark")
    run(["xdotool", "mousemove", str(x - 1), str(y)])
    run(["xdotool", "mousemove", str(x), str(y)])

    def tooltip():
        # The pointer rests: each motion would start the tooltip's delay again.
        time.sleep(0.3)
        return popups()
    try:
        wait_until(tooltip, 10, "no tooltip over the stale mark")
        time.sleep(0.5)  # mapped is not yet drawn
        width, height, rows = read_xwd(subprocess.run(
            ["xwd", "-silent", "-root"], capture_output=True, timeout=20).stdout)
        left, top = max(0, x - 500), max(0, y - 60)
        return (min(width, x + 120) - left, min(height, y + 140) - top,
                [row[left:x + 120] for row in rows[top:y + 140]])
    finally:
        run(["xdotool", "mousemove", "0", "0"])


class Session:
    """openbox, the fake portal, the fake browser and the widget host."""

    def __init__(self, folder):
        self.folder = folder
        self.lines = []
        self.lock = threading.Lock()
        self.env = dict(os.environ)
        for name in ["XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"]:
            path = os.path.join(folder, name.lower())
            os.makedirs(path, exist_ok=True)
            self.env[name] = path
        self.env.update({"GDK_SCALE": str(SCALE), "GDK_BACKEND": "x11"})
        self.opened_file = os.path.join(folder, "opened")
        self._register_browser()
        self.wm = None
        self.wm_ended = []

        def wm_up():
            # On a busy machine openbox can find the new server not yet taking connections
            # and end at once ("Failed to open the display"): it is started again.
            if self.wm is None or self.wm.poll() is not None:
                if self.wm is not None:
                    self.wm_ended.append(self.wm.returncode)
                self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                return False
            return "_NET_SUPPORTING_WM_CHECK(WINDOW)" in run(
                ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]).stdout
        try:
            wait_until(wm_up, 15, "openbox did not start")
        except AssertionError:
            raise AssertionError("openbox did not start (it ended %d times, with %s)" %
                                 (len(self.wm_ended), self.wm_ended))
        self.portal = subprocess.Popen(["/usr/bin/python3", "-c", FAKE_PORTAL], env=self.env,
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        assert self.portal.stdout.readline().strip() == "ready"
        self.failure_file = os.path.join(folder, "emulator-fails")
        self.out = os.path.join(folder, "out")
        self.widget = subprocess.Popen(
            [ARGS.widget, "--desktop", "--serve", "--demo", "--port", "0",
             "--demo-hour", str(HOUR_SECONDS), "--demo-fail-while", self.failure_file,
             "--state", os.path.join(folder, "state"), "--out", self.out,
             "--host-time-limit", "30", "--set", "reload_interval=0"],
            env=self.env, cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            text=True)
        threading.Thread(target=self._read, daemon=True).start()
        self.port = int(self.wait_for_line(r"^serving http://127\.0\.0\.1:(\d+)/$", 30).group(1))

    def _register_browser(self):
        browser = os.path.join(self.folder, "fake-browser")
        with open(browser, "w") as script:
            script.write("#!/bin/sh\nprintf '%%s\\n' \"$1\" >> '%s'\n" % self.opened_file)
        os.chmod(browser, 0o755)
        applications = os.path.join(self.env["XDG_DATA_HOME"], "applications")
        os.makedirs(applications, exist_ok=True)
        with open(os.path.join(applications, "fake-browser.desktop"), "w") as entry:
            entry.write("[Desktop Entry]\nType=Application\nName=Fake browser\n"
                        "Exec=%s %%u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n"
                        % browser)
        with open(os.path.join(self.env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as mime:
            mime.write("[Default Applications]\nx-scheme-handler/http=fake-browser.desktop\n"
                       "x-scheme-handler/https=fake-browser.desktop\n")

    def _read(self):
        for line in self.widget.stderr:
            with self.lock:
                self.lines.append(line.rstrip("\n"))

    def log(self, count=40):
        with self.lock:
            return "\n".join(self.lines[-count:])

    def wait_for_line(self, pattern, seconds):
        expression = re.compile(pattern)

        def found():
            with self.lock:
                for line in self.lines:
                    match = expression.search(line)
                    if match:
                        return match
            if self.widget.poll() is not None:
                raise AssertionError("the widget ended:\n" + self.log())
            return None
        return wait_until(found, seconds, "no line like %r:\n%s" % (pattern, self.log()))

    def current(self):
        try:
            with open(os.path.join(self.out, "current.json")) as status:
                return json.load(status)
        except (OSError, ValueError):
            return {}

    def reload(self):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        origin = "http://127.0.0.1:%d" % self.port
        connection.request("POST", "/reload", body=b"",
                           headers={"Host": "127.0.0.1:%d" % self.port, "Origin": origin})
        status = connection.getresponse().status
        connection.close()
        return status

    def set_portal_scheme(self, value):
        self.portal.stdin.write("%d\n" % value)
        self.portal.stdin.flush()

    def opened(self):
        try:
            with open(self.opened_file) as opened:
                return [line.strip() for line in opened if line.strip()]
        except OSError:
            return []

    def stop(self):
        self.widget.terminate()
        try:
            status = self.widget.wait(20)
        except subprocess.TimeoutExpired:
            self.widget.kill()
            status = self.widget.wait()
        for process in [self.portal, self.wm]:
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
        return status


class DesktopWindowsTest(unittest.TestCase):
    """One widget session for every check, in order (each check leaves the session as the
    next expects it)."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="tessary-desktop-")
        cls.session = Session(cls.folder)
        cls.windows = {}
        for family, title in [("systemMedium", "medium"), ("systemLarge", "large")]:
            cls.windows[family] = wait_until(
                lambda title=title: cls.window_named(title), 30,
                "no %s window" % title)
        # The first timeline's entry, drawn in the windows.
        wait_until(lambda: cls.session.current().get("request") == "timeline", 60,
                   "no timeline shown:\n" + cls.session.log())

    @classmethod
    def tearDownClass(cls):
        status = cls.session.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)
        if status != 0:
            raise AssertionError("the widget ended with %s:\n%s" % (status, cls.session.log()))

    @staticmethod
    def window_named(part):
        found = run(["xdotool", "search", "--classname", "^tessary-widget$"]).stdout.split()
        for window in found:
            name = run(["xdotool", "getwindowname", window]).stdout.strip()
            if name.endswith("(%s)" % part):
                return window
        return None

    def xprop(self, window):
        return run(["xprop", "-id", window]).stdout

    def grab(self, family):
        """The window's pixels, or None while the server gives none (xwd then writes
        nothing: on a busy machine a read can come while the window's contents are being
        replaced)."""
        dump = subprocess.run(["xwd", "-silent", "-id", self.windows[family]],
                              capture_output=True, timeout=20).stdout
        return read_xwd(dump) if len(dump) >= 100 else None

    def matches_picture(self, family, key, save_as=None):
        """The window shows the renderer's picture `key` ("png" or "pngDark") of the shown
        entry; retried while an entry changes under the comparison."""
        status = self.session.current()
        picture = status["renders"][family][key]
        width, height, png_rows = read_png(os.path.join(self.session.out, picture))
        grabbed = self.grab(family)
        if grabbed is None:
            return False
        shown_width, shown_height, shown_rows = grabbed
        if (shown_width, shown_height) != (width, height):
            return False
        differing, compared = differing_pixels(shown_rows, png_rows)
        if self.session.current().get("shown") != status.get("shown"):
            return False
        if save_as:
            save_png(shown_width, shown_height, shown_rows,
                     os.path.join(ARGS.out, save_as))
        return compared > width * height // 2 and differing <= compared // 200

    def test_1_windows_have_their_sizes_and_desktop_widget_hints(self):
        for family, size in [("systemMedium", MEDIUM), ("systemLarge", LARGE)]:
            with self.subTest(family=family):
                window = self.windows[family]
                geometry = run(["xdotool", "getwindowgeometry", window]).stdout
                self.assertIn("Geometry: %dx%d" % (size[0] * SCALE, size[1] * SCALE), geometry)
                properties = self.xprop(window)
                self.assertRegex(properties, r'WM_CLASS\(STRING\) = "tessary-widget"')
                self.assertIn("_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_DOCK", properties)
                state = re.search(r"_NET_WM_STATE\(ATOM\) = (.*)", properties)
                self.assertIsNotNone(state, properties)
                for flag in ["_NET_WM_STATE_BELOW", "_NET_WM_STATE_SKIP_TASKBAR",
                             "_NET_WM_STATE_SKIP_PAGER"]:
                    self.assertIn(flag, state.group(1))
                self.assertIn("_NET_WM_DESKTOP(CARDINAL) = 4294967295", properties)
        # Side by side from the top right corner, never overlapping.
        places = {}
        for family, window in self.windows.items():
            geometry = run(["xdotool", "getwindowgeometry", window]).stdout
            x, y = map(int, re.search(r"Position: (-?\d+),(-?\d+)", geometry).groups())
            places[family] = (x, y)
        medium_x, large_x = places["systemMedium"][0], places["systemLarge"][0]
        self.assertGreaterEqual(medium_x - large_x, LARGE[0] * SCALE)
        screen = subprocess.run(["xwd", "-silent", "-root"], capture_output=True,
                                timeout=20).stdout
        save_png(*read_xwd(screen), os.path.join(ARGS.out, "screen.png"))

    def test_2_windows_show_the_renderers_pictures(self):
        for family in ["systemMedium", "systemLarge"]:
            with self.subTest(family=family):
                wait_until(lambda family=family: self.matches_picture(
                    family, "png", "%s-light.png" % family), 15,
                    "the %s window does not show the light picture" % family)

    def test_3_the_portals_dark_scheme_redraws_the_windows_dark(self):
        self.session.set_portal_scheme(1)
        try:
            for family in ["systemMedium", "systemLarge"]:
                wait_until(lambda family=family: self.matches_picture(
                    family, "pngDark", "%s-dark.png" % family), 10,
                    "the %s window did not turn dark" % family)
        finally:
            self.session.set_portal_scheme(2)
        wait_until(lambda: self.matches_picture("systemMedium", "png"), 10,
                   "the medium window did not turn light again")

    def click(self, family, x, y):
        window = self.windows[family]
        run(["xdotool", "mousemove", "--window", window, str(int(x * SCALE)),
             str(int(y * SCALE))])
        run(["xdotool", "click", "1"])

    def test_4_clicks_and_keys_open_the_tweets_in_the_default_browser(self):
        status = self.session.current()
        medium = status["renders"]["systemMedium"]["widgetURL"]
        large_links = status["renders"]["systemLarge"]["links"]
        self.assertTrue(medium)
        self.assertGreaterEqual(len(large_links), 2)

        before = len(self.session.opened())
        self.click("systemMedium", MEDIUM[0] / 2, MEDIUM[1] / 2)
        wait_until(lambda: len(self.session.opened()) > before, 10, "the medium click opened nothing")
        self.assertEqual(self.session.opened()[-1], medium)

        second = large_links[1]
        x, y, w, h = second["rect"]
        before = len(self.session.opened())
        self.click("systemLarge", x + w / 2, y + h / 2)
        wait_until(lambda: len(self.session.opened()) > before, 10, "the card click opened nothing")
        self.assertEqual(self.session.opened()[-1], second["url"])

        # Keyboard: the large window focused, Tab to a tweet, Enter opens it.
        window = self.windows["systemLarge"]
        run(["xdotool", "windowfocus", "--sync", window])
        before = len(self.session.opened())
        run(["xdotool", "key", "--window", window, "Tab", "Return"])
        wait_until(lambda: len(self.session.opened()) > before, 10, "Tab, Enter opened nothing")
        urls = [link["url"] for link in large_links]
        widget_url = status["renders"]["systemLarge"]["widgetURL"]
        self.assertIn(self.session.opened()[-1], urls + [widget_url])

    def test_5_a_failed_reload_marks_the_windows_stale_until_a_good_one(self):
        open(self.session.failure_file, "w").close()
        try:
            self.assertEqual(self.session.reload(), 202)
            wait_until(lambda: self.session.current().get("stale"), 30, "no stale status")

            def badge_shown():
                grabbed = self.grab("systemMedium")
                if grabbed is None:
                    return False
                width, height, rows = grabbed
                # The mark's amber disc, left of the "!" at its centre.
                r, g, b = rows[18 * SCALE][width - 22 * SCALE]
                self.last_grab = (width, height, rows, (r, g, b))
                return r > 200 and 140 < g < 220 and b < 60
            self.last_grab = None
            try:
                wait_until(badge_shown, 10, "no stale mark on the medium window")
            except AssertionError:
                if self.last_grab is None:
                    raise AssertionError("the medium window gave no pixels")
                width, height, rows, pixel = self.last_grab
                save_png(width, height, rows, os.path.join(ARGS.out, "systemMedium-stale.png"))
                raise AssertionError("no stale mark on the medium window: %r at the mark" %
                                     (pixel,))
            width, height, rows = wait_until(lambda: self.grab("systemLarge"), 10,
                                             "the large window gave no pixels")
            save_png(width, height, rows, os.path.join(ARGS.out, "systemLarge-stale.png"))
            # The mark itself says why, to a screen reader and under the pointer.
            reason = self.session.current()["reason"]
            self.assertTrue(reason)
            wait_until(lambda: stale_marks(self.session.widget.pid) == [reason] * 2, 15,
                       "the stale marks do not carry the reason %r: %r" %
                       (reason, stale_marks(self.session.widget.pid)))
            tip = tooltip_over_mark(self.session.widget.pid, self.windows["systemMedium"])
            save_png(*tip, os.path.join(ARGS.out, "systemMedium-stale-tooltip.png"))
        finally:
            os.unlink(self.session.failure_file)
        self.assertEqual(self.session.reload(), 202)
        wait_until(lambda: not self.session.current().get("stale"), 30, "still stale")
        wait_until(lambda: self.matches_picture("systemMedium", "png"), 10,
                   "the stale mark stayed")

    def test_6_the_next_entry_comes_at_its_date(self):
        shown = self.session.current()["shown"]
        wait_until(lambda: self.session.current().get("shown", shown) > shown,
                   HOUR_SECONDS * 2, "no next entry")
        wait_until(lambda: self.matches_picture("systemLarge", "png"), 10,
                   "the large window does not show the next entry")

    def test_7_screen_readers_hear_what_the_picture_and_the_page_say(self):
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi, GLib

        def accessible_tree():
            # The registry starts on the first ask and may not answer that one yet.
            try:
                desktop = Atspi.get_desktop(0)
                for index in range(desktop.get_child_count()):
                    application = desktop.get_child_at_index(index)
                    if application and application.get_name() == "tessary-widget":
                        return application
            except GLib.Error:
                pass
            return None

        def collect(node, role, found):
            if node.get_role() == role:
                found.append(node.get_name())
            for index in range(node.get_child_count()):
                child = node.get_child_at_index(index)
                if child:
                    collect(child, role, found)
            return found

        application = wait_until(accessible_tree, 15, "the widget is not on the AT-SPI bus")
        windows = []
        for index in range(application.get_child_count()):
            windows.append(application.get_child_at_index(index))
        names = sorted(window.get_name() for window in windows)
        self.assertEqual(len(names), 2, names)
        self.assertTrue(names[0].endswith("(large)") and names[1].endswith("(medium)"), names)

        # The windows' links are named by the same texts the live page gives its picture
        # (alt) and its cards (aria-label): both come from the view tree.
        def links_match():
            status = self.session.current()
            renders = status["renders"]
            expected = {renders["systemMedium"]["spoken"]}
            expected |= {link["label"] for link in renders["systemLarge"]["links"]}
            spoken = set()
            for window in windows:
                spoken |= set(collect(window, Atspi.Role.LINK, []))
            return spoken == expected and self.session.current().get("shown") == status["shown"]
        wait_until(links_match, 15, "the links' accessible names are not the shown texts")
        status = self.session.current()
        for link in status["renders"]["systemLarge"]["links"]:
            self.assertRegex(link["label"], r"^[^,]+, @\w+, ")

    def test_8_a_dragged_window_stays_where_it_was_left(self):
        """The place kept after a drag, by the monitor's name; a later run brings it back
        fitted inside the screen when it stood off it; Reset places in the menu puts the
        window back at its corner and forgets the place."""
        # openbox keeps docks where they stand, as several managers do: a normal window,
        # the medium one alone, from a second widget process.
        folder = os.path.join(self.folder, "dragged")
        os.makedirs(folder)

        def start():
            return subprocess.Popen(
                [ARGS.widget, "--desktop", "--demo", "--state", os.path.join(folder, "state"),
                 "--out", os.path.join(folder, "out"), "--set", "desktop_window_type=normal",
                 "--set", "desktop_families=systemMedium",
                 "--set", "desktop_position=top-left 24 24"],
                env=self.session.env, cwd=folder, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL)

        def stop(widget):
            if widget.poll() is None:
                widget.terminate()
                widget.wait(20)

        def normal_window(widget):
            found = run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(widget.pid),
                         "--name", r"\(medium\)$"]).stdout.split()
            return found[0] if found else None

        def geometry(window):
            shown = run(["xdotool", "getwindowgeometry", window]).stdout
            at = tuple(map(int, re.search(r"Position: (-?\d+),(-?\d+)", shown).groups()))
            size = tuple(map(int, re.search(r"Geometry: (\d+)x(\d+)", shown).groups()))
            return at, size

        places = os.path.join(self.session.env["XDG_STATE_HOME"], "tessary", "desktop-places")

        def kept():
            try:
                with open(places) as lines:
                    return re.search(r"^(\S+) systemMedium (-?\d+) (-?\d+)$", lines.read(),
                                     re.MULTILINE)
            except OSError:
                return None

        widget = start()
        try:
            window = wait_until(lambda: normal_window(widget), 30, "no second medium window")
            wait_until(lambda: geometry(window)[0] == (48, 48), 10, "the window was not placed")
            (x, y), size = geometry(window)

            def dragged():
                # On a busy machine the press can reach the window before it takes pointer
                # input, and the drag is then a plain click: the drag is tried again.
                run(["xdotool", "mousemove", str(x + 40), str(y + 40), "mousedown", "1"])
                for step in range(1, 11):
                    run(["xdotool", "mousemove", str(x + 40), str(y + 40 + 20 * step)])
                run(["xdotool", "mouseup", "1"])
                deadline = time.monotonic() + 5
                while time.monotonic() < deadline:
                    if geometry(window)[0][1] >= y + 150:
                        return True
                    time.sleep(0.1)
                return False

            self.assertTrue(any(dragged() for _ in range(3)), "the window did not move")
            found = wait_until(kept, 10, "the place was not kept")
            # One screen at the root's corner: the offset from it is the root position.
            self.assertEqual((int(found.group(2)), int(found.group(3))), geometry(window)[0])
            monitor = found.group(1)
        finally:
            stop(widget)

        # A place beyond the screen's far corner (the monitor was larger once) comes back
        # whole inside it.
        with open(places, "w") as lines:
            lines.write("%s systemMedium 5000 4000\n" % monitor)
        widget = start()
        try:
            window = wait_until(lambda: normal_window(widget), 30, "no medium window again")
            fitted = (1600 - size[0], 1000 - size[1])
            wait_until(lambda: geometry(window)[0] == fitted, 10,
                       "the window was not fitted inside the screen: %s" % (geometry(window),))

            # Reset places: the Menu key, then Down past Reload now, Sign out and Sign in as
            # another account.
            def menu_shown():
                found = run(["xdotool", "search", "--all", "--onlyvisible", "--pid",
                             str(widget.pid), "--classname", "^tessary-widget$"]).stdout.split()
                return any("_NET_WM_WINDOW_TYPE_MENU" in
                           run(["xprop", "-id", shown, "_NET_WM_WINDOW_TYPE"]).stdout
                           for shown in found)
            run(["xdotool", "windowfocus", "--sync", window])
            run(["xdotool", "key", "Menu"])
            wait_until(menu_shown, 10, "the Menu key opened no menu")
            run(["xdotool", "key", "Down", "Down", "Down", "Return"])
            wait_until(lambda: geometry(window)[0] == (48, 48), 10,
                       "Reset places left the window at %s" % (geometry(window)[0],))
            wait_until(lambda: kept() is None, 10, "Reset places left the place kept")
        finally:
            stop(widget)

    def test_9_the_menu_key_opens_the_menu_and_the_keyboard_chooses(self):
        # A widget of its own without the time lapse, so that nothing but the menu asks for a
        # new answer; the medium window alone, serving (the menu then has all three items).
        folder = os.path.join(self.folder, "menu")
        os.makedirs(folder)
        lines = []
        widget = subprocess.Popen(
            [ARGS.widget, "--desktop", "--serve", "--demo", "--port", "0",
             "--state", os.path.join(folder, "state"), "--out", os.path.join(folder, "out"),
             "--set", "reload_interval=0", "--set", "desktop_families=systemMedium"],
            env=self.session.env, cwd=folder, stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE, text=True)
        threading.Thread(target=lambda: lines.extend(line.rstrip("\n")
                                                     for line in widget.stderr),
                         daemon=True).start()

        def answers():
            return sum(1 for line in list(lines) if line.startswith("host: showing timeline "))

        def menus():
            """The widget's menus on screen (popups the window manager is told are menus)."""
            found = run(["xdotool", "search", "--all", "--onlyvisible", "--pid",
                         str(widget.pid), "--classname", "^tessary-widget$"]).stdout.split()
            return [window for window in found
                    if "_NET_WM_WINDOW_TYPE_MENU" in run(["xprop", "-id", window,
                                                          "_NET_WM_WINDOW_TYPE"]).stdout]

        try:
            page = wait_until(lambda: next((re.search(r"^serving (http://\S+)$", line)
                                            for line in list(lines)
                                            if line.startswith("serving ")), None), 30,
                              "the menu's widget does not serve:\n" + "\n".join(lines))
            page = page.group(1)
            wait_until(lambda: answers() >= 1, 60, "no timeline shown:\n" + "\n".join(lines))
            window = wait_until(
                lambda: run(["xdotool", "search", "--all", "--onlyvisible", "--pid",
                             str(widget.pid), "--name", r"\(medium\)$"]).stdout.split(),
                30, "no medium window")[0]

            def choose(first, trigger, moves):
                """In the focused window presses the keys `first`, opens the menu with
                `trigger` (the first item selected), moves down `moves` items and presses
                Enter."""
                run(["xdotool", "windowfocus", "--sync", window])
                run(["xdotool", "key"] + first + [trigger])
                wait_until(menus, 10, "%s opened no menu" % trigger)
                run(["xdotool", "key"] + ["Down"] * moves + ["Return"])

            # Shift+F10 is the Menu key of keyboards without one. A focused link has a menu
            # of its own on the same keys (copy the address), which once took them.
            # The demo's account is signed in: Sign out, Sign in as another account and Reset
            # places come before Quit.
            cases = [([], "Menu", 0, "Reload now"),
                     (["Tab"], "shift+F10", 1, "Open the live page"),
                     (["Tab"], "Menu", 5, "Quit")]
            for first, trigger, moves, item in cases:
                with self.subTest(keys=" ".join(first + [trigger]), item=item):
                    shown, opened = answers(), len(self.session.opened())
                    choose(first, trigger, moves)
                    if item == "Reload now":
                        wait_until(lambda: answers() > shown, 30,
                                   "Reload now gave no new answer:\n" + "\n".join(lines))
                    elif item == "Open the live page":
                        wait_until(lambda: len(self.session.opened()) > opened, 10,
                                   "the live page was not opened")
                        self.assertEqual(self.session.opened()[-1], page)
                    else:
                        wait_until(lambda: widget.poll() is not None, 20,
                                   "Quit did not end the widget:\n" + "\n".join(lines))
                        self.assertEqual(widget.returncode, 0, "\n".join(lines))
                    # The menu closes once an item is chosen.
                    if widget.poll() is None:
                        wait_until(lambda: not menus(), 10, "the menu stayed")
        finally:
            if widget.poll() is None:
                widget.terminate()
                widget.wait(20)

    def test_9b_signing_out_and_in_from_the_menu_the_placeholder_and_the_dialog(self):
        """A widget of its own (both windows, no page): Sign out from the medium window's menu
        leaves the placeholder with its Sign in button, which the keyboard reaches; it opens
        the sign-in dialog, which opens the authorization page in the browser and takes the
        PIN that page shows. Screenshots of the placeholders and the dialog, light and dark."""
        import urllib.request
        folder = os.path.join(self.folder, "account")
        os.makedirs(folder)
        lines = []
        state = os.path.join(folder, "state")
        widget = subprocess.Popen(
            [ARGS.widget, "--desktop", "--demo", "--state", state,
             "--out", os.path.join(folder, "out"), "--set", "reload_interval=0",
             "--set", "desktop_families=systemMedium,systemLarge"],
            env=self.session.env, cwd=folder, stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE, text=True)
        threading.Thread(target=lambda: lines.extend(line.rstrip("\n")
                                                     for line in widget.stderr),
                         daemon=True).start()
        suite = None

        def credential():
            nonlocal suite
            if suite is None:
                found = [os.path.join(root, name) for root, _, names in os.walk(state)
                         for name in names if root.endswith("Preferences")]
                suite = found[0] if found else None
            try:
                with open(suite) as stored:
                    return json.load(stored).get("debugUser")
            except (OSError, ValueError, TypeError):
                return None

        def answers():
            return sum(1 for line in list(lines) if line.startswith("host: showing "))

        def own_windows(name):
            return run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(widget.pid),
                        "--name", name]).stdout.split()

        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi, GLib

        def application():
            try:
                desktop = Atspi.get_desktop(0)
                for index in range(desktop.get_child_count()):
                    found = desktop.get_child_at_index(index)
                    if found and found.get_process_id() == widget.pid:
                        return found
            except GLib.Error:
                pass
            return None

        def nodes(node, role, found):
            try:
                if node.get_role() == role:
                    found.append(node)
                for index in range(node.get_child_count()):
                    child = node.get_child_at_index(index)
                    if child:
                        nodes(child, role, found)
            except GLib.Error:
                pass
            return found

        def menus():
            found = run(["xdotool", "search", "--all", "--onlyvisible", "--pid",
                         str(widget.pid), "--classname", "^tessary-widget$"]).stdout.split()
            return [window for window in found
                    if "_NET_WM_WINDOW_TYPE_MENU" in run(["xprop", "-id", window,
                                                          "_NET_WM_WINDOW_TYPE"]).stdout]

        def menu_items():
            """Opens the window's menu with the Menu key: the names of its items, and the
            items by name."""
            run(["xdotool", "windowfocus", "--sync", window])
            run(["xdotool", "key", "Menu"])
            wait_until(menus, 10, "the Menu key opened no menu")
            shown = wait_until(lambda: nodes(application(), Atspi.Role.MENU_ITEM, []), 10,
                               "the menu has no items")
            return [item.get_name() for item in shown], {item.get_name(): item for item in shown}

        def choose(item):
            item.get_action_iface().do_action(0)

        def shot(window, name):
            run(["xdotool", "mousemove", "0", "0"])
            width, height, rows = read_xwd(subprocess.run(
                ["xwd", "-silent"] + (["-root"] if window == "root" else ["-id", window]),
                capture_output=True, timeout=20).stdout)
            save_png(width, height, rows, os.path.join(ARGS.out, name))
            return rows

        try:
            wait_until(lambda: answers() >= 1, 60, "no timeline shown:\n" + "\n".join(lines))
            window = wait_until(lambda: own_windows(r"\(medium\)$"), 30, "no medium window")[0]
            large = wait_until(lambda: own_windows(r"\(large\)$"), 30, "no large window")[0]
            before = credential()
            self.assertTrue(before)

            wait_until(application, 15, "the widget is not on the AT-SPI bus")
            shown = answers()
            names, items = menu_items()
            self.assertEqual(names, ["Reload now", "Sign out", "Sign in as another account\u2026",
                                     "Reset places", "Quit"])
            choose(items["Sign out"])
            wait_until(lambda: credential() is None, 10, "Sign out left the credential")
            wait_until(lambda: answers() > shown, 30, "no placeholder after Sign out")

            def reason_written(name):
                """The placeholder drawn in the scheme `name`, its reason written on it: the
                pixels in the scheme's label colour (black or white), counted clear of the
                rounded corners (black where nothing is drawn) and of the mark. The redacted
                bars and the button hold none of them, and they are letters, not the
                background (the other scheme's background is that colour)."""
                rows = shot(window, "signed-out-placeholder-%s.png" % name)
                counted = [pixel for row in rows[40:-40] for pixel in row[50:-50]]
                letters = sum(1 for pixel in counted
                              if all((c < 40) if name == "light" else (c > 235) for c in pixel))
                # The placeholder's Sign in button (its blue), not the timeline's picture.
                button = sum(1 for pixel in counted
                             if abs(pixel[0] - 29) < 24 and abs(pixel[1] - 155) < 24
                             and abs(pixel[2] - 240) < 24)
                self.last_letters = (letters, button)
                return 1200 < letters < len(counted) // 4 and button > 1000
            for scheme, name in [(2, "light"), (1, "dark")]:
                self.session.set_portal_scheme(scheme)
                # Told over the session bus and drawn on the desktop thread: a busy machine
                # takes its time.
                try:
                    wait_until(lambda name=name: reason_written(name), 15, "")
                except AssertionError:
                    raise AssertionError("no reason on the %s placeholder: %d letter pixels, "
                                         "%d of the button" % ((name,) + self.last_letters))
                shot(large, "signed-out-placeholder-large-%s.png" % name)
            self.session.set_portal_scheme(2)
            # The placeholder's mark says why as well: nobody is signed in, and the button
            # (not a terminal) is the way in.
            # One for each window.
            marks = wait_until(lambda: (lambda found: found if len(found) == 2 else None)(
                stale_marks(widget.pid)), 15, "no stale mark on each window")
            for mark in marks:
                self.assertIn("Nobody is signed in", mark)
                self.assertIn("Sign in\u2026", mark)
                self.assertNotIn("tessaryctl", mark)

            wait_until(lambda: not menus(), 10, "the menu stayed")
            names, items = menu_items()
            self.assertEqual(names, ["Reload now", "Sign in\u2026", "Reset places", "Quit"])
            run(["xdotool", "key", "Escape"])
            wait_until(lambda: not menus(), 10, "Escape left the menu")
            buttons = [button.get_name() for button in
                       nodes(application(), Atspi.Role.PUSH_BUTTON, [])]
            self.assertIn("Sign in to Tessary", buttons)

            # The placeholder's button, by keyboard: Tab reaches it, Enter opens the dialog.
            opened = len(self.session.opened())
            run(["xdotool", "windowfocus", "--sync", window])
            run(["xdotool", "key", "Tab", "Tab", "Return"])
            dialog = wait_until(lambda: own_windows("^Sign in to Tessary$"), 10,
                                "the placeholder's button opened no dialog")[0]
            wait_until(lambda: len(self.session.opened()) > opened, 15,
                       "the dialog did not open the authorization page")
            address = self.session.opened()[-1]
            self.assertRegex(address, r"^http://127\.0\.0\.1:\d+/oauth/authorize\?oauth_token=")
            page = urllib.request.urlopen(address, timeout=10).read().decode()
            pin = re.search(r'id="oauth_pin">(\d+)<', page).group(1)
            time.sleep(0.5)
            shot(dialog, "sign-in-dialog-light.png")
            self.session.set_portal_scheme(1)
            time.sleep(1)
            shot(dialog, "sign-in-dialog-dark.png")
            self.session.set_portal_scheme(2)

            # The PIN typed (the field shows dots), Enter signs in.
            run(["xdotool", "windowfocus", "--sync", dialog])
            run(["xdotool", "type", "--delay", "20", pin])
            run(["xdotool", "key", "Return"])
            after = wait_until(credential, 15, "the dialog stored no credential")
            self.assertNotEqual(after["token"], before["token"])
            self.assertEqual(after["screenName"], before["screenName"])
            time.sleep(0.5)
            shot(dialog, "sign-in-dialog-signed-in.png")
            self.assertFalse(any(pin in line for line in lines), "the PIN in the widget's log")
            run(["xdotool", "key", "Escape"])
            wait_until(lambda: not own_windows("^Sign in to Tessary$"), 10,
                       "the dialog did not close")

            # Signed in again: Sign in as another account opens the dialog; Escape closes it
            # and the credential stays.
            opened = len(self.session.opened())
            names, items = menu_items()
            self.assertIn("Sign out", names)
            self.assertNotIn("Sign in to Tessary", [button.get_name() for button in
                                                    nodes(application(), Atspi.Role.PUSH_BUTTON, [])])
            choose(items["Sign in as another account\u2026"])
            dialog = wait_until(lambda: own_windows("^Sign in to Tessary$"), 10,
                                "Sign in as another account opened no dialog")[0]
            wait_until(lambda: len(self.session.opened()) > opened, 15,
                       "the dialog did not open the authorization page")
            run(["xdotool", "windowfocus", "--sync", dialog])
            run(["xdotool", "key", "Escape"])
            wait_until(lambda: not own_windows("^Sign in to Tessary$"), 10,
                       "Escape did not close the dialog")
            self.assertEqual(credential()["token"], after["token"])
        finally:
            self.session.set_portal_scheme(2)
            if widget.poll() is None:
                widget.terminate()
                widget.wait(20)

    def test_10_losing_the_display_closes_the_windows_and_keeps_the_page(self):
        """A widget on an X server of its own: killing that server closes the windows with
        one line; a serving widget's live page goes on answering, one without a page stops
        cleanly."""
        import urllib.request
        for serve in (True, False):
            with self.subTest(serve=serve):
                folder = os.path.join(self.folder, "lost-%s" % ("serving" if serve else "alone"))
                os.makedirs(folder)
                # -displayfd: the server picks a free display itself and says which.
                told, write = os.pipe()
                server = subprocess.Popen(
                    ["Xvfb", "-displayfd", str(write), "-screen", "0", "800x600x24",
                     "-nolisten", "tcp"], pass_fds=(write,), stdout=subprocess.DEVNULL,
                    stderr=subprocess.DEVNULL)
                os.close(write)
                with os.fdopen(told) as number:
                    env = dict(self.session.env, DISPLAY=":" + number.readline().strip())
                lines = []
                widget = subprocess.Popen(
                    [ARGS.widget, "--desktop", "--demo", "--state", os.path.join(folder, "state"),
                     "--out", os.path.join(folder, "out"), "--set", "reload_interval=0",
                     "--set", "desktop_families=systemMedium"]
                    + (["--serve", "--port", "0"] if serve else []),
                    env=env, cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                    text=True)
                reader = threading.Thread(
                    target=lambda: lines.extend(line.rstrip("\n") for line in widget.stderr),
                    daemon=True)
                reader.start()
                try:
                    wait_until(lambda: run(["xdotool", "search", "--name", r"\(medium\)$"],
                                           env=env).stdout.split(), 30,
                               "no window on the widget's own display:\n" + "\n".join(lines))
                    wait_until(lambda: any(line.startswith("host: showing ") for line in lines),
                               60, "nothing shown:\n" + "\n".join(lines))
                    server.kill()
                    server.wait(20)

                    def said():
                        return [line for line in list(lines) if "display went away" in line]
                    wait_until(said, 20, "the loss was not told:\n" + "\n".join(lines))
                    if serve:
                        page = next(re.search(r"^serving (http://\S+)$", line).group(1)
                                    for line in list(lines) if line.startswith("serving "))
                        self.assertIn(page, said()[0])
                        for _ in range(3):
                            with urllib.request.urlopen(page, timeout=10) as answer:
                                self.assertEqual(answer.status, 200)
                        self.assertIsNone(widget.poll(), "\n".join(lines))
                        widget.terminate()
                    widget.wait(20)
                    reader.join(10)
                    self.assertEqual(widget.returncode, 0, "\n".join(lines))
                    # One line: nothing from GDK or Xlib about the lost connection.
                    self.assertEqual(len(said()), 1, "\n".join(lines))
                    self.assertFalse([line for line in lines
                                      if re.search(r"Gdk|Gtk|XIO|X server|connection", line)],
                                     "\n".join(lines))
                finally:
                    if widget.poll() is None:
                        widget.kill()
                        widget.wait(20)
                    if server.poll() is None:
                        server.kill()
                        server.wait(20)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--widget", required=True)
    parser.add_argument("--out", required=True)
    ARGS, rest = parser.parse_known_args()
    if not os.environ.get("DISPLAY") or not shutil.which("xwd"):
        print("desktop windows: skipped, no X server (run under xvfb-run)")
        return 77
    os.makedirs(ARGS.out, exist_ok=True)
    result = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
