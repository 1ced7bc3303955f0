#!/usr/bin/python3
"""A stand-in for melvarod's API and live socket, for looking at the page and
for the page's own tests where the real service is not wanted: loopback only,
two users, three rooms (one offline), no device. It speaks the same JSON as the
service; readings come from the page's own fields module through node.

Usage: mock_service.py [--port N] [--web DIR]
Prints "listening PORT" when ready. POST /mock/state {"room","state","error"}
takes a room on- or offline; POST /mock/change {"room","name","raw"} plays a
change made by someone else.
"""
import argparse
import asyncio
import base64
import hashlib
import json
import mimetypes
import os
import secrets
import struct
import subprocess
import sys
import time
from urllib.parse import urlsplit, parse_qs, unquote

HERE = os.path.dirname(os.path.abspath(__file__))
USERS = {"tech": ("techpass", "technician"), "staff": ("staffpass", "staff")}
STAFF = {
    "micVolume": ["-30 dB", "0 dB"],
    "effectProgram[0].effectVolume": True,
    "effectProgram[0].echoVolume": True,
    "musicVolume": ["-40 dB", "0 dB"],
    "keyShift": True,
    "vocalCancel": True,
}


def load_fields(web):
    script = (
        "import(process.argv[1]).then(m => { const out = {};"
        " for (const n of m.NAMES) { const f = m.field(n); const r = {};"
        "  for (let b = 0; b < 256; b++) r[b] = m.readingOf(n, b);"
        "  out[n] = {min: f.min, max: f.max, kind: f.kind, readings: r}; }"
        " console.log(JSON.stringify({names: m.NAMES, fields: out})); })")
    text = subprocess.check_output(["node", "-e", script, os.path.join(web, "js", "fields.js")])
    return json.loads(text)


class Service:
    def __init__(self, web):
        self.web = web
        data = load_fields(web)
        self.names = data["names"]
        self.fields = data["fields"]
        self.sessions = {}
        self.sockets = set()
        self.audit = []
        self.rooms = {}
        for name, title, state, error in [("r1", "1号包厢", "online", ""),
                                          ("r2", "2号包厢", "online", ""),
                                          ("r3", "3号包厢", "online", "")]:
            params = {}
            for n in self.names:
                f = self.fields[n]
                params[n] = (f["min"] + f["max"]) // 2
            params["micVolume"] = 79
            params["keyShift"] = 5
            params["vocalCancel"] = 1
            self.rooms[name] = {"name": name, "title": title, "port": "/dev/pts/" + name,
                                "state": state, "error": error, "params": params}

    def entry(self, name, raw):
        r = self.fields[name]["readings"][str(raw)]
        value = r["value"]
        kind = self.fields[name]["kind"]
        if r["inRange"] and kind not in ("word", "cross"):
            value = float(value) if "." in value else int(value)
        return {"name": name, "reading": value, "unit": r["unit"], "raw": raw}

    def room_json(self, room, parameters=True):
        out = {k: room[k] for k in ("name", "title", "port", "state", "error")}
        if parameters:
            out["parameters"] = [self.entry(n, room["params"][n]) for n in self.names]
        return out

    def parse(self, name, text):
        if name not in self.fields:
            return None
        text = str(text).strip()
        f = self.fields[name]
        for b in range(256):
            r = f["readings"][str(b)]
            joined = (r["value"] + " " + r["unit"]).strip()
            if text in (joined, r["value"], r["value"].replace("Hz", " Hz")):
                return b
        if text.startswith("#") and text[1:].isdigit():
            return int(text[1:])
        return None

    def apply(self, user, role, room_name, values):
        """Returns (status, body) as PATCH would."""
        room = self.rooms.get(room_name)
        if room is None:
            return 404, {"error": "no room " + room_name}
        changes = []
        for name, text in values.items():
            raw = self.parse(name, text)
            if raw is None:
                return 400, {"error": "unknown name or bad reading: %s=%s" % (name, text)}
            if role != "technician":
                allowed = STAFF.get(name)
                if not allowed:
                    return 403, {"error": "staff may not change " + name}
                if isinstance(allowed, list):
                    lo, hi = sorted(self.parse(name, x) for x in allowed)
                    if not lo <= raw <= hi:
                        return 403, {"error": "%s outside the staff limits" % name}
            changes.append((name, raw))
        if room["state"] != "online":
            return 409, {"error": "room is offline"}
        out = []
        for name, raw in changes:
            old = room["params"][name]
            room["params"][name] = raw
            e = self.entry(name, raw)
            out.append(e)
            self.audit.insert(0, {"time": time.time(), "user": user, "address": "127.0.0.1",
                                  "room": room_name, "parameter": name,
                                  "old": self.entry(name, old)["reading"], "new": e["reading"]})
            self.broadcast(dict(type="change", room=room_name, user=user, **e))
        return 200, out

    def broadcast(self, message):
        data = json.dumps(message, ensure_ascii=False).encode()
        for w in list(self.sockets):
            try:
                w.write(ws_frame(data))
            except Exception:
                self.sockets.discard(w)


def ws_frame(payload, opcode=1):
    head = bytes([0x80 | opcode])
    n = len(payload)
    if n < 126:
        head += bytes([n])
    elif n < 65536:
        head += bytes([126]) + struct.pack(">H", n)
    else:
        head += bytes([127]) + struct.pack(">Q", n)
    return head + payload


async def ws_read(reader):
    b1, b2 = await reader.readexactly(2)
    opcode = b1 & 15
    n = b2 & 127
    if n == 126:
        n = struct.unpack(">H", await reader.readexactly(2))[0]
    elif n == 127:
        n = struct.unpack(">Q", await reader.readexactly(8))[0]
    mask = await reader.readexactly(4) if b2 & 128 else b"\0\0\0\0"
    data = bytearray(await reader.readexactly(n))
    for i in range(n):
        data[i] ^= mask[i % 4]
    return opcode, bytes(data)


SECURITY = {
    "Content-Security-Policy": "default-src 'self'; connect-src 'self'; img-src 'self'; "
                               "style-src 'self'; script-src 'self'; object-src 'none'; "
                               "base-uri 'none'; frame-ancestors 'none'; form-action 'self'",
    "X-Content-Type-Options": "nosniff",
    "Referrer-Policy": "no-referrer",
}


async def handle(svc, reader, writer):
    try:
        while True:
            line = await reader.readline()
            if not line:
                return
            method, target, _ = line.decode().split(" ", 2)
            headers = {}
            while True:
                h = await reader.readline()
                if h in (b"\r\n", b"\n", b""):
                    break
                k, v = h.decode().split(":", 1)
                headers[k.strip().lower()] = v.strip()
            body = b""
            if "content-length" in headers:
                body = await reader.readexactly(int(headers["content-length"]))
            url = urlsplit(target)
            cookie = dict(c.strip().split("=", 1) for c in headers.get("cookie", "").split(";") if "=" in c)
            session = svc.sessions.get(cookie.get("melvaro_session"))

            def reply(status, data, ctype="application/json", extra=None):
                if ctype == "application/json":
                    data = json.dumps(data, ensure_ascii=False).encode()
                head = ["HTTP/1.1 %d X" % status, "Content-Type: " + ctype,
                        "Content-Length: %d" % len(data), "Cache-Control: no-cache"]
                for k, v in {**SECURITY, **(extra or {})}.items():
                    head.append("%s: %s" % (k, v))
                writer.write(("\r\n".join(head) + "\r\n\r\n").encode() + data)

            path = url.path
            if path == "/api/live":
                if not session:
                    reply(401, {"error": "not logged in"})
                    return
                key = headers["sec-websocket-key"]
                accept = base64.b64encode(hashlib.sha1(
                    (key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").encode()).digest()).decode()
                writer.write(("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                              "Connection: Upgrade\r\nSec-WebSocket-Accept: %s\r\n\r\n" % accept).encode())
                for room in svc.rooms.values():
                    writer.write(ws_frame(json.dumps(dict(type="room", **svc.room_json(room)),
                                                     ensure_ascii=False).encode()))
                svc.sockets.add(writer)
                try:
                    while True:
                        op, data = await ws_read(reader)
                        if op == 8:
                            return
                        if op == 9:
                            writer.write(ws_frame(data, 10))
                            continue
                        m = json.loads(data)
                        if m.get("type") == "set":
                            status, out = svc.apply(session[0], session[1], m["room"], m["values"])
                            if status != 200:
                                writer.write(ws_frame(json.dumps({"type": "error", "error": out["error"]}).encode()))
                finally:
                    svc.sockets.discard(writer)
                return
            if path == "/mock/state":
                m = json.loads(body)
                room = svc.rooms[m["room"]]
                room["state"] = m["state"]
                room["error"] = m.get("error", "")
                svc.broadcast({"type": "state", "room": room["name"], "state": room["state"],
                               "error": room["error"]})
                if room["state"] == "online":
                    svc.broadcast(dict(type="room", **svc.room_json(room)))
                reply(200, {})
            elif path == "/mock/change":
                m = json.loads(body)
                room = svc.rooms[m["room"]]
                room["params"][m["name"]] = m["raw"]
                svc.broadcast(dict(type="change", room=m["room"], user="mock", **svc.entry(m["name"], m["raw"])))
                reply(200, {})
            elif path == "/api/login" and method == "POST":
                m = json.loads(body or b"{}")
                user = USERS.get(m.get("user"))
                if not user or user[0] != m.get("password"):
                    if m.get("user") == "slow":
                        reply(429, {"error": "too many attempts"}, extra={"Retry-After": "8"})
                    else:
                        reply(401, {"error": "wrong user name or password"})
                else:
                    token = secrets.token_hex(32)
                    svc.sessions[token] = (m["user"], user[1])
                    reply(200, {"user": m["user"], "role": user[1]}, extra={
                        "Set-Cookie": "melvaro_session=%s; Path=/; HttpOnly; SameSite=Strict" % token})
            elif path.startswith("/api/"):
                if not session:
                    reply(401, {"error": "not logged in"})
                elif path == "/api/logout":
                    svc.sessions.pop(cookie.get("melvaro_session"), None)
                    reply(200, {})
                elif path == "/api/me":
                    out = {"user": session[0], "role": session[1]}
                    if session[1] == "staff":
                        out["allowed"] = STAFF
                    reply(200, out)
                elif path == "/api/rooms":
                    reply(200, [svc.room_json(r, False) for r in svc.rooms.values()])
                elif path == "/api/audit":
                    if session[1] != "technician":
                        reply(403, {"error": "technicians only"})
                    else:
                        q = parse_qs(url.query)
                        room = q.get("room", [None])[0]
                        rows = [a for a in svc.audit if room in (None, a["room"])]
                        reply(200, rows[: int(q.get("limit", ["50"])[0])])
                elif path.startswith("/api/rooms/"):
                    parts = path.split("/")
                    room = svc.rooms.get(unquote(parts[3]))
                    rest = "/".join(parts[4:])
                    if room is None:
                        reply(404, {"error": "no such room"})
                    elif rest == "" and method == "GET":
                        reply(200, svc.room_json(room))
                    elif rest == "parameters" and method == "PATCH":
                        status, out = svc.apply(session[0], session[1], room["name"], json.loads(body))
                        reply(status, out)
                    elif session[1] != "technician":
                        reply(403, {"error": "technicians only"})
                    elif rest in ("read", "write", "store"):
                        if room["state"] != "online":
                            reply(409, {"error": "room is offline"})
                        else:
                            reply(200, {"ok": True})
                    elif rest == "set" and method == "GET":
                        text = "".join("%s = %s\n" % (n, json.dumps(svc.entry(n, room["params"][n])["reading"]))
                                       for n in svc.names)
                        reply(200, text.encode(), "application/toml; charset=utf-8")
                    elif rest == "set" and method == "PUT":
                        reply(200, {"ok": True})
                    else:
                        reply(404, {"error": "not found"})
                else:
                    reply(404, {"error": "not found"})
            else:
                rel = "index.html" if path == "/" else path.lstrip("/")
                full = os.path.realpath(os.path.join(svc.web, rel))
                if not full.startswith(os.path.realpath(svc.web) + os.sep) or not os.path.isfile(full):
                    reply(404, b"not found", "text/plain")
                else:
                    ctype = mimetypes.guess_type(full)[0] or "application/octet-stream"
                    if ctype.startswith("text/") or ctype.endswith("javascript"):
                        ctype += "; charset=utf-8"
                    with open(full, "rb") as f:
                        reply(200, f.read(), ctype)
            await writer.drain()
    except (asyncio.IncompleteReadError, ConnectionError):
        pass
    finally:
        writer.close()


async def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--web", default=os.path.join(HERE, "..", "..", "web"))
    args = ap.parse_args()
    mimetypes.add_type("text/javascript", ".js")
    mimetypes.add_type("image/svg+xml", ".svg")
    svc = Service(os.path.realpath(args.web))
    server = await asyncio.start_server(lambda r, w: handle(svc, r, w), "127.0.0.1", args.port)
    print("listening", server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
