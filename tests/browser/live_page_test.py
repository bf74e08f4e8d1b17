#!/usr/bin/python3
"""The live page in a real browser (headless Chromium through Selenium).

Starts `tessary-widget --serve --demo --port 0` with a time lapse (an hour of the demo lasts a
few seconds), opens the page and checks what a person sees and can do: both pictures at their
natural sizes, the tap targets as real links that match /current.json, the dark rendering
under a dark colour scheme, entries changing through events without a page load, the Reload
button, a failing service leaving the last entry marked stale, and the refusals of a foreign
Host and of a cross-site reload. The page in each look (light, dark, stale) passes axe-core's
WCAG 2.1 A and AA rules (contrast, names, landmarks). Screenshots (light and dark) go to the
output folder.

    /usr/bin/python3 live_page_test.py --widget build/bin/tessary-widget --out build/browser
"""

import argparse
import http.client
import http.server
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from selenium import webdriver
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

HOUR_SECONDS = 4.0  # real seconds one hour of the demo lasts (--hour-seconds)
MEDIUM = (338, 158)
LARGE = (338, 354)
SCALE = 2
ARGS = None
AXE = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                   "node_modules", "axe-core", "axe.min.js")


class WidgetServer:
    """The widget host process, its standard error collected line by line."""

    def __init__(self, widget, folder, port=0):
        self.folder = folder
        self.failure_file = os.path.join(folder, "emulator-fails")
        self.lines = []
        self.lock = threading.Lock()
        self.process = subprocess.Popen(
            [widget, "--serve", "--demo", "--port", str(port),
             "--demo-hour", str(HOUR_SECONDS),
             "--demo-fail-while", self.failure_file,
             "--state", os.path.join(folder, "state"),
             "--host-time-limit", "30",
             # Entries change with their dates; timelines come at their end or when asked.
             "--set", "reload_interval=0"],
            # No --out, as people start it: the page's pictures are drawn when it asks.
            env=dict(os.environ, XDG_STATE_HOME=os.path.join(folder, "xdg-state")),
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, cwd=folder)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        match = self.wait_for_line(r"^serving (http://127\.0\.0\.1:(\d+)/)$", 30)
        self.address = match.group(1)
        self.port = int(match.group(2))

    def _read(self):
        for line in self.process.stderr:
            with self.lock:
                self.lines.append(line.rstrip("\n"))

    def wait_for_line(self, pattern, seconds):
        deadline = time.monotonic() + seconds
        expression = re.compile(pattern)
        while time.monotonic() < deadline:
            with self.lock:
                for line in self.lines:
                    found = expression.search(line)
                    if found:
                        return found
            if self.process.poll() is not None:
                break
            time.sleep(0.05)
        raise AssertionError("no line like %r; standard error:\n%s" % (pattern, self.log()))

    def timeline_requests(self):
        """The statuses of the home-timeline requests the emulator has answered, in order.

        A line reads "GET /1.1/statuses/home_timeline.json 200 token=demo": the status is the
        third field, whatever the emulator adds after it."""
        with self.lock:
            return [line.split()[2] for line in self.lines
                    if line.startswith("GET /1.1/statuses/home_timeline.json ")]

    def log(self, count=60):
        """The last `count` lines of standard error."""
        with self.lock:
            return "\n".join(self.lines[-count:])

    def current(self):
        """The shown entry's status; {} before the host has shown anything."""
        return json.loads(self.request("GET", "/current.json")[1]) or {}

    def request(self, method, path, headers=None, host=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        all_headers = {"Host": host or "127.0.0.1:%d" % self.port}
        all_headers.update(headers or {})
        connection.request(method, path, body=b"" if method == "POST" else None,
                           headers=all_headers)
        response = connection.getresponse()
        body = response.read().decode("utf-8", "replace")
        connection.close()
        return response.status, body

    def stop(self):
        """Ends the host and returns its status; all it wrote is in log() afterwards."""
        self.process.terminate()
        try:
            self.process.wait(20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.reader.join(10)
        return self.process.returncode

    def stop_cleanly(self):
        """Ends the host, failing with the end of its standard error (a sanitizer's report
        among it) unless it stopped cleanly."""
        status = self.stop()
        if status != 0:
            raise AssertionError("the widget host ended with %s; standard error:\n%s"
                                 % (status, self.log(200)))


def chromium(folder):
    options = Options()
    options.binary_location = "/usr/bin/chromium"
    for flag in ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                 "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--disable-dev-shm-usage",
                 "--window-size=1280,800", "--user-data-dir=" + os.path.join(folder, "chromium")]:
        options.add_argument(flag)
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


class LivePageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="tessary-browser-")
        cls.server = WidgetServer(ARGS.widget, cls.folder)
        cls.driver = chromium(cls.folder)
        # axe-core's run over the page takes seconds of a loaded two-core machine's time.
        cls.driver.set_script_timeout(30)
        cls.driver.set_page_load_timeout(20)
        # The first timeline is shown before the checks start.
        cls.wait_until_static(lambda: cls.server.current().get("request") == "timeline", 60)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        try:
            cls.server.stop_cleanly()
        finally:
            shutil.rmtree(cls.folder, ignore_errors=True)

    @staticmethod
    def wait_until_static(condition, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if condition():
                return
            time.sleep(0.1)
        raise AssertionError("timed out")

    def wait_until(self, condition, seconds, message):
        try:
            WebDriverWait(self.driver, seconds, poll_frequency=0.05).until(
                lambda driver: condition())
        except TimeoutException:
            self.fail("%s\nstandard error:\n%s" % (message, self.server.log()))

    def open_page(self, scheme="light"):
        self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {
            "features": [{"name": "prefers-color-scheme", "value": scheme}]})
        self.driver.get(self.server.address)
        self.wait_until(lambda: self.pictures_loaded(), 20, "the pictures did not load")

    def pictures_loaded(self):
        return self.driver.execute_script(
            "return [...document.querySelectorAll('figure.widget img')]"
            ".every((img) => img.complete && img.naturalWidth > 0);")

    def page(self, script):
        return self.driver.execute_script(script)

    def stable_view(self):
        """/current.json and what the page shows of it, taken while neither changed."""
        for _ in range(50):
            before = self.server.current()
            view = self.page("""
                const card = (a) => ({url: a.getAttribute('href'),
                    rect: [a.offsetLeft, a.offsetTop, a.offsetWidth, a.offsetHeight]});
                const figure = (id) => {
                  const f = document.getElementById(id);
                  const img = f.querySelector('img');
                  return {whole: f.querySelector('a.whole').getAttribute('href'),
                          target: f.querySelector('a.whole').getAttribute('target'),
                          cards: [...f.querySelectorAll('a.card')].map(card),
                          src: img.currentSrc, natural: [img.naturalWidth, img.naturalHeight],
                          shown: [img.clientWidth, img.clientHeight]};
                };
                return {shown: document.body.dataset.entry, request: document.body.dataset.request,
                        medium: figure('systemMedium'), large: figure('systemLarge')};""")
            after = self.server.current()
            if before["shown"] == after["shown"] and view["medium"]["src"].startswith(
                    "%s/pictures/%d/" % (self.server.address.rstrip("/"), after["shown"])):
                return after, view
            time.sleep(0.1)
        self.fail("the page never settled on the current entry")

    def assert_accessible(self, look):
        """axe-core's WCAG 2.1 A and AA rules find nothing on the page as it stands."""
        with open(AXE, encoding="utf-8") as checker:
            self.page(checker.read())
        found = self.driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            axe.run(document, {runOnly: {type: 'tag',
                                         values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa']}})
              .then((result) => done(result.violations.map((v) => ({
                  rule: v.id, nodes: v.nodes.map((n) => n.target.join(' ') + ': ' +
                                                  n.failureSummary)}))),
                    (error) => done([{rule: 'axe failed', nodes: [String(error)]}]));""")
        self.assertEqual(found, [], "%s look: %s" % (look, json.dumps(found, indent=1)))

    def test_1_pictures_links_and_boxes_match_the_current_entry(self):
        self.open_page("light")
        current, view = self.stable_view()
        for family, size in (("medium", MEDIUM), ("large", LARGE)):
            with self.subTest(family=family):
                self.assertEqual(view[family]["natural"], [size[0] * SCALE, size[1] * SCALE])
                self.assertEqual(view[family]["shown"], list(size))
                self.assertTrue(view[family]["src"].endswith("-light.png"), view[family]["src"])
        medium = current["renders"]["systemMedium"]
        self.assertTrue(medium["widgetURL"].startswith("https://"))
        self.assertEqual(view["medium"]["whole"], medium["widgetURL"])
        self.assertEqual(view["medium"]["target"], "_blank")
        self.assertEqual(view["medium"]["cards"], [])
        large = current["renders"]["systemLarge"]
        self.assertIsNone(view["large"]["whole"])  # the large widget has no tap address
        self.assertEqual(len(large["links"]), 3)
        self.assertEqual([c["url"] for c in view["large"]["cards"]],
                         [link["url"] for link in large["links"]])
        for card, link in zip(view["large"]["cards"], large["links"]):
            for got, expected in zip(card["rect"], link["rect"]):
                self.assertLessEqual(abs(got - expected), 1, (card, link))
        self.driver.save_screenshot(os.path.join(ARGS.out, "live-page-light.png"))

    def test_2_a_dark_colour_scheme_shows_the_dark_renderings(self):
        self.open_page("dark")
        _, view = self.stable_view()
        for family in ("medium", "large"):
            self.assertTrue(view[family]["src"].endswith("-dark.png"), view[family]["src"])
        background = self.page("return getComputedStyle(document.body).backgroundColor;")
        self.assertEqual(background, "rgb(0, 0, 0)")
        self.driver.save_screenshot(os.path.join(ARGS.out, "live-page-dark.png"))
        self.assert_accessible("dark")
        self.open_page("light")
        background = self.page("return getComputedStyle(document.body).backgroundColor;")
        self.assertEqual(background, "rgb(242, 242, 247)")
        self.assert_accessible("light")

    def test_3_the_next_entry_arrives_through_an_event_without_a_page_load(self):
        self.open_page("light")
        self.page("window.stillTheSamePage = true;")
        first = self.page("return document.body.dataset.request + document.body.dataset.entry;")
        first_src = self.page("return document.querySelector('#systemMedium img').currentSrc;")
        self.wait_until(
            lambda: self.page("return document.body.dataset.request + document.body.dataset.entry;")
            != first, HOUR_SECONDS * 3, "the page did not change to another entry")
        self.assertTrue(self.page("return window.stillTheSamePage === true;"))
        events = self.page("return window.tessaryPage.events.map((e) => e.kind);")
        self.assertTrue(set(events) & {"entry", "timeline"}, events)
        self.wait_until(lambda: self.pictures_loaded(), 10, "the new pictures did not load")
        self.assertNotEqual(
            self.page("return document.querySelector('#systemMedium img').currentSrc;"), first_src)

    def updated_minutes(self):
        text = self.page("return document.getElementById('updated').textContent;")
        found = re.match(r"updated (\d+) minutes? ago$", text)
        self.assertIsNotNone(found, text)
        return int(found.group(1))

    def test_4_reload_brings_a_new_timeline_the_service_sees(self):
        self.open_page("light")
        # Let "updated" grow, away from a timeline's end (reloads come only there).
        self.wait_until(lambda: self.server.current()["entry"] in (1, 2), HOUR_SECONDS * 6,
                        "no middle entry came")
        answered = self.server.current()["answeredAt"]
        # The page redraws its times once a second (a quarter of a demo hour here) and a slow
        # build lags further behind the host, so wait for the page's own text to catch up.
        self.wait_until(lambda: self.updated_minutes() >= 30, HOUR_SECONDS,
                        "\"updated\" did not grow past half an hour")
        before = self.updated_minutes()
        requests = len(self.server.timeline_requests())
        self.driver.find_element(By.ID, "reload").click()
        self.wait_until(lambda: self.server.current()["answeredAt"] != answered,
                        HOUR_SECONDS, "Reload brought no new timeline")
        self.assertGreater(len(self.server.timeline_requests()), requests)
        self.assertEqual(self.server.timeline_requests()[-1], "200")
        self.wait_until(lambda: self.updated_minutes() < before, HOUR_SECONDS,
                        "\"updated\" did not reset")
        self.assertEqual(self.page("return document.body.dataset.entry;"), "0")

    def test_5_a_failing_service_keeps_the_entry_and_marks_it_stale(self):
        self.open_page("light")
        self.wait_until(lambda: self.server.current()["entry"] in (1, 2), HOUR_SECONDS * 6,
                        "no middle entry came")
        open(self.server.failure_file, "w").close()
        try:
            kept = self.server.current()
            self.driver.find_element(By.ID, "reload").click()
            self.wait_until(lambda: self.page("return document.body.dataset.stale;") == "true",
                            HOUR_SECONDS, "no stale mark")
            self.assertEqual(self.server.timeline_requests()[-1], "503")
            reason = self.page("return document.getElementById('reason').textContent;")
            self.assertIn("503", reason)
            self.assertTrue(self.page("return !document.getElementById('stale').hidden;"))
            now = self.server.current()
            self.assertTrue(now["stale"])
            self.assertEqual(now["reason"], reason)
            self.assertEqual(now["answeredAt"], kept["answeredAt"])
            self.assertEqual(now["request"], "timeline")
            self.assertTrue(self.pictures_loaded())
            self.driver.save_screenshot(os.path.join(ARGS.out, "live-page-stale.png"))
            self.assert_accessible("stale")
        finally:
            os.remove(self.server.failure_file)
        self.driver.find_element(By.ID, "reload").click()
        self.wait_until(lambda: self.page("return document.body.dataset.stale;") == "false",
                        HOUR_SECONDS * 2, "the next good answer did not clear the mark")
        self.assertTrue(self.page("return document.getElementById('stale').hidden;"))

    def test_6_a_foreign_host_and_a_cross_site_reload_are_refused(self):
        for host in ["evil.example:%d" % self.server.port, "localhost.evil.example:%d" %
                     self.server.port, "localhost:1", "127.0.0.1:1"]:
            with self.subTest(host=host):
                for path in ["/", "/current.json", "/events"]:
                    status, body = self.server.request("GET", path, host=host)
                    self.assertEqual(status, 403)
                    self.assertNotIn("twitter.com", body)
        for origin in ["http://evil.example", "http://localhost:1", "null"]:
            with self.subTest(origin=origin):
                status, _ = self.server.request("POST", "/reload", {"Origin": origin})
                self.assertEqual(status, 403)
        status, _ = self.server.request("POST", "/reload")
        self.assertEqual(status, 403)

        # localhost is this machine too: the page answers under that name.
        status, body = self.server.request("GET", "/", host="localhost:%d" % self.server.port)
        self.assertEqual(status, 200)
        self.driver.get("http://localhost:%d/" % self.server.port)
        self.assertIn('id="reload"', self.driver.page_source)

        # The browser itself: a reload from another site.

        class Other(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                body = b"<!DOCTYPE html><title>elsewhere</title>"
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        other = http.server.HTTPServer(("127.0.0.1", 0), Other)
        threading.Thread(target=other.serve_forever, daemon=True).start()
        try:
            # Right after a timeline arrives, the next scheduled reload is hours away.
            self.wait_until(lambda: self.server.current()["entry"] == 0 and not
                            self.server.current()["reloading"], HOUR_SECONDS * 6,
                            "no fresh timeline")
            requests = len(self.server.timeline_requests())
            self.driver.get("http://127.0.0.1:%d/" % other.server_address[1])
            self.driver.execute_async_script("""
                const done = arguments[arguments.length - 1];
                fetch(arguments[0], {method: 'POST', mode: 'no-cors'})
                  .then(() => done('sent'), () => done('failed'));""",
                                             self.server.address + "reload")
            time.sleep(HOUR_SECONDS / 4)
            self.assertEqual(len(self.server.timeline_requests()), requests)
        finally:
            other.shutdown()

    def test_7_the_page_reconnects_by_itself_after_the_host_restarts(self):
        self.open_page("light")
        self.page("window.stillTheSamePage = true;")
        port = self.server.port
        self.server.stop_cleanly()
        self.wait_until(lambda: self.page(
            "return document.getElementById('connection').textContent;") != "",
            10, "the page did not notice the host was gone")
        type(self).server = WidgetServer(ARGS.widget, self.folder, port)
        self.wait_until(lambda: self.page(
            "return document.getElementById('connection').textContent;") == "",
            20, "the page did not reconnect")
        self.wait_until(lambda: self.server.current().get("request") == "timeline", 30,
                        "the new host showed no timeline")
        self.wait_until(lambda: self.page("return document.body.dataset.request;") == "timeline"
                        and self.pictures_loaded(), 20, "the page did not follow the new host")
        self.assertTrue(self.page("return window.stillTheSamePage === true;"))

    def test_8_signing_out_and_in_through_the_pages_forms(self):
        self.open_page("light")
        self.driver.find_element(By.CSS_SELECTOR, 'a[href="/sign-in"]').click()
        self.wait_until(lambda: self.driver.current_url.endswith("/sign-in"), 10,
                        "the page's link did not lead to the sign-in page")
        self.assertIn("Signed in as @", self.page("return document.body.innerText;"))
        self.driver.find_element(By.CSS_SELECTOR, 'form[action="/sign-out"] button').click()
        self.wait_until(lambda: "Nobody is signed in." in self.page(
            "return document.body.innerText;"), 10,
            "Sign out did not sign out:\n" + self.driver.page_source)
        self.driver.save_screenshot(os.path.join(ARGS.out, "sign-in-page-signed-out.png"))
        self.assert_accessible("signed out")

        # Back on the live page, the next reload finds nobody signed in: the page points at its
        # own link, while /current.json keeps the host's reason (scripts read it as it was).
        self.open_page("light")
        self.driver.find_element(By.ID, "reload").click()
        signed_out = "Nobody is signed in: choose \u201cSign in or out\u2026\u201d below."
        self.wait_until(lambda: self.page(
            "return document.getElementById('reason').textContent;") == signed_out,
            HOUR_SECONDS * 4 + 10, "the page does not point at its sign-in link: %r" % self.page(
                "return document.getElementById('reason').textContent;"))
        self.assertTrue(self.page("return !document.getElementById('stale').hidden;"))
        now = self.server.current()
        self.assertEqual(now["account"], "gone")
        self.assertTrue(now["reason"].startswith("Nobody is signed in"), now["reason"])
        for scheme in ("dark", "light"):
            self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {
                "features": [{"name": "prefers-color-scheme", "value": scheme}]})
            self.driver.save_screenshot(os.path.join(ARGS.out,
                                                     "live-page-signed-out-%s.png" % scheme))
        self.driver.find_element(By.CSS_SELECTOR, 'a[href="/sign-in"]').click()
        self.wait_until(lambda: self.driver.current_url.endswith("/sign-in"), 10,
                        "the page's link did not lead to the sign-in page")

        self.driver.find_element(By.CSS_SELECTOR, 'form[action="/sign-in/start"] button').click()
        self.wait_until(lambda: self.driver.find_elements(By.ID, "pin"), 20,
                        "no PIN field:\n" + self.page("return document.body.innerText;"))
        address = self.driver.find_element(By.LINK_TEXT, "Open the sign-in page") \
            .get_attribute("href")
        self.assertRegex(address, r"/oauth/authorize\?oauth_token=")
        for scheme in ("dark", "light"):
            self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {
                "features": [{"name": "prefers-color-scheme", "value": scheme}]})
            self.driver.save_screenshot(os.path.join(ARGS.out, "sign-in-page-pin-%s.png" % scheme))
        self.assert_accessible("waiting for the PIN")
        sign_in_page = self.driver.current_window_handle
        # The authorization page, as the person opens it, shows the PIN.
        self.driver.switch_to.new_window("tab")
        self.driver.get(address)
        pin = self.driver.find_element(By.ID, "oauth_pin").text
        self.driver.close()
        self.driver.switch_to.window(sign_in_page)
        field = self.driver.find_element(By.ID, "pin")
        self.assertEqual(field.get_attribute("type"), "password")
        field.send_keys(pin)
        field.submit()
        try:
            WebDriverWait(self.driver, 20, poll_frequency=0.1).until(
                lambda driver: "Signed in as @" in self.page("return document.body.innerText;"))
        except TimeoutException:
            self.fail("the PIN did not sign in:\n%s\nstandard error:\n%s" % (
                self.page("return document.body.innerText;"), self.server.log()))
        self.assertNotIn(pin, self.driver.page_source)
        self.assertNotIn(pin, self.server.log())
        self.wait_until(lambda: self.server.current().get("request") == "timeline", 30,
                        "no timeline after signing in again")


def main():
    global ARGS, HOUR_SECONDS
    parser = argparse.ArgumentParser()
    parser.add_argument("--widget", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--hour-seconds", type=float, default=HOUR_SECONDS,
                        help="longer for a slow build, so that a timeline comes within its hour")
    ARGS, rest = parser.parse_known_args()
    HOUR_SECONDS = ARGS.hour_seconds
    ARGS.widget = os.path.abspath(ARGS.widget)
    ARGS.out = os.path.abspath(ARGS.out)
    os.makedirs(ARGS.out, exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
