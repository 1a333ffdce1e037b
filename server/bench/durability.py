#!/usr/bin/env python3
"""Durability of quorvel-server's uploads: the server is killed with SIGKILL in the
middle of a stream of uploads and started again. Every upload that received its 201 must
be listed and byte-identical on disk, the database must pass PRAGMA integrity_check, and
nothing half-written may be listed.

Usage: server/bench/durability.py [path/to/quorvel-server] [--rounds N]
"""
import hashlib, os, random, re, signal, socket, sqlite3, subprocess, sys, tempfile, threading, time

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(os.path.dirname(here))
args = [a for a in sys.argv[1:] if not a.startswith("--")]
server = args[0] if args else os.path.join(root, "build/release/server/quorvel-server")
rounds = int(sys.argv[sys.argv.index("--rounds") + 1]) if "--rounds" in sys.argv else 3


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


work = tempfile.mkdtemp(prefix="quorvel-durability-")
data = os.path.join(work, "data")
http, https = free_port(), free_port()


def start():
    p = subprocess.Popen([server, "--data", data, "--http-port", str(http), "--https-port",
                          str(https), "--signin-limit", "0", "--upload-rate", "0"], stderr=subprocess.DEVNULL)
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", http), 0.2).close()
            return p
        except OSError:
            time.sleep(0.05)
    raise SystemExit("the server did not start")


def curl(*extra):
    return subprocess.run(["curl", "-s", "--digest", "-u", "ann:durability-pw", "-w", "\n%{http_code}",
                           *extra], capture_output=True, text=True).stdout


proc = start()
subprocess.run(["curl", "-s", "--cacert", os.path.join(data, "tls/ca.pem"),
                "https://localhost:%d/signup/create?plan=Free" % https, "-H", "Content-Type: text/xml",
                "--data", "<user><login>ann</login><email>ann@example.com</email><password>durability-pw"
                "</password><password_confirmation>durability-pw</password_confirmation></user>"],
               capture_output=True, check=True)
answer = curl("-H", "Content-Type: text/xml", "--data",
              "<item><subject>durability</subject><project><name>Personal</name></project></item>",
              "http://127.0.0.1:%d/items/create" % http)
item = re.search(r"<id[^>]*>(\d+)</id>", answer).group(1)

acknowledged = {}  # file id -> sha256 of the bytes sent
lock = threading.Lock()
stop = threading.Event()


def uploader(n):
    rng = random.Random(n)
    path = os.path.join(work, "body%d.png" % n)
    while not stop.is_set():
        body = b"\x89PNG\r\n\x1a\n" + rng.randbytes(rng.randint(20_000, 600_000))
        with open(path, "wb") as f:
            f.write(body)
        out = curl("-F", "item_id=" + item, "-F",
                   "screenshot_file=@%s;type=image/png;filename=zopple1.png" % path,
                   "http://127.0.0.1:%d/items/uploadss" % http)
        if out.endswith("\n201"):
            fid = int(re.search(r"<id>(\d+)</id>", out).group(1))
            with lock:
                acknowledged[fid] = hashlib.sha256(body).hexdigest()


def check():
    db = sqlite3.connect(os.path.join(data, "quorvel.sqlite"))
    integrity = db.execute("PRAGMA integrity_check").fetchone()[0]
    rows = db.execute("SELECT id, stored_name, size, sha256 FROM files").fetchall()
    db.close()
    listed = {r[0]: r for r in rows}
    missing = [f for f in acknowledged if f not in listed]
    wrong = []
    for fid, (_, stored, size, sha) in listed.items():
        path = os.path.join(data, "store/files", stored)
        try:
            content = open(path, "rb").read()
        except OSError:
            wrong.append(fid)
            continue
        digest = hashlib.sha256(content).hexdigest()
        if len(content) != size or digest != sha or (fid in acknowledged and acknowledged[fid] != digest):
            wrong.append(fid)
    return integrity, len(listed), missing, wrong


failed = False
for r in range(rounds):
    stop.clear()
    workers = [threading.Thread(target=uploader, args=(r * 10 + i,)) for i in range(4)]
    for w in workers:
        w.start()
    time.sleep(random.uniform(1.5, 3.0))
    proc.send_signal(signal.SIGKILL)
    proc.wait()
    stop.set()
    for w in workers:
        w.join()
    proc = start()
    integrity, listed, missing, wrong = check()
    ok = integrity == "ok" and not missing and not wrong
    failed |= not ok
    print("round %d: %d uploads acknowledged in all, %d listed, integrity %s, missing %d, "
          "damaged or half-written %d -> %s" % (r + 1, len(acknowledged), listed, integrity,
                                                len(missing), len(wrong), "ok" if ok else "FAILED"))
proc.send_signal(signal.SIGTERM)
proc.wait()
subprocess.run(["rm", "-rf", work])
sys.exit(1 if failed else 0)
