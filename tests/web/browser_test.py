#!/usr/bin/python3
"""The web page in headless Chromium against the venue service and simulators.

Against melvarod (MELVAROD, MELVARO_SIM: paths of the programs): three rooms on
melvaro-sim, a technician and a member of staff. Without MELVAROD the page's own
mock service (mock_service.py) stands in, and the checks that need a device
(frames at the simulator) are skipped.

Exit code 77 (skipped) with a message where Chromium, ChromeDriver or Selenium
is missing.
"""
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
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


class Melvarod:
    """melvarod with rooms r1, r2, r3, each on its own melvaro-sim."""
    frames_seen = True

    def __init__(self, melvarod, sim):
        self.melvarod, self.sim = melvarod, sim
        self.dir = tempfile.mkdtemp(prefix="melvaro-web-")
        self.sims = {}
        self.port = free_port()
        users = os.path.join(self.dir, "users")
        for (user, password), role in ((TECH, "technician"), (STAFF, "staff")):
            subprocess.run([melvarod, "passwd", "--users", users, user, "--role", role],
                           input=(password + "\n").encode(), check=True, capture_output=True)
        rooms = ""
        for name, title in (("r1", "1号包厢"), ("r2", "2号包厢"), ("r3", "3号包厢")):
            self.start_sim(name)
            rooms += '[[room]]\nname = "%s"\ntitle = "%s"\nport = "%s"\n\n' % (
                name, title, self.link(name))
        config = os.path.join(self.dir, "melvarod.toml")
        with open(config, "w") as f:
            f.write('listen = "127.0.0.1:%d"\nusers = "%s"\n\n%s%s' % (
                self.port, users, rooms, STAFF_TOML))
        self.log = open(os.path.join(self.dir, "melvarod.log"), "w")
        self.proc = subprocess.Popen([melvarod, "--config", config], stderr=self.log,
                                     stdout=self.log)
        wait_port(self.port)
        self.url = "http://127.0.0.1:%d/" % self.port

    def link(self, name):
        return os.path.join(self.dir, name + ".pty")

    def frame_log(self, name):
        return os.path.join(self.dir, name + ".frames")

    def start_sim(self, name):
        proc = subprocess.Popen([self.sim, "--link", self.link(name), "--log", self.frame_log(name)],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        proc.stdout.readline()  # the terminal is there
        self.sims[name] = proc

    def stop_sim(self, name):
        proc = self.sims.pop(name)
        proc.terminate()
        proc.wait(10)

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


class Mock:
    """The page's stand-in service: no device behind it."""
    frames_seen = False

    def __init__(self):
        global TECH, STAFF
        TECH, STAFF = ("tech", "techpass"), ("staff", "staffpass")
        self.proc = subprocess.Popen([sys.executable, os.path.join(HERE, "mock_service.py")],
                                     stdout=subprocess.PIPE)
        self.port = int(self.proc.stdout.readline().split()[1])
        self.url = "http://127.0.0.1:%d/" % self.port

    def post(self, path, body):
        import urllib.request
        urllib.request.urlopen(urllib.request.Request(
            self.url + path.lstrip("/"), json.dumps(body).encode(), method="POST")).read()

    def set_offline(self, name):
        self.post("/mock/state", {"room": name, "state": "offline", "error": "link lost"})

    def set_online(self, name):
        self.post("/mock/state", {"room": name, "state": "online"})

    def frames(self, name):
        return ""

    def close(self):
        self.proc.terminate()
        self.proc.wait(10)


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
    driver.find_element(By.CSS_SELECTOR, "a.room[data-room=%s]" % name).click()
    wait(driver, lambda d: d.find_elements(By.CSS_SELECTOR, "#controls [data-param]") and
         not d.find_element(By.ID, "controls").get_property("disabled"),
         message="room %s never became usable" % name)


def param(driver, name):
    return driver.find_element(By.CSS_SELECTOR, '#controls [data-param="%s"]' % name)


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        melvarod = os.environ.get("MELVAROD")
        cls.service = Melvarod(melvarod, os.environ["MELVARO_SIM"]) if melvarod else Mock()
        cls.base = cls.service.url
        cls.drivers = []

    @classmethod
    def tearDownClass(cls):
        cls.service.close()

    def tearDown(self):
        for d in self.drivers:
            quit_browser(d)
        self.drivers = []

    def open(self, *args, **kwargs):
        d = browser(*args, **kwargs)
        self.drivers.append(d)
        return d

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
        words = [e.text for e in d.find_elements(By.CSS_SELECTOR, ".seg-vocalCancel span")]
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
        if self.service.frames_seen:
            self.wait_frame("r1", "7B 6D 69 63 76", want)  # {micv

        # Increase makes it louder.
        mic.send_keys(Keys.ARROW_UP)
        self.assertEqual(mic.get_attribute("value"), str(start))
        wait(staff, lambda d: theirs.get_attribute("value") == str(start))

        # A pointer drag to the left end of the track: the device gets every
        # step down to the bottom, the last one last.
        width = mic.size["width"]
        ActionChains(tech).move_to_element(mic).click_and_hold().pause(0.05) \
            .move_by_offset(-width // 4, 0).pause(0.05).move_by_offset(-width // 4 + 2, 0) \
            .pause(0.05).release().perform()
        self.assertEqual(mic.get_attribute("value"), "0")
        wait(staff, lambda d: theirs.get_attribute("aria-valuetext") == "-99 dB")
        # The staff slider stops at its limit, and still reads the truth.
        self.assertEqual(theirs.get_attribute("value"), "69")
        if self.service.frames_seen:
            self.wait_frame("r1", "7B 6D 69 63 76", 0)
            frames = [l for l in self.service.frames("r1").splitlines() if "7B 6D 69 63 76" in l]
            self.assertTrue(frames[-1].split("  ")[1].endswith("7B 6D 69 63 76 01 7D"),
                            "a stale value went out after the newest: %s" % frames[-3:])

        # A touch drag on the phone, within the staff limits.
        box = theirs.rect
        actions = ActionBuilder(staff, mouse=PointerInput(interaction.POINTER_TOUCH, "finger"))
        y = box["y"] + box["height"] / 2
        actions.pointer_action.move_to_location(int(box["x"] + 20), int(y)).pointer_down()
        for x in range(int(box["x"] + 40), int(box["x"] + box["width"] + 10), 40):
            actions.pointer_action.move_to_location(x, int(y)).pause(0.03)
        actions.pointer_action.move_to_location(int(box["x"] + box["width"] + 10), int(y))
        actions.pointer_action.pointer_up()
        actions.perform()
        self.assertEqual(theirs.get_attribute("value"), "99")
        wait(tech, lambda d: mic.get_attribute("value") == "99",
             message="the technician's page did not follow the phone")
        if self.service.frames_seen:
            self.wait_frame("r1", "7B 6D 69 63 76", 99)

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


def main():
    missing = [p for p in (CHROMIUM, CHROMEDRIVER) if not os.path.exists(p)]
    if webdriver is None:
        missing.append("python3-selenium")
    if missing:
        print("web_browser skipped: %s not installed (scripts/setup.sh installs chromium, "
              "chromium-driver and python3-selenium)" % ", ".join(missing))
        sys.exit(77)
    unittest.main(verbosity=2)


if __name__ == "__main__":
    main()
