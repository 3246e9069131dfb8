"""End-to-end runs of the volarin binary on the simulated scanner.

Each run gets a clean VLXSIM_... environment of its own and, where state must outlive one
process, a state file in the test's own folder. VOLARIN and VOLARIN_PNG_PROBE name the binaries.
"""

import json
import os
import pty
import re
import select
import signal
import subprocess
import tempfile
import time
import unittest

VOLARIN = os.environ["VOLARIN"]
PNG_PROBE = os.environ["VOLARIN_PNG_PROBE"]
DOTTED = re.compile(r"^-?\d+(\.-?\d+){0,3}$")


class ToolTest(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        # The simulator keeps its state and lock files apart from the files the tool writes.
        self.state = os.path.join(folder.name, "state")
        self.folder = os.path.join(folder.name, "files")
        os.mkdir(self.folder)

    def path(self, name):
        return os.path.join(self.folder, name)

    def environment(self, **simulator):
        env = {key: value for key, value in os.environ.items() if not key.startswith("VLXSIM_")}
        env["VLXSIM_STATE"] = self.state
        env.update({"VLXSIM_" + key: value for key, value in simulator.items()})
        return env

    def run_tool(self, *args, stdin="", **simulator):
        return subprocess.run([VOLARIN, *args], input=stdin, capture_output=True, text=True, timeout=60,
                              env=self.environment(**simulator))

    def expect(self, code, *args, **kwargs):
        result = self.run_tool(*args, **kwargs)
        self.assertEqual(result.returncode, code, f"volarin {' '.join(args)}: {result.stderr}")
        return result

    def json_of(self, *args, **kwargs):
        result = self.expect(0, *args, "--json", **kwargs)
        self.assertEqual(result.stdout.count("\n"), 1, result.stdout)
        return json.loads(result.stdout)

    def files(self):
        return sorted(os.listdir(self.folder))


class CaptureTests(ToolTest):
    def test_png_decodes_with_the_reported_size(self):
        for kind in ([], ["--dose", "1"], ["--dose", "7"], ["--dark"], ["--frame"]):
            with self.subTest(kind=kind):
                report = self.json_of("capture", *kind, "-o", self.path("finger.png"))
                probe = subprocess.run([PNG_PROBE, self.path("finger.png")], capture_output=True, text=True)
                self.assertEqual(probe.returncode, 0, probe.stderr)
                self.assertEqual(probe.stdout.split(), [str(report["width"]), str(report["height"])])
                info = self.json_of("info")
                self.assertEqual((report["width"], report["height"]),
                                 (info["image_size"]["width"], info["image_size"]["height"]))

    def test_pgm_holds_one_byte_per_reported_pixel(self):
        report = self.json_of("capture", "-o", self.path("finger.PGM"))
        with open(self.path("finger.PGM"), "rb") as image:
            data = image.read()
        header = f"P5\n{report['width']} {report['height']}\n255\n".encode()
        self.assertTrue(data.startswith(header))
        self.assertEqual(len(data) - len(header), report["width"] * report["height"])

    def test_long_images_keep_size_and_file_consistent(self):
        self.expect(0, "options", "--long-image", "on")
        report = self.json_of("capture", "-o", self.path("long.png"))
        probe = subprocess.run([PNG_PROBE, self.path("long.png")], capture_output=True, text=True)
        self.assertEqual(probe.stdout.split(), [str(report["width"]), str(report["height"])])

    def test_a_failed_capture_keeps_the_old_file_and_leaves_no_other(self):
        target = self.path("finger.png")
        with open(target, "wb") as old:
            old.write(b"the previous capture")
        for failing in ("vlxScanGetImageSize", "vlxScanGetImage2"):
            with self.subTest(failing=failing):
                self.expect(3, "capture", "-o", target, FAIL=f"{failing}:31")
                with open(target, "rb") as kept:
                    self.assertEqual(kept.read(), b"the previous capture")
                self.assertEqual(self.files(), ["finger.png"])

    def test_an_unwritable_file_is_named(self):
        result = self.expect(1, "capture", "-o", self.path("missing/finger.png"))
        self.assertIn("cannot write", result.stderr)
        self.assertIn("missing/finger.png", result.stderr)


class JsonTests(ToolTest):
    def test_info_carries_the_dotted_versions_and_every_field(self):
        info = self.json_of("info")
        for part in ("api", "hardware", "firmware"):
            self.assertRegex(info["versions"][part], DOTTED)
        text = self.expect(0, "info").stdout
        self.assertIn(f"api: {info['versions']['api']}\n", text)
        self.assertIn(f"firmware: {info['versions']['firmware']}\n", text)
        self.assertRegex(info["serial_number"], r"^[0-9a-f]{16}$")
        self.assertEqual(set(info["options"]), {"detect_fake_finger", "fast_finger_detect_method", "receive_long_image"})
        self.assertEqual(set(info["diodes"]), {"green", "red"})
        self.assertIsInstance(info["memory_size"], int)
        self.assertIsInstance(info["device_information"]["device_compatibility"], int)
        self.assertGreater(info["image_size"]["width"], 0)

    def test_every_read_command_prints_one_object(self):
        commands = {
            ("interfaces",): "interfaces",
            ("interfaces", "--all"): "interfaces",
            ("base-interface",): "base_interface",
            ("finger",): "finger_present",
            ("options",): "options",
            ("diodes",): "diodes",
            ("memory", "size"): "memory_size",
            ("memory", "read", "0", "16"): "data",
            ("bytes", "read"): "data",
        }
        for command, field in commands.items():
            with self.subTest(command=command):
                self.assertIn(field, self.json_of(*command))
        self.assertEqual(len(self.json_of("interfaces", "--all")["interfaces"]), 128)

    def test_interfaces_lists_the_connected_ones(self):
        listed = self.json_of("interfaces", INTERFACES="0,5,127")["interfaces"]
        self.assertEqual(listed, [{"interface": n, "status": "connected"} for n in (0, 5, 127)])
        every = self.json_of("interfaces", "--all", INTERFACES="5")["interfaces"]
        self.assertEqual([entry["interface"] for entry in every], list(range(128)))
        self.assertEqual([entry["interface"] for entry in every if entry["status"] == "connected"], [5])

    def test_settings_read_back(self):
        self.assertEqual(self.json_of("options", "--fake-finger", "on", "--long-image", "on")["options"],
                         {"detect_fake_finger": True, "fast_finger_detect_method": False, "receive_long_image": True})
        self.assertEqual(self.json_of("options", "--long-image", "off")["options"]["receive_long_image"], False)
        self.assertEqual(self.json_of("diodes", "--green", "blink", "--red", "off")["diodes"],
                         {"green": True, "red": False})
        self.assertEqual(self.json_of("base-interface", "7")["base_interface"], 7)
        self.assertEqual(self.json_of("base-interface")["base_interface"], 7)

    def test_a_finger_that_is_absent_reads_false(self):
        self.assertEqual(self.json_of("finger", FINGER="absent"), {"finger_present": False})

    def test_log_settings_reach_the_library(self):
        log = self.path("scanner.log")
        self.assertEqual(self.json_of("log", "--mask", "to_file,timestamp", "--level", "full", "--file", log),
                         {"mask": 5, "level": 2, "file": log})


class UsageTests(ToolTest):
    def test_bad_values_exit_2_naming_the_value_and_what_is_allowed(self):
        cases = [
            (["capture", "--dose", "9", "-o", "f.png"], "dose must be 1 to 7, got 9"),
            (["capture", "--dose", "0", "-o", "f.png"], "dose must be 1 to 7, got 0"),
            (["capture", "--dose", "four", "-o", "f.png"], "dose must be a whole number"),
            (["capture", "-o", "f.jpg"], "must end in .png or .pgm, got '.jpg'"),
            (["capture", "--wait", "--timeout", "-1", "-o", "f.png"], "timeout must be a number of seconds above 0"),
            (["memory", "write", "0", "--hex", "0g"], "only hex digits"),
            (["memory", "write", "0", "--hex", "abc"], "two hex digits"),
            (["bytes", "write", "0102"], "HEX must be 7 bytes (14 hex digits), got 2"),
            (["secret", "write", "01020304050607zz"], "only hex digits"),
            (["memory", "read", "4090", "10"], "offset + count must be at most 4096"),
            (["memory", "read", "4097", "0"], "offset + count must be at most 4096"),
            (["memory", "read", "2147483647", "1"], "offset + count must be at most 4096"),
            (["memory", "write", "4095", "--hex", "0102"], "offset + count must be at most 4096"),
            (["memory", "read", "-1", "4"], "offset must be 0 to 2147483647, got -1"),
            (["memory", "read", "0", "-4"], "count must be 0 to 2147483647, got -4"),
            (["info", "--interface", "128"], "interface must be 0 to 127, got 128"),
            (["base-interface", "-1"], "base interface must be 0 to 127, got -1"),
            (["diodes", "--green", "purple", "--red", "on"], "green must be off, blink or on, got 'purple'"),
            (["options", "--fast-detect", "yes"], "fast-detect must be on or off, got 'yes'"),
            (["log", "--mask", "to_file,loud", "--level", "full"], "got 'loud'"),
            (["log", "--mask", "off", "--level", "max"], "log level must be minimum, optimal or full, got 'max'"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                result = self.expect(2, *args)
                self.assertIn(message, result.stderr)
                self.assertEqual(result.stdout, "")
        self.assertEqual(self.files(), [])

    def test_bad_usage_exits_2(self):
        for args in ([], ["scan"], ["capture"], ["capture", "--dark", "--frame", "-o", "f.png"],
                     ["diodes", "--green", "on"], ["memory"], ["memory", "write", "0"],
                     ["capture", "--timeout", "3", "-o", "f.png"]):
            with self.subTest(args=args):
                self.expect(2, *args)

    def test_help_exits_0(self):
        for args in (["--help"], ["capture", "--help"], ["secret", "set-code", "--help"]):
            with self.subTest(args=args):
                self.assertIn("Usage:", self.expect(0, *args).stdout)


class FailureTests(ToolTest):
    def test_a_library_failure_exits_3_with_its_code(self):
        result = self.expect(3, "capture", "-o", self.path("f.png"), FAIL="vlxScanGetImage2:31")
        self.assertIn("31", result.stderr)
        self.assertIn("0x0000001F", result.stderr)
        self.assertEqual(result.stdout, "")

    def test_a_code_with_the_top_bit_set_reads_in_both_forms(self):
        result = self.expect(3, "info", FAIL="vlxScanGetVersion:0xE0000001")
        self.assertIn("-536870911", result.stderr)
        self.assertIn("0xE0000001", result.stderr)

    def test_a_failed_open_names_the_scanner(self):
        result = self.expect(3, "info", "--interface", "5")
        self.assertIn("cannot open the scanner on interface 5", result.stderr)
        self.assertIn("19", result.stderr)

    def test_refused_logging_exits_3(self):
        self.expect(3, "log", "--mask", "off", "--level", "minimum", FAIL="vlxSetLoggingFacilityLevel:22")

    def test_no_scanner_library_exits_4(self):
        with open(self.path("libvlxVolarin.so"), "wb"):
            pass
        env = self.environment()
        env.pop("VOLARINHELPER_SCANNER_LIBRARY", None)
        env["LD_LIBRARY_PATH"] = self.folder
        result = subprocess.run([VOLARIN, "info"], capture_output=True, text=True, env=env, timeout=60)
        self.assertEqual(result.returncode, 4, result.stderr)
        self.assertIn("libvlxVolarin.so", result.stderr)


class WaitTests(ToolTest):
    def test_a_wait_that_times_out_exits_5_quietly_off_a_terminal(self):
        result = self.expect(5, "capture", "--wait", "--timeout", "1", "-o", self.path("f.png"), FINGER="absent")
        self.assertEqual(result.stderr, "volarin: no finger on the scanner within 1 s\n")
        self.assertEqual(result.stdout, "")
        self.assertEqual(self.files(), [])

    def test_a_finger_that_arrives_is_captured(self):
        report = self.json_of("capture", "--wait", "--timeout", "20", "-o", self.path("f.png"), FINGER="after:300")
        self.assertEqual(report["file"], self.path("f.png"))
        self.assertTrue(os.path.exists(self.path("f.png")))

    def test_ctrl_c_ends_the_wait_with_130_and_clears_the_spinner(self):
        controller, terminal = pty.openpty()
        process = subprocess.Popen([VOLARIN, "capture", "--wait", "-o", self.path("f.png")],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=terminal,
                                   env=self.environment(FINGER="absent"))
        os.close(terminal)
        seen = b""
        deadline = time.monotonic() + 30
        # The spinner shows that the wait runs, with Ctrl-C caught.
        while b"waiting for a finger" not in seen and time.monotonic() < deadline:
            if select.select([controller], [], [], 1)[0]:
                seen += os.read(controller, 1024)
        self.assertIn(b"waiting for a finger", seen)
        process.send_signal(signal.SIGINT)
        self.assertEqual(process.wait(timeout=30), 130)
        while True:
            try:
                chunk = os.read(controller, 1024)
            except OSError:
                break
            if not chunk:
                break
            seen += chunk
        os.close(controller)
        process.stdout.close()
        self.assertIn(b"interrupted while waiting for a finger", seen)
        self.assertRegex(seen, rb"\r {20,}\rvolarin: interrupted")
        self.assertEqual(self.files(), [])


class MemoryTests(ToolTest):
    def test_extended_memory_round_trip(self):
        self.assertEqual(self.json_of("memory", "write", "0x10", "--hex", "48 65 6c 6c 6f"), {"offset": 16, "written": 5})
        self.assertEqual(self.json_of("memory", "read", "16", "5"), {"offset": 16, "count": 5, "data": "48656c6c6f"})
        dump = self.expect(0, "memory", "read", "8", "16").stdout
        self.assertIn("00000008  00 00 00 00 00 00 00 00  48 65 6c 6c 6f 00 00 00  |........Hello...|\n", dump)

    def test_memory_from_and_to_files(self):
        payload = bytes(range(256)) * 2
        with open(self.path("in.bin"), "wb") as source:
            source.write(payload)
        self.expect(0, "memory", "write", "3584", "--file", self.path("in.bin"))
        self.expect(0, "memory", "read", "3584", "512", "-o", self.path("out.bin"))
        with open(self.path("out.bin"), "rb") as result:
            self.assertEqual(result.read(), payload)
        missing = self.expect(2, "memory", "write", "0", "--file", self.path("none.bin"))
        self.assertIn("none.bin", missing.stderr)

    def test_plain_area_round_trip(self):
        self.expect(0, "bytes", "write", "41424344454647")
        self.assertEqual(self.json_of("bytes", "read"), {"data": "41424344454647"})
        self.assertIn("|ABCDEFG|", self.expect(0, "bytes", "read").stdout)


class SecretTests(ToolTest):
    ZERO = "00000000000000"
    CODE = "a1b2c3d4e5f607"

    def assert_never_shown(self, result, *codes):
        for code in codes:
            self.assertNotIn(code, result.stdout)
            self.assertNotIn(code, result.stderr)

    def test_round_trip_with_the_code_on_standard_input(self):
        self.expect(0, "secret", "write", "0102030405060a", stdin=self.ZERO + "\n")
        read = self.json_of("secret", "read", stdin=self.ZERO + "\n")
        self.assertEqual(read, {"data": "0102030405060a"})

    def test_data_may_follow_the_code_instead_of_the_command_line(self):
        self.expect(0, "secret", "write", stdin=f"{self.ZERO}\n\n0a0b0c0d0e0f10\n")
        self.assertEqual(self.json_of("secret", "read", stdin=self.ZERO)["data"], "0a0b0c0d0e0f10")

    def test_set_code_needs_the_current_code_and_locks_out_the_old_one(self):
        self.expect(0, "secret", "write", "11111111111111", stdin=self.ZERO)
        wrong = self.expect(3, "secret", "set-code", stdin=f"{self.CODE}\n{self.CODE}\n")
        self.assert_never_shown(wrong, self.CODE)
        changed = self.expect(0, "secret", "set-code", stdin=f"{self.ZERO}\n{self.CODE}\n")
        self.assert_never_shown(changed, self.CODE)
        self.expect(3, "secret", "read", stdin=self.ZERO)
        with open(self.path("code"), "w") as code_file:
            code_file.write(self.CODE + "\n")
        read = self.json_of("secret", "read", "--code-file", self.path("code"))
        self.assertEqual(read["data"], "11111111111111")
        self.assert_never_shown(self.expect(0, "secret", "read", "--code-file", self.path("code")), self.CODE)

    def test_codes_typed_on_a_terminal_are_not_echoed(self):
        self.expect(0, "secret", "write", "0102030405060a", stdin=self.ZERO)
        controller, terminal = pty.openpty()
        process = subprocess.Popen([VOLARIN, "secret", "set-code", "--json"], stdin=terminal, stdout=subprocess.PIPE,
                                   stderr=terminal, env=self.environment())
        os.close(terminal)
        shown = b""
        # The current code, the new one, and the new one again, each after its prompt.
        for typed, code in enumerate((self.ZERO, self.CODE, self.CODE)):
            while shown.count(b"Type the") <= typed:
                self.assertTrue(select.select([controller], [], [], 30)[0], shown)
                shown += os.read(controller, 1024)
            os.write(controller, code.encode() + b"\n")
        self.assertEqual(json.loads(process.stdout.read()), {"code_changed": True})
        self.assertEqual(process.wait(timeout=30), 0)
        try:
            while select.select([controller], [], [], 1)[0]:
                shown += os.read(controller, 1024)
        except OSError:
            pass
        os.close(controller)
        process.stdout.close()
        self.assertIn(b"new authorization code again", shown)
        self.assertNotIn(self.CODE.encode(), shown)
        self.assertNotIn(self.ZERO.encode(), shown)
        self.assertEqual(self.json_of("secret", "read", stdin=self.CODE)["data"], "0102030405060a")

    def test_bad_or_missing_codes_exit_2_without_showing_them(self):
        for stdin, message in (("", "authorization code is missing"),
                               ("a1b2c3d4e5f6zz\n", "only hex digits"),
                               ("a1b2c3d4e5f6\n", "must be 7 bytes (14 hex digits), got 6"),
                               (f"{self.ZERO}\n", "new authorization code is missing")):
            with self.subTest(stdin=stdin):
                result = self.expect(2, "secret", "set-code", stdin=stdin)
                self.assertIn(message, result.stderr)
                self.assert_never_shown(result, "a1b2c3")


if __name__ == "__main__":
    unittest.main()
