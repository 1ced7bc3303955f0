#!/usr/bin/env python3
"""A venue of many rooms: melvarod's threads and its time from start until
every room is online, for two builds of the service side by side.

Each round starts a fresh set of melvaro-sim devices and runs the service
builds one after the other on them (the order alternates from round to
round), and reports per build: wall time from the service's start until
every room is online, the service's CPU (user + system) by then, its thread
count then (/proc/PID/status Threads) and the most threads seen while it
came up.

    bench/rooms_bench.py --sim BUILD/sim/melvaro-sim \\
        --service before=/tmp/melvarod-old --service after=BUILD/melvarod/melvarod \\
        [--rooms 256] [--rounds 3]
"""

import argparse
import http.client
import json
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

TICKS = os.sysconf("SC_CLK_TCK")
PASSWORD = "bench pass"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_sims(sim, rooms, folder):
    sims = []
    for i in range(rooms):
        process = subprocess.Popen(
            [sim, "--log", os.path.join(folder, f"sim-{i}.log")],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        sims.append(process)
    paths = [process.stdout.readline().strip() for process in sims]
    return sims, paths


def stop(processes):
    for process in processes:
        if process.stdin:
            process.stdin.close()
        process.send_signal(signal.SIGTERM)
    for process in processes:
        process.wait()


def status_field(pid, name):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(name + ":"):
                return int(line.split()[1])
    return 0


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime + stime


def request(port, method, path, body=None, cookie=None):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    headers = {"Content-Type": "application/json"} if body else {}
    if cookie:
        headers["Cookie"] = cookie
    connection.request(method, path, body=body, headers=headers)
    reply = connection.getresponse()
    data = reply.read()
    # Every cookie the reply sets (a login sets more than one).
    cookies = [c.split(";")[0] for c in reply.headers.get_all("Set-Cookie") or []]
    cookie = "; ".join(cookies) or cookie
    connection.close()
    return reply.status, data, cookie


def run_service(binary, paths, folder):
    """One start of the service: its figures once every room is online."""
    users = os.path.join(folder, "users")
    if not os.path.exists(users):
        subprocess.run([binary, "passwd", "--users", users, "tech", "--role", "technician"],
                       input=PASSWORD + "\n", text=True, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    port = free_port()
    config = os.path.join(folder, "melvarod.toml")
    with open(config, "w") as out:
        out.write(f'listen = "127.0.0.1:{port}"\nusers = "users"\n')
        for i, path in enumerate(paths):
            out.write(f'[[room]]\nname = "r{i}"\nport = "{path}"\n')
    log = open(os.path.join(folder, "melvarod.log"), "w")
    started = time.monotonic()
    service = subprocess.Popen([binary, "--config", config], stdout=log, stderr=log)
    most_threads = 0
    cookie = None
    try:
        while True:
            most_threads = max(most_threads, status_field(service.pid, "Threads"))
            try:
                if cookie is None:
                    status, _, cookie = request(
                        port, "POST", "/api/login",
                        json.dumps({"user": "tech", "password": PASSWORD}))
                    if status != 200:
                        cookie = None
                        raise OSError(f"login: {status}")
                _, body, _ = request(port, "GET", "/api/rooms", cookie=cookie)
                states = [room.get("state") for room in json.loads(body)]
                if len(states) == len(paths) and all(s == "online" for s in states):
                    wall = time.monotonic() - started
                    return {
                        "wall": wall,
                        "cpu": cpu_seconds(service.pid),
                        "threads": status_field(service.pid, "Threads"),
                        "most_threads": max(most_threads,
                                            status_field(service.pid, "Threads")),
                    }
            except (OSError, ValueError, http.client.HTTPException):
                pass
            if service.poll() is not None:
                raise SystemExit(f"{binary} ended early; see {log.name}")
            if time.monotonic() - started > 60:
                raise SystemExit(f"{binary}: rooms not all online after 60 s")
            time.sleep(0.005)
    finally:
        service.send_signal(signal.SIGTERM)
        service.wait()
        log.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--sim", required=True)
    parser.add_argument("--service", action="append", required=True, metavar="NAME=PATH")
    parser.add_argument("--rooms", type=int, default=256)
    parser.add_argument("--rounds", type=int, default=3)
    options = parser.parse_args()
    services = [entry.split("=", 1) for entry in options.service]
    results = {name: [] for name, _ in services}
    for round_number in range(options.rounds):
        order = services if round_number % 2 == 0 else list(reversed(services))
        for name, binary in order:
            # Fresh devices for every start: nothing left over from the last.
            folder = tempfile.mkdtemp(prefix="melvaro-rooms-")
            sims, paths = start_sims(options.sim, options.rooms, folder)
            try:
                figures = run_service(binary, paths, folder)
            finally:
                stop(sims)
                shutil.rmtree(folder, ignore_errors=True)
            results[name].append(figures)
            print(f"round {round_number + 1} {name}: online after {figures['wall']:.3f} s, "
                  f"CPU {figures['cpu']:.2f} s, threads {figures['threads']} "
                  f"(most {figures['most_threads']})", flush=True)
    print(f"\n{options.rooms} rooms, {options.rounds} rounds (median; CPU = user + system):")
    for name, _ in services:
        runs = results[name]
        print(f"  {name:10} online after {statistics.median(r['wall'] for r in runs):.3f} s "
              f"wall, {statistics.median(r['cpu'] for r in runs):.2f} s CPU, "
              f"threads {statistics.median(r['threads'] for r in runs):.0f} "
              f"(most seen {max(r['most_threads'] for r in runs)})")


if __name__ == "__main__":
    sys.exit(main())
