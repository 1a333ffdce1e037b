#!/usr/bin/env python3
"""Starts quorvel-server processes on one PostgreSQL database behind nginx (TLS ended at
nginx, --trusted-proxy), in a folder of the build tree. Used by the two-process test and
by the benchmark and durability runs.

nginx listens on: a balanced plain and a balanced TLS port over every process, and for
each process a plain and a TLS port that reach only that process (so a test can say which
process answers)."""
import hashlib
import os
import re
import shutil
import signal
import socket
import ssl
import subprocess
import time
import http.client

PG_BIN = os.environ.get("QUORVEL_PG_BIN", "/usr/lib/postgresql/15/bin")


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_port(port, proc=None, seconds=30):
    end = time.time() + seconds
    while time.time() < end:
        if proc and proc.poll() is not None:
            raise RuntimeError("process %d ended (%s)" % (proc.pid, proc.returncode))
        try:
            socket.create_connection(("127.0.0.1", port), 0.2).close()
            return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("nothing listens on %d" % port)


def create_database(pg_host, name):
    subprocess.run([PG_BIN + "/psql", "-q", "-h", pg_host, "-U", "quorvel", "-d", "postgres",
                    "-c", "CREATE DATABASE " + name], check=True)
    return "postgresql://quorvel@/%s?host=%s" % (name, pg_host)


class Deployment:
    def __init__(self, binary, folder, database, processes=2, threads=4, signin_limit=20,
                 nginx_workers=2):
        self.binary = binary
        self.folder = os.path.abspath(folder)
        self.database = database
        self.threads = threads
        self.signin_limit = signin_limit
        self.servers = []  # [port, Popen]
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(self.folder + "/nginx/logs")
        self.ports = [free_port() for _ in range(processes)]
        self.tls_port = free_port()
        self.plain_port = free_port()
        self.pinned = [(free_port(), free_port()) for _ in range(processes)]  # plain, tls
        self.ca = self.folder + "/cert.pem"
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                        "ec_paramgen_curve:P-256", "-nodes", "-days", "2", "-subj",
                        "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1",
                        "-keyout", self.folder + "/key.pem", "-out", self.ca],
                       check=True, capture_output=True)
        self.nginx_workers = nginx_workers
        for i in range(processes):
            self.start_server(i)
        self.start_nginx()

    def start_server(self, i):
        port = self.ports[i]
        data = "%s/data%d" % (self.folder, i)
        os.makedirs(data, exist_ok=True)
        with open("%s/server%d.log" % (self.folder, i), "a") as log:
            # SQLite (no database): one process, as it is run today.
            database = ["--database", self.database] if self.database else []
            proc = subprocess.Popen(
                [self.binary, "--data", data] + database +
                ["--http-port", str(port), "--https-port", "-1", "--trusted-proxy", "127.0.0.1",
                 "--domain", "localhost:%d" % self.tls_port, "--threads", str(self.threads),
                 "--signin-limit", str(self.signin_limit),
                 # The tests and benchmarks upload far faster than one account's usual rate.
                 "--upload-rate", "0"], stdout=log, stderr=subprocess.STDOUT)
        if i < len(self.servers):
            self.servers[i] = [port, proc]
        else:
            self.servers.append([port, proc])
        wait_port(port, proc)

    def start_nginx(self):
        upstream = "".join("    server 127.0.0.1:%d max_fails=1 fail_timeout=2s;\n" % p
                           for p in self.ports)
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../server/"
                               "deploy/quorvel-proxy.conf")) as f:
            proxy = f.read()
        tls = ("ssl_certificate %s/cert.pem; ssl_certificate_key %s/key.pem; "
               "ssl_protocols TLSv1.2 TLSv1.3;\n" % (self.folder, self.folder))

        def server(port, upstream_name, ssl_on):
            return ("server {\n listen 127.0.0.1:%d%s;\n server_name localhost;\n %s%s}\n" %
                    (port, " ssl" if ssl_on else "", tls if ssl_on else "",
                     proxy.replace("http://quorvel", "http://" + upstream_name)))
        servers = server(self.plain_port, "quorvel", False) + server(self.tls_port, "quorvel",
                                                                      True)
        # As server/deploy/nginx.conf: a nonce's requests go to one process.
        upstreams = ("map $http_authorization $quorvel_route {\n"
                     "    \"~nonce=\\\"(?<nonce>[^\\\"]+)\\\"\" $nonce;\n"
                     "    default $request_id;\n}\n"
                     "upstream quorvel {\n    hash $quorvel_route consistent;\n%s"
                     "    keepalive 64;\n}\n" % upstream)
        for i, (plain, tlsp) in enumerate(self.pinned):
            upstreams += ("upstream p%d {\n    server 127.0.0.1:%d;\n    keepalive 16;\n}\n" %
                          (i, self.ports[i]))
            servers += server(plain, "p%d" % i, False) + server(tlsp, "p%d" % i, True)
        user = "user nobody nogroup;\n" if os.getuid() == 0 else ""
        conf = ("%sworker_processes %d;\npid %s/nginx/nginx.pid;\nerror_log %s/nginx/logs/error.log;\n"
                "events { worker_connections 4096; }\nhttp {\n access_log off;\n"
                " client_body_temp_path %s/nginx/body;\n proxy_temp_path %s/nginx/proxy;\n"
                " fastcgi_temp_path %s/nginx/fcgi;\n uwsgi_temp_path %s/nginx/uwsgi;\n"
                " scgi_temp_path %s/nginx/scgi;\n%s%s}\n" %
                ((user, self.nginx_workers) + (self.folder,) * 7 + (upstreams, servers)))
        with open(self.folder + "/nginx/nginx.conf", "w") as f:
            f.write(conf)
        self.nginx = subprocess.Popen(["nginx", "-p", self.folder + "/nginx", "-c",
                                       self.folder + "/nginx/nginx.conf", "-g", "daemon off;"])
        for port in [self.plain_port, self.tls_port] + [p for pair in self.pinned for p in pair]:
            wait_port(port, self.nginx)

    def kill(self, i):
        self.servers[i][1].send_signal(signal.SIGKILL)
        self.servers[i][1].wait()

    def stop(self):
        if self.nginx.poll() is None:
            self.nginx.terminate()
            self.nginx.wait()
        for _, proc in self.servers:
            if proc.poll() is None:
                proc.terminate()
                proc.wait()

    # --- requests -------------------------------------------------------------------------

    def connection(self, port, tls):
        if tls:
            context = ssl.create_default_context(cafile=self.ca)
            return http.client.HTTPSConnection("localhost", port, context=context, timeout=30)
        return http.client.HTTPConnection("127.0.0.1", port, timeout=30)


def request(conn, method, target, body=None, headers=None, keep=False):
    """One request; the connection is closed after it unless `keep`."""
    try:
        conn.request(method, target, body=body, headers=headers or {})
        r = conn.getresponse()
        return r.status, r.getheaders(), r.read()
    finally:
        if not keep:
            conn.close()


def header(headers, name):
    return [v for k, v in headers if k.lower() == name.lower()]


class DigestClient:
    """Answers the service's SHA-256 Digest challenges; every answer with a new count."""

    def __init__(self, login, password):
        self.login = login
        self.password = password
        self.nonce = None
        self.nc = 0

    def take_challenge(self, headers):
        for value in header(headers, "www-authenticate"):
            if "SHA-256" in value:
                self.nonce = re.search(r'nonce="([^"]+)"', value).group(1)
                self.opaque = re.search(r'opaque="([^"]+)"', value).group(1)
                self.nc = 0
                return

    def authorization(self, method, target):
        self.nc += 1
        h = lambda t: hashlib.sha256(t.encode()).hexdigest()
        ha1 = h("%s:Quorvel:%s" % (self.login, self.password))
        ha2 = h("%s:%s" % (method, target))
        nc = "%08x" % self.nc
        cnonce = os.urandom(8).hex()
        response = h("%s:%s:%s:%s:auth:%s" % (ha1, self.nonce, nc, cnonce, ha2))
        return ('Digest username="%s", realm="Quorvel", nonce="%s", uri="%s", '
                'algorithm=SHA-256, qop=auth, nc=%s, cnonce="%s", response="%s", opaque="%s"'
                % (self.login, self.nonce, target, nc, cnonce, response, self.opaque))


def sign_up(conn, login, password):
    body = ("<user><login>%s</login><email>%s@example.com</email><password>%s</password>"
            "<password_confirmation>%s</password_confirmation></user>" %
            (login, login, password, password))
    return request(conn, "POST", "/signup/create?plan=Free", body,
                   {"Content-Type": "text/xml"})[0]
