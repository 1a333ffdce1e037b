#!/usr/bin/env python3
"""One of two quorvel-server processes behind nginx is killed with SIGKILL while four
streams of uploads go through nginx: every upload that got its 201 is listed and
byte-identical, nothing half-stored is listed, and the other process goes on serving.
  tst_kill_one_of_two.py SERVER_BINARY WORK_FOLDER   (QUORVEL_TEST_PG_HOST: the cluster)"""
import hashlib
import os
import random
import re
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from behind_nginx import (PG_BIN, Deployment, DigestClient, create_database, request,
                          sign_up)

BINARY, FOLDER = sys.argv[1], sys.argv[2]


def multipart(item, body):
    boundary = "qvboundary%d" % random.getrandbits(48)
    head = ("--%s\r\nContent-Disposition: form-data; name=\"item_id\"\r\n\r\n%s\r\n"
            "--%s\r\nContent-Disposition: form-data; name=\"screenshot_file\"; "
            "filename=\"shot.png\"\r\nContent-Type: image/png\r\n\r\n" %
            (boundary, item, boundary)).encode()
    return head + body + ("\r\n--%s--\r\n" % boundary).encode(), boundary


class Uploads:
    """Streams of uploads through nginx's balanced port, each on a kept connection."""

    def __init__(self, d, item):
        self.d = d
        self.item = item
        self.acknowledged = {}  # file id -> sha256 of the bytes sent
        self.after_kill = 0     # acknowledged once one process was gone
        self.killed = threading.Event()
        self.stop = threading.Event()
        self.lock = threading.Lock()

    def stream(self, n):
        rng = random.Random(n)
        client = DigestClient("ann", "secret123")
        conn = self.d.connection(self.d.plain_port, False)
        while not self.stop.is_set():
            body = b"\x89PNG\r\n\x1a\n" + rng.randbytes(rng.randint(20_000, 600_000))
            payload, boundary = multipart(self.item, body)
            headers = {"Content-Type": "multipart/form-data; boundary=" + boundary}
            if client.nonce:
                headers["Authorization"] = client.authorization("POST", "/items/uploadss")
            try:
                status, got, answer = request(conn, "POST", "/items/uploadss", payload, headers,
                                              keep=True)
            except OSError:
                conn.close()
                conn = self.d.connection(self.d.plain_port, False)
                continue
            if status == 401:
                client.take_challenge(got)
            elif status == 201:
                fid = int(re.search(rb"<id>(\d+)</id>", answer).group(1))
                with self.lock:
                    self.acknowledged[fid] = hashlib.sha256(body).hexdigest()
                    if self.killed.is_set():
                        self.after_kill += 1
        conn.close()


def wait_for(condition, seconds):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


def psql(database, sql):
    out = subprocess.run([PG_BIN + "/psql", "-At", "-F", "|", "-d", database, "-c", sql],
                         check=True, capture_output=True, text=True).stdout
    return [line.split("|") for line in out.splitlines() if line]


class KillOneOfTwo(unittest.TestCase):
    def test_uploads_survive_the_loss_of_one_process(self):
        database = create_database(os.environ["QUORVEL_TEST_PG_HOST"],
                                   "kill_%d_%d" % (os.getpid(), int(time.time())))
        d = Deployment(BINARY, FOLDER, database, processes=2, signin_limit=0)
        try:
            self.assertEqual(sign_up(d.connection(d.tls_port, True), "ann", "secret123"), 201)
            client = DigestClient("ann", "secret123")
            _, got, _ = request(d.connection(d.plain_port, False), "POST", "/items/create")
            client.take_challenge(got)
            status, _, answer = request(
                d.connection(d.plain_port, False), "POST", "/items/create",
                "<item><subject>kill</subject><project><name>Personal</name></project></item>",
                {"Authorization": client.authorization("POST", "/items/create"),
                 "Content-Type": "text/xml"})
            self.assertEqual(status, 200)
            item = re.search(rb"<id[^>]*>(\d+)</id>", answer).group(1).decode()

            uploads = Uploads(d, item)
            streams = [threading.Thread(target=uploads.stream, args=(i,)) for i in range(4)]
            for s in streams:
                s.start()
            # The kill lands while the streams are busy, however loaded the machine is:
            # once some uploads are in, at a random moment of the next ones.
            self.assertTrue(wait_for(lambda: len(uploads.acknowledged) >= 8, 60))
            time.sleep(random.uniform(0, 0.5))
            before = len(uploads.acknowledged)
            d.kill(0)
            uploads.killed.set()
            wait_for(lambda: uploads.after_kill >= 8, 60)
            uploads.stop.set()
            for s in streams:
                s.join()

            self.assertGreater(before, 0)
            # The other process went on taking uploads through nginx.
            self.assertGreater(uploads.after_kill, 0)
            rows = psql(database, "SELECT f.id, f.size, f.sha256, "
                        "coalesce(sum(length(c.bytes)), 0), "
                        "encode(sha256(coalesce(string_agg(c.bytes, ''::bytea ORDER BY c.seq), "
                        "''::bytea)), 'hex') FROM files f LEFT JOIN file_chunks c "
                        "ON c.file_id = f.id GROUP BY f.id")
            listed = {int(r[0]): r for r in rows}
            missing = [f for f in uploads.acknowledged if f not in listed]
            self.assertEqual(missing, [])
            for fid, (_, size, sha, stored, stored_sha) in listed.items():
                self.assertEqual(int(stored), int(size), "file %d half-stored" % fid)
                self.assertEqual(stored_sha, sha, "file %d damaged" % fid)
                if fid in uploads.acknowledged:
                    self.assertEqual(stored_sha, uploads.acknowledged[fid])
            check = subprocess.run([BINARY, "admin", "--data", FOLDER + "/data1", "--database",
                                    database, "check"], capture_output=True, text=True)
            self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
            print("acknowledged %d (%d after the kill), listed %d" %
                  (len(uploads.acknowledged), uploads.after_kill, len(listed)))
        finally:
            d.stop()


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
