#!/usr/bin/python3
"""The widget's GNOME Shell extension in a real GNOME Shell, headless.

One private session, as an unprivileged user (nobody, when the suite runs as root): a system
bus of its own with python-dbusmock's logind standing in for the login manager, then
`gnome-shell --headless --wayland --no-x11 --virtual-monitor 1280x800` inside
`dbus-run-session`, every XDG folder private to the session, the extension (and a test-only
helper that turns the Shell's unsafe mode on, so that Eval and Screenshot answer the suite)
enabled through gsettings before the Shell starts. The host, `tessary-widget --serve --demo`,
runs as the suite's own user on a free port named in the session's widget.toml.

The scenario, in order: the extension is enabled (GetExtensionInfo) and, with no host, shows
its quiet line; the host starts and the widgets appear at the corner the settings name,
light, each tweet a link with a name; a real click on a card opens its tweet in the session's
default browser (a script that writes down what it was asked to open), a right click opens
the menu whose Open the live page and Reload now work; GNOME's dark scheme turns them dark; a
fullscreen window
covers them; the host stops and the quiet line comes back; disabling the extension removes
every actor it added; the Shell's log holds no error from the extension. Screenshots are kept
in --out. The steps share the one session (a Shell starts in about a second, but each step
needs the state the one before left), so they run in their numbered order. Exits 77 (skipped) when gnome-shell or dbusmock is missing.

    /usr/bin/python3 gnome_shell_test.py --widget build/bin/tessary-widget \\
        --extension gnome-extension --out build/gnome
"""

import argparse
import json
import os
import pwd
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import warnings

UUID = "tessary-widget@tessarysocial.com"
HELPER = "unsafe-mode@tessary.test"
WIDTH, HEIGHT = 1280, 800
# The corner and margins the session's settings name (points; the virtual monitor's scale is 1).
CORNER_MARGINS = (24, 24)
MEDIUM = (338, 158)
# The host's large size is not its default here: the extension must take the sizes from the
# host's page, not from its own fallback.
LARGE = (320, 360)
GAP = 12
# Real seconds one hour of the demo's clock lasts: the next entry comes well after the suite,
# and the demo's 180-second response cache is out of date after 6 s, so that a reload asks the
# (failing) service again.
DEMO_HOUR_SECONDS = 120
ARGS = None


def wait_until(predicate, seconds, what):
    deadline = time.monotonic() + seconds
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out: " + what)
        time.sleep(0.1)


def parse_date(text):
    from datetime import datetime
    return datetime.fromisoformat(text.replace("Z", "+00:00")).timestamp()


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def widget_rects():
    """Where the medium and large widgets stand: bottom-right, the medium one in the corner."""
    margin_x, margin_y = CORNER_MARGINS
    medium_x = WIDTH - margin_x - MEDIUM[0]
    large_x = medium_x - GAP - LARGE[0]
    return {
        "systemMedium": (medium_x, HEIGHT - margin_y - MEDIUM[1], *MEDIUM),
        "systemLarge": (large_x, HEIGHT - margin_y - LARGE[1], *LARGE),
    }


def shares(path, rect, inset=24):
    """Fractions of a rectangle's pixels (inset by `inset` px, clear of the rounded corners)
    that are light (all channels >= 230), dark (all <= 60: the dark background and its
    cards), strongly red, and the stale mark's amber."""
    import gi
    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf
    pixbuf = GdkPixbuf.Pixbuf.new_from_file(path)
    data = pixbuf.get_pixels()
    stride, channels = pixbuf.get_rowstride(), pixbuf.get_n_channels()
    x0, y0, width, height = rect
    light = dark = red = amber = total = 0
    for y in range(y0 + inset, y0 + height - inset, 2):
        row = y * stride
        for x in range(x0 + inset, x0 + width - inset, 2):
            r, g, b = data[row + x * channels:row + x * channels + 3]
            total += 1
            light += r >= 230 and g >= 230 and b >= 230
            dark += r <= 60 and g <= 60 and b <= 60
            red += r >= 200 and g <= 60 and b <= 60
            amber += r >= 230 and 150 <= g <= 210 and b <= 40
    return {"light": light / total, "dark": dark / total, "red": red / total,
            "amber": amber / total}


# What the suite asks the Shell about the extension's actors, through Eval.
ACTORS_SCRIPT = r"""
(() => {
  const found = [];
  const visit = (actor) => {
    if (actor.name && actor.name.startsWith('tessary-widget'))
      found.push(actor);
    for (const child of actor.get_children()) visit(child);
  };
  visit(global.stage);
  return JSON.stringify(found.map(actor => {
    const [x, y] = actor.get_transformed_position();
    return {
      name: actor.name, visible: actor.is_mapped(), x: Math.round(x), y: Math.round(y),
      width: Math.round(actor.width), height: Math.round(actor.height),
      hasPicture: actor.content !== null, text: actor.text || null,
      accessibleName: actor.accessible_name || null,
      links: actor.get_children().filter(c => c.style_class === 'tessary-widget-link')
        .map(c => c.accessible_name),
      centres: Object.fromEntries(actor.get_children()
        .filter(c => c.style_class === 'tessary-widget-link')
        .map(c => { const [cx, cy] = c.get_transformed_position();
                    return [c.accessible_name,
                            [Math.round(cx + c.width / 2), Math.round(cy + c.height / 2)]]; })),
      items: actor._delegate && actor._delegate._getMenuItems ? actor._delegate._getMenuItems()
        .map(item => { const [ix, iy] = item.get_transformed_position();
                       return {label: item.label.text,
                               centre: [Math.round(ix + item.width / 2),
                                        Math.round(iy + item.height / 2)]}; }) : [],
      inBackground: Main.layoutManager._backgroundGroup.contains(actor),
      staleMark: actor.get_children().some(c => c.style_class === 'tessary-widget-stale-mark' &&
                                                c.is_mapped()),
    };
  }));
})()
"""

FULLSCREEN_WINDOW = r"""
import gi
gi.require_version("Gtk", "4.0")
from gi.repository import Gtk

css = Gtk.CssProvider()
css.load_from_data(b"window { background: rgb(230, 20, 20); }")

def activate(app):
    Gtk.StyleContext.add_provider_for_display(
        Gtk.Widget.get_display(Gtk.Label()), css, Gtk.STYLE_PROVIDER_PRIORITY_USER)
    window = Gtk.ApplicationWindow(application=app, title="cover")
    window.fullscreen()
    window.present()

app = Gtk.Application(application_id="org.tessary.test.Cover")
app.connect("activate", activate)
app.run([])
"""


class GnomeShellExtensionTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="tessary-gnome-")
        cls.host = cls.shell = cls.shell_pid = None
        cls.processes = []
        # Run even when the set-up fails half way, which tearDownClass is not.
        cls.addClassCleanup(cls.clean_up)
        os.chmod(cls.root, 0o755)
        cls.as_user = {}
        uid, gid = os.getuid(), os.getgid()
        if uid == 0:
            # The Shell refuses nothing as root, but a desktop session is never root's: run it
            # as nobody, in folders that are nobody's.
            entry = pwd.getpwnam("nobody")
            uid, gid = entry.pw_uid, entry.pw_gid
            cls.as_user = {"user": uid, "group": gid, "extra_groups": []}
        cls.session = os.path.join(cls.root, "session")
        os.mkdir(cls.session, 0o700)
        env = {key: value for key, value in os.environ.items()
               if not key.startswith(("DISPLAY", "WAYLAND", "XDG_", "DBUS_", "GDK_", "GTK_"))}
        env["HOME"] = os.path.join(cls.session, "home")
        for name in ["XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME",
                     "XDG_RUNTIME_DIR"]:
            env[name] = os.path.join(cls.session, name.lower())
        for path in [env["HOME"], env["XDG_CONFIG_HOME"], env["XDG_DATA_HOME"],
                     env["XDG_STATE_HOME"], env["XDG_CACHE_HOME"], env["XDG_RUNTIME_DIR"]]:
            os.makedirs(path, 0o700)
        env["LANG"] = "C.UTF-8"
        env["NO_AT_BRIDGE"] = "1"
        env["GSETTINGS_BACKEND"] = "dconf"
        extensions = os.path.join(env["XDG_DATA_HOME"], "gnome-shell", "extensions")
        shutil.copytree(ARGS.extension, os.path.join(extensions, UUID))
        shutil.copytree(os.path.join(os.path.dirname(os.path.abspath(__file__)), HELPER),
                        os.path.join(extensions, HELPER))
        cls.port = free_port()
        # While this file exists the demo's timeline answers 503.
        cls.failure_file = os.path.join(cls.root, "emulator-fails")
        config = os.path.join(env["XDG_CONFIG_HOME"], "tessary")
        os.makedirs(config)
        with open(os.path.join(config, "widget.toml"), "w") as settings:
            settings.write("# the suite's session\nserve_port = %d\n"
                           "desktop_families = [\"systemMedium\", \"systemLarge\"]\n"
                           "desktop_position = \"bottom-right %d %d\"\n"
                           % (cls.port, *CORNER_MARGINS))
        with open(os.path.join(cls.session, "cover.py"), "w") as cover:
            cover.write(FULLSCREEN_WINDOW)
        # The session's default browser writes down what it was asked to open.
        cls.opened = os.path.join(cls.session, "opened")
        browser = os.path.join(cls.session, "browser")
        with open(browser, "w") as script:
            script.write("#!/bin/sh\nprintf '%%s\\n' \"$1\" >> %s\n" % cls.opened)
        os.chmod(browser, 0o755)
        applications = os.path.join(env["XDG_DATA_HOME"], "applications")
        os.makedirs(applications)
        with open(os.path.join(applications, "tessary-test-browser.desktop"), "w") as entry:
            entry.write("[Desktop Entry]\nType=Application\nName=Browser\nExec=%s %%u\n"
                        "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n" % browser)
        with open(os.path.join(env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as choices:
            choices.write("[Default Applications]\n"
                          "x-scheme-handler/http=tessary-test-browser.desktop\n"
                          "x-scheme-handler/https=tessary-test-browser.desktop\n")
        for folder, _, files in os.walk(cls.session):
            os.chown(folder, uid, gid)
            for name in files:
                os.chown(os.path.join(folder, name), uid, gid)
        cls.env = env
        cls.shots = ARGS.out
        os.makedirs(cls.shots, exist_ok=True)

        # A system bus of the session's own, and the login manager on it.
        cls.system_bus = os.path.join(cls.session, "system_bus")
        cls.start([shutil.which("dbus-daemon"), "--session", "--nofork", "--nopidfile",
                   "--address=unix:path=" + cls.system_bus], "system-bus.log")
        wait_until(lambda: os.path.exists(cls.system_bus), 20, "the system bus made no socket")
        env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + cls.system_bus
        cls.start(["/usr/bin/python3", "-m", "dbusmock", "--system", "--template", "logind"],
                  "logind.log")

        # The session bus and the Shell in it. dconf is started by that bus with the bus's
        # environment, so gsettings is told before the Shell starts, inside the same session.
        address_file = os.path.join(cls.session, "session-bus-address")
        launch = ("printf %%s \"$DBUS_SESSION_BUS_ADDRESS\" > \"$1\" && "
                  "gsettings set org.gnome.shell enabled-extensions \"['$2', '$3']\" && "
                  "gsettings set org.gnome.shell disable-user-extensions false && "
                  "gsettings set org.gnome.desktop.interface color-scheme default && "
                  "exec gnome-shell --headless --wayland --no-x11 --virtual-monitor %dx%d"
                  % (WIDTH, HEIGHT))
        cls.shell_log_path = os.path.join(cls.shots, "shell.log")
        cls.shell = cls.start(["dbus-run-session", "--", "sh", "-c", launch, "sh", address_file,
                               UUID, HELPER], cls.shell_log_path)
        wait_until(lambda: os.path.exists(address_file) and os.path.getsize(address_file) > 0 or
                   cls.shell.poll() is not None, 30, "the session bus did not start")
        with open(address_file) as address:
            env["DBUS_SESSION_BUS_ADDRESS"] = address.read()
        wait_until(lambda: cls.shell.poll() is not None or cls.call_ok(
            "org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Eval", "'1'"),
            40, "the Shell did not answer Eval")
        if cls.shell.poll() is not None:
            raise AssertionError("the Shell ended:\n" + cls.shell_log())
        # The Shell starts in the overview, once its start-up is over; the desktop is what the
        # suite looks at. The banner that says unsafe mode is on goes too.
        cls.shell_pid = cls.eval("new imports.gi.Gio.Credentials().get_unix_pid()")
        wait_until(lambda: cls.eval("Main.layoutManager._startingUp") is False, 40,
                   "the Shell's start-up did not end")

        def desktop_shown():
            if cls.eval("Main.overview.visible || Main.overview.animationInProgress"):
                cls.eval("Main.overview.hide(); true")
                return False
            return True
        wait_until(desktop_shown, 30, "the overview stayed open")
        cls.eval("Main.messageTray.getSources().forEach(s => s.destroy()); true")

    @classmethod
    def clean_up(cls):
        if cls.host is not None:
            cls.stop(cls.host)
        # The Shell first, so that it ends while its buses are there; dbus-run-session ends
        # with it. (Its own shutdown on SIGTERM logs a few mutter criticals, with or without
        # the extension; the log is read before.)
        if cls.shell_pid and cls.shell.poll() is None:
            try:
                os.kill(cls.shell_pid, signal.SIGTERM)
                cls.shell.wait(10)
            except (ProcessLookupError, subprocess.TimeoutExpired):
                pass
        for process in reversed(cls.processes):
            cls.stop(process)
        shutil.rmtree(cls.root, True)

    @classmethod
    def start(cls, command, log_name, env=None, as_session_user=True):
        log = open(os.path.join(cls.session, log_name), "w")
        process = subprocess.Popen(command, env=env or cls.env, cwd=cls.session, stdout=log,
                                   stderr=subprocess.STDOUT, start_new_session=True,
                                   **(cls.as_user if as_session_user else {}))
        log.close()
        cls.processes.append(process)
        return process

    @staticmethod
    def stop(process):
        if process.poll() is None:
            try:
                os.killpg(process.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()

    @classmethod
    def run_in_session(cls, command):
        return subprocess.run(command, env=cls.env, cwd=cls.session, capture_output=True,
                              text=True, timeout=30, **cls.as_user)

    @classmethod
    def call(cls, destination, path, method, *args):
        result = cls.run_in_session(["gdbus", "call", "--session", "--dest", destination,
                                     "--object-path", path, "--method", method, *args])
        if result.returncode != 0:
            raise AssertionError(method + " failed: " + result.stderr)
        return result.stdout

    @classmethod
    def call_ok(cls, *args):
        try:
            return "(true," in cls.call(*args)
        except AssertionError:
            return False

    @classmethod
    def eval(cls, script):
        out = cls.call("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Eval",
                       json.dumps(script))
        # gdbus prints the answer in GVariant's text form; Eval's value is JSON text.
        from gi.repository import GLib
        ok, value = GLib.Variant.parse(None, out.strip(), None, None).unpack()
        if not ok:
            raise AssertionError("Eval failed: " + out)
        return json.loads(value) if value else None

    @classmethod
    def shell_log(cls):
        with open(cls.shell_log_path, errors="replace") as log:
            return log.read()

    def actors(self):
        return {actor["name"]: actor for actor in json.loads(self.eval(ACTORS_SCRIPT))}

    def screenshot(self, name):
        path = os.path.join(self.session, name + ".png")
        out = self.call("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot",
                        "org.gnome.Shell.Screenshot.Screenshot", "false", "false", path)
        self.assertIn("true", out)
        kept = os.path.join(self.shots, name + ".png")
        shutil.copyfile(path, kept)
        return kept

    def extension_state(self):
        out = self.call("org.gnome.Shell", "/org/gnome/Shell",
                        "org.gnome.Shell.Extensions.GetExtensionInfo", UUID)
        state = re.search(r"'state': <([\d.]+)>", out)
        error = re.search(r"'error': <'([^']*)'>", out)
        return float(state.group(1)) if state else None, error.group(1) if error else ""

    def start_host(self):
        host_env = {key: value for key, value in os.environ.items()
                    if not key.startswith(("DISPLAY", "WAYLAND", "XDG_", "DBUS_"))}
        host_home = os.path.join(self.root, "host")
        for name in ["XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"]:
            host_env[name] = os.path.join(host_home, name.lower())
            os.makedirs(host_env[name], exist_ok=True)
        type(self).host = self.start(
            [ARGS.widget, "--serve", "--demo", "--port", str(self.port),
             "--state", os.path.join(host_home, "demo-state"),
             "--demo-fail-while", self.failure_file, "--set", "reload_interval=0",
             "--demo-hour", str(DEMO_HOUR_SECONDS), "--set", "large_size=%dx%d" % LARGE],
            os.path.join(self.root, "host.log"), env=host_env, as_session_user=False)

    def wait_for_widgets(self, what):
        def shown():
            actors = self.actors()
            frames = [actors.get("tessary-widget-" + family) for family in widget_rects()]
            if all(frame and frame["visible"] and frame["hasPicture"] for frame in frames):
                return actors
            return None
        return wait_until(shown, 30, what)

    def wait_for_pixels(self, name, kind, share):
        last = {}

        def looks():
            path = self.screenshot(name)
            last.update({family: shares(path, rect) for family, rect in widget_rects().items()})
            return all(last[family][kind] >= share for family in widget_rects())
        try:
            wait_until(looks, 15, name)
        except AssertionError:
            self.fail("%s: not %s enough: %s" % (name, kind, last))

    def click(self, x, y, button=1):
        """A real click through the Shell's input: a virtual pointer moves there and clicks."""
        self.eval("""(() => {
          const Clutter = imports.gi.Clutter, GLib = imports.gi.GLib;
          globalThis.suitePointer = globalThis.suitePointer || Clutter.get_default_backend()
            .get_default_seat().create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);
          const pointer = globalThis.suitePointer, now = GLib.get_monotonic_time();
          pointer.notify_absolute_motion(now, %d, %d);
          pointer.notify_button(now + 1000, %d, Clutter.ButtonState.PRESSED);
          pointer.notify_button(now + 2000, %d, Clutter.ButtonState.RELEASED);
          return true;
        })()""" % (x, y, button, button))

    def host_status(self):
        import urllib.request
        with urllib.request.urlopen("http://127.0.0.1:%d/current.json" % self.port, timeout=5) as answer:
            return json.load(answer)

    def open_menu(self, frame):
        """Right-clicks a widget; the menu's items, once it has opened (it slides in, so its
        items stand still first)."""
        self.click(frame["x"] + 40, frame["y"] + 40, button=3)
        seen = []

        def items():
            menu = self.actors().get("tessary-widget-menu", {})
            found = {item["label"]: item["centre"] for item in menu.get("items", [])} \
                if menu.get("visible") else None
            seen.append(found)
            return found if len(seen) >= 2 and found and seen[-2] == found else None
        return wait_until(items, 15, "right click opened no menu")

    def opened_lines(self):
        try:
            with open(self.opened) as opened:
                return opened.read().splitlines()
        except FileNotFoundError:
            return []

    def test_01_enabled_with_a_quiet_line_while_no_host_runs(self):
        state, error = wait_until(lambda: (lambda s: s if s[0] in (1.0, 3.0) else None)(
            self.extension_state()), 20, "the extension was not enabled")
        self.assertEqual((state, error), (1.0, ""))
        line = wait_until(lambda: (lambda a: a if a.get("tessary-widget-not-running", {}).get(
            "visible") else None)(self.actors()), 20, "no quiet line")["tessary-widget-not-running"]
        self.assertEqual(line["text"], "The Tessary widget is not running")
        self.assertTrue(line["inBackground"])
        # It stands at the corner the settings name, above where the medium widget will be.
        medium = widget_rects()["systemMedium"]
        self.assertLessEqual(line["x"] + line["width"], medium[0] + medium[2] + 1)
        self.assertGreater(line["y"], HEIGHT / 2)
        for family in widget_rects():
            self.assertFalse(self.actors().get("tessary-widget-" + family, {}).get("visible"))
        self.screenshot("not-running")

    def test_02_the_host_starts_and_the_widgets_show_it_light(self):
        self.start_host()
        actors = self.wait_for_widgets("the widgets did not show the host")
        self.assertFalse(actors["tessary-widget-not-running"]["visible"])
        for family, rect in widget_rects().items():
            frame = actors["tessary-widget-" + family]
            self.assertEqual((frame["x"], frame["y"], frame["width"], frame["height"]), rect)
            self.assertTrue(frame["inBackground"], family + " is not in the background layer")
            self.assertIn(("Medium" if family == "systemMedium" else "Large") + ": ",
                          frame["accessibleName"])
        self.wait_for_pixels("light", "light", 0.5)

    def test_03_each_tweet_is_a_named_link(self):
        actors = self.wait_for_widgets("no widgets")
        medium = actors["tessary-widget-systemMedium"]["links"]
        large = actors["tessary-widget-systemLarge"]["links"]
        self.assertGreaterEqual(len(medium), 1)
        self.assertGreaterEqual(len(large), 3)
        for name in medium + large:
            self.assertTrue(name and "@" in name, "a link without the tweet's name: %r" % name)

    def test_04_a_click_opens_its_tweet_and_the_menu_reloads_or_opens_the_page(self):
        actors = self.wait_for_widgets("no widgets")
        status = self.host_status()
        # The large widget's second card opens that card's tweet in the default browser.
        card = status["renders"]["systemLarge"]["links"][1]
        self.click(*actors["tessary-widget-systemLarge"]["centres"][card["label"]])
        card = card["url"]
        wait_until(lambda: card in self.opened_lines(), 15, "the card's tweet was not opened")

        medium = actors["tessary-widget-systemMedium"]
        items = self.open_menu(medium)
        self.assertEqual(list(items), ["Reload now", "Open the live page"])
        self.click(*items["Open the live page"])
        page = "http://127.0.0.1:%d/" % self.port
        wait_until(lambda: page in self.opened_lines(), 15, "the live page was not opened")

        # Reload now reaches the host through its origin check (the host reloads on no
        # schedule of its own here): a new answer follows.
        answered = self.host_status()["answeredAt"]
        self.click(*self.open_menu(medium)["Reload now"])
        wait_until(lambda: self.host_status()["answeredAt"] != answered, 20,
                   "Reload now brought no new timeline")
        self.wait_for_widgets("the widgets went after the reload")

    def test_05_a_failed_reload_marks_them_stale_with_the_reason(self):
        actors = self.wait_for_widgets("no widgets")
        # Past the cached answer's age on the host's clock, or the reload is answered from it.
        status, asked = self.host_status(), time.monotonic()
        age = (parse_date(status["now"]) - parse_date(status["answeredAt"]))
        time.sleep(max(0.0, (181 - age) / status["clockRate"] - (time.monotonic() - asked)))
        open(self.failure_file, "w").close()
        try:
            self.click(*self.open_menu(actors["tessary-widget-systemMedium"])["Reload now"])
            stale = wait_until(lambda: (lambda a: a if all(
                a["tessary-widget-" + family]["staleMark"] for family in widget_rects()) else None)(
                    self.actors()), 20, "no stale mark")
            for family in widget_rects():
                name = stale["tessary-widget-" + family]["accessibleName"]
                self.assertIn("Not up to date: ", name)
                self.assertIn("503", name)
            path = self.screenshot("stale")
            x, y, width, _ = widget_rects()["systemMedium"]
            corner = shares(path, (x + width - 30, y + 6, 24, 24), inset=0)
            self.assertGreater(corner["amber"], 0.1, "no amber mark in the medium widget's corner")
        finally:
            os.remove(self.failure_file)
        self.click(*self.open_menu(actors["tessary-widget-systemMedium"])["Reload now"])
        wait_until(lambda: not any(a.get("staleMark") for a in self.actors().values()), 20,
                   "the stale mark stayed after a good reload")

    def test_06_the_dark_scheme_turns_them_dark(self):
        self.run_in_session(["gsettings", "set", "org.gnome.desktop.interface", "color-scheme",
                             "prefer-dark"])
        try:
            self.wait_for_pixels("dark", "dark", 0.5)
        finally:
            self.run_in_session(["gsettings", "set", "org.gnome.desktop.interface",
                                 "color-scheme", "default"])
        self.wait_for_pixels("light-again", "light", 0.5)

    def test_07_a_fullscreen_window_covers_them(self):
        env = dict(self.env, WAYLAND_DISPLAY="wayland-0", GDK_BACKEND="wayland")
        cover = self.start(["/usr/bin/python3", os.path.join(self.session, "cover.py")],
                           "cover.log", env=env)
        try:
            self.wait_for_pixels("covered", "red", 0.95)
        finally:
            self.stop(cover)
        self.wait_for_pixels("uncovered", "light", 0.5)

    def test_08_the_quiet_line_returns_when_the_host_stops(self):
        self.stop(self.host)
        type(self).host = None
        actors = wait_until(lambda: (lambda a: a if a.get("tessary-widget-not-running", {}).get(
            "visible") else None)(self.actors()), 20, "no quiet line after the host stopped")
        for family in widget_rects():
            self.assertFalse(actors["tessary-widget-" + family]["visible"])

    def test_09_disabling_removes_everything(self):
        result = self.run_in_session(["gnome-extensions", "disable", UUID])
        self.assertEqual(result.returncode, 0, result.stderr)
        wait_until(lambda: self.extension_state()[0] == 2.0, 20, "the extension stayed enabled")
        # The frames, their links, the quiet line and the menu: every actor it named.
        self.assertEqual(self.actors(), {})

    def test_10_the_shell_log_holds_no_error_from_the_extension(self):
        log = self.shell_log()
        bad = [line for line in log.splitlines()
               if re.search(r"JS ERROR|JS WARNING|Tessary widget|" + re.escape(UUID), line)
               and not line.startswith("dbus-daemon")
               # An installed copy (the package's, say) gives way to the session's own.
               and "will not be loaded" not in line]
        self.assertEqual(bad, [], "the Shell's log:\n" + log)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--widget", required=True)
    parser.add_argument("--extension", required=True)
    parser.add_argument("--out", required=True)
    ARGS, rest = parser.parse_known_args()
    ARGS.widget = os.path.abspath(ARGS.widget)
    ARGS.extension = os.path.abspath(ARGS.extension)
    ARGS.out = os.path.abspath(ARGS.out)
    for program in ["gnome-shell", "dbus-run-session", "dbus-daemon", "gdbus", "gsettings",
                    "gnome-extensions"]:
        if shutil.which(program) is None:
            print("skipped: no " + program)
            return 77
    try:
        import dbusmock  # noqa: F401
    except ImportError:
        print("skipped: no python3-dbusmock")
        return 77
    # PyGObject's importer predates exec_module; unittest would print its warning each time.
    warnings.filterwarnings("ignore", category=ImportWarning)
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
