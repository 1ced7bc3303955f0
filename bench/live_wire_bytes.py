#!/usr/bin/python3
"""Bytes of the live socket on the wire, with and without permessage-deflate,
and what each kind of client costs the service in memory.

Usage: bench/live_wire_bytes.py [BUILD-DIR] (ROOMS=n rooms, CHANGES=n changes,
CLIENTS=n sockets for the memory figure)
Against melvarod and ROOMS melvaro-sim rooms from BUILD-DIR (default build).
A client that offers the extension as Chromium does ("permessage-deflate;
client_max_window_bits") beside one that offers nothing; frames are counted
as they come off the socket (headers included) and inflated to check them.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "web"))
import browser_test as B  # noqa: E402

ROOMS = int(os.environ.get("ROOMS", "6"))
CHANGES = int(os.environ.get("CHANGES", "50"))
CLIENTS = int(os.environ.get("CLIENTS", "100"))


class Service:
    def __init__(self, build):
        melvarod = os.path.join(build, "melvarod", "melvarod")
        sim = os.path.join(build, "sim", "melvaro-sim")
        self.dir = tempfile.mkdtemp(prefix="melvaro-wire-")
        self.port = B.free_port()
        users = os.path.join(self.dir, "users")
        subprocess.run([melvarod, "passwd", "--users", users, "tech", "--role", "technician"],
                       input=b"tech-secret-1\n", check=True, capture_output=True)
        self.sims, rooms = [], ""
        for i in range(ROOMS):
            link = os.path.join(self.dir, "r%d.pty" % i)
            proc = subprocess.Popen([sim, "--link", link], stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            proc.stdout.readline()
            self.sims.append(proc)
            rooms += '[[room]]\nname = "r%d"\ntitle = "%d号包厢"\nport = "%s"\n' % (i, i, link)
        config = os.path.join(self.dir, "melvarod.toml")
        with open(config, "w") as f:
            f.write('listen = "127.0.0.1:%d"\nusers = "%s"\n%s' % (self.port, users, rooms))
        self.proc = subprocess.Popen([melvarod, "--config", config], stderr=subprocess.DEVNULL)
        B.wait_port(self.port)
        self.cookie = self.login()
        deadline = time.time() + 20
        while self.request("GET", "/api/rooms").count(b'"online"') < ROOMS:
            if time.time() > deadline:
                raise RuntimeError("the rooms did not come online")
            time.sleep(0.1)

    def request(self, method, path, body=None):
        req = urllib.request.Request("http://127.0.0.1:%d%s" % (self.port, path), method=method,
                                     data=body, headers={"Cookie": self.cookie})
        with urllib.request.urlopen(req) as r:
            return r.read()

    def login(self):
        req = urllib.request.Request("http://127.0.0.1:%d/api/login" % self.port,
                                     data=b'{"user":"tech","password":"tech-secret-1"}')
        with urllib.request.urlopen(req) as r:
            return r.headers["Set-Cookie"].split(";")[0]

    def rss_kb(self):
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])

    def cpu_ms(self):
        with open("/proc/%d/stat" % self.proc.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) * 1000.0 / os.sysconf("SC_CLK_TCK")

    def close(self):
        self.proc.terminate()
        self.proc.wait(10)
        for proc in self.sims:
            proc.terminate()
            proc.wait(10)
        shutil.rmtree(self.dir, ignore_errors=True)


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
    service = Service(build)
    try:
        for deflate in (False, True):
            live = B.LiveClient(service.port, service.cookie, deflate)
            text = 0
            for _ in range(ROOMS):
                m = live.message()
                assert m["type"] == "room"
                text += len(json.dumps(m, ensure_ascii=False, separators=(",", ":")).encode())
            opening = live.wire
            for i in range(CHANGES):
                service.request("PATCH", "/api/rooms/r0/parameters",
                                json.dumps({"micVolume": "%d dB" % (-10 - i % 20)}).encode())
                while live.message()["type"] != "change":
                    pass
            changes = live.wire - opening
            live.close()
            print("%-8s extension %-45r opening %d rooms: %6d bytes on the wire (%d of JSON); "
                  "%d changes: %5d bytes (%.1f a change)"
                  % ("deflate" if deflate else "plain", live.extension, ROOMS, opening, text,
                     CHANGES, changes, changes / CHANGES))
    finally:
        service.close()
    # Each kind in a service of its own: memory a first batch let go of
    # would hide what a second batch takes.
    for deflate in (False, True):
        service = Service(build)
        try:
            before, cpu, wall = service.rss_kb(), service.cpu_ms(), time.monotonic()
            sockets = [B.LiveClient(service.port, service.cookie, deflate) for _ in range(CLIENTS)]
            for s in sockets:
                for _ in range(ROOMS):
                    s.message()
            service.request("PATCH", "/api/rooms/r0/parameters", b'{"micVolume":"-40 dB"}')
            for s in sockets:
                while s.message()["type"] != "change":
                    pass
            after, cpu, wall = (service.rss_kb(), service.cpu_ms() - cpu,
                                (time.monotonic() - wall) * 1000)
            for s in sockets:
                s.close()
            print("%-8s %d clients opened and sent a change: service RSS %d -> %d KB "
                  "(%.1f KB a client), service CPU %.0f ms user+system over %.0f ms wall"
                  % ("deflate" if deflate else "plain", CLIENTS, before, after,
                     (after - before) / CLIENTS, cpu, wall))
        finally:
            service.close()


if __name__ == "__main__":
    main()
