#!/usr/bin/env bash
# GET /api/rooms from melvarod beside nginx serving a file of the same bytes:
# requests per second and CPU per request, in interleaved rounds of wrk.
#
# melvarod holds eight rooms, each a melvaro-sim on a pseudo-terminal, and is
# measured once all eight are online (the rooms list a venue really sees);
# wrk sends a technician's session cookie. nginx runs one worker in one
# process (master_process off, so its CPU is that one process's), access log
# off, keep-alive unbounded like melvarod's, the body as a file at the same
# path. CPU is user + system of the server process over a run (from
# /proc/PID/stat), divided by the requests wrk counted.
#
# Usage: bench/rooms_vs_nginx.sh [BUILD-DIR]
#   ROUNDS=n (default 5) rounds of DURATION=s (default 10) seconds per server,
#   CONNECTIONS=n (default 64). Needs wrk and nginx (apt), curl and python3.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
service=$build/melvarod/melvarod
sim=$build/sim/melvaro-sim
rounds=${ROUNDS:-5}
duration=${DURATION:-10}
connections=${CONNECTIONS:-64}
for tool in wrk nginx curl python3; do
    command -v "$tool" >/dev/null || { echo "rooms_vs_nginx: $tool is not installed" >&2; exit 1; }
done

tmp=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT

free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
wait_listening() {
    for _ in $(seq 200); do
        curl -s -o /dev/null "http://127.0.0.1:$1/" && return 0
        sleep 0.05
    done
    echo "rooms_vs_nginx: nothing listens on port $1" >&2
    return 1
}
cpu_ticks() { # user + system of a process, in clock ticks
    awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"
}

for i in 1 2 3 4 5 6 7 8; do
    "$sim" --link "$tmp/room$i" --log /dev/null </dev/null >"$tmp/sim$i.out" 2>&1 &
    pids+=($!)
done
for i in 1 2 3 4 5 6 7 8; do
    for _ in $(seq 100); do [[ -e $tmp/room$i ]] && break; sleep 0.05; done
done

service_port=$(free_port)
{
    echo "listen = \"127.0.0.1:$service_port\""
    echo "users = \"$tmp/users\""
    echo "web = \"$tmp/web\""
    for i in 1 2 3 4 5 6 7 8; do
        printf '[[room]]\nname = "room-%d"\ntitle = "%d号包厢"\nport = "%s"\n' "$i" "$i" "$tmp/room$i"
    done
    printf '[staff]\nmicVolume = ["-30 dB", "0 dB"]\nkeyShift = true\n'
} >"$tmp/melvarod.toml"
mkdir -p "$tmp/web"
echo '<!doctype html>' >"$tmp/web/index.html"
echo "bench-password" | "$service" passwd --users "$tmp/users" bench --role technician >/dev/null
"$service" --config "$tmp/melvarod.toml" >"$tmp/melvarod.log" 2>&1 &
service_pid=$!
pids+=($service_pid)
wait_listening "$service_port"
cookie=$(curl -s -o /dev/null -D - -H 'Content-Type: application/json' \
    -d '{"user":"bench","password":"bench-password"}' \
    "http://127.0.0.1:$service_port/api/login" | sed -n 's/^[Ss]et-[Cc]ookie: \([^;]*\).*/\1/p' | paste -sd ';' | sed 's/;/; /g')
[[ -n $cookie ]] || { echo "rooms_vs_nginx: the login gave no cookie" >&2; exit 1; }
rooms_url="http://127.0.0.1:$service_port/api/rooms"
online=0
for _ in $(seq 200); do
    curl -s -H "Cookie: $cookie" -o "$tmp/rooms.json" "$rooms_url"
    online=$( (grep -o '"state":"online"' "$tmp/rooms.json" || true) | wc -l)
    ((online == 8)) && break
    sleep 0.1
done
((online == 8)) || { echo "rooms_vs_nginx: $online of 8 rooms online" >&2; cat "$tmp/melvarod.log" >&2; exit 1; }

mkdir -p "$tmp/www/api" "$tmp/nginx"
cp "$tmp/rooms.json" "$tmp/www/api/rooms"
nginx_port=$(free_port)
cat >"$tmp/nginx.conf" <<EOF
daemon off;
master_process off;
worker_processes 1;
pid $tmp/nginx/nginx.pid;
error_log $tmp/nginx/error.log;
events { worker_connections 1024; }
http {
    access_log off;
    client_body_temp_path $tmp/nginx/body;
    proxy_temp_path $tmp/nginx/proxy;
    fastcgi_temp_path $tmp/nginx/fastcgi;
    uwsgi_temp_path $tmp/nginx/uwsgi;
    scgi_temp_path $tmp/nginx/scgi;
    default_type application/json;
    keepalive_requests 1000000000;
    keepalive_timeout 75s;
    server {
        listen 127.0.0.1:$nginx_port;
        root $tmp/www;
    }
}
EOF
nginx -c "$tmp/nginx.conf" -p "$tmp/nginx" &
nginx_pid=$!
pids+=($nginx_pid)
wait_listening "$nginx_port"
cmp -s "$tmp/rooms.json" <(curl -s "http://127.0.0.1:$nginx_port/api/rooms") ||
    { echo "rooms_vs_nginx: nginx serves other bytes" >&2; exit 1; }

hz=$(getconf CLK_TCK)
echo "body: $(wc -c <"$tmp/rooms.json") bytes, 8 rooms online; wrk -t1 -c$connections -d${duration}s;" \
     "$rounds rounds, order alternating"
printf '%-6s %-9s %10s %10s %9s %12s %9s %9s\n' round server requests req/s cpu_s cpu_us/req \
    p50 p99
run() { # round name url pid
    local before after out requests errors
    before=$(cpu_ticks "$4")
    out=$(wrk -t1 -c"$connections" -d"${duration}s" --latency -H "Cookie: $cookie" "$3")
    after=$(cpu_ticks "$4")
    requests=$(awk '/requests in/ { print $1 }' <<<"$out")
    p50=$(awk '$1 == "50%" { print $2 }' <<<"$out")
    p99=$(awk '$1 == "99%" { print $2 }' <<<"$out")
    errors=$(awk '/Non-2xx/ { print $NF }' <<<"$out")
    if [[ -n $errors ]] || grep -q 'Socket errors' <<<"$out"; then
        echo "rooms_vs_nginx: $2 had errors:" >&2
        echo "$out" >&2
    fi
    python3 - "$1" "$2" "$requests" "$duration" "$before" "$after" "$hz" "$p50" "$p99" <<'EOF' |
import sys
round_, name, requests, duration, before, after, hz, p50, p99 = sys.argv[1:]
requests, cpu = int(requests), (int(after) - int(before)) / int(hz)
print("%-6s %-9s %10d %10.0f %9.2f %12.1f %9s %9s" % (
    round_, name, requests, requests / float(duration), cpu, cpu * 1e6 / requests, p50, p99))
EOF
        tee -a "$tmp/results"
}
for round in $(seq "$rounds"); do
    if ((round % 2)); then
        run "$round" melvarod "$rooms_url" "$service_pid"
        run "$round" nginx "http://127.0.0.1:$nginx_port/api/rooms" "$nginx_pid"
    else
        run "$round" nginx "http://127.0.0.1:$nginx_port/api/rooms" "$nginx_pid"
        run "$round" melvarod "$rooms_url" "$service_pid"
    fi
done
python3 - "$tmp/results" <<'EOF'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
by = {name: [r for r in rows if r[1] == name] for name in ("melvarod", "nginx")}
med = {name: (statistics.median(float(r[3]) for r in rs), statistics.median(float(r[5]) for r in rs))
       for name, rs in by.items()}
for name, (rps, cpu) in med.items():
    print("median %-9s %10.0f req/s %8.1f us CPU/request" % (name, rps, cpu))
print("melvarod/nginx: req/s %.2fx, CPU per request %.2fx" % (
    med["melvarod"][0] / med["nginx"][0], med["melvarod"][1] / med["nginx"][1]))
pairs = [(float(a[3]) / float(b[3]), float(a[5]) / float(b[5]))
         for a, b in zip(by["melvarod"], by["nginx"])]
print("per round, melvarod/nginx req/s: %s" % " ".join("%.2f" % p[0] for p in pairs))
print("per round, melvarod/nginx CPU/request: %s" % " ".join("%.2f" % p[1] for p in pairs))
EOF
