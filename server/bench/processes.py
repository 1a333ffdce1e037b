#!/usr/bin/env python3
"""Several quorvel-server processes behind nginx on one PostgreSQL database, against
today's single process on SQLite, in one run: the authenticated project list (Digest on
every request, wrk with digest.lua) and uploads of a 1 MB PNG.

Usage: server/bench/processes.py [path/to/quorvel-server]   (default: the release build)
Environment: THREADS (worker threads per process, 4), CONNECTIONS (64), DURATION (10s),
WRK_THREADS (client threads for the list, 8),
PROCESSES ("1 2 4"). A private PostgreSQL 15 cluster is made in a temporary folder, with
fsync on (the tests' cluster runs without it), so that uploads are flushed as on SQLite."""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(os.path.dirname(here))
sys.path.insert(0, os.path.join(root, "tests/server/deploy"))
from behind_nginx import PG_BIN, Deployment, create_database, request, sign_up  # noqa: E402

server = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build/release/server/quorvel-server")
threads = int(os.environ.get("THREADS", "4"))
connections = int(os.environ.get("CONNECTIONS", "64"))
duration = os.environ.get("DURATION", "10s")
counts = [int(n) for n in os.environ.get("PROCESSES", "1 2 4").split()]
# wrk threads for the list, each on a nonce of its own (which nginx hashes to one process).
client_threads = int(os.environ.get("WRK_THREADS", "8"))
work = tempfile.mkdtemp(prefix="quorvel-processes-")
cluster = os.path.join(work, "pg")


def wrk(url, path, method="GET", body="-", ctype="-", nonces=(), wrk_threads=None, conns=None,
        length=None):
    out = subprocess.run(["wrk", "-t%d" % (wrk_threads or client_threads), "-c%d" % (conns or connections),
                          "-d" + (length or duration), "--latency", "-s",
                          os.path.join(here, "digest.lua"), url, "--", "bench", "bench-password",
                          path, method, body, ctype] + list(nonces),
                         capture_output=True, text=True, check=True).stdout
    rps = float(re.search(r"Requests/sec:\s*([\d.]+)", out).group(1))
    p99 = re.search(r"\s99%\s+([\d.]+\w+)", out).group(1)
    bad = re.search(r"Non-2xx or 3xx responses:\s*(\d+)", out)
    return rps, p99, int(bad.group(1)) if bad else 0


def nonces(d, port, n):
    found = []
    for _ in range(n):
        _, headers, _ = request(d.connection(port, False), "GET", "/summary/active_projects.xml")
        for k, v in headers:
            m = re.search(r'algorithm=MD5, nonce="([0-9a-f]+)"', v)
            if k.lower() == "www-authenticate" and m:
                found.append(m.group(1))
    return found


def upload_body(item):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))
    width, height = 1024, 256
    raw = b"".join(b"\0" + os.urandom(width * 4) for _ in range(height))
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0,
                                                              0, 0)) +
           chunk(b"IDAT", zlib.compress(raw, 1)) + chunk(b"IEND", b""))
    b = b"----------hhhhhhhhddddddsssssss"
    body = (b"--" + b + b"\r\nContent-Disposition: form-data; name=\"item_id\"\r\n\r\n" +
            item.encode() + b"\r\n--" + b + b"\r\nContent-Disposition: form-data; "
            b"name=\"screenshot_file\"; filename=\"zopple1.png\"\r\nContent-Type: image/png\r\n\r\n"
            + png + b"\r\n--" + b + b"--\r\n")
    path = os.path.join(work, "upload.body")
    with open(path, "wb") as f:
        f.write(body)
    return path, len(body)


def measure(label, d, port):
    """The project list and uploads through `port` (a process's own, or nginx's)."""
    assert sign_up(d.connection(d.tls_port, True), "bench", "bench-password") in (201, 422)
    out = subprocess.run(["curl", "-s", "--digest", "-u", "bench:bench-password",
                          "http://127.0.0.1:%d/items/create" % port, "-H",
                          "Content-Type: text/xml", "--data", "<item><subject>bench</subject>"
                          "<project><name>Personal</name></project></item>"],
                         capture_output=True, text=True).stdout
    item = re.search(r"<id[^>]*>(\d+)</id>", out).group(1)
    url = "http://127.0.0.1:%d" % port
    rps, p99, bad = wrk(url + "/summary/active_projects.xml", "/summary/active_projects.xml",
                        nonces=nonces(d, port, client_threads))
    body, size = upload_body(item)
    urps, up99, ubad = wrk(url + "/items/uploadss", "/items/uploadss", "POST", body,
                           "multipart/form-data; boundary=----------hhhhhhhhddddddsssssss",
                           nonces(d, port, 4), wrk_threads=4, conns=8, length="5s")
    print("%-40s %10.0f req/s  p99 %8s  non-2xx %-4d | uploads %6.0f/s (%4.0f MB/s) p99 %8s "
          "non-2xx %d" % (label, rps, p99, bad, urps, urps * size / 1e6, up99, ubad), flush=True)
    return rps, urps


results = {}
try:
    subprocess.run(["sh", os.path.join(root, "tests/server/storage/pg_cluster.sh"), "start",
                    cluster], check=True)
    psql = [PG_BIN + "/psql", "-q", "-h", cluster, "-U", "quorvel", "-d", "postgres", "-c"]
    subprocess.run(psql + ["ALTER SYSTEM SET fsync = on"], check=True)
    subprocess.run(psql + ["SELECT pg_reload_conf()"], check=True, capture_output=True)
    print("%d cores; %d worker threads per process, %d connections, %s" %
          (os.cpu_count(), threads, connections, duration), flush=True)

    d = Deployment(server, os.path.join(work, "sqlite"), None, processes=1, threads=threads,
                   signin_limit=0, nginx_workers=4)
    try:
        results["sqlite"] = measure("SQLite, 1 process (no nginx)", d, d.ports[0])
    finally:
        d.stop()
    for n in counts:
        database = create_database(cluster, "bench%d" % n)
        d = Deployment(server, os.path.join(work, "pg%d" % n), database, processes=n,
                       threads=threads, signin_limit=0, nginx_workers=4)
        try:
            if n == 1:
                results["pg-direct"] = measure("PostgreSQL, 1 process (no nginx)", d, d.ports[0])
            results[n] = measure("PostgreSQL, %d process%s behind nginx" %
                                 (n, "" if n == 1 else "es"), d, d.plain_port)
        finally:
            d.stop()
finally:
    subprocess.run(["sh", os.path.join(root, "tests/server/storage/pg_cluster.sh"), "stop",
                    cluster])
    shutil.rmtree(work, ignore_errors=True)

if "sqlite" in results and "pg-direct" in results:
    print("PostgreSQL / SQLite, one process: list %.2fx, uploads %.2fx" %
          (results["pg-direct"][0] / results["sqlite"][0],
           results["pg-direct"][1] / results["sqlite"][1]))
for n in counts:
    if n != 1 and 1 in results and n in results:
        print("%d processes / 1 behind nginx: list %.2fx, uploads %.2fx" %
              (n, results[n][0] / results[1][0], results[n][1] / results[1][1]))
