#!/usr/bin/env python3
"""pesadora-lab serve against hostile local clients, through real sockets: bodies and heads
past their limits, slow and idle connections by the hundred, waits whose clients leave, a
page reaching a wildcard address under another name, requests without the token a server
open to other machines asks for, paths that are nearly a route's, and signals while clients
hold on.
Every wait is for a condition; the socket time-outs only bound a test that would hang.
    serve_limits_test.py PESADORA_LAB"""
import json
import os
import re
import select
import signal
import socket
import subprocess
import sys
import tempfile
import unittest

LAB = sys.argv.pop(1) if len(sys.argv) > 1 else "pesadora-lab"
STILL = "0.000001"  # one paced pass every 80 minutes: every pass is one a request asked for
BOUND = 60  # seconds: a read that is never answered fails the test instead of hanging it
MIB = 1024 * 1024


class Server:
    def __init__(self, *args, cwd=None):
        self.proc = subprocess.Popen([LAB, "serve", "--port", "0", "--speed", STILL, *args],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd)
        self.url = self.proc.stdout.readline().decode().strip()
        self.base, _, self.token = self.url.partition("/?token=")
        self.port = int(self.base.rstrip("/").rsplit(":", 1)[1])
        self.address = "127.0.0.1"

    def end(self, sig=signal.SIGTERM):
        self.proc.send_signal(sig)
        status = self.proc.wait(timeout=BOUND)
        self.err = self.proc.stderr.read().decode()
        self.proc.stdout.close()
        self.proc.stderr.close()
        return status

    def peak_kib(self):
        with open(f"/proc/{self.proc.pid}/status") as f:
            return next(int(l.split()[1]) for l in f if l.startswith("VmHWM:"))

    def connect(self):
        s = socket.create_connection((self.address, self.port), timeout=BOUND)
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return s

    def head(self, method, path, *headers, host=None):
        host = host or f"127.0.0.1:{self.port}"
        lines = [f"{method} {path} HTTP/1.1", f"Host: {host}", *headers]
        return ("\r\n".join(lines) + "\r\n\r\n").encode()

    def send(self, data, sock=None):
        """Sends `data` on a new connection; the status and body of the answer."""
        s = sock or self.connect()
        try:
            s.sendall(data)
        except OSError:
            pass  # refused before the whole request was read: the answer tells
        return answer(s)

    def call(self, method, path, body=b"", *headers, host=None):
        head = self.head(method, path, f"Content-Length: {len(body)}",
                         "Content-Type: application/json", *headers, host=host)
        return self.send(head + body)


def answer(s):
    got = b""
    try:
        while True:
            d = s.recv(65536)
            if not d:
                break
            got += d
    except ConnectionResetError:
        pass
    s.close()
    if not got:
        return 0, b""
    head, _, body = got.partition(b"\r\n\r\n")
    return int(head.split()[1]), body


class Limits(unittest.TestCase):
    def setUp(self):
        self.server = Server()

    def tearDown(self):
        self.assertEqual(self.server.end(), 0)

    def test_framing_and_heads_past_their_limits_are_refused(self):
        s = self.server
        many = [f"X-{i}: a" for i in range(200)]
        large = [f"X-{i}: {'a' * 8000}" for i in range(20)]
        cases = [
            ("a length that is not a number", ["Content-Length: abc"], b"", 400),
            ("two different lengths", ["Content-Length: 1", "Content-Length: 2"], b"cc", 400),
            ("a compressed body", ["Content-Length: 2", "Content-Encoding: gzip"], b"cc", 415),
            ("too many headers", ["Content-Length: 1", *many], b"c", 431),
            ("too many header bytes", ["Content-Length: 1", *large], b"c", 431),
        ]
        for what, headers, body, status in cases:
            with self.subTest(what):
                got, text = s.send(s.head("POST", "/api/keys", *headers) + body)
                self.assertEqual(got, status, text)
        # None of them ran a pass; one length given twice alike is taken.
        ok = s.head("POST", "/api/keys", "Content-Length: 1", "Content-Length: 1") + b"c"
        got, text = s.send(ok)
        self.assertEqual(got, 200, text)
        self.assertIn(b'"passes":1,', text)

    def test_bodies_without_a_length_or_chunked_are_counted_as_they_come(self):
        s = self.server
        chunk = b"10000\r\n" + b"c" * 0x10000 + b"\r\n"
        cases = [
            ("chunked", ["Transfer-Encoding: chunked"], chunk),
            ("without a length", [], b"c" * 0x10000),
        ]
        for what, headers, piece in cases:
            with self.subTest(what):
                for _ in range(4):  # at once, as a flood would
                    conn = s.connect()
                    conn.sendall(s.head("POST", "/api/keys", *headers))
                    try:
                        for _ in range(64 * MIB // len(piece)):
                            conn.sendall(piece)
                        conn.shutdown(socket.SHUT_WR)
                    except OSError:
                        pass  # closed by the server past the limit
                    got, text = answer(conn)
                    self.assertIn(got, (0, 400, 413), text)
        self.assertLess(s.peak_kib(), 64 * 1024)
        self.assertEqual(s.call("GET", "/api/picture")[0], 200)

    def test_slow_and_idle_connections_keep_no_request_waiting(self):
        s = self.server
        slow = [s.connect() for _ in range(400)]
        for c in slow:
            c.sendall(b"G")
        for _ in range(3):  # while every one of them goes on sending
            for c in slow:
                try:
                    c.sendall(b"E")
                except OSError:
                    pass
            got, text = s.call("GET", "/api/speed")
            self.assertEqual(got, 200, text)
        # Each of them is closed (a newcomer's room, or its deadline), none answered 200.
        for c in slow:
            self.assertNotEqual(answer(c)[0], 200)

    def wait_of_one_pass(self):
        """A paced wait of one pass, with passes run at once until it is answered."""
        s = self.server
        one = b'{"passes": 1}'
        w = s.connect()
        w.sendall(s.head("POST", "/api/wait", f"Content-Length: {len(one)}",
                         "Content-Type: application/json") + one)
        while not select.select([w], [], [], 0)[0]:
            self.assertEqual(s.call("POST", "/api/wait", b'{"passes": 1, "now": true}')[0], 200)
        return answer(w)

    def test_waits_are_bounded_and_end_when_their_client_leaves(self):
        s = self.server
        body = b'{"passes": 1000000}'
        req = s.head("POST", "/api/wait", f"Content-Length: {len(body)}",
                     "Content-Type: application/json") + body
        waits = [s.connect() for _ in range(32)]
        for w in waits:
            w.sendall(req)
        # Once they are all taken, another one is refused. A probe may come before one of them,
        # which is then refused and sent again.
        for _ in range(1000):
            got, text = self.wait_of_one_pass()
            for w in select.select(waits, [], [], 0)[0]:
                i = waits.index(w)
                self.assertEqual(answer(w)[0], 503)
                waits[i] = s.connect()
                waits[i].sendall(req)
            if got == 503 and not select.select(waits, [], [], 0)[0]:
                break
            self.assertIn(got, (200, 503), text)
        self.assertEqual(got, 503, text)
        self.assertIn(b"too many waits", text)
        for w in waits:
            w.close()
        # Once the left ones have ended, a wait is taken again and runs to its end.
        for _ in range(1000):
            got, text = self.wait_of_one_pass()
            if got == 200:
                break
            self.assertEqual(got, 503, text)
        self.assertEqual(got, 200, text)


class Conventions(unittest.TestCase):
    """HTTP as RFC 9110 and 9112 have it."""

    def setUp(self):
        self.server = Server()

    def tearDown(self):
        self.assertEqual(self.server.end(), 0)

    def test_answers_follow_the_rfcs(self):
        s, p = self.server, self.server.port
        too_large = s.head("POST", "/api/keys", f"Content-Length: {2 * MIB}")
        cases = [
            ("a host name in capitals", s.head("GET", "/api/speed", host=f"LOCALHOST:{p}"), 200),
            ("a float that is whole", None, 200),
            ("a body too large", too_large + b"c" * (2 * MIB), 413),
            ("a power cycle with no body", s.head("POST", "/api/power-cycle"), 200),
            ("the icon", s.head("GET", "/favicon.ico"), 200),
        ]
        for what, req, status in cases:
            with self.subTest(what):
                if req is None:
                    for number in (b"100.0", b"1e2"):
                        got, text = s.call("POST", "/api/wait", b'{"passes": %s, "now": true}' % number)
                        self.assertEqual(got, status, text)
                    continue
                got, text = s.send(req)
                self.assertEqual(got, status, text)
        self.assertIn(b"<svg", s.send(s.head("GET", "/favicon.ico"))[1])
        self.assertEqual(s.call("POST", "/api/wait", b'{"passes": 1e309}')[0], 400)

    def test_a_wrong_method_is_told_what_the_path_takes(self):
        s = self.server
        conn = s.connect()
        conn.sendall(s.head("DELETE", "/api/eeprom", "Content-Length: 0"))
        head = b""
        while b"\r\n\r\n" not in head:
            head += conn.recv(4096)
        conn.close()
        self.assertTrue(head.startswith(b"HTTP/1.1 405"), head)
        self.assertIn(b"Allow: GET, PUT\r\n", head)

    def test_streams_end_as_streams_do(self):
        s = self.server
        old = s.connect()
        old.sendall(b"GET /api/events HTTP/1.0\r\nHost: 127.0.0.1:%d\r\n\r\n" % s.port)
        new = s.connect()
        new.sendall(s.head("GET", "/api/events"))
        for c in (old, new):
            self.assertTrue(c.recv(1))  # under way
        self.assertEqual(s.end(), 0)
        got = {}
        for name, c in (("1.0", old), ("1.1", new)):
            data = b""
            while True:
                d = c.recv(65536)
                if not d:
                    break
                data += d
            got[name] = data
        self.assertNotIn(b"chunked", got["1.0"])
        self.assertIn(b"Transfer-Encoding: chunked", got["1.1"])
        self.assertTrue(got["1.1"].endswith(b"\r\n0\r\n\r\n"), got["1.1"][-40:])
        self.server = Server()  # for tearDown


class Signals(unittest.TestCase):
    def test_a_signal_ends_it_whatever_its_clients_do(self):
        with tempfile.TemporaryDirectory() as d:
            for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
                with self.subTest(sig=sig):
                    s = Server("--eeprom", "eeprom.bin", cwd=d)
                    self.assertEqual(s.call("POST", "/api/keys", b"ccvxxxv")[0], 200)
                    saved = open(os.path.join(d, "eeprom.bin"), "rb").read()
                    slow = s.connect()
                    slow.sendall(b"GET /api/spe")
                    body = b'{"passes": 1000000}'
                    wait = s.connect()
                    wait.sendall(s.head("POST", "/api/wait", f"Content-Length: {len(body)}",
                                        "Content-Type: application/json") + body)
                    stream = s.connect()
                    stream.sendall(s.head("GET", "/api/events"))
                    self.assertTrue(stream.recv(1))  # the stream is under way
                    self.assertEqual(s.end(sig), 0)
                    self.assertEqual(open(os.path.join(d, "eeprom.bin"), "rb").read(), saved)
                    for c in (slow, wait, stream):
                        c.close()


class Wildcard(unittest.TestCase):
    def setUp(self):
        self.server = Server("--bind", "0.0.0.0", "--allow-host", "panel.example")
        self.p = self.server.port

    def tearDown(self):
        self.assertEqual(self.server.end(), 0)
        self.assertIn("pages of other sites cannot", self.server.err)

    def test_a_page_under_another_name_is_refused(self):
        s, p = self.server, self.p
        cases = [
            ("the loopback address", f"127.0.0.1:{p}", None, 200),
            ("localhost", f"localhost:{p}", None, 200),
            ("an allowed name", f"panel.example:{p}", None, 200),
            ("the page's own origin", f"127.0.0.1:{p}", f"http://127.0.0.1:{p}", 200),
            ("rebinding", f"rebind.attacker.example:{p}", f"http://rebind.attacker.example:{p}",
             403),
            ("another site's page", f"127.0.0.1:{p}", f"http://rebind.attacker.example:{p}",
             403),
            ("an allowed name on another port", f"panel.example:{p + 1}", None, 403),
        ]
        for what, host, origin, status in cases:
            with self.subTest(what):
                headers = [f"Origin: {origin}"] if origin else []
                headers.append(f"Authorization: Bearer {s.token}")
                got, text = s.call("POST", "/api/keys", b"c", *headers, host=host)
                self.assertEqual(got, status, text)
                got, text = s.call("PUT", "/api/eeprom", b"[" + b"0," * 255 + b"0]", *headers,
                                   host=host)
                self.assertEqual(got, 200 if status == 200 else 403, text)


class Token(unittest.TestCase):
    """Open to other machines, the server asks for the token of the URL it printed."""

    def setUp(self):
        self.server = Server("--bind", "0.0.0.0")

    def tearDown(self):
        self.assertEqual(self.server.end(), 0)

    def test_the_printed_url_carries_a_token_that_every_request_needs(self):
        s = self.server
        self.assertRegex(s.url, r"^http://0\.0\.0\.0:\d+/\?token=[0-9a-f]{64}$")
        t, wrong = s.token, s.token[:-1] + ("0" if s.token[-1] != "0" else "1")
        cookie = f"pesadora-token-{s.port}"
        cases = [
            ("no token", "/api/speed", [], 403),
            ("the header", "/api/speed", [f"Authorization: Bearer {t}"], 200),
            ("the header's scheme in lower case", "/api/speed", [f"Authorization: bearer {t}"],
             200),
            ("a wrong token in the header", "/api/speed", [f"Authorization: Bearer {wrong}"], 403),
            ("a token cut short", "/api/speed", [f"Authorization: Bearer {t[:-1]}"], 403),
            ("another scheme", "/api/speed", [f"Authorization: Basic {t}"], 403),
            ("the cookie", "/api/speed", [f"Cookie: a=1; {cookie}={t}"], 200),
            ("a wrong cookie", "/api/speed", [f"Cookie: {cookie}={wrong}"], 403),
            ("another server's cookie", "/api/speed", [f"Cookie: pesadora-token-1={t}"], 403),
            ("the query", f"/api/speed?token={t}", [], 200),
            ("a wrong query", f"/api/speed?token={wrong}", [], 403),
            ("the query with another token beside", f"/api/speed?token={t}&token={wrong}", [],
             403),
            ("the page", "/", [], 403),
            ("the page with the query", f"/?token={t}", [], 200),
        ]
        for what, path, headers, status in cases:
            with self.subTest(what):
                got, text = s.send(s.head("GET", path, *headers))
                self.assertEqual(got, status, text)
                if status == 403:
                    self.assertIn(b"asks for its token", text)
        # Refused without the token, a request changes nothing.
        self.assertEqual(s.call("POST", "/api/keys", b"c")[0], 403)
        got, text = s.call("GET", "/api/picture", b"", f"Authorization: Bearer {t}")
        self.assertIn(b'"passes":0,', text)

    def test_the_page_opened_with_the_token_gets_it_as_a_cookie(self):
        s = self.server
        conn = s.connect()
        conn.sendall(s.head("GET", f"/?token={s.token}"))
        got = b""
        while b"\r\n\r\n" not in got:
            got += conn.recv(65536)
        conn.close()
        head = got.partition(b"\r\n\r\n")[0].decode()
        cookie = re.search(r"^Set-Cookie: (.*)$", head, re.M | re.I).group(1).strip()
        pair, *attributes = [a.strip() for a in cookie.split(";")]
        self.assertEqual(pair, f"pesadora-token-{s.port}={s.token}")
        self.assertEqual(sorted(attributes), ["HttpOnly", "Path=/", "SameSite=Strict"])
        got, text = s.call("POST", "/api/keys", b"c", f"Cookie: {pair}")
        self.assertEqual(got, 200, text)

    def test_the_names_are_checked_with_the_token_too(self):
        s, p = self.server, self.server.port
        auth = f"Authorization: Bearer {s.token}"
        got, text = s.call("POST", "/api/keys", b"c", auth, host=f"rebind.attacker.example:{p}")
        self.assertEqual(got, 403, text)
        got, text = s.call("POST", "/api/keys", b"c", auth,
                           f"Origin: http://rebind.attacker.example:{p}")
        self.assertEqual(got, 403, text)

    def test_loopback_asks_for_none(self):
        s = Server()
        try:
            self.assertRegex(s.url, r"^http://127\.0\.0\.1:\d+/$")
            self.assertEqual(s.call("POST", "/api/keys", b"c")[0], 200)
        finally:
            self.assertEqual(s.end(), 0)


class Routes(unittest.TestCase):
    def setUp(self):
        self.server = Server()

    def tearDown(self):
        self.assertEqual(self.server.end(), 0)

    def test_a_path_is_a_route_only_as_it_is_written(self):
        s = self.server
        cases = [
            ("GET", "/panel.js", 200),
            ("GET", "/panelXjs", 404),
            ("GET", "/panel.cssX", 404),
            ("GET", "/panelXcss", 404),
            ("GET", "/faviconXico", 404),
            ("GET", "/api/openapiXjson", 404),
            ("GET", "/api/keypadX", 404),
            ("GET", "/api/eeprom/first-startX", 404),
            ("GET", "/api/eeprom/first-star", 404),
            ("GET", "/api/eepro", 404),
            ("POST", "/api/keysX", 404),
        ]
        for method, path, status in cases:
            with self.subTest(path):
                got, text = s.call(method, path, b"c" if method == "POST" else b"")
                self.assertEqual(got, status, text)
                if status == 404:
                    self.assertIn(b"no such resource", text)


class Numbers(unittest.TestCase):
    def setUp(self):
        self.server = Server()

    def tearDown(self):
        self.assertEqual(self.server.end(), 0)

    def test_a_number_past_any_double_is_refused_with_a_sentence(self):
        s = self.server
        speed = s.call("GET", "/api/speed")[1]
        cells = b"[" + b"0," * 255 + b"%s]"
        cases = [
            ("POST", "/api/wait", b'{"passes": 1e309}'),
            ("POST", "/api/wait", b'{"passes": -1e309}'),
            ("POST", "/api/wait", b'{"passes": 1' + b"0" * 400 + b"}"),
            ("PUT", "/api/speed", b'{"speed": 1e309}'),
            ("PUT", "/api/speed", b'{"speed": -1e309}'),
            ("PUT", "/api/eeprom", cells % b"1e309"),
            ("PUT", "/api/eeprom", cells % b"-1e309"),
        ]
        for method, path, body in cases:
            with self.subTest(path=path, body=body[-12:]):
                got, text = s.call(method, path, body)
                self.assertEqual(got, 400, text)
                self.assertRegex(json.loads(text)["error"], r"^[a-z].*[^.]$")
        got, text = s.call("GET", "/api/picture")
        self.assertIn(b'"passes":0,', text)
        self.assertEqual(s.call("GET", "/api/speed")[1], speed)


if __name__ == "__main__":
    unittest.main(verbosity=2)
