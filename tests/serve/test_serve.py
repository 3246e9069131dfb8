"""`volarin serve` over HTTP: who may reach it, what a request may change, and what it keeps secret.

Each test class starts one server on a free port with a state file of its own, and stops it
with Ctrl-C (SIGINT). VOLARIN and VOLARIN_PNG_PROBE name the binaries.
"""

import http.client
import json
import os
import re
import select
import signal
import subprocess
import tempfile
import time
import unittest

VOLARIN = os.environ["VOLARIN"]
PNG_PROBE = os.environ["VOLARIN_PNG_PROBE"]
URL = re.compile(r"^http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64})$")


class Server:
    """One `volarin serve` process, its URL parsed, every response it gave kept for inspection."""

    def __init__(self, folder, *args, **simulator):
        env = {key: value for key, value in os.environ.items() if not key.startswith("VLXSIM_")}
        env["VLXSIM_STATE"] = os.path.join(folder, "state")
        env.update({"VLXSIM_" + key: value for key, value in simulator.items()})
        self.errors = open(os.path.join(folder, "stderr"), "w+")
        self.process = subprocess.Popen([VOLARIN, "--simulator", "serve", "--port", "0", *args], stdout=subprocess.PIPE,
                                        stderr=self.errors, text=True, env=env)
        ready, _, _ = select.select([self.process.stdout], [], [], 20)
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

    def request(self, method, path, body=None, headers=None, authorised=True):
        """Sends one request; `headers` may replace Host, Origin and Cookie, or drop them with None."""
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
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=20)
        try:
            if body is not None:
                body = body.encode()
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

    def stop(self):
        """Ctrl-C; returns the exit code and everything the server wrote."""
        self.process.send_signal(signal.SIGINT)
        try:
            code = self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise
        output = self.url + "\n" + self.process.stdout.read()
        self.errors.seek(0)
        output += self.errors.read()
        self.errors.close()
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
        for path in ("/", "/app.js", "/api/state", "/api/frame", "/nothing"):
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
        self.assertEqual(wrong["error"]["code"], 13)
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
                probe = subprocess.run([PNG_PROBE, path], capture_output=True, text=True)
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
                probe = subprocess.run([PNG_PROBE, path], capture_output=True, text=True)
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


class LifeTests(unittest.TestCase):
    def run_tool(self, *args):
        return subprocess.run([VOLARIN, "--simulator", *args], capture_output=True, text=True, timeout=30)

    def test_ctrl_c_stops_the_server_with_130(self):
        with tempfile.TemporaryDirectory() as folder:
            server = Server(folder)
            server.json("GET", "/api/state")
            code, output = server.stop()
            self.assertEqual(code, 130)
            self.assertIn("Ctrl-C", output)

    def test_a_non_loopback_address_warns(self):
        with tempfile.TemporaryDirectory() as folder:
            server = Server(folder, "--bind", "0.0.0.0")
            server.json("GET", "/api/state")
            _, output = server.stop()
            self.assertIn("warning", output)

    def test_bad_arguments_and_a_taken_port(self):
        for args in (["--bind", "localhost"], ["--bind", "example.com"], ["--port", "65536"],
                     ["--interface", "128"]):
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
