#!/usr/bin/python3
"""The web page on loopback, in headless Chromium: load to a usable staff panel,
bytes the staff page transfers, and a slider step in one browser to the change
shown in another.

Usage: bench/web_bench.py [BUILD-DIR] (RUNS=n loads, STEPS=n slider steps)
Against melvarod and three melvaro-sim rooms from BUILD-DIR (default build),
as the browser tests start them.
"""
import os
import statistics
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "web"))
import browser_test as B  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

RUNS = int(os.environ.get("RUNS", "20"))
STEPS = int(os.environ.get("STEPS", "60"))


def cpu_ms(pid):
    if pid is None:
        return 0.0
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1000.0 / os.sysconf("SC_CLK_TCK")


def summary(values, unit="ms"):
    values = sorted(values)
    p90 = values[min(len(values) - 1, int(len(values) * 0.9))]
    return "median %.1f %s, p90 %.1f, min %.1f, max %.1f (n=%d)" % (
        statistics.median(values), unit, p90, values[0], values[-1], len(values))


def load_times(service, d):
    """Navigation start to the first usable panel, fresh and from the cache."""
    url = service.url + "#/room/r1"
    cold, warm = [], []
    for i in range(RUNS):
        # Every other load starts with an empty cache, as a phone's first visit.
        fresh = i % 2 == 0
        if fresh:
            d.execute_cdp_cmd("Network.clearBrowserCache", {})
        d.get("about:blank")
        d.get(url)
        ready = B.wait(d, lambda d: d.execute_script(
            "const m = performance.getEntriesByName('melvaro-ready')[0];"
            "return m ? m.startTime : null;"), 10, "the panel never became usable")
        (cold if fresh else warm).append(ready)
    return cold, warm


def staff_bytes(service, d):
    """Everything the staff page transfers from an empty cache: HTTP (headers
    and bodies, as Chromium counts them) and the live socket's first messages."""
    d.execute_cdp_cmd("Network.enable", {})
    d.execute_cdp_cmd("Network.clearBrowserCache", {})
    d.get_log("performance")
    d.get("about:blank")
    d.get(service.url + "#/room/r1")
    B.wait(d, lambda d: d.execute_script(
        "return performance.getEntriesByName('melvaro-ready').length"))
    time.sleep(0.3)
    http, ws, files = 0, 0, {}
    urls = {}
    import json
    for entry in d.get_log("performance"):
        m = json.loads(entry["message"])["message"]
        p = m.get("params", {})
        if m["method"] == "Network.responseReceived":
            urls[p["requestId"]] = p["response"]["url"]
        elif m["method"] == "Network.loadingFinished":
            http += p["encodedDataLength"]
            files[urls.get(p["requestId"], "?")] = p["encodedDataLength"]
        elif m["method"] == "Network.webSocketFrameReceived":
            ws += len(p["response"]["payloadData"].encode())
    return http, ws, files


def step_latency(service):
    """A keyboard step in a technician's browser to the reading shown in a
    staff phone's browser, both clocks the machine's."""
    tech = B.browser(820, 1180, mobile=False)
    staff = B.browser(390, 844)
    try:
        B.login(tech, service.url, B.TECH)
        B.open_room(tech, "r1")
        B.login(staff, service.url, B.STAFF)
        B.open_room(staff, "r1")
        mic = B.param(tech, "micVolume")
        theirs = B.param(staff, "micVolume")
        staff.execute_script("""
            const el = arguments[0];
            window.seen = [];
            new MutationObserver(() => seen.push([el.value, Date.now()]))
              .observe(el, {attributes: true, attributeFilter: ['aria-valuetext']});""", theirs)
        tech.execute_script("""
            window.pressed = [];
            arguments[0].addEventListener('keydown', () => pressed.push(Date.now()));""", mic)
        # Steps between -20 and -10 dB, within the staff limits, a pause
        # between them so that each is one change on its own.
        mic.send_keys(Keys.END)
        for _ in range(20):
            mic.send_keys(Keys.ARROW_LEFT)
        B.wait(staff, lambda d: theirs.get_attribute("value") == mic.get_attribute("value"))
        tech.execute_script("pressed.length = 0")
        staff.execute_script("seen.length = 0")
        pid = getattr(getattr(service, "proc", None), "pid", None)
        cpu0, wall0 = cpu_ms(pid), time.monotonic()
        values = []
        for i in range(STEPS):
            mic.send_keys(Keys.ARROW_RIGHT if (i // 10) % 2 == 0 else Keys.ARROW_LEFT)
            want = mic.get_attribute("value")
            values.append(want)
            B.wait(staff, lambda d: theirs.get_attribute("value") == want)
            time.sleep(0.05)
        wall = (time.monotonic() - wall0) * 1000
        cpu = cpu_ms(pid) - cpu0
        pressed = tech.execute_script("return pressed")
        seen = staff.execute_script("return seen")
        delays = []
        for t0, want in zip(pressed, values):
            t1 = next(t for v, t in seen if v == want and t >= t0)
            delays.append(t1 - t0)
        return delays, cpu, wall
    finally:
        B.quit_browser(tech)
        B.quit_browser(staff)


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
    service = B.Melvarod(os.path.join(build, "melvarod", "melvarod"),
                         os.path.join(build, "sim", "melvaro-sim"))
    try:
        d = B.browser(390, 844)
        B.login(d, service.url, B.STAFF)
        cold, warm = load_times(service, d)
        print("load to a usable staff panel, empty cache:", summary(cold))
        print("load to a usable staff panel, cached:     ", summary(warm))
        B.quit_browser(d)

        options_log = B.browser(390, 844, performance_log=True)
        B.login(options_log, service.url, B.STAFF)
        http, ws, files = staff_bytes(service, options_log)
        B.quit_browser(options_log)
        print("staff page, empty cache: %d bytes over HTTP + %d bytes of live messages = %.1f KB"
              % (http, ws, (http + ws) / 1024))
        for url, n in sorted(files.items(), key=lambda x: -x[1]):
            print("    %6d  %s" % (n, url.replace(service.url, "/")))

        delays, cpu, wall = step_latency(service)
        print("slider step to the other browser:", summary(delays))
        print("service CPU during the steps: %.0f ms user+system over %.0f ms wall" % (cpu, wall))
    finally:
        service.close()


if __name__ == "__main__":
    main()
