"""Measures `volarin serve` under the attacks its tests run as liveness checks: how long a request
with the token takes while each runs, the server's memory under a header flood, requests on a
kept-alive connection, and Ctrl-C during an auto-capture; with `recognition`, instead, rounds of
enrolment, verification and identification, and stops of an enrolment. A measurement, not a
test: it prints what it saw. Loopback only; every loop is bounded.

    VOLARIN=build/tools/volarin/volarin python3 tests/serve/measure.py [recognition]
"""

import http.client
import os
import statistics
import sys
import tempfile
import threading
import time

os.environ.setdefault("VOLARIN_PNG_PROBE", "")
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_serve import Server, SlowSenders  # noqa: E402  (after the environment it reads)


def timed_requests(server, count=5):
    """Milliseconds of `count` requests with the token, each on a new connection."""
    times = []
    for _ in range(count):
        started = time.monotonic()
        server.json("GET", "/api/status")
        times.append((time.monotonic() - started) * 1000)
    return times


def show(name, times):
    print(f"{name}: median {statistics.median(times):.1f} ms, max {max(times):.1f} ms ({len(times)} requests)")


def keep_alive(server, connections=20):
    """Milliseconds of requests 1 to 4 on one kept-alive connection, the median over `connections`."""
    per_position = [[] for _ in range(4)]
    headers = {"Host": server.host, "Cookie": server.cookie}
    for _ in range(connections):
        connection = http.client.HTTPConnection("127.0.0.1", server.port, timeout=20)
        for position in range(4):
            started = time.monotonic()
            connection.request("GET", "/api/status", headers=headers)
            connection.getresponse().read()
            per_position[position].append((time.monotonic() - started) * 1000)
        connection.close()
    return [statistics.median(times) for times in per_position]


def flood(server, totals):
    line = b"X-Filler: " + b"a" * 1000 + b"\r\n"
    with server.connect("127.0.0.2") as connection:
        connection.sendall(b"GET / HTTP/1.1\r\n")
        try:
            while totals[0] < 100 * 1024 * 1024:
                connection.sendall(line * 64)
                totals[0] += 64 * len(line)
        except OSError:
            pass


def under_header_flood(server):
    before = server.resident_megabytes()
    totals = [[0] for _ in range(4)]
    threads = [threading.Thread(target=flood, args=(server, total)) for total in totals]
    for thread in threads:
        thread.start()
    times = timed_requests(server)
    for thread in threads:
        thread.join()
    after = server.resident_megabytes()
    show("under a header flood (4 connections)", times)
    print(f"  sent before the server closed: {', '.join(f'{t[0] // 1024} KiB' for t in totals)}; "
          f"resident memory {before:.1f} MB before, {after:.1f} MB after")


def under_slow_senders(server):
    with SlowSenders(server) as connections:
        times = timed_requests(server)
    show(f"beside {len(connections)} slow or idle connections", times)


def ctrl_c_in_auto_capture(folder):
    server = Server(folder, FINGER="absent")

    def capture():
        try:
            server.request("POST", "/api/auto-capture", {"min_quality": 50, "attempts": 1, "dose": 4})
        except (ConnectionError, http.client.HTTPException):
            pass  # the server closes the connection as it stops
    thread = threading.Thread(target=capture)
    thread.start()
    time.sleep(1)
    started = time.monotonic()
    server.interrupt()
    server.process.wait(timeout=30)
    print(f"Ctrl-C during an auto-capture waiting for a finger: ended in {(time.monotonic() - started) * 1000:.0f} ms")
    thread.join()
    server.stop()


def seconds(call):
    started = time.monotonic()
    result = call()
    return time.monotonic() - started, result


def recognition(rounds=10):
    """An enrolment of 3 captures, a verification and an identification per round, on a finger that
    lifts by itself; then stops of enrolments that wait for a finger."""
    with tempfile.TemporaryDirectory() as folder:
        server = Server(folder, "--gallery", os.path.join(folder, "gallery"), FINGER="lift:200:300")
        try:
            before = server.resident_megabytes()
            enrolments, verifications, identifications = [], [], []
            for index in range(rounds):
                enrolments.append(seconds(lambda: server.json("POST", "/api/enrol",
                                                              {"name": f"p{index}", "captures": 3}))[0] * 1000)
                verify = {"name": f"p{index}"}
                verifications.append(seconds(lambda: server.json("POST", "/api/verify", verify))[0] * 1000)
                took, identified = seconds(lambda: server.json("POST", "/api/identify", {}))
                identifications.append(took * 1000)
            show("enrolment of 3 captures", enrolments)
            show("verification", verifications)
            show(f"identification among {rounds} names", identifications)
            took, (_, png) = seconds(lambda: server.request("GET", f"/api/pictures/{identified['picture']}.png"))
            print(f"a capture with its minutiae drawn: {len(png) // 1024} KiB, {took * 1000:.0f} ms")
            print(f"resident memory: {before:.1f} MB before, {server.resident_megabytes():.1f} MB after")
        finally:
            server.stop()
    with tempfile.TemporaryDirectory() as folder:
        server = Server(folder, "--gallery", os.path.join(folder, "gallery"), FINGER="absent")
        try:
            stops = []
            for _ in range(rounds):
                body = {"name": "x", "captures": 3}
                thread = threading.Thread(target=lambda: server.request("POST", "/api/enrol", body))
                thread.start()
                time.sleep(0.3)
                stops.append(seconds(lambda: (server.json("POST", "/api/enrol/stop", {}), thread.join()))[0] * 1000)
            show("a stop to the enrolment's answer", stops)
        finally:
            server.stop()


def main():
    if sys.argv[1:] == ["recognition"]:
        recognition()
        return
    with tempfile.TemporaryDirectory() as folder:
        server = Server(folder)
        try:
            show("alone", timed_requests(server))
            print("kept-alive requests 1 to 4, median ms: " + ", ".join(f"{t:.1f}" for t in keep_alive(server)))
            under_header_flood(server)
            under_slow_senders(server)
        finally:
            server.stop()
    with tempfile.TemporaryDirectory() as folder:
        ctrl_c_in_auto_capture(folder)


if __name__ == "__main__":
    main()
