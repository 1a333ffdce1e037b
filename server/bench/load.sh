#!/usr/bin/env bash
# Load benchmark of quorvel-server on loopback, in one run:
#  1. the authenticated project list (Digest on every request, keep-alive) against the
#     same bytes served as a static file by nginx with the same number of workers;
#  2. uploads of a 1 MB PNG (requests/s and MB/s).
# Usage: server/bench/load.sh [path/to/quorvel-server]   (default: the release build)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
server="${1:-$root/build/release/server/quorvel-server}"
threads="${THREADS:-4}"
connections="${CONNECTIONS:-64}"
duration="${DURATION:-10s}"
work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
http=$(free_port); https=$(free_port); nginx_port=$(free_port)

"$server" --data "$work/data" --http-port "$http" --https-port "$https" --threads "$threads" \
  --signin-limit 0 --upload-rate 0 2>"$work/server.log" &
pids+=($!)
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$http/" && break; sleep 0.1; done

ca="$work/data/tls/ca.pem"
curl -s --cacert "$ca" "https://localhost:$https/signup/create?plan=Free" -H 'Content-Type: text/xml' \
  --data '<user><login>bench</login><email>bench@example.com</email><password>bench-password</password><password_confirmation>bench-password</password_confirmation></user>' >/dev/null
auth=(--digest -u bench:bench-password)
item=$(curl -s "${auth[@]}" "http://127.0.0.1:$http/items/create" -H 'Content-Type: text/xml' \
  --data '<item><subject>bench</subject><project><name>Personal</name></project></item>' |
  sed -n 's:.*<id[^>]*>\([0-9]*\)</id>.*:\1:p')

# One MD5 nonce per wrk thread.
nonces() {
  for _ in $(seq "$threads"); do
    curl -s -D - -o /dev/null "http://127.0.0.1:$http/summary/active_projects.xml" |
      sed -n 's/.*algorithm=MD5, nonce="\([0-9a-f]*\)".*/\1/p'
  done
}

# The same bytes as a static file behind nginx.
mkdir -p "$work/www" "$work/nginx"
chmod 755 "$work" "$work/www"
curl -s "${auth[@]}" "http://127.0.0.1:$http/summary/active_projects.xml" >"$work/www/active_projects.xml"
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes $threads;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
daemon off;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  keepalive_requests 1000000;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
    location / { default_type application/xml; }
  }
}
CONF
nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" &
pids+=($!)
sleep 0.5

summary() { # label, wrk output
  local rps p99 non2xx
  rps=$(sed -n 's/^Requests\/sec: *\([0-9.]*\)/\1/p' <<<"$2")
  p99=$(sed -n 's/^ *99% *\([0-9.]*[a-z]*\)/\1/p' <<<"$2")
  non2xx=$(sed -n 's/.*Non-2xx or 3xx responses: *\([0-9]*\)/\1/p' <<<"$2")
  printf '%-44s %12s req/s   p99 %8s   non-2xx %s\n' "$1" "$rps" "$p99" "${non2xx:-0}"
}

echo "threads=$threads connections=$connections duration=$duration ($(nproc) cores)"
out=$(wrk -t"$threads" -c"$connections" -d"$duration" --latency "http://127.0.0.1:$nginx_port/active_projects.xml")
summary "nginx, static active_projects.xml" "$out"
nginx_rps=$(sed -n 's/^Requests\/sec: *\([0-9.]*\)/\1/p' <<<"$out")
# The same client work (the Digest answer computed in Lua for every request), which nginx
# ignores: what is left between the two runs is the servers' own cost.
out=$(wrk -t"$threads" -c"$connections" -d"$duration" --latency -s "$here/digest.lua" \
  "http://127.0.0.1:$nginx_port/active_projects.xml" -- bench bench-password \
  /active_projects.xml GET - - $(nonces))
summary "nginx, same file, same Digest-computing client" "$out"
nginx_lua_rps=$(sed -n 's/^Requests\/sec: *\([0-9.]*\)/\1/p' <<<"$out")

out=$(wrk -t"$threads" -c"$connections" -d"$duration" --latency -s "$here/digest.lua" \
  "http://127.0.0.1:$http/summary/active_projects.xml" -- bench bench-password \
  /summary/active_projects.xml GET - - $(nonces))
summary "quorvel-server, Digest active_projects.xml" "$out"
server_rps=$(sed -n 's/^Requests\/sec: *\([0-9.]*\)/\1/p' <<<"$out")
python3 -c "print('ratio to nginx: %.2fx (%.2fx with the same client)' % ($server_rps / $nginx_rps, $server_rps / $nginx_lua_rps))"

# Uploads: a 1 MB PNG in the program's multipart body.
python3 - "$work/upload.body" "$item" <<'PY'
import os, struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
width, height = 1024, 256  # random RGB rows compress to about 1 MB (1024*256*4 bytes raw)
raw = b"".join(b"\0" + os.urandom(width * 4) for _ in range(height))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) \
    + chunk(b"IDAT", zlib.compress(raw, 1)) + chunk(b"IEND", b"")
b = b"----------hhhhhhhhddddddsssssss"
body = (b"--" + b + b"\r\nContent-Disposition: form-data; name=\"item_id\"\r\n\r\n" + sys.argv[2].encode()
        + b"\r\n--" + b + b"\r\nContent-Disposition: form-data; name=\"screenshot_file\"; filename=\"zopple1.png\"\r\n"
        + b"Content-Type: image/png\r\n\r\n" + png + b"\r\n--" + b + b"--\r\n")
open(sys.argv[1], "wb").write(body)
PY
size=$(stat -c %s "$work/upload.body")
out=$(wrk -t"$threads" -c"$threads" -d"${UPLOAD_DURATION:-5s}" --latency -s "$here/digest.lua" \
  "http://127.0.0.1:$http/items/uploadss" -- bench bench-password /items/uploadss POST \
  "$work/upload.body" "multipart/form-data; boundary=----------hhhhhhhhddddddsssssss" $(nonces))
summary "quorvel-server, uploads of $((size / 1024)) KiB" "$out"
rps=$(sed -n 's/^Requests\/sec: *\([0-9.]*\)/\1/p' <<<"$out")
python3 -c "print('upload throughput: %.1f MB/s' % ($rps * $size / 1e6))"
