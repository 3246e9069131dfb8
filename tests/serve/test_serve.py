"""`volarin serve` over HTTP: who may reach it, what a request may change, and what it keeps secret.

Each test class starts one server on a free port with a state file of its own, and stops it
with Ctrl-C (SIGINT; in a Windows build under Wine, Ctrl-C pressed in its console through
VOLARIN_CONSOLE_INTERRUPT). VOLARIN and VOLARIN_PNG_PROBE are command lines.
"""

import http.client
import json
import os
import re
import shlex
import pty
import select
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest

VOLARIN = shlex.split(os.environ["VOLARIN"])
PNG_PROBE = shlex.split(os.environ["VOLARIN_PNG_PROBE"])
CONSOLE_INTERRUPT = shlex.split(os.environ.get("VOLARIN_CONSOLE_INTERRUPT", ""))
WINDOWS = VOLARIN[-1].lower().endswith(".exe")
# The simulator's code for a wrong authorization code: the platform's "access denied".
ACCESS_DENIED = 5 if WINDOWS else 13


def windows_path(path):
    """A host path as the Windows program sees it: Wine maps the root folder to drive Z:."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")
URL = re.compile(r"^http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64})$")


class Server:
    """One `volarin serve` process, its URL parsed, every response it gave kept for inspection."""

    def __init__(self, folder, *args, **simulator):
        env = {key: value for key, value in os.environ.items() if not key.startswith("VLXSIM_")}
        env["VLXSIM_STATE"] = os.path.join(folder, "state")
        env.update({"VLXSIM_" + key: value for key, value in simulator.items()})
        self.errors = open(os.path.join(folder, "stderr"), "w+")
        command = ["--simulator", "serve", "--port", "0", *args]
        self.trigger = os.path.join(folder, "press-ctrl-c")
        terminal = None
        if WINDOWS:
            # Ctrl-C pressed in the console, which needs a terminal as standard input.
            controller, terminal = pty.openpty()
            self.controller = controller
            command = [*CONSOLE_INTERRUPT, windows_path(self.trigger), windows_path(VOLARIN[-1]), *command]
            env["LC_ALL"] = "C.UTF-8"
        else:
            command = [*VOLARIN, *command]
        self.process = subprocess.Popen(command, stdin=terminal if WINDOWS else subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=self.errors, text=True, env=env)
        if terminal is not None:
            os.close(terminal)
        ready, _, _ = select.select([self.process.stdout], [], [], 60)
        if not ready:
            self.process.kill()
            raise AssertionError("volarin serve printed no URL")
        self.url = self.process.stdout.readline().strip()
        match = URL.match(self.url)
        if not match:
            self.process.kill()
            raise AssertionError(f"not the expected URL: {self.url!r}")
        self.port = int(match.group(1))
        self.token = match.group(2)
        self.host = f"127.0.0.1:{self.port}"
        self.origin = f"http://{self.host}"
        self.cookie = f"volarin_token_{self.port}={self.token}"
        self.seen = []

    def request(self, method, path, body=None, headers=None, authorised=True, source="127.0.0.1"):
        """Sends one request from the loopback address `source`; `headers` may replace Host, Origin
        and Cookie, or drop them with None."""
        sent = {"Host": self.host}
        if authorised:
            sent["Cookie"] = self.cookie
        if method == "POST":
            sent["Origin"] = self.origin
            sent["Content-Type"] = "application/json"
        sent.update(headers or {})
        sent = {key: value for key, value in sent.items() if value is not None}
        if isinstance(body, (dict, list)):
            body = json.dumps(body)
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=20, source_address=(source, 0))
        try:
            if isinstance(body, str):
                body = body.encode()
            if body is not None:
                sent["Content-Length"] = str(len(body))
            # Headers go out exactly as given: http.client would add a Host of its own.
            connection.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
            for key, value in sent.items():
                connection.putheader(key, value)
            connection.endheaders(body)
            response = connection.getresponse()
            data = response.read()
        finally:
            connection.close()
        self.seen.append(str(response.headers) + data.decode("latin-1"))
        return response, data

    def json(self, method, path, body=None, status=200, **kwargs):
        response, data = self.request(method, path, body, **kwargs)
        if response.status != status:
            raise AssertionError(f"{method} {path}: {response.status} {data[:300]!r}, wanted {status}")
        return json.loads(data) if data else None

    def connect(self, source):
        """A raw connection from the loopback address `source`."""
        return socket.create_connection(("127.0.0.1", self.port), timeout=20, source_address=(source, 0))

    def raw_head(self, method, path, extra=""):
        """A request head as bytes, with the token, for raw connections."""
        return (f"{method} {path} HTTP/1.1\r\nHost: {self.host}\r\nCookie: {self.cookie}\r\n{extra}\r\n").encode()

    def resident_megabytes(self):
        """The server's resident memory, where /proc tells it (not for a Windows build under Wine)."""
        if WINDOWS:
            return None
        try:
            with open(f"/proc/{self.process.pid}/status") as status:
                return int(re.search(r"VmRSS:\s+(\d+)", status.read()).group(1)) / 1024
        except (OSError, AttributeError):
            return None

    def interrupt(self):
        """Ctrl-C, as a person presses it."""
        if WINDOWS:
            open(self.trigger, "w").close()
        else:
            self.process.send_signal(signal.SIGINT)

    def stop(self):
        """Ctrl-C; returns the exit code and everything the server wrote."""
        if self.process.poll() is None:
            self.interrupt()
        try:
            code = self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise
        output = self.url + "\n" + self.process.stdout.read()
        self.process.stdout.close()
        self.errors.seek(0)
        output += self.errors.read()
        self.errors.close()
        if WINDOWS:
            os.close(self.controller)
        return code, output


class ServerTest(unittest.TestCase):
    simulator = {}
    arguments = ()

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.server = Server(cls.folder.name, *cls.arguments, **cls.simulator)

    @classmethod
    def tearDownClass(cls):
        if cls.server.process.poll() is None:
            cls.server.stop()
        cls.folder.cleanup()

    def diodes(self):
        return self.server.json("GET", "/api/state")["diodes"]


class AccessTests(ServerTest):
    def test_every_request_needs_the_token(self):
        wrong = "0" * 64 if self.server.token != "0" * 64 else "1" * 64
        for path in ("/", "/app.js", "/api/state", "/api/frame", "/api/gallery", "/nothing"):
            for headers in ({}, {"Cookie": f"volarin_token_{self.server.port}={wrong}"},
                            {"Cookie": f"volarin_token_{self.server.port}={self.server.token[:-1]}"},
                            {"Cookie": f"volarin_token_{self.server.port + 1}={self.server.token}"}):
                with self.subTest(path=path, headers=headers):
                    response, _ = self.server.request("GET", path, headers=headers, authorised=False)
                    self.assertEqual(response.status, 403)
            with self.subTest(path=path, query="wrong"):
                response, _ = self.server.request("GET", f"{path}?token={wrong}", authorised=False)
                self.assertEqual(response.status, 403)

    def test_the_printed_url_sets_a_strict_cookie_and_drops_the_token_from_the_address(self):
        response, _ = self.server.request("GET", f"/?token={self.server.token}", authorised=False)
        self.assertEqual(response.status, 303)
        self.assertEqual(response.getheader("Location"), "/")
        cookie = response.getheader("Set-Cookie")
        self.assertTrue(cookie.startswith(self.server.cookie + ";"), cookie)
        for attribute in ("HttpOnly", "SameSite=Strict", "Path=/"):
            self.assertIn(attribute, cookie)
        response, page = self.server.request("GET", "/")
        self.assertEqual(response.status, 200)
        self.assertIn(b"<script src=\"/app.js\"", page)

    def test_a_foreign_host_is_refused_even_with_the_token(self):
        port = self.server.port
        for host in (f"evil.example:{port}", f"localhost.evil.example:{port}", f"127.0.0.1:{port + 1}",
                     "127.0.0.1", f"127.0.0.2:{port}", f"[::1]:{port}", None):
            with self.subTest(host=host):
                response, _ = self.server.request("GET", "/api/state", headers={"Host": host})
                self.assertEqual(response.status, 403)
        for host in (f"localhost:{port}", f"LOCALHOST:{port}"):
            with self.subTest(host=host):
                response, _ = self.server.request("GET", "/api/state", headers={"Host": host})
                self.assertEqual(response.status, 200)

    def test_a_change_needs_the_pages_own_origin(self):
        before = self.diodes()
        for origin in (None, "http://evil.example", "null", f"http://127.0.0.1:{self.server.port + 1}",
                       f"https://127.0.0.1:{self.server.port}"):
            with self.subTest(origin=origin):
                response, _ = self.server.request("POST", "/api/diodes", {"green": "on", "red": "on"},
                                                  headers={"Origin": origin})
                self.assertEqual(response.status, 403)
        response, _ = self.server.request("POST", "/api/diodes", {"green": "on", "red": "on"},
                                          headers={"Content-Type": "text/plain"})
        self.assertEqual(response.status, 415)
        self.assertEqual(self.diodes(), before)
        self.assertEqual(self.server.json("POST", "/api/diodes", {"green": "on", "red": "off"}),
                         {"green": True, "red": False})
        self.server.json("POST", "/api/diodes", {"green": "off", "red": "off"})

    def test_only_json_passes_the_content_type_check(self):
        for content_type, status in (("application/json", 200), ("Application/JSON; charset=utf-8", 200),
                                     ("application/jsonp", 415), ("application/json-seq", 415),
                                     ("application/jsonx; charset=utf-8", 415), ("text/plain", 415), (None, 415)):
            with self.subTest(content_type=content_type):
                response, _ = self.server.request("POST", "/api/diodes", {"green": "off", "red": "off"},
                                                  headers={"Content-Type": content_type})
                self.assertEqual(response.status, status)

    def test_malformed_input_is_a_400_with_a_fixed_message(self):
        queries = ("offset=%FF&count=1", "offset=%&count=1", "offset=%C3%28&count=1", "offset=1e400&count=1",
                   "offset=99999999999999999999&count=1")
        bodies = ('{"offset": 1e400, "data": "00"}', '{"offset": -1e400, "data": "00"}', '{"offset": 1.5, "data": "00"}',
                  b'{"offset": 0, "data": "\xff"}', '{"offset": 0, "data": "00"', "[", "")
        cases = [("GET", f"/api/memory?{query}", None) for query in queries]
        cases += [("POST", "/api/memory", body) for body in bodies]
        for method, path, body in cases:
            with self.subTest(method=method, path=path, body=body):
                response, data = self.server.request(method, path, body)
                self.assertEqual(response.status, 400, data)
                message = json.loads(data)["error"]["message"]
                self.assertNotIn("exception", message)
                for name, value in response.getheaders():
                    self.assertNotIn("exception", f"{name}: {value}".lower())
        self.assertEqual(self.server.json("GET", "/api/memory?offset=0&count=1")["data"], "00")

    def test_get_changes_nothing(self):
        before = self.server.json("GET", "/api/state")
        for method, path in (("GET", "/api/diodes?green=on&red=on"), ("GET", "/api/options?detect_fake_finger=1"),
                             ("PUT", "/api/diodes"),
                             ("DELETE", "/api/memory"), ("GET", "/api/secret/code")):
            with self.subTest(method=method, path=path):
                response, _ = self.server.request(method, path)
                self.assertIn(response.status, (404, 405))
        after = self.server.json("GET", "/api/state")
        self.assertEqual(after, before)
        self.assertEqual(self.server.json("GET", "/api/memory?offset=0&count=4")["data"], "00000000")

    def test_an_oversize_body_is_refused_and_the_server_goes_on(self):
        response, _ = self.server.request("POST", "/api/memory", "{\"data\": \"" + "00" * 40000 + "\"}")
        self.assertEqual(response.status, 413)
        response, _ = self.server.request("POST", "/api/memory", {"offset": 0, "data": "00" * 4097})
        self.assertEqual(response.status, 400)
        self.assertEqual(self.server.json("GET", "/api/bytes")["data"], "00" * 7)

    def test_every_response_carries_the_safety_headers(self):
        for authorised, path in ((True, "/"), (True, "/app.js"), (True, "/api/state"), (False, "/api/state"),
                                 (True, "/missing")):
            with self.subTest(path=path, authorised=authorised):
                response, _ = self.server.request("GET", path, authorised=authorised)
                self.assertEqual(response.getheader("Cache-Control"), "no-store")
                self.assertEqual(response.getheader("X-Content-Type-Options"), "nosniff")
                policy = response.getheader("Content-Security-Policy")
                self.assertIn("default-src 'none'", policy)
                self.assertIn("frame-ancestors 'none'", policy)


def server_limit(name):
    """A limit of the server, read from where it is named, so that the tests follow it."""
    header = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "volarin", "serve_http.hpp")
    with open(header) as file:
        return int(re.search(name + r"\s*(?:\{|=\s*)(\d+)", file.read()).group(1))


HEAD_DEADLINE = server_limit("head_deadline")
CONNECTIONS_PER_CLIENT = server_limit("connections_per_client")
CONNECTIONS_IN_ALL = server_limit("connections_in_all")


def closed_by_server(connection, wait):
    """Whether the server closes `connection` within `wait` seconds (reading and dropping what it sends)."""
    deadline = time.monotonic() + wait
    while time.monotonic() < deadline:
        connection.settimeout(max(0.01, deadline - time.monotonic()))
        try:
            if not connection.recv(65536):
                return True
        except socket.timeout:
            return False
        except OSError:
            return True
    return False


class SlowSenders:
    """`count` connections from five loopback addresses (under the cap per client), each with a
    request head begun; half send a byte of it every second, the others nothing."""

    def __init__(self, server, count=40):
        self.connections = [server.connect(f"127.0.0.{2 + index % 5}") for index in range(count)]
        self.stop = threading.Event()
        self.trickler = threading.Thread(target=self.trickle)

    def trickle(self):
        while not self.stop.wait(1):
            for connection in self.connections[::2]:
                try:
                    connection.send(b"a")
                except OSError:
                    pass

    def __enter__(self):
        for connection in self.connections:
            connection.sendall(b"GET /api/status HTTP/1.1\r\nX-Slow: ")
        self.trickler.start()
        return self.connections

    def __exit__(self, *exception):
        self.stop.set()
        self.trickler.join()
        for connection in self.connections:
            connection.close()


class LimitsTests(ServerTest):
    """Clients without the token cannot wear the server down: while each attack runs, a request
    with the token is still answered (within the client's generous 20 s timeout), and the
    attacking connections are closed. Loops are bounded in bytes and time; nothing is timed."""

    def answered(self, source="127.0.0.1"):
        self.server.json("GET", "/api/status", source=source)

    def answered_once_released(self, source):
        """Closed connections give their places back, as soon as the server has seen them go."""
        deadline = time.monotonic() + 20
        while True:
            try:
                self.answered(source)
                return
            except (ConnectionError, http.client.HTTPException):
                self.assertLess(time.monotonic(), deadline)
                time.sleep(0.1)

    def test_a_header_flood_is_cut_off_and_memory_stays_bounded(self):
        before = self.server.resident_megabytes()
        line = b"X-Filler: " + b"a" * 1000 + b"\r\n"
        chunk = line * 64
        bound = 32 * 1024 * 1024
        def flood(sent):
            with self.server.connect("127.0.0.2") as connection:
                connection.sendall(b"GET / HTTP/1.1\r\nHost: " + self.server.host.encode() + b"\r\n")
                try:
                    while sent[0] < bound:
                        connection.sendall(chunk)
                        sent[0] += len(chunk)
                except OSError:
                    return
                sent.append("not cut off")
        totals = [[0] for _ in range(4)]
        threads = [threading.Thread(target=flood, args=(total,)) for total in totals]
        for thread in threads:
            thread.start()
        self.answered()
        for thread in threads:
            thread.join(timeout=60)
        for total in totals:
            self.assertEqual(len(total), 1, f"sent {total[0]} bytes of headers and the server still read")
        self.answered()
        after = self.server.resident_megabytes()
        if before is not None and after is not None:
            self.assertLess(after - before, 64, f"{before:.1f} MB before, {after:.1f} MB after")

    def test_a_large_head_is_refused_with_431(self):
        with self.server.connect("127.0.0.1") as connection:
            connection.sendall(self.server.raw_head("GET", "/api/status", "X-Filler: " + "a" * 20000 + "\r\n"))
            answer = b""
            while not answer.endswith(b"too large"):
                part = connection.recv(65536)
                if not part:
                    break
                answer += part
        self.assertTrue(answer.startswith(b"HTTP/1.1 431 "), answer[:100])
        self.answered()

    def test_slow_and_idle_connections_neither_block_others_nor_stay(self):
        with SlowSenders(self.server) as connections:
            for _ in range(3):
                self.answered()
            # The whole head has a deadline, which a byte now and then does not extend.
            for connection in connections:
                self.assertTrue(closed_by_server(connection, HEAD_DEADLINE + 20))
        self.answered()

    def test_connections_beyond_the_cap_per_client_are_closed(self):
        connections = [self.server.connect("127.0.0.7") for _ in range(CONNECTIONS_PER_CLIENT + 8)]
        try:
            closed = [connection for connection in connections if closed_by_server(connection, 0.5)]
            self.assertEqual(len(closed), 8)
            self.answered()
        finally:
            for connection in connections:
                connection.close()
        self.answered_once_released("127.0.0.7")

    def test_connections_beyond_the_cap_in_all_are_closed(self):
        # Each address within its own cap, all of them together over the server's.
        addresses = [f"127.0.1.{1 + index // CONNECTIONS_PER_CLIENT}" for index in range(CONNECTIONS_IN_ALL + 4)]
        connections = []
        try:
            for address in addresses:
                connections.append(self.server.connect(address))
            closed = [connection for connection in connections[-8:] if closed_by_server(connection, 0.5)]
            self.assertEqual(len(closed), 4)
        finally:
            for connection in connections:
                connection.close()
        self.answered_once_released("127.0.1.1")

    def test_a_refusal_closes_the_connection_so_its_body_is_never_a_request(self):
        change = b'{"green": "on", "red": "on"}'
        inner = self.server.raw_head("POST", "/api/diodes", f"Origin: {self.server.origin}\r\n"
                                     f"Content-Type: application/json\r\nContent-Length: {len(change)}\r\n") + change
        for name, extra in (("no origin", ""), ("no token", None)):
            with self.subTest(refusal=name):
                head = self.server.raw_head("POST", "/api/memory", f"Content-Length: {len(inner)}\r\n"
                                            "Content-Type: application/json\r\n")
                if extra is None:
                    head = head.replace(f"Cookie: {self.server.cookie}\r\n".encode(), b"")
                with self.server.connect("127.0.0.1") as connection:
                    connection.sendall(head + inner)
                    answer = b""
                    while part := connection.recv(65536):
                        answer += part
                self.assertTrue(answer.startswith(b"HTTP/1.1 403 "), answer[:100])
                self.assertEqual(answer.count(b"HTTP/1.1 "), 1)
        self.assertEqual(self.diodes(), {"green": False, "red": False})


class SecretTests(ServerTest):
    """The protected area and its codes: the codes go only into POST bodies and never come out."""

    factory = "00" * 7
    code = "c0de5ec2e7a1b9"
    data = "5ec2e7da7a0001"

    def test_codes_never_appear_in_a_response_or_the_output(self):
        server = self.server
        server.json("POST", "/api/secret/code", {"code": self.factory, "new_code": self.code})
        server.json("POST", "/api/secret/write", {"code": self.code, "data": self.data})
        self.assertEqual(server.json("POST", "/api/secret/read", {"code": self.code}), {"data": self.data})
        wrong = server.json("POST", "/api/secret/read", {"code": self.factory}, status=502)
        self.assertEqual(wrong["error"]["code"], ACCESS_DENIED)
        # A malformed code is refused without being quoted.
        for bad in (self.code[:-1] + "z", self.code + "00", self.code[:10]):
            with self.subTest(code=bad):
                refused = server.json("POST", "/api/secret/read", {"code": bad}, status=400)
                self.assertNotIn(bad, json.dumps(refused))
        server.request("POST", "/api/secret/read", "{\"code\": \"" + self.code + "\" oops")
        # The old code no longer changes it; the area keeps what was written.
        server.json("POST", "/api/secret/code", {"code": self.factory, "new_code": self.factory}, status=502)
        self.assertEqual(server.json("POST", "/api/secret/read", {"code": self.code}), {"data": self.data})
        code, output = server.stop()
        self.assertEqual(code, 130)
        for text in [*server.seen, output]:
            self.assertNotIn(self.code, text.lower())


class DeviceTests(ServerTest):
    def test_the_state_describes_the_scanner_as_info_does(self):
        def shape(value):
            return {key: shape(item) for key, item in value.items()} if isinstance(value, dict) else type(value)
        env = {key: value for key, value in os.environ.items() if not key.startswith("VLXSIM_")}
        env["VLXSIM_STATE"] = os.path.join(self.folder.name, "info.state")
        result = subprocess.run([*VOLARIN, "--simulator", "info", "--json"], capture_output=True, text=True,
                                timeout=60, env=env)
        self.assertEqual(result.returncode, 0, result.stderr)
        info = json.loads(result.stdout)
        state = self.server.json("GET", "/api/state")
        self.assertEqual(shape(state), shape(info))
        for key in ("versions", "device_information", "image_size", "serial_number", "memory_size"):
            self.assertEqual(state[key], info[key], key)

    def test_capture_downloads_decode_with_the_sensors_size(self):
        state = self.server.json("GET", "/api/state")
        size = [str(state["image_size"]["width"]), str(state["image_size"]["height"])]
        for body in ({"kind": "image", "dose": 4}, {"kind": "dark"}, {"kind": "frame"}):
            with self.subTest(body=body):
                capture = self.server.json("POST", "/api/capture", body)
                response, png = self.server.request("GET", f"/api/captures/{capture['id']}.png?download=1")
                self.assertEqual(response.getheader("Content-Type"), "image/png")
                self.assertIn("attachment", response.getheader("Content-Disposition"))
                path = os.path.join(self.folder.name, "capture.png")
                with open(path, "wb") as file:
                    file.write(png)
                probe = subprocess.run([*PNG_PROBE, path], capture_output=True, text=True)
                self.assertEqual(probe.stdout.split(), size, probe.stderr)
                _, pgm = self.server.request("GET", f"/api/captures/{capture['id']}.pgm")
                self.assertTrue(pgm.startswith(f"P5\n{size[0]} {size[1]}\n255\n".encode()))
                _, wsq = self.server.request("GET", f"/api/captures/{capture['id']}.wsq")
                self.assertEqual(wsq[:4], b"\xff\xa0\xff\xa8")
                self.assertIn(f"PIX_WIDTH {size[0]}\nPIX_HEIGHT {size[1]}\n".encode(), wsq)
                quality = capture["quality"]
                self.assertTrue(0 <= quality["score"] <= 100)
                self.assertIsInstance(quality["feedback"], str)
                # The record carries the image's size and, in the view's quality field, its score.
                _, record = self.server.request("GET", f"/api/captures/{capture['id']}.iso")
                self.assertEqual(record[:8], b"FIR\0" + b"010\0")
                self.assertEqual(int.from_bytes(record[8:14], "big"), len(record))
                view = record[32:46]
                self.assertEqual((int.from_bytes(view[9:11], "big"), int.from_bytes(view[11:13], "big")),
                                 (int(size[0]), int(size[1])))
                self.assertEqual(view[7], quality["score"])
                _, quality_map = self.server.request("GET", f"/api/captures/{capture['id']}/map.png")
                with open(path, "wb") as file:
                    file.write(quality_map)
                probe = subprocess.run([*PNG_PROBE, path], capture_output=True, text=True)
                self.assertEqual(probe.stdout.split(), size, probe.stderr)
        for gone in (capture["id"] - 1, "9" * 30):
            self.server.json("GET", f"/api/captures/{gone}.png", status=404)
        for body in ({"kind": "image", "dose": 8}, {"kind": "image"}, {"kind": "movie"}, [1]):
            with self.subTest(body=body):
                self.server.json("POST", "/api/capture", body, status=400)

    def test_auto_capture_keeps_the_best_attempt(self):
        capture = self.server.json("POST", "/api/auto-capture", {"min_quality": 0, "attempts": 3, "dose": 4})
        self.assertEqual((capture["kind"], capture["attempts"], capture["accepted"]), ("auto", 1, True))
        capture = self.server.json("POST", "/api/auto-capture", {"min_quality": 100, "attempts": 2, "dose": 1})
        self.assertEqual((capture["attempts"], capture["accepted"]), (2, False))
        self.assertLess(capture["quality"]["score"], 100)
        for body in ({"min_quality": 101, "attempts": 1, "dose": 4}, {"min_quality": 50, "attempts": 0, "dose": 4},
                     {"min_quality": 50, "attempts": 1}):
            with self.subTest(body=body):
                self.server.json("POST", "/api/auto-capture", body, status=400)

    def test_memory_is_checked_against_its_size_before_the_scanner_is_asked(self):
        server = self.server
        server.json("POST", "/api/memory", {"offset": 4090, "data": "a1b2c3d4e5f6"})
        self.assertEqual(server.json("GET", "/api/memory?offset=4090&count=6")["data"], "a1b2c3d4e5f6")
        for body in ({"offset": 4091, "data": "a1b2c3d4e5f6"}, {"offset": -1, "data": "00"},
                     {"offset": 0, "data": ""}, {"offset": 0, "data": "0g"}, {"offset": "0", "data": "00"}):
            with self.subTest(body=body):
                server.json("POST", "/api/memory", body, status=400)
        for query in ("offset=4095&count=2", "offset=0&count=0", "offset=0&count=4097", "offset=x&count=1",
                      "count=1"):
            with self.subTest(query=query):
                server.json("GET", f"/api/memory?{query}", status=400)
        server.json("POST", "/api/bytes", {"data": "01020304050607"})
        self.assertEqual(server.json("GET", "/api/bytes"), {"data": "01020304050607"})
        server.json("POST", "/api/bytes", {"data": "0102"}, status=400)

    def test_options_and_diodes_read_back(self):
        options = self.server.json("POST", "/api/options", {"fast_finger_detect_method": True})
        self.assertEqual(options, {"detect_fake_finger": False, "fast_finger_detect_method": True,
                                   "receive_long_image": False})
        self.assertEqual(self.server.json("GET", "/api/state")["options"], options)
        self.server.json("POST", "/api/options", {"fast_finger_detect_method": "yes"}, status=400)
        self.assertEqual(self.server.json("POST", "/api/diodes", {"green": "blink", "red": "on"}),
                         {"green": True, "red": True})
        self.server.json("POST", "/api/diodes", {"green": "blink"}, status=400)


    def test_recognition_without_a_gallery_is_refused_with_how_to_start_it(self):
        for method, path, body in (("GET", "/api/gallery", None), ("GET", "/api/enrol/progress", None),
                                   ("POST", "/api/enrol", {"name": "ann", "captures": 1}),
                                   ("POST", "/api/enrol/stop", {}), ("POST", "/api/verify", {"name": "ann"}),
                                   ("POST", "/api/identify", {})):
            with self.subTest(path=path):
                refused = self.server.json(method, path, body, status=409)
                self.assertIn("--gallery", refused["error"]["message"])


class FailureTests(ServerTest):
    # The first frames fail, as a scanner that is unplugged for a moment does.
    simulator = {"FAIL": "vlxScanGetFrame:31:3,vlxScanRestoreExtMemory:5:1"}

    def test_a_failing_scanner_shows_its_code_and_the_live_picture_recovers(self):
        codes = []
        after = 0
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            response, data = self.server.request("GET", f"/api/frame?after={after}")
            after = int(response.getheader("X-Frame-Sequence"))
            if response.status == 503:
                codes.append(json.loads(data)["error"]["code"])
            elif response.status == 200:
                break
        self.assertEqual(response.status, 200)
        self.assertEqual(response.getheader("Content-Type"), "image/png")
        self.assertGreaterEqual(len(codes), 1)
        self.assertEqual(set(codes), {31})
        failed = self.server.json("GET", "/api/memory?offset=0&count=16", status=502)
        self.assertEqual(failed["error"]["code"], 5)
        self.assertIn("5", failed["error"]["message"])
        self.assertEqual(self.server.json("GET", "/api/memory?offset=0&count=16")["data"], "00" * 16)


class GalleryServerTest(ServerTest):
    """A server with a gallery folder, not there yet, which the first enrolment creates."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.gallery = os.path.join(cls.folder.name, "gallery")
        cls.server = Server(cls.folder.name, "--gallery", windows_path(cls.gallery) if WINDOWS else cls.gallery,
                            **cls.simulator)

    def enrol_in_background(self, body):
        """Starts an enrolment, which answers only once it has ended; returns the thread and its answer."""
        answer = []
        thread = threading.Thread(target=lambda: answer.append(self.server.request("POST", "/api/enrol", body)))
        thread.start()
        return thread, answer

    def events_until(self, after, thread, done):
        """The enrolment's events after `after`, asked for until `done(events)` or its request has
        been answered (the enrolment may not have begun when it is first asked)."""
        events = []
        while True:
            answered = not thread.is_alive()
            update = self.server.json("GET", f"/api/enrol/progress?after={after}")
            events += update["events"]
            after = update["sequence"]
            if done(events) or answered:
                return events, after
            if not update["running"]:
                time.sleep(0.05)


class RecognitionTests(GalleryServerTest):
    # The finger lifts after each capture and comes back, so that an enrolment runs unattended.
    simulator = {"FINGER": "lift:200:300"}

    def picture_size(self, picture):
        """The size a picture's PNG header gives (a drawing is in colour, which PNG_PROBE does not
        read; the browser test shows it decoded)."""
        response, png = self.server.request("GET", f"/api/pictures/{picture}.png")
        self.assertEqual(response.getheader("Content-Type"), "image/png")
        self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
        return int.from_bytes(png[16:20], "big"), int.from_bytes(png[20:24], "big")

    def test_an_enrolment_reports_its_stages_and_is_verified_and_identified(self):
        start = self.server.json("GET", "/api/enrol/progress")["sequence"]
        thread, answer = self.enrol_in_background({"name": "ann", "captures": 2})
        events, _ = self.events_until(start, thread, lambda events: False)
        thread.join(timeout=60)
        response, data = answer[0]
        self.assertEqual(response.status, 200, data)
        self.assertEqual(json.loads(data), {"name": "ann", "captures": 2, "refused": 0, "file": "ann.fmr"})
        stages = [event["stage"] for event in events if event["stage"] != "quality"]
        self.assertEqual(stages, ["capture", "accepted", "lift", "capture", "accepted"])
        self.assertEqual([event["sequence"] for event in events], list(range(start + 1, start + 1 + len(events))))
        accepted = [event for event in events if event["stage"] == "accepted"]
        self.assertNotIn("score", accepted[0])
        self.assertGreaterEqual(accepted[1]["score"], accepted[1]["threshold"])
        # The page shows the terminal's words for each stage.
        self.assertEqual(accepted[1]["line"], f"capture 2 of 2 accepted ({accepted[1]['minutiae']} minutiae)")
        size = (320, 480)
        self.assertEqual(self.picture_size(accepted[1]["picture"]), size)
        self.assertTrue(os.path.isfile(os.path.join(self.gallery, "ann.fmr")))
        self.assertEqual(self.server.json("GET", "/api/gallery")["names"], [{"name": "ann", "views": 2}])

        verified = self.server.json("POST", "/api/verify", {"name": "ann"})
        self.assertTrue(verified["match"])
        self.assertGreaterEqual(verified["score"], verified["threshold"])
        self.assertEqual(self.picture_size(verified["picture"]), size)
        identified = self.server.json("POST", "/api/identify", {})
        self.assertEqual([candidate["name"] for candidate in identified["candidates"]], ["ann"])
        self.assertEqual(identified["searched"], 1)

        again = self.server.json("POST", "/api/enrol", {"name": "ann", "captures": 1}, status=409)
        self.assertIn("already", again["error"]["message"])

    def test_names_are_checked_as_the_gallery_checks_them(self):
        for body in ({"name": "", "captures": 1}, {"name": "a\u0007b", "captures": 1},
                     {"name": "x" * 81, "captures": 1}, {"name": 5, "captures": 1}, {"captures": 1},
                     {"name": "ok", "captures": 0}, {"name": "ok", "captures": 17}, {"name": "ok"}):
            with self.subTest(body=body):
                self.server.json("POST", "/api/enrol", body, status=400)
        self.server.json("POST", "/api/verify", {"name": "a\nb"}, status=400)
        unknown = self.server.json("POST", "/api/verify", {"name": "nobody"}, status=404)
        self.assertIn("nobody", unknown["error"]["message"])
        self.server.json("GET", "/api/pictures/999999.png", status=404)


class EnrolmentStopTests(GalleryServerTest):
    # No finger comes: an enrolment waits for it until it is stopped.
    simulator = {"FINGER": "absent"}

    def test_a_stopped_enrolment_ends_as_cancelled_and_saves_nothing(self):
        self.assertIn("no names", self.server.json("POST", "/api/identify", {}, status=409)["error"]["message"])
        self.assertEqual(self.server.json("POST", "/api/enrol/stop", {}, status=409)["error"]["message"],
                         "no enrolment is running")
        # The gate holds for enrolment as for every change: from another page it never begins.
        foreign, _ = self.server.request("POST", "/api/enrol", {"name": "ann", "captures": 3},
                                         headers={"Origin": "http://evil.example"})
        self.assertEqual(foreign.status, 403)
        start = self.server.json("GET", "/api/enrol/progress")["sequence"]
        self.assertEqual(start, 0)
        thread, answer = self.enrol_in_background({"name": "ann", "captures": 3})
        events, after = self.events_until(start, thread, lambda events: events)
        self.assertEqual(events[0]["stage"], "capture")
        busy = self.server.json("POST", "/api/enrol", {"name": "bob", "captures": 1}, status=409)
        self.assertIn("running", busy["error"]["message"])
        self.assertEqual(self.server.json("POST", "/api/enrol/stop", {}), {"stopping": True})
        thread.join(timeout=30)
        response, data = answer[0]
        self.assertEqual(response.status, 409, data)
        self.assertIn("stopped", json.loads(data)["error"]["message"])
        self.assertFalse(self.server.json("GET", f"/api/enrol/progress?after={after}")["running"])
        self.assertEqual(self.server.json("GET", "/api/gallery")["names"], [])
        self.assertFalse(os.path.exists(os.path.join(self.gallery, "ann.fmr")))


class LifeTests(unittest.TestCase):
    def run_tool(self, *args):
        return subprocess.run([*VOLARIN, "--simulator", *args], capture_output=True, text=True, timeout=60)

    def test_ctrl_c_stops_the_server_with_130(self):
        with tempfile.TemporaryDirectory() as folder:
            server = Server(folder)
            server.json("GET", "/api/state")
            code, output = server.stop()
            self.assertEqual(code, 130)
            self.assertIn("Ctrl-C", output)

    def test_ctrl_c_during_an_auto_capture_ends_before_its_finger_wait(self):
        with tempfile.TemporaryDirectory() as folder:
            server = Server(folder, FINGER="absent")
            answers = []
            def capture():
                try:
                    answers.append(server.request("POST", "/api/auto-capture",
                                                  {"min_quality": 50, "attempts": 1, "dose": 4})[0].status)
                except (ConnectionError, http.client.HTTPException):
                    answers.append(None)
            waiting = threading.Thread(target=capture)
            waiting.start()
            time.sleep(1)
            # The finger wait is 10 s; the server, stopping the scanner's work first, ends well before.
            server.interrupt()
            self.assertEqual(server.process.wait(timeout=6), 130)
            waiting.join(timeout=20)
            self.assertNotEqual(answers, [408])
            server.stop()

    def test_a_non_loopback_address_warns(self):
        with tempfile.TemporaryDirectory() as folder:
            server = Server(folder, "--bind", "0.0.0.0")
            server.json("GET", "/api/state")
            _, output = server.stop()
            self.assertIn("warning", output)

    def test_bad_arguments_and_a_taken_port(self):
        a_file = os.path.abspath(__file__)
        for args in (["--bind", "localhost"], ["--bind", "example.com"], ["--port", "65536"],
                     ["--interface", "128"], ["--gallery", windows_path(a_file) if WINDOWS else a_file]):
            with self.subTest(args=args):
                self.assertEqual(self.run_tool("serve", *args).returncode, 2)
        with tempfile.TemporaryDirectory() as folder:
            server = Server(folder)
            result = self.run_tool("serve", "--port", str(server.port))
            self.assertEqual(result.returncode, 1, result.stderr)
            self.assertIn(str(server.port), result.stderr)
            server.stop()


if __name__ == "__main__":
    unittest.main()
