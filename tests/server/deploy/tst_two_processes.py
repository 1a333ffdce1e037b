#!/usr/bin/env python3
"""Two quorvel-server processes on one PostgreSQL database behind nginx: whatever one of
them hands out (a sign-in, a web session, a remote-login code, a Digest nonce, a failure
count) holds on the other.
An item sent to both at once with one idempotency key is made once.
  tst_two_processes.py SERVER_BINARY WORK_FOLDER   (QUORVEL_TEST_PG_HOST: the cluster)"""
import base64
import os
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from behind_nginx import (PG_BIN, Deployment, DigestClient, create_database, header, request,
                          sign_up)

BINARY, FOLDER = sys.argv[1], sys.argv[2]
LIMIT = 3


class TwoProcesses(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        name = "two_%d_%d" % (os.getpid(), int(time.time()))
        database = create_database(os.environ["QUORVEL_TEST_PG_HOST"], name)
        cls.d = Deployment(BINARY, FOLDER, database, processes=2, signin_limit=LIMIT)
        # The account is made through the balanced TLS port.
        status = sign_up(cls.d.connection(cls.d.tls_port, True), "ann", "secret123")
        assert status == 201, status

    @classmethod
    def tearDownClass(cls):
        cls.d.stop()

    def plain(self, i):
        return self.d.connection(self.d.pinned[i][0], False)

    def tls(self, i):
        return self.d.connection(self.d.pinned[i][1], True)

    def basic(self, password="secret123", login="ann"):
        token = base64.b64encode(("%s:%s" % (login, password)).encode()).decode()
        return {"Authorization": "Basic " + token}

    def test_nonce_of_one_signs_in_to_the_other_and_cannot_be_replayed(self):
        target = "/summary/active_projects.xml"
        client = DigestClient("ann", "secret123")
        status, headers, _ = request(self.plain(0), "GET", target)
        self.assertEqual(status, 401)
        client.take_challenge(headers)
        # Signed in through the first: the nonce is now the first's to check.
        status, _, body = request(self.plain(0), "GET", target, headers={
            "Authorization": client.authorization("GET", target)})
        self.assertEqual(status, 200)
        self.assertIn(b"Personal", body)
        # An answer to it through the second is refused as stale, with a nonce of its own
        # that sends the item through the second.
        item = ("<item><subject>from the other</subject><project><name>Personal</name>"
                "</project></item>")
        xml = {"Content-Type": "text/xml"}
        auth = client.authorization("POST", "/items/create")
        status, headers, _ = request(self.plain(1), "POST", "/items/create", item,
                                     dict(xml, Authorization=auth))
        self.assertEqual(status, 401)
        self.assertTrue(any("stale=true" in v for v in header(headers, "www-authenticate")))
        # That very answer, sent to the first (where it was not used yet), still counts once.
        status, _, body = request(self.plain(0), "POST", "/items/create", item,
                                  dict(xml, Authorization=auth))
        self.assertEqual(status, 200, body)
        client.take_challenge(headers)
        auth = client.authorization("POST", "/items/create")
        status, _, body = request(self.plain(1), "POST", "/items/create", item,
                                  dict(xml, Authorization=auth))
        self.assertEqual(status, 200, body)
        self.assertIn(b"<id", body)
        # The very same answer once more, to either process: refused.
        for i in (0, 1):
            status, _, _ = request(self.plain(i), "POST", "/items/create", item,
                                   dict(xml, Authorization=auth))
            self.assertEqual(status, 401, "process %d" % i)
        # A nonce of the first, answered first to the second: one key signs for both.
        client = DigestClient("ann", "secret123")
        client.take_challenge(request(self.plain(0), "GET", target)[1])
        self.assertEqual(request(self.plain(1), "GET", target, headers={
            "Authorization": client.authorization("GET", target)})[0], 200)
        # Through the balancer, a client that keeps its nonce goes on being served.
        client = DigestClient("ann", "secret123")
        conn = self.d.connection(self.d.plain_port, False)
        client.take_challenge(request(conn, "GET", target, keep=True)[1])
        for _ in range(20):
            self.assertEqual(request(conn, "GET", target, keep=True, headers={
                "Authorization": client.authorization("GET", target)})[0], 200)
        conn.close()

    def test_project_list_follows_the_operator_on_every_process(self):
        def names(i):
            status, _, body = request(self.tls(i), "GET", "/summary/active_projects.xml",
                                      headers=self.basic())
            self.assertEqual(status, 200)
            return body
        for i in (0, 1):
            self.assertNotIn(b"Bugs", names(i))  # and kept by each process
        added = subprocess.run([BINARY, "admin", "--data", FOLDER + "/data0", "--database",
                                self.d.database, "add-project", "--account", "ann", "--name",
                                "Bugs", "--use-png", "false", "--jpeg-compression", "70",
                                "--allow-attachments", "true", "--is-personal", "false"],
                               capture_output=True, text=True)
        self.assertEqual(added.returncode, 0, added.stderr)
        time.sleep(0.5)  # the word goes round through the database
        for i in (0, 1):
            self.assertIn(b"Bugs", names(i), "process %d" % i)

    def test_remote_login_code_of_one_is_used_once_through_the_other(self):
        status, _, body = request(self.tls(0), "GET", "/personal/remote_login_code.xml",
                                  headers=self.basic())
        self.assertEqual(status, 200, body)
        self.assertIn(b"<full-domain>localhost:%d</full-domain>" % self.d.tls_port, body)
        code = body.split(b"<remote-login-code>")[1].split(b"<")[0].decode()
        status, headers, _ = request(self.tls(1), "GET", "/sessions/new?remote_login_code=" +
                                     code)
        self.assertEqual(status, 303)
        cookie = [c.split(";")[0] for c in header(headers, "set-cookie")
                  if c.startswith("qv_session=")][0]
        self.assertIn("Secure", header(headers, "set-cookie")[0] + ";".join(
            header(headers, "set-cookie")))
        # Used: refused by both.
        for i in (0, 1):
            self.assertEqual(request(self.tls(i), "GET", "/sessions/new?remote_login_code=" +
                                     code)[0], 403)
        # The session opened on the second works on the first.
        status, _, body = request(self.tls(0), "GET", "/projects", headers={"Cookie": cookie})
        self.assertEqual(status, 200)
        self.assertIn(b"Personal", body)

    def test_no_code_without_tls_at_nginx(self):
        # Plain HTTP through nginx: the proxy says http, so no code, whatever a client claims.
        status, _, _ = request(self.plain(0), "GET", "/personal/remote_login_code.xml",
                               headers=dict(self.basic(), **{"X-Forwarded-Proto": "https"}))
        self.assertEqual(status, 403)

    def test_failures_counted_by_one_hold_on_the_other(self):
        for i in range(LIMIT):
            status = request(self.tls(i % 2), "GET", "/summary/active_projects.xml",
                             headers=self.basic("wrong-one", "bob"))[0]
            self.assertEqual(status, 401)
        time.sleep(0.5)  # the word goes round through the database
        for i in (0, 1):
            status, headers, _ = request(self.tls(i), "GET", "/summary/active_projects.xml",
                                         headers=self.basic("wrong-one", "bob"))
            self.assertEqual(status, 429, "process %d" % i)
            self.assertTrue(header(headers, "retry-after"))
        # Another account from the same address is not held back yet.
        self.assertEqual(request(self.tls(1), "GET", "/summary/active_projects.xml",
                                 headers=self.basic())[0], 200)

    def test_one_item_for_a_key_sent_to_both_at_once(self):
        item = ("<item><subject>raced</subject><project><name>Personal</name></project>"
                "</item>")
        for i in (0, 1):  # each process checks the password once, before the race
            self.assertEqual(request(self.tls(i), "GET", "/summary/active_projects.xml",
                                     headers=self.basic())[0], 200)
        rounds, racers = 8, 4
        for r in range(rounds):
            key = "race-%d-%s" % (r, os.urandom(8).hex())
            start = threading.Barrier(racers)
            answers = [None] * racers

            def send(n):
                conn = self.tls(n % 2)
                conn.connect()
                start.wait()
                answers[n] = request(conn, "POST", "/items/create", item, dict(
                    self.basic(), **{"Content-Type": "text/xml", "Idempotency-Key": key}))
            threads = [threading.Thread(target=send, args=(n,)) for n in range(racers)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            for status, headers, body in answers:
                self.assertEqual(status, 200, body)
                self.assertEqual(header(headers, "idempotency-key"), [key])
                self.assertEqual(body, answers[0][2])
        made = subprocess.run([PG_BIN + "/psql", self.d.database, "-At", "-c",
                               "SELECT COUNT(*) FROM items WHERE subject = 'raced'"],
                              capture_output=True, text=True, check=True)
        self.assertEqual(made.stdout.strip(), str(rounds))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
