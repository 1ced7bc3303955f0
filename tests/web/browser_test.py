#!/usr/bin/python3
"""The web page in headless Chromium against melvarod and melvaro-sim
(MELVAROD, MELVARO_SIM: paths of the programs): three rooms, each on its own
simulator, a technician and a member of staff. Also the page's files as
melvarod serves them, which needs no browser.

Where Chromium, ChromeDriver or Selenium is missing, the browser tests are
skipped with a message (exit code 77 when nothing else ran).
"""
import base64
import json
import os
import shutil
import signal
import socket
import subprocess
import struct
import sys
import tempfile
import time
import unittest
import urllib.request
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
WEB = os.path.realpath(os.path.join(HERE, "..", "..", "web"))
CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"
CHROMEDRIVER = shutil.which("chromedriver") or "/usr/bin/chromedriver"

try:
    from selenium import webdriver
    from selenium.common.exceptions import TimeoutException
    from selenium.webdriver.chrome.options import Options
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.actions.action_builder import ActionBuilder
    from selenium.webdriver.common.actions.pointer_input import PointerInput
    from selenium.webdriver.common.actions import interaction
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    webdriver = None

TECH = ("tech", "tech-secret-1")
STAFF = ("staff", "staff-secret-1")
STAFF_TOML = """[staff]
micVolume = ["-30 dB", "0 dB"]
musicVolume = ["-40 dB", "0 dB"]
"effectProgram[0].effectVolume" = true
"effectProgram[0].echoVolume" = true
keyShift = true
vocalCancel = true
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port, seconds=10):
    end = time.time() + seconds
    while time.time() < end:
        try:
            socket.create_connection(("127.0.0.1", port), 0.2).close()
            return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("nothing listens on port %d" % port)


class LiveClient:
    """The live socket as a bare client sees it: frames as they come off the
    wire (counted in `wire`), offering permessage-deflate as Chromium does
    when asked to."""

    def __init__(self, port, cookie, deflate):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        key = base64.b64encode(os.urandom(16)).decode()
        offer = ("Sec-WebSocket-Extensions: permessage-deflate; client_max_window_bits\r\n"
                 if deflate else "")
        self.sock.sendall(("GET /api/live HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n"
                           "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n"
                           "Origin: http://127.0.0.1:%d\r\nCookie: %s\r\n%s\r\n"
                           % (port, key, port, cookie, offer)).encode())
        self.buf = b""
        while b"\r\n\r\n" not in self.buf:
            self.buf += self.sock.recv(65536)
        head, self.buf = self.buf.split(b"\r\n\r\n", 1)
        if b" 101 " not in head.split(b"\r\n")[0]:
            raise RuntimeError(head.decode())
        self.extension = ""
        for line in head.split(b"\r\n"):
            if line.lower().startswith(b"sec-websocket-extensions:"):
                self.extension = line.split(b":", 1)[1].strip().decode()
        self.inflate = zlib.decompressobj(-15)
        self.wire = 0

    def need(self, n):
        while len(self.buf) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise RuntimeError("closed")
            self.buf += chunk
        out, self.buf = self.buf[:n], self.buf[n:]
        self.wire += n
        return out

    def message(self):
        payload, compressed = b"", None
        while True:  # a message may come in several frames
            b0, b1 = self.need(2)
            if compressed is None and not b0 & 0x08:
                compressed = bool(b0 & 0x40)
            n = b1 & 0x7F
            if n == 126:
                n = struct.unpack(">H", self.need(2))[0]
            elif n == 127:
                n = struct.unpack(">Q", self.need(8))[0]
            data = self.need(n)
            if b0 & 0x08:  # a control frame (ping) between messages
                continue
            payload += data
            if b0 & 0x80:
                break
        if compressed:
            payload = self.inflate.decompress(payload + b"\x00\x00\xff\xff")
        return json.loads(payload)

    def close(self):
        self.sock.close()


class Melvarod:
    """melvarod with rooms r1, r2, r3, each on its own melvaro-sim, and with
    `silent`, r4, whose device never answers a volume change."""

    def __init__(self, melvarod, sim, silent=False):
        self.melvarod, self.sim = melvarod, sim
        self.dir = tempfile.mkdtemp(prefix="melvaro-web-")
        self.sims = {}
        self.port = free_port()
        users = os.path.join(self.dir, "users")
        for (user, password), role in ((TECH, "technician"), (STAFF, "staff")):
            subprocess.run([melvarod, "passwd", "--users", users, user, "--role", role],
                           input=(password + "\n").encode(), check=True, capture_output=True)
        rooms = ""
        self.sim_options = {"r4": ["--silent-for", "{micv,{musv"]}
        titles = [("r1", "1号包厢"), ("r2", "2号包厢"), ("r3", "3号包厢")]
        for name, title in titles + ([("r4", "4号包厢")] if silent else []):
            self.start_sim(name)
            rooms += '[[room]]\nname = "%s"\ntitle = "%s"\nport = "%s"\n\n' % (
                name, title, self.link(name))
        config = os.path.join(self.dir, "melvarod.toml")
        with open(config, "w") as f:
            f.write('listen = "127.0.0.1:%d"\nusers = "%s"\nweb = "%s"\n\n%s%s' % (
                self.port, users, WEB, rooms, STAFF_TOML))
        self.log = open(os.path.join(self.dir, "melvarod.log"), "w")
        # The venue's memory (sessions, scenes, quiet hours) is this service's alone.
        self.proc = subprocess.Popen([melvarod, "--config", config], stderr=self.log,
                                     stdout=self.log, env=dict(os.environ, XDG_STATE_HOME=self.dir))
        wait_port(self.port)
        self.url = "http://127.0.0.1:%d/" % self.port

    def link(self, name):
        return os.path.join(self.dir, name + ".pty")

    def frame_log(self, name):
        return os.path.join(self.dir, name + ".frames")

    def start_sim(self, name):
        proc = subprocess.Popen([self.sim, "--link", self.link(name), "--log", self.frame_log(name)]
                                + self.sim_options.get(name, []), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        proc.stdout.readline()  # the terminal is there
        self.sims[name] = proc

    def stop_sim(self, name):
        proc = self.sims.pop(name)
        proc.terminate()
        proc.wait(10)
        proc.stdin.close()
        proc.stdout.close()

    def set_offline(self, name):
        self.stop_sim(name)

    def set_online(self, name):
        self.start_sim(name)

    def frames(self, name):
        with open(self.frame_log(name)) as f:
            return f.read()

    def close(self):
        self.proc.terminate()
        self.proc.wait(10)
        for name in list(self.sims):
            self.stop_sim(name)
        self.log.close()
        if os.environ.get("KEEP_LOGS"):
            print("logs in", self.dir, file=sys.stderr)
        else:
            shutil.rmtree(self.dir, ignore_errors=True)


class Relay:
    """A TCP relay in front of the service whose connections the test can cut,
    as a phone walking out of the Wi-Fi would."""

    def __init__(self, port):
        import threading
        self.target = port
        self.server = socket.socket()
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(16)
        self.port = self.server.getsockname()[1]
        self.url = "http://127.0.0.1:%d/" % self.port
        self.lock = threading.Lock()
        self.open = []
        self.refusing = False
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        import threading
        while True:
            try:
                client, _ = self.server.accept()
            except OSError:
                return
            if self.refusing:
                client.close()
                continue
            upstream = socket.create_connection(("127.0.0.1", self.target))
            with self.lock:
                self.open += [client, upstream]
            for a, b in ((client, upstream), (upstream, client)):
                threading.Thread(target=self.pipe, args=(a, b), daemon=True).start()

    @staticmethod
    def pipe(a, b):
        try:
            while True:
                data = a.recv(65536)
                if not data:
                    break
                b.sendall(data)
        except OSError:
            pass
        for s in (a, b):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def cut(self):
        with self.lock:
            connections, self.open = self.open, []
        for s in connections:
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            s.close()

    def close(self):
        self.server.close()
        self.cut()


def browser(width, height, language="zh-CN", mobile=None, touch=False, performance_log=False):
    options = Options()
    if performance_log:
        options.set_capability("goog:loggingPrefs", {"performance": "ALL"})
    options.binary_location = CHROMIUM
    profile = tempfile.mkdtemp(prefix="melvaro-chromium-")
    for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic",
                 "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--disable-dev-shm-usage",
                 "--user-data-dir=" + profile, "--window-size=%d,%d" % (width, height),
                 "--lang=" + language):
        options.add_argument(flag)
    options.add_experimental_option("prefs", {"intl.accept_languages": language})
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    driver.profile = profile
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": width, "height": height, "deviceScaleFactor": 1,
        "mobile": width < 700 if mobile is None else mobile})
    if touch:
        driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": True,
                                                                       "maxTouchPoints": 5})
    driver.execute_cdp_cmd("Emulation.setLocaleOverride", {"locale": language})
    return driver


def quit_browser(driver):
    driver.quit()
    shutil.rmtree(driver.profile, ignore_errors=True)


def wait(driver, condition, seconds=10, message=""):
    return WebDriverWait(driver, seconds, poll_frequency=0.02).until(condition, message)


def login(driver, base, who):
    driver.get(base)
    field = wait(driver, lambda d: d.find_element(By.NAME, "username"))
    wait(driver, lambda d: field.is_displayed())
    field.send_keys(who[0])
    driver.find_element(By.NAME, "password").send_keys(who[1])
    driver.find_element(By.CSS_SELECTOR, "#login button[type=submit]").click()
    wait(driver, lambda d: d.find_elements(By.CSS_SELECTOR, "a.room[data-room=r1]"),
         message="no rooms after login")


def open_room(driver, name):
    # Each room is listed as its own message arrives: login waits for the
    # first room only.
    wait(driver, lambda d: d.find_element(By.CSS_SELECTOR, "a.room[data-room=%s]" % name),
         message="room %s is not listed" % name).click()
    wait(driver, lambda d: d.find_elements(By.CSS_SELECTOR, "#controls [data-param]") and
         not d.find_element(By.ID, "controls").get_property("disabled"),
         message="room %s never became usable" % name)


# Records the page's live socket from the next page load on: what it sent
# (window.sent) and what it was sent (window.got), as parsed messages.
RECORD_LIVE = """
(() => {
  const Native = WebSocket;
  window.sent = [];
  window.got = [];
  window.WebSocket = class extends Native {
    constructor(...args) {
      super(...args);
      this.addEventListener('message', (e) => got.push(JSON.parse(e.data)));
    }
    send(data) {
      sent.push(JSON.parse(data));
      return super.send(data);
    }
  };
})();
"""


def record_live(driver):
    driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": RECORD_LIVE})


def reading_text(entry):
    """A parameter entry of the service's JSON as the page writes its reading."""
    value = str(entry["reading"])
    if entry["unit"]:
        return "%s %s" % (value, entry["unit"])
    return value[:-2] + " Hz" if value.endswith("Hz") and value[-3].isdigit() else value


def shot(driver, name):
    """A screenshot in $WEB_SHOTS, when set, to look at."""
    if os.environ.get("WEB_SHOTS"):
        driver.save_screenshot(os.path.join(os.environ["WEB_SHOTS"], name + ".png"))


def param(driver, name):
    return driver.find_element(By.CSS_SELECTOR, '#controls [data-param="%s"]' % name)


class ServiceTestCase(unittest.TestCase):
    """Tests with a service (and its simulated rooms) of their own."""

    silent = False  # whether the service has room r4

    @classmethod
    def setUpClass(cls):
        cls.service = Melvarod(os.environ["MELVAROD"], os.environ["MELVARO_SIM"], cls.silent)

    @classmethod
    def tearDownClass(cls):
        cls.service.close()


class PageTest(ServiceTestCase):
    silent = True

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.base = cls.service.url
        cls.drivers = []

    def tearDown(self):
        for d in self.drivers:
            quit_browser(d)
        self.drivers = []

    def open(self, *args, **kwargs):
        d = browser(*args, **kwargs)
        self.drivers.append(d)
        return d

    def call(self, method, path, body=None):
        """The API as a technician's script calls it, with a login of its own."""
        if not getattr(self, "cookie", None):
            request = urllib.request.Request(self.base + "api/login", data=json.dumps(
                {"user": TECH[0], "password": TECH[1]}).encode())
            with urllib.request.urlopen(request) as response:
                self.cookie = response.headers["Set-Cookie"].split(";")[0]
        request = urllib.request.Request(self.base + path.lstrip("/"), method=method, headers={
            "Cookie": self.cookie, "Content-Type": "application/json"},
            data=None if body is None else json.dumps(body).encode())
        try:
            with urllib.request.urlopen(request) as response:
                return response.status, response.read().decode()
        except urllib.error.HTTPError as error:
            return error.code, error.read().decode()

    def api(self, driver, method, path, body=None):
        return driver.execute_async_script("""
            const [method, path, body, done] = arguments;
            fetch(path, {method, headers: {'Content-Type': 'application/json'},
                         body: body === null ? undefined : JSON.stringify(body)})
              .then(async r => done([r.status, await r.text()]), e => done([0, String(e)]));
        """, method, path, body)

    def wait_frame(self, room, key_hex, raw, seconds=5):
        """The simulator logged the live frame KEY + (raw + 1) + '}'."""
        want = "%s %02X 7D" % (key_hex, raw + 1)
        end = time.time() + seconds
        while time.time() < end:
            if want in self.service.frames(room):
                return
            time.sleep(0.02)
        self.fail("the simulator never received %s; it logged:\n%s" % (
            want, self.service.frames(room)[-2000:]))

    def test_login_refusal_and_staff_limits(self):
        d = self.open(390, 844)
        d.get(self.base)
        wait(d, lambda d: d.find_element(By.NAME, "username").is_displayed())
        d.find_element(By.NAME, "username").send_keys(STAFF[0])
        d.find_element(By.NAME, "password").send_keys("wrong")
        d.find_element(By.CSS_SELECTOR, "#login button[type=submit]").click()
        wait(d, lambda d: d.find_element(By.ID, "login-error").text == "用户名或密码错误",
             message="the refusal is not said in words")

        login(d, self.base, STAFF)
        open_room(d, "r1")
        shown = {e.get_attribute("data-param") for e in
                 d.find_elements(By.CSS_SELECTOR, "#controls [data-param]")}
        self.assertEqual(shown, {"micVolume", "musicVolume", "effectProgram[0].effectVolume",
                                 "effectProgram[0].echoVolume", "keyShift", "vocalCancel"})
        self.assertFalse(d.find_elements(By.CSS_SELECTOR, "[data-action]"),
                         "staff see the bulk tools")
        mic = param(d, "micVolume")
        self.assertEqual((mic.get_attribute("min"), mic.get_attribute("max")), ("69", "99"))
        self.assertEqual(len(d.find_elements(By.CSS_SELECTOR, '[data-param="keyShift"]')), 9)
        words = [e.text for e in d.find_elements(By.CSS_SELECTOR, ".seg-vocalCancel .opts span")]
        self.assertEqual(words, ["关闭", "左", "右", "左--右"])

        # The service refuses staff whatever the page shows.
        status, _ = self.api(d, "PATCH", "/api/rooms/r1/parameters", {"outputVolume[3]": "-10 dB"})
        self.assertEqual(status, 403)
        status, _ = self.api(d, "PATCH", "/api/rooms/r1/parameters", {"micVolume": "-40 dB"})
        self.assertEqual(status, 403)
        status, _ = self.api(d, "POST", "/api/rooms/r1/store")
        self.assertEqual(status, 403)

    def test_keyboard_and_drag_reach_the_device_and_another_browser(self):
        tech = self.open(820, 1180, mobile=False)
        staff = self.open(360, 640, touch=True)
        login(tech, self.base, TECH)
        open_room(tech, "r1")
        login(staff, self.base, STAFF)
        open_room(staff, "r1")
        mic = param(tech, "micVolume")
        theirs = param(staff, "micVolume")
        start = int(mic.get_attribute("value"))

        # The other page notes when its slider shows the new reading.
        staff.execute_script("""
            const el = arguments[0];
            window.seen = [];
            new MutationObserver(() => seen.push([el.getAttribute('aria-valuetext'), Date.now()]))
              .observe(el, {attributes: true, attributeFilter: ['aria-valuetext']});
        """, theirs)
        tech.execute_script("""
            window.pressed = [];
            arguments[0].addEventListener('keydown', () => pressed.push(Date.now()));
        """, mic)

        # Decrease by keyboard: one step quieter, as the reading says.
        mic.send_keys(Keys.ARROW_LEFT)
        want = start - 1
        self.assertEqual(mic.get_attribute("aria-valuetext"), "%d dB" % (want - 99))
        wait(staff, lambda d: theirs.get_attribute("value") == str(want),
             message="the other browser did not follow")
        pressed = tech.execute_script("return pressed[0]")
        seen = staff.execute_script("return seen")
        at = next(t for text, t in seen if text == "%d dB" % (want - 99))
        # Pushed, not polled: how fast is the benchmark's business (bench/web_latency.py);
        # a page that waits for a poll or a reload is seconds late.
        print("\nkey to the other browser: %d ms" % (at - pressed), file=sys.stderr)
        self.assertLess(at - pressed, 1000, "the other browser showed the change %d ms after "
                        "the key" % (at - pressed))
        self.wait_frame("r1", "7B 6D 69 63 76", want)  # {micv

        # Increase makes it louder.
        mic.send_keys(Keys.ARROW_UP)
        self.assertEqual(mic.get_attribute("value"), str(start))
        wait(staff, lambda d: theirs.get_attribute("value") == str(start))

        # A pointer drag over the track's whole width, to the left: the fader
        # moves as far as the pointer, relative to where it went down, and the
        # device gets every step down to the bottom, the last one last.
        width = mic.size["width"]
        ActionChains(tech).move_to_element_with_offset(mic, width // 2 - 3, 0).click_and_hold() \
            .pause(0.05).move_by_offset(-width // 2, 0).pause(0.05) \
            .move_by_offset(-width // 2, 0).pause(0.05).release().perform()
        self.assertEqual(mic.get_attribute("value"), "0")
        wait(staff, lambda d: theirs.get_attribute("aria-valuetext") == "-99 dB")
        # The staff slider stops at its limit, and still reads the truth.
        self.assertEqual(theirs.get_attribute("value"), "69")
        self.wait_frame("r1", "7B 6D 69 63 76", 0)
        time.sleep(0.3)  # room for a stale value to show up after the newest
        frames = [l for l in self.service.frames("r1").splitlines() if "7B 6D 69 63 76" in l]
        self.assertTrue(frames[-1].split("  ")[1].endswith("7B 6D 69 63 76 01 7D"),
                        "a stale value went out after the newest: %s" % frames[-3:])

        # A touch drag on the phone, within the staff limits.
        box = theirs.rect
        actions = ActionBuilder(staff, mouse=PointerInput(interaction.POINTER_TOUCH, "finger"))
        y = box["y"] + box["height"] / 2
        actions.pointer_action.move_to_location(int(box["x"] + 5), int(y)).pointer_down()
        for x in range(int(box["x"] + 25), int(box["x"] + box["width"] + 40), 40):
            actions.pointer_action.move_to_location(x, int(y)).pause(0.03)
        actions.pointer_action.move_to_location(int(box["x"] + box["width"] + 40), int(y))
        actions.pointer_action.pointer_up()
        actions.perform()
        self.assertEqual(theirs.get_attribute("value"), "99")
        wait(tech, lambda d: mic.get_attribute("value") == "99",
             message="the technician's page did not follow the phone")
        self.wait_frame("r1", "7B 6D 69 63 76", 99)

    def test_a_finger_moves_a_fader_only_by_dragging_it(self):
        d = self.open(360, 640, touch=True)
        record_live(d)
        login(d, self.base, STAFF)
        open_room(d, "r1")
        mic = param(d, "micVolume")

        def touch(kind, x, y):
            d.execute_cdp_cmd("Input.dispatchTouchEvent", {
                "type": kind, "touchPoints": [] if kind == "touchEnd" else [{"x": x, "y": y}]})

        def track():
            d.execute_script("arguments[0].scrollIntoView({block: 'center'})", mic)
            time.sleep(0.2)
            return d.execute_script("""
                const r = arguments[0].getBoundingClientRect();
                return [r.left, r.top + r.height / 2, r.width];""", mic)

        def sets():
            return [m for m in d.execute_script("return sent") if m.get("type") == "set"]

        start = mic.get_attribute("value")
        # A tap near the track's loud end, and a vertical swipe starting on
        # the track: neither changes the level, and the swipe scrolls.
        x, y, width = track()
        touch("touchStart", x + width * 0.9, y)
        touch("touchEnd", 0, 0)
        top = d.execute_script("return scrollY")
        touch("touchStart", x + width / 2, y)
        for step in range(1, 11):
            touch("touchMove", x + width / 2 + step, y - 20 * step)
            time.sleep(0.016)
        touch("touchEnd", 0, 0)
        wait(d, lambda d: d.execute_script("return scrollY") != top, 3, "the swipe did not scroll")
        time.sleep(0.3)
        self.assertEqual(sets(), [])
        self.assertEqual(mic.get_attribute("value"), start)

        # A drag from anywhere on the track moves the level by as much as the
        # finger moves: a third of the track, a third of the staff range
        # (-30 to 0 dB), the newest value sent last.
        x, y, width = track()
        sign = 1 if int(start) <= 84 else -1  # towards the middle of the range
        touch("touchStart", x + width / 2, y)
        for step in range(1, 11):
            touch("touchMove", x + width / 2 + sign * width / 30 * step, y)
            time.sleep(0.016)
        touch("touchEnd", 0, 0)
        moved = int(mic.get_attribute("value"))
        self.assertEqual(moved, int(start) + sign * 10)
        sent = sets()
        self.assertTrue(sent, "the drag sent nothing")
        self.assertEqual(sent[-1]["values"], {"micVolume": "#%d" % moved})
        self.wait_frame("r1", "7B 6D 69 63 76", moved)  # {micv

        # A double tap on the readout asks for a number: one beyond the limits
        # is refused in words, one within them is sent.
        readout = mic.find_element(By.XPATH, "ancestor::div[contains(@class, 'row')]//output")
        for typed, want in (("-40", moved), ("-5", 94)):
            ActionChains(d).double_click(readout).perform()
            box = wait(d, lambda d: d.find_element(By.CSS_SELECTOR, "input.typed"))
            box.send_keys(Keys.BACKSPACE * 6, typed, Keys.ENTER)
            self.assertEqual(mic.get_attribute("value"), str(want), typed)
        self.assertEqual(sets()[-1]["values"], {"micVolume": "#94"})
        self.wait_frame("r1", "7B 6D 69 63 76", 94)

    def test_every_screen_passes_axe_in_both_themes_and_languages(self):
        source = os.path.join(HERE, "node_modules", "axe-core", "axe.min.js")
        if not os.path.exists(source):
            self.skipTest("axe-core is not installed (scripts/setup.sh runs npm ci in tests/web)")
        with open(source) as f:
            axe = f.read()

        def scan(d, screen):
            d.execute_script(axe)
            found = d.execute_async_script("""
                const done = arguments[arguments.length - 1];
                axe.run(document, {resultTypes: ['violations']}).then(
                  (r) => done(r.violations.map((v) => v.id + ': ' + v.nodes.slice(0, 3)
                    .map((n) => n.target.join(' ') + ' ' + n.failureSummary).join(' | '))),
                  (e) => done(['axe failed: ' + e]));""")
            self.assertEqual(found, [], screen)

        for language in ("zh-CN", "en-US"):
            for scheme in ("dark", "light"):
                for who in (STAFF, TECH):
                    with self.subTest(language=language, scheme=scheme, user=who[0]):
                        d = self.open(390, 844, language=language)
                        d.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": [
                            {"name": "prefers-color-scheme", "value": scheme}]})
                        d.get(self.base)
                        wait(d, lambda d: d.find_element(By.NAME, "username").is_displayed())
                        if who is STAFF:
                            scan(d, "login")
                        login(d, self.base, who)
                        scan(d, "rooms")
                        open_room(d, "r1")
                        scan(d, "panel")
                        quit_browser(d)
                        self.drivers.remove(d)

    def test_the_page_installs_and_opens_without_the_service(self):
        relay = Relay(self.service.port)
        self.addCleanup(relay.close)
        d = self.open(390, 844)
        d.get(relay.url)
        wait(d, lambda d: d.find_element(By.NAME, "username").is_displayed())
        manifest = d.execute_async_script("""
            const done = arguments[arguments.length - 1];
            navigator.serviceWorker.ready
              .then(() => fetch(document.querySelector('link[rel=manifest]').href))
              .then((r) => r.json()).then(done, (e) => done(String(e)));""")
        self.assertEqual(manifest["display"], "standalone")
        self.assertIn("512x512", [icon["sizes"] for icon in manifest["icons"]])
        # The service goes away: the kept page opens and says so, and the API
        # was never kept.
        relay.refusing = True
        relay.cut()
        d.refresh()
        wait(d, lambda d: d.find_element(By.ID, "notice").text == "无法连接到服务", 10,
             "the page does not say that the service cannot be reached")
        kept = d.execute_async_script("""
            const done = arguments[arguments.length - 1];
            caches.keys().then((keys) => Promise.all(keys.map((k) => caches.open(k)
              .then((c) => c.keys())))).then((all) => done(all.flat().map((r) => r.url)));""")
        self.assertTrue(any(url.endswith("/js/app.js") for url in kept), kept)
        self.assertFalse([url for url in kept if "/api/" in url])

    def test_a_held_slider_stays_under_the_finger(self):
        tech = self.open(820, 1180, mobile=False)
        staff = self.open(390, 844)
        login(tech, self.base, TECH)
        open_room(tech, "r2")
        login(staff, self.base, STAFF)
        open_room(staff, "r2")
        mine = param(tech, "musicVolume")
        theirs = param(staff, "musicVolume")
        # The technician grabs the slider and keeps holding it.
        ActionChains(tech).move_to_element(mine).click_and_hold().pause(0.05) \
            .move_by_offset(-20, 0).pause(0.05).perform()
        held = mine.get_attribute("value")
        wait(staff, lambda d: theirs.get_attribute("aria-valuetext") == "%d dB" % (int(held) - 80))
        # Meanwhile the phone turns the music up to its limit; the device takes it.
        theirs.send_keys(Keys.END)
        self.assertEqual(theirs.get_attribute("value"), "80")
        self.wait_frame("r2", "7B 6D 75 73 76", 80)  # {musv
        time.sleep(0.2)  # the change has long reached the technician's page
        self.assertEqual(mine.get_attribute("value"), held, "the slider moved under the finger")
        # Let go: now the slider shows what the device holds.
        ActionChains(tech).release().perform()
        wait(tech, lambda d: mine.get_attribute("value") == "80",
             message="the slider did not take the device's value after it was let go")

    def test_phones_without_horizontal_scroll_and_with_large_targets(self):
        for width, height in ((360, 640), (390, 844)):
            for who in (STAFF, TECH):
                with self.subTest(width=width, user=who[0]):
                    d = self.open(width, height)
                    login(d, self.base, who)
                    self.assertNoSideways(d)
                    open_room(d, "r1")
                    self.assertNoSideways(d)
                    small = d.execute_script("""
                        const small = [];
                        for (const el of document.querySelectorAll(
                            'button, select, a, input[type=range], .seg label, .switch, summary')) {
                          const r = el.getBoundingClientRect();
                          if (!r.width || getComputedStyle(el).visibility === 'hidden') continue;
                          if (r.height < 44 || r.width < 44) small.push(el.outerHTML.slice(0, 80) + ' ' + r.width + 'x' + r.height);
                        }
                        return small;""")
                    self.assertEqual(small, [])
                    quit_browser(d)
                    self.drivers.remove(d)

    def assertNoSideways(self, d):
        scroll, inner = d.execute_script(
            "return [document.documentElement.scrollWidth, window.innerWidth]")
        self.assertLessEqual(scroll, inner, "the page scrolls sideways")

    def test_technician_panel_is_complete_and_keyboard_reachable(self):
        d = self.open(820, 1180, language="en-US", mobile=False)
        login(d, self.base, TECH)
        self.assertEqual(d.find_element(By.CSS_SELECTOR, "#rooms-view h1").text, "Rooms")
        open_room(d, "r1")
        for action in ("read", "write", "store", "export", "import"):
            self.assertTrue(d.find_element(By.CSS_SELECTOR, '[data-action="%s"]' % action).is_enabled())
        # Every slider has a label and says its reading.
        for el in d.find_elements(By.CSS_SELECTOR, "#controls input[type=range]"):
            name = el.get_attribute("data-param")
            self.assertTrue(d.execute_script("return arguments[0].labels.length", el), name)
            self.assertTrue(el.get_attribute("aria-valuetext"), name)
        # A change shows in the room's change list, with who made it.
        music = param(d, "musicVolume")
        music.send_keys(Keys.ARROW_DOWN)
        d.find_element(By.CSS_SELECTOR, "details.audit summary").click()
        rows = "return [...document.querySelectorAll('details.audit tbody tr')].map(r => r.textContent)"
        wait(d, lambda d: any("musicVolume" in row and TECH[0] in row
                              for row in d.execute_script(rows)),
             message="the change list does not show the change")
        # Reading the whole set asks first, then says it is done.
        d.execute_script("window.scrollTo(0, 0)")
        d.find_element(By.CSS_SELECTOR, '[data-action="read"]').click()
        wait(d, lambda d: d.switch_to.alert).accept()
        wait(d, lambda d: d.find_element(By.ID, "room-message").text == "Done: Read from device",
             message="the read was not reported")
        # Choosing an output moves the output faders to its parameters.
        d.find_element(By.CSS_SELECTOR, ".chooser-out input[value='6']").find_element(
            By.XPATH, "..").click()
        param(d, "outputMix[6].musicLeftShare")
        self.assertFalse(param(d, "outputMix[6].musicRightShare").is_enabled())
        # Tab reaches every enabled control.
        targets = d.execute_script("""
            return [...document.querySelectorAll('#controls [data-param], #controls [data-choose]')]
              .filter(e => !e.disabled && e.tagName !== 'METER')
              .map(e => e.type === 'radio' ? e.name : e.dataset.param);""")
        reached = set()
        d.execute_script("document.activeElement.blur(); window.scrollTo(0, 0)")
        for _ in range(400):
            ActionChains(d).send_keys(Keys.TAB).perform()
            key = d.execute_script("""
                const e = document.activeElement;
                return e.type === 'radio' ? e.name : e.dataset.param || null;""")
            if key:
                reached.add(key)
            if reached >= set(targets):
                break
        self.assertEqual(set(targets) - reached, set())
        # The language switch.
        d.find_element(By.ID, "lang").click()
        self.assertEqual(d.find_element(By.CSS_SELECTOR, ".group-mic legend").text, "话筒")
        d.refresh()
        wait(d, lambda d: d.find_elements(By.CSS_SELECTOR, ".group-mic legend"))
        self.assertEqual(d.find_element(By.CSS_SELECTOR, ".group-mic legend").text, "话筒")

    def test_the_page_shows_what_the_service_describes(self):
        d = self.open(820, 1180, language="en-US", mobile=False)
        login(d, self.base, TECH)
        open_room(d, "r1")
        status, body = self.api(d, "GET", "/api/fields")
        self.assertEqual(status, 200, body)
        fields = {f["name"]: f for f in json.loads(body)}
        # The technicians' panel reaches every parameter the service has, and
        # names no other.
        reached = d.execute_async_script("""
            const done = arguments[arguments.length - 1];
            import('/js/panel.js').then(({ GROUPS }) => {
              const counts = { tone: 2, prog: 3, out: 8 };
              const names = [];
              for (const group of GROUPS) for (const item of group.items) {
                if (!item.p) continue;
                const sel = /\\{(\\w+)\\}/.exec(item.p)?.[1];
                for (let i = 0; i < (sel ? counts[sel] : 1); i++) names.push(item.p.replace(/\\{\\w+\\}/, i));
              }
              done(names);
            });""")
        self.assertEqual(sorted(reached), sorted(fields))
        self.assertEqual(len(reached), len(set(reached)), "a parameter is on the panel twice")
        # Every reading shown is the service's, also of bytes it never sent:
        # the crossover points' list and the key shift's order.
        status, body = self.api(d, "GET", "/api/rooms/r1")
        readings = {p["name"]: reading_text(p) for p in json.loads(body)["parameters"]}
        shown = d.execute_script("""
            return [...document.querySelectorAll('#controls .row')].filter(r => r.querySelector('output'))
              .map(r => [r.querySelector('[data-param]').dataset.param, r.querySelector('output').textContent]);""")
        self.assertGreater(len(shown), 20)
        for name, text in shown:
            if name not in ("noiseGate", "feedbackSuppression"):  # words of the page's language
                self.assertEqual(text, readings[name], name)
        options = [o.text for o in param(d, "lowPassPoint").find_elements(By.TAG_NAME, "option")]
        self.assertEqual(options, [v[:-2] + " Hz" for v in fields["lowPassPoint"]["values"]])
        order = [int(e.get_attribute("data-raw")) for e in
                 d.find_elements(By.CSS_SELECTOR, '[data-param="keyShift"]')]
        self.assertEqual(order, fields["keyShift"]["shown"])

    def test_sets_are_answered_one_by_one(self):
        d = self.open(820, 1180, language="en-US", mobile=False)
        record_live(d)
        login(d, self.base, TECH)
        open_room(d, "r1")
        music = param(d, "musicVolume")
        for key in (Keys.ARROW_DOWN, Keys.ARROW_DOWN, Keys.ARROW_UP):
            music.send_keys(key)
        sets = d.execute_script("return sent.filter(m => m.type === 'set')")
        ids = [m["id"] for m in sets]
        self.assertEqual(len(set(ids)), 3, sets)
        wait(d, lambda d: set(ids) <= set(d.execute_script(
            "return got.filter(m => m.type === 'ack').map(m => m.id)")),
             message="not every set was confirmed")

    def test_a_refusal_lets_go_of_the_refused_control_alone(self):
        d = self.open(820, 1180, language="en-US", mobile=False)
        record_live(d)
        login(d, self.base, TECH)
        open_room(d, "r4")
        music, mic = param(d, "musicVolume"), param(d, "micVolume")
        before = music.get_attribute("value")
        # r4's device answers neither change: both sets wait, the music's first.
        music.send_keys(Keys.ARROW_LEFT)
        mic.send_keys(Keys.ARROW_LEFT)
        sent = mic.get_attribute("value")
        ids = d.execute_script("return sent.filter(m => m.type === 'set').map(m => m.id)")
        self.assertEqual(len(ids), 2)
        refused = "return got.some(m => m.type === 'error' && m.id === %d)"
        wait(d, lambda d: d.execute_script(refused % ids[0]), 15, "the music's set was never refused")
        self.assertFalse(d.execute_script(refused % ids[1]), "both refused at once: nothing to tell")
        self.assertEqual(music.get_attribute("value"), before, "the refused control keeps its value")
        self.assertEqual(mic.get_attribute("value"), sent,
                         "the refusal of the music's set let go of the microphone's")

    def test_what_the_device_has_not_confirmed_is_said(self):
        d = self.open(390, 844, language="en-US")
        record_live(d)
        login(d, self.base, TECH)
        open_room(d, "r4")
        # The device never answers this change: the set is refused, and the
        # control and the room say that the device may not hold what is shown.
        mic = param(d, "micVolume")
        row = mic.find_element(By.XPATH, "ancestor::div[contains(@class, 'row')]")
        mark = row.find_element(By.CSS_SELECTOR, ".mark-unconfirmed")
        self.assertFalse(mark.is_displayed(), "a confirmed parameter is marked")
        mic.send_keys(Keys.ARROW_LEFT)
        wait(d, lambda d: mark.is_displayed(), 5, "the unconfirmed change is not marked")
        self.assertEqual(mark.text, "not confirmed")
        self.assertIn("changes the device has not confirmed: 1", d.find_element(By.ID, "room-state").text)
        sent = d.execute_script("return sent.filter(m => m.type === 'set').map(m => m.id)")
        wait(d, lambda d: d.execute_script("return got.some(m => m.type === 'error' && m.id === %d)"
                                           % sent[-1]), 15, "the set was never refused")
        self.assertTrue(d.find_element(By.ID, "room-message").text.startswith("Not done: "))
        shot(d, "unconfirmed-phone")

    def test_unstored_changes_are_marked_until_stored(self):
        d = self.open(820, 1180, language="en-US", mobile=False)
        login(d, self.base, TECH)
        # Whatever earlier tests changed is stored first: nothing is marked.
        status, _ = self.api(d, "POST", "/api/rooms/r2/store")
        self.assertEqual(status, 200)
        mark = wait(d, lambda d: d.find_element(By.CSS_SELECTOR, "a.room[data-room=r2] .unstored"))
        wait(d, lambda d: not mark.is_displayed(), message="a stored room is marked")
        # A change from elsewhere marks the room in the list, in words for a screen reader too.
        status, body = self.api(d, "GET", "/api/rooms/r2")
        raw = next(p["raw"] for p in json.loads(body)["parameters"] if p["name"] == "micVolume")
        status, body = self.api(d, "PATCH", "/api/rooms/r2/parameters",
                                {"micVolume": "#%d" % (50 if raw != 50 else 51)})
        self.assertEqual(status, 200, body)
        wait(d, lambda d: mark.is_displayed(), message="the unstored change is not marked")
        self.assertEqual(d.find_element(By.CSS_SELECTOR, "a.room[data-room=r2] .sr")
                         .get_attribute("textContent"), "changes not stored in the device")
        # In the room and at the parameter, until the technician stores.
        open_room(d, "r2")
        state = d.find_element(By.ID, "room-state")
        self.assertIn("changes not stored in the device: 1", state.text)
        dot = param(d, "micVolume").find_element(
            By.XPATH, "ancestor::div[contains(@class, 'row')]//*[contains(@class, 'mark-unstored')]")
        self.assertTrue(dot.is_displayed(), "the parameter is not marked")
        self.assertEqual(dot.get_attribute("textContent"), "●not stored in the device")
        self.assertFalse(param(d, "musicVolume").find_element(
            By.XPATH, "ancestor::div[contains(@class, 'row')]//*[contains(@class, 'mark-unstored')]")
            .is_displayed(), "a stored parameter is marked")
        shot(d, "unstored-tablet")
        d.find_element(By.CSS_SELECTOR, '[data-action="store"]').click()
        wait(d, lambda d: d.switch_to.alert).accept()
        wait(d, lambda d: "not stored" not in state.text,
             message="the mark stays after the store")
        self.assertFalse(dot.is_displayed(), "the parameter stays marked after the store")
        d.find_element(By.ID, "back").click()
        wait(d, lambda d: not d.find_element(
            By.CSS_SELECTOR, "a.room[data-room=r2] .unstored").is_displayed())

    def test_offline_room_greys_and_comes_back(self):
        d = self.open(390, 844)
        login(d, self.base, STAFF)
        open_room(d, "r3")
        self.service.set_offline("r3")
        wait(d, lambda d: d.find_element(By.ID, "controls").get_property("disabled"), 15,
             "the panel of an offline room stays usable")
        self.assertFalse(param(d, "micVolume").is_enabled())
        self.assertIn("offline", d.find_element(By.ID, "room-state").get_attribute("class"))
        d.find_element(By.ID, "back").click()
        wait(d, lambda d: "offline" in d.find_element(By.CSS_SELECTOR, "a.room[data-room=r3]")
             .get_attribute("class"))
        self.service.set_online("r3")
        wait(d, lambda d: "online" in d.find_element(By.CSS_SELECTOR, "a.room[data-room=r3]")
             .get_attribute("class"), 40, "the room did not come back")
        open_room(d, "r3")


    def test_an_ended_session_is_said_and_the_next_login_returns_to_the_room(self):
        d = self.open(390, 844)
        login(d, self.base, STAFF)
        open_room(d, "r2")
        # Another tab logs this session out: the cookie is the same.
        cookie = "melvaro_session=" + d.get_cookie("melvaro_session")["value"]
        request = urllib.request.Request(self.base + "api/logout", data=b"", method="POST",
                                         headers={"Cookie": cookie})
        with urllib.request.urlopen(request) as response:
            self.assertEqual(response.status, 200)
        notice = d.find_element(By.ID, "notice")
        wait(d, lambda d: notice.is_displayed() and d.find_element(By.NAME, "username").is_displayed(),
             10, "the page did not notice that its session ended")
        self.assertEqual(notice.text, "登录已过期")
        shot(d, "session-ended-phone")
        d.find_element(By.NAME, "username").send_keys(STAFF[0])
        d.find_element(By.NAME, "password").send_keys(STAFF[1] + Keys.ENTER)
        wait(d, lambda d: d.find_element(By.ID, "room-title").text == "2号包厢" and
             not d.find_element(By.ID, "controls").get_property("disabled"),
             message="the login did not lead back to the room")
        self.assertFalse(notice.is_displayed())
        # Logging out by one's own hand is no expiry, and forgets the room.
        d.find_element(By.ID, "logout").click()
        wait(d, lambda d: d.find_element(By.NAME, "username").is_displayed())
        self.assertFalse(notice.is_displayed())
        self.assertEqual(d.execute_script("return location.hash"), "")

    def test_history_shows_what_a_read_found_changed(self):
        d = self.open(820, 1180, language="en-US", mobile=False)
        login(d, self.base, TECH)
        status, _ = self.api(d, "GET", "/api/rooms/r1/history")
        if status == 404:
            self.skipTest("the service keeps no history")
        # A parameter no other test looks at.
        name = "musicTone.bass"

        def entry():
            status, body = self.api(d, "GET", "/api/rooms/r1")
            return next(p for p in json.loads(body)["parameters"] if p["name"] == name)

        status, body = self.api(d, "POST", "/api/rooms/r1/read")
        self.assertEqual(status, 200, body)
        before = entry()
        status, body = self.api(d, "PATCH", "/api/rooms/r1/parameters",
                                {name: "#%d" % (before["raw"] + (1 if before["raw"] == 0 else -1))})
        self.assertEqual(status, 200, body)
        status, body = self.api(d, "POST", "/api/rooms/r1/read")
        self.assertEqual(status, 200, body)
        open_room(d, "r1")
        d.find_element(By.CSS_SELECTOR, "details.history summary").click()
        newest = wait(d, lambda d: d.find_element(By.CSS_SELECTOR, ".versions li.version"))
        self.assertIn("tech · read", newest.text)
        newest.find_element(By.CSS_SELECTOR, "button[aria-expanded]").send_keys(Keys.ENTER)
        want = "%s: %s → %s" % (name, reading_text(before), reading_text(entry()))
        wait(d, lambda d: want in [li.text for li in newest.find_elements(By.CSS_SELECTOR, ".diff li")],
             message="the version does not say what changed")
        shot(d, "history-tablet")

    def test_staff_recall_their_scenes_and_hear_of_an_offline_room(self):
        scene = {"title": "开场", "rooms": ["r1", "r3"], "values": {"micVolume": "-10 dB"}, "staff": True}
        status, body = self.call("PUT", "/api/scenes/opening", scene)
        if status == 404:
            self.skipTest("the service keeps no scenes")
        self.assertEqual(status, 200, body)
        self.addCleanup(self.call, "DELETE", "/api/scenes/opening")
        status, body = self.call("PUT", "/api/scenes/test", dict(scene, title="测试", staff=False))
        self.assertEqual(status, 200, body)
        self.addCleanup(self.call, "DELETE", "/api/scenes/test")
        self.service.set_offline("r3")
        self.addCleanup(self.service.set_online, "r3")
        staff = self.open(390, 844)
        login(staff, self.base, STAFF)
        wait(staff, lambda d: "offline" in d.find_element(By.CSS_SELECTOR, "a.room[data-room=r3]")
             .get_attribute("class"), 15)
        buttons = wait(staff, lambda d: d.find_elements(By.CSS_SELECTOR, "button.scene"))
        self.assertEqual([b.get_attribute("data-scene") for b in buttons], ["opening"],
                         "staff see a scene not meant for them")
        self.assertIn("1号包厢", buttons[0].text)
        buttons[0].click()
        wait(staff, lambda d: d.switch_to.alert).accept()
        results = "return [...document.querySelectorAll('.scene-results li')].map(li => [li.className, li.textContent])"
        got = sorted(wait(staff, lambda d: d.execute_script(results),
                          message="the recall said nothing per room"), key=lambda r: r[1])
        self.assertEqual(got[0], ["ok", "1号包厢：完成"])
        self.assertEqual(got[1][0], "bad")
        self.assertTrue(got[1][1].startswith("3号包厢：") and "offline" in got[1][1], got)
        shot(staff, "scenes-phone")
        self.wait_frame("r1", "7B 6D 69 63 76", 89)  # {micv -10 dB

    def test_quiet_hours_are_shown_at_the_control_they_limit(self):
        d = self.open(820, 1180, language="en-US", mobile=False)
        login(d, self.base, TECH)
        now = time.localtime()
        at = lambda minutes: "%02d:%02d" % divmod((now.tm_hour * 60 + now.tm_min + minutes) % 1440, 60)
        rule = {"rooms": ["r2"], "from": at(-60), "to": at(120),
                "limits": {"musicVolume": ["-80 dB", "-20 dB"]}}
        status, body = self.call("PUT", "/api/schedules/night", rule)
        if status == 404:
            self.skipTest("the service keeps no quiet hours")
        self.assertEqual(status, 200, body)
        self.addCleanup(self.call, "DELETE", "/api/schedules/night")
        open_room(d, "r2")
        music = param(d, "musicVolume")
        note = music.find_element(By.XPATH, "ancestor::div[contains(@class, 'row')]//p[contains(@class, 'note')]")
        wait(d, lambda d: note.is_displayed(), 10, "the rule is not shown at its control")
        self.assertEqual(note.text, "quiet hours: at most -20 dB until %s" % rule["to"])
        self.assertFalse(param(d, "micVolume").find_element(
            By.XPATH, "ancestor::div[contains(@class, 'row')]//p[contains(@class, 'note')]").is_displayed())
        # The window has brought the music down; turning it up again is refused, and said there.
        wait(d, lambda d: music.get_attribute("value") == "60", 10, "the music was not brought down")
        music.send_keys(Keys.END)
        refusal = note.find_element(By.CSS_SELECTOR, ".refusal")
        wait(d, lambda d: refusal.text.startswith("quiet hours: musicVolume at most -20 dB"), 10,
             "the refusal is not said at the control")
        shot(d, "quiet-tablet")

    def test_drift_is_said_and_a_technician_restores_the_stored_set(self):
        d = self.open(820, 1180, language="en-US", mobile=False)
        login(d, self.base, TECH)

        def fresh_device():
            # A device replaced or reset: it comes back with its own values.
            self.service.stop_sim("r3")
            self.service.start_sim("r3")
            wait(d, lambda d: "online" in d.find_element(By.CSS_SELECTOR, "a.room[data-room=r3]")
                 .get_attribute("class") and "offline" not in d.find_element(
                     By.CSS_SELECTOR, "a.room[data-room=r3]").get_attribute("class"), 40)

        if self.api(d, "GET", "/api/rooms/r3/history")[0] == 404:
            self.skipTest("the service keeps no history")
        fresh_device()
        status, body = self.api(d, "GET", "/api/rooms/r3")
        raw = next(p["raw"] for p in json.loads(body)["parameters"] if p["name"] == "micVolume")
        stored = raw - 10 if raw >= 10 else raw + 10
        status, body = self.api(d, "PATCH", "/api/rooms/r3/parameters", {"micVolume": "#%d" % stored})
        self.assertEqual(status, 200, body)
        status, body = self.api(d, "POST", "/api/rooms/r3/store")
        self.assertEqual(status, 200, body)
        fresh_device()
        open_room(d, "r3")
        warning = d.find_element(By.ID, "room-drift")
        wait(d, lambda d: warning.is_displayed(), 10, "the drift is not said")
        self.assertEqual(warning.find_element(By.TAG_NAME, "p").text,
                         "The device holds other values than the set last stored in it: micVolume")
        shot(d, "drift-tablet")
        warning.find_element(By.CSS_SELECTOR, '[data-action="restore"]').click()
        wait(d, lambda d: d.switch_to.alert).accept()
        wait(d, lambda d: not warning.is_displayed(), 15, "the warning stays after the restore")
        self.assertEqual(d.find_element(By.ID, "room-message").text, "Done: Restore the stored set")
        self.assertEqual(param(d, "micVolume").get_attribute("value"), str(stored))

    def test_dropped_socket_is_said_and_comes_back_by_itself(self):
        relay = Relay(self.service.port)
        self.addCleanup(relay.close)
        d = self.open(390, 844)
        login(d, relay.url, STAFF)
        open_room(d, "r2")
        # The line goes, and stays away for a while: the page says so.
        relay.refusing = True
        relay.cut()
        wait(d, lambda d: "down" in d.find_element(By.ID, "link").get_attribute("class"), 15,
             "the page does not say that the socket dropped")
        self.assertTrue(d.find_element(By.ID, "controls").get_property("disabled"))
        # The room's last known state would be a guess now: said as lost, in grey.
        said = d.find_element(By.ID, "room-state")
        self.assertEqual(said.text, "连接中断")
        self.assertEqual(said.get_attribute("class"), "state lost")
        time.sleep(1)
        relay.refusing = False
        wait(d, lambda d: "up" in d.find_element(By.ID, "link").get_attribute("class"), 15,
             "the page did not reconnect")
        wait(d, lambda d: not d.find_element(By.ID, "controls").get_property("disabled"))
        # And it is live again: a change from elsewhere arrives.
        other = self.open(820, 1180, mobile=False)
        login(other, self.base, TECH)
        open_room(other, "r2")
        param(other, "musicVolume").send_keys(Keys.ARROW_DOWN)
        want = param(other, "musicVolume").get_attribute("value")
        wait(d, lambda d: param(d, "musicVolume").get_attribute("aria-valuetext") ==
             "%d dB" % (int(want) - 80))


class ThrottleTest(ServiceTestCase):
    """Its own service: five wrong passwords lock out the address too."""

    def test_throttled_login_says_how_long_to_wait(self):
        d = browser(390, 844)
        try:
            d.get(self.service.url)
            wait(d, lambda d: d.find_element(By.NAME, "username").is_displayed())
            d.find_element(By.NAME, "username").send_keys(STAFF[0])
            d.find_element(By.NAME, "password").send_keys("wrong")
            error = d.find_element(By.ID, "login-error")
            for _ in range(5):
                d.find_element(By.CSS_SELECTOR, "#login button[type=submit]").click()
                wait(d, lambda d: error.text == "用户名或密码错误")
                d.execute_script("arguments[0].textContent = ''", error)
            d.find_element(By.CSS_SELECTOR, "#login button[type=submit]").click()
            wait(d, lambda d: error.text.startswith("尝试次数过多"), message=error.text)
            seconds = int("".join(c for c in error.text if c.isdigit()))
            self.assertGreater(seconds, 0)
        finally:
            quit_browser(d)


class ServingTest(ServiceTestCase):
    """The page's files as melvarod serves them; no browser needed."""

    def get(self, path, method="GET", **headers):
        import http.client
        connection = http.client.HTTPConnection("127.0.0.1", self.service.port, timeout=10)
        try:
            connection.request(method, path, headers=headers)
            response = connection.getresponse()
            return response.status, {k.lower(): v for k, v in response.getheaders()}, response.read()
        finally:
            connection.close()

    def test_every_file_with_its_type_tag_policy_and_compression(self):
        import gzip
        types = {".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8",
                 ".css": "text/css; charset=utf-8", ".svg": "image/svg+xml",
                 ".png": "image/png", ".webmanifest": "application/manifest+json"}
        for folder, _, names in os.walk(WEB):
            for name in names:
                path = "/" + os.path.relpath(os.path.join(folder, name), WEB)
                with open(os.path.join(folder, name), "rb") as f:
                    content = f.read()
                with self.subTest(path=path):
                    status, headers, body = self.get(path)
                    self.assertEqual(status, 200)
                    self.assertEqual(body, content)
                    self.assertEqual(headers["content-type"], types[os.path.splitext(name)[1]])
                    self.assertIn("default-src 'self'", headers["content-security-policy"])
                    self.assertNotIn("unsafe", headers["content-security-policy"])
                    self.assertEqual(headers["cache-control"], "no-cache")
                    tag = headers["etag"]
                    status, headers, body = self.get(path, **{"If-None-Match": tag})
                    self.assertEqual((status, body), (304, b""))
                    status, headers, body = self.get(path, **{"Accept-Encoding": "br, gzip"})
                    if headers.get("content-encoding") == "gzip":
                        body = gzip.decompress(body)
                    elif not name.endswith(".png"):  # pictures are compressed already
                        self.assertLess(len(content), 1024, "a large file went out uncompressed")
                    self.assertEqual(body, content)
        status, headers, body = self.get("/")
        with open(os.path.join(WEB, "index.html"), "rb") as f:
            self.assertEqual(body, f.read())
        # An old tag gets the file again.
        status, _, _ = self.get("/js/app.js", **{"If-None-Match": '"0123"'})
        self.assertEqual(status, 200)

    def test_live_messages_are_compressed_for_clients_that_offer_it(self):
        request = urllib.request.Request(self.service.url + "api/login", data=json.dumps(
            {"user": TECH[0], "password": TECH[1]}).encode())
        with urllib.request.urlopen(request) as response:
            cookie = response.headers["Set-Cookie"].split(";")[0]
        plain = LiveClient(self.service.port, cookie, deflate=False)
        packed = LiveClient(self.service.port, cookie, deflate=True)
        try:
            self.assertEqual(plain.extension, "")
            self.assertTrue(packed.extension.startswith("permessage-deflate"), packed.extension)
            # The same rooms either way (their states may differ between the two).
            rooms = [plain.message() for _ in range(3)]
            packs = [packed.message() for _ in range(3)]
            self.assertEqual([(m["type"], m["name"], len(m["parameters"])) for m in packs],
                             [(m["type"], m["name"], len(m["parameters"])) for m in rooms])
            self.assertLess(packed.wire * 4, plain.wire, "the rooms went out barely compressed")
        finally:
            plain.close()
            packed.close()

    def test_nothing_outside_the_page(self):
        for path in ("/nothing.html", "/../CMakeLists.txt", "/%2e%2e/CMakeLists.txt",
                     "/js/../../CMakeLists.txt", "/.hidden", "/js"):
            with self.subTest(path=path):
                status, headers, _ = self.get(path)
                self.assertEqual(status, 404)
        status, headers, _ = self.get("/", method="POST")
        self.assertEqual(status, 405)
        # The API is no file: it still needs a login.
        status, _, _ = self.get("/api/rooms")
        self.assertEqual(status, 401)


def main():
    missing = [p for p in (CHROMIUM, CHROMEDRIVER) if not os.path.exists(p)]
    if webdriver is None:
        missing.append("python3-selenium")
    if missing:
        print("web_browser: the browser tests are skipped: %s not installed (scripts/setup.sh "
              "installs chromium, chromium-driver and python3-selenium)" % ", ".join(missing))
        # Serving needs no browser.
        sys.argv[1:] = ["ServingTest"]
    unittest.main(verbosity=2)


if __name__ == "__main__":
    main()
