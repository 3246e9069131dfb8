"""End-to-end runs of the volarin binary on the simulated scanner.

Each run gets a clean VLXSIM_... environment of its own and, where state must outlive one
process, a state file in the test's own folder; runs choose the simulator with --simulator unless
a test is about that choice. VOLARIN, VOLARIN_PNG_PROBE and VOLARIN_SIMULATOR name the binaries;
VOLARIN and VOLARIN_PNG_PROBE are command lines.

The same tests run the Windows build under Wine (VOLARIN then ends in volarin.exe): there the
terminal is Wine's console, which redraws what the tool writes with escape sequences of its own,
so terminal output is read as the screen it makes (terminal_screen.py); Ctrl-C is pressed in the
console by VOLARIN_CONSOLE_INTERRUPT; and file kinds that a Windows program cannot see as such under Wine
(POSIX modes, FIFOs, symbolic links) are tested on POSIX only.
"""

import getpass
import json
import os
import pty
import re
import select
import shlex
import shutil
import signal
import stat
import struct
import subprocess
import tempfile
import threading
import time
import tty
import unittest

from terminal_screen import every_line_shown, read_until_closed, screen

VOLARIN = shlex.split(os.environ["VOLARIN"])
PNG_PROBE = shlex.split(os.environ["VOLARIN_PNG_PROBE"])
SIMULATOR = os.environ["VOLARIN_SIMULATOR"]
CONSOLE_INTERRUPT = shlex.split(os.environ.get("VOLARIN_CONSOLE_INTERRUPT", ""))
WINDOWS = VOLARIN[-1].lower().endswith(".exe")
# The file that the system's loader is asked for.
LIBRARY_FILE = "vlxVolarin.dll" if WINDOWS else "libvlxVolarin.so"
POSIX_ONLY = unittest.skipIf(WINDOWS, "a POSIX file kind, which Wine does not show a Windows program as such")
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
DOTTED = re.compile(r"^-?\d+(\.-?\d+){0,3}$")


def windows_path(path):
    """A host path as the Windows program sees it: Wine maps the root folder to drive Z:."""
    return "Z:" + os.path.abspath(path).replace("/", "\\") if WINDOWS else path


def host_path(path):
    """A path that the Windows program printed, as the host sees it."""
    if WINDOWS and re.match(r"^[Zz]:\\", path):
        return path[2:].replace("\\", "/")
    return path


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
        env = {key: value for key, value in os.environ.items()
               if not key.startswith("VLXSIM_") and key not in ("VOLARINHELPER_SCANNER_LIBRARY", "LD_LIBRARY_PATH")}
        env["VLXSIM_STATE"] = self.state
        if WINDOWS:
            # Wine reads the command line in the locale's encoding.
            env["LC_ALL"] = "C.UTF-8"
        env.update({"VLXSIM_" + key: value for key, value in simulator.items()})
        return env

    def run_tool(self, *args, stdin="", simulator=True, env=None, binary=False, tool=None, **scripted):
        tool = tool or VOLARIN
        command = [*tool, "--simulator", *args] if simulator else [*tool, *args]
        return subprocess.run(command, input=stdin.encode() if binary else stdin, capture_output=True,
                              text=not binary, timeout=60, env=env or self.environment(**scripted))

    def expect(self, code, *args, **kwargs):
        result = self.run_tool(*args, **kwargs)
        self.assertEqual(result.returncode, code, f"volarin {' '.join(args)}: {result.stderr!r}")
        return result

    def json_of(self, *args, **kwargs):
        result = self.expect(0, *args, "--json", **kwargs)
        self.assertEqual(result.stdout.count("\n"), 1, result.stdout)
        return json.loads(result.stdout)

    def files(self):
        return sorted(os.listdir(self.folder))

    def assert_png_of_size(self, path, report):
        probe = subprocess.run([*PNG_PROBE, path], capture_output=True, text=True)
        self.assertEqual(probe.stdout.split(), [str(report["width"]), str(report["height"])])


class CaptureTests(ToolTest):
    def test_png_decodes_with_the_reported_size(self):
        for kind in ([], ["--dose", "1"], ["--dose", "7"], ["--dark"], ["--frame"]):
            with self.subTest(kind=kind):
                report = self.json_of("capture", *kind, "-o", self.path("finger.png"))
                probe = subprocess.run([*PNG_PROBE, self.path("finger.png")], capture_output=True, text=True)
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
        probe = subprocess.run([*PNG_PROBE, self.path("long.png")], capture_output=True, text=True)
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

    def test_every_capture_is_judged(self):
        for kind in ([], ["--dark"], ["--frame"]):
            with self.subTest(kind=kind):
                report = self.json_of("capture", *kind, "-o", self.path("f.png"))
                self.assertTrue(0 <= report["quality"] <= 100)
                self.assertIsInstance(report["feedback"], str)
        finger = self.json_of("capture", "-o", self.path("f.png"))
        empty = self.json_of("capture", "-o", self.path("e.png"), FINGER="absent")
        self.assertGreaterEqual(finger["quality"], 50)
        self.assertLess(empty["quality"], finger["quality"])
        self.assertIn("no finger", empty["feedback"])
        text = self.expect(0, "capture", "-o", self.path("f.png")).stdout
        self.assertRegex(text, r"\nquality: \d+\nfeedback: [a-z ,]+\n")

    def test_an_iso_record_carries_the_image_and_its_quality(self):
        for args in (["-o", self.path("finger.iso")], ["-o", self.path("finger.bin"), "--format", "iso"]):
            with self.subTest(args=args):
                report = self.json_of("capture", "--dose", "5", *args)
                with open(args[1], "rb") as record_file:
                    record = record_file.read()
                width, height = report["width"], report["height"]
                self.assertEqual(record[0:8], b"FIR\x00010\x00")
                self.assertEqual(int.from_bytes(record[8:14], "big"), len(record))
                self.assertEqual(len(record), 32 + 14 + width * height)
                self.assertEqual(record[18], 1)  # one view
                self.assertEqual(int.from_bytes(record[20:22], "big"), 500)
                self.assertEqual(record[28:30], bytes([8, 0]))  # 8 bits, uncompressed
                view = record[32:46]
                self.assertEqual(int.from_bytes(view[0:4], "big"), 14 + width * height)
                self.assertEqual(view[7], report["quality"])
                self.assertEqual((int.from_bytes(view[9:11], "big"), int.from_bytes(view[11:13], "big")),
                                 (width, height))

    def test_an_unwritable_file_is_named(self):
        result = self.expect(1, "capture", "-o", self.path("missing/finger.png"))
        self.assertIn("cannot write", result.stderr)
        self.assertIn("missing/finger.png", result.stderr)

    def test_file_names_beyond_ascii_are_kept(self):
        # Neither in Windows' ANSI code page nor pure ASCII: the name must pass as UTF-8.
        name = self.path("fingér 指纹.png")
        self.assertEqual(self.json_of("capture", "-o", name)["file"], name)
        self.assertEqual(self.files(), ["fingér 指纹.png"])
        self.assert_png_of_size(name, {"width": 320, "height": 480})
        self.assertEqual(self.json_of("quality", name)["images"][0]["file"], name)
        missing = self.path("ñandú.png")
        self.assertIn(f"cannot read {missing}", self.expect(2, "quality", missing).stderr)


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
        self.assertEqual(list(info["device_information"]), ["device_compatibility"], "the size is shown once")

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

    def test_one_diode_is_switched_and_the_other_kept(self):
        for args, shown in ((["--green", "on", "--red", "off"], {"green": True, "red": False}),
                            (["--red", "blink"], {"green": True, "red": True}),
                            (["--green", "off"], {"green": False, "red": True}),
                            ([], {"green": False, "red": True})):
            with self.subTest(args=args):
                self.assertEqual(self.json_of("diodes", *args)["diodes"], shown)
        self.assertEqual(self.expect(0, "diodes").stdout, "diodes:\n  green: off\n  red: lit\n")

    def test_a_finger_that_is_absent_reads_false(self):
        self.assertEqual(self.json_of("finger", FINGER="absent"), {"finger_present": False})

    def test_log_settings_reach_the_library(self):
        log = self.path("scanner.log")
        self.assertEqual(self.json_of("log", "--mask", "timestamp,to_file", "--level", "full", "--file", log),
                         {"mask": "to_file,timestamp", "level": "full", "file": log})
        self.assertEqual(self.expect(0, "log", "--mask", "off", "--level", "optimal").stdout,
                         "mask: off\nlevel: optimal\n")


class UsageTests(ToolTest):
    def test_bad_values_exit_2_naming_the_value_and_what_is_allowed(self):
        cases = [
            (["capture", "--dose", "9", "-o", "f.png"], "dose must be 1 to 7, got 9"),
            (["capture", "--dose", "0", "-o", "f.png"], "dose must be 1 to 7, got 0"),
            (["capture", "--dose", "four", "-o", "f.png"], "dose must be a whole number"),
            (["capture", "-o", "f.jpg"], "must end in .png, .pgm, .wsq or .iso, got '.jpg'"),
            (["capture", "--auto", "--min-quality", "101", "-o", "f.png"], "min-quality must be 0 to 100, got 101"),
            (["capture", "--auto", "--attempts", "0", "-o", "f.png"], "attempts must be 1 to 100, got 0"),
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
                     ["memory"], ["memory", "write", "0"],
                     ["capture", "--timeout", "3", "-o", "f.png"], ["capture", "--auto", "--dark", "-o", "f.png"],
                     ["capture", "--min-quality", "60", "-o", "f.png"], ["quality"],
                     ["quality", "a.png", "b.png", "--map", "m.png"]):
            with self.subTest(args=args):
                self.expect(2, *args)

    def test_help_exits_0(self):
        # Windows users ask with /?.
        asks = (["--help"], ["capture", "--help"], ["secret", "set-code", "--help"]) + ((["/?"], ["capture", "/?"]) if WINDOWS else ())
        for args in asks:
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
        # The simulator answers as the maker's library does there: ENODEV, or ERROR_DEVICE_NOT_CONNECTED.
        no_device = 1167 if WINDOWS else 19
        self.assertIn(f"opening the scanner on interface 5: the simulated scanner reported error {no_device} "
                      f"(0x{no_device:08X}): no scanner on that interface", result.stderr)

    def test_json_failures_are_an_error_object_on_standard_output(self):
        cases = [
            (["capture", "-o", self.path("f.png")], {"FAKE": "1"}, 3,
             {"message": "capturing the image: the simulated scanner reported error 536870913 (0x20000001): "
                         "a fake finger was refused", "step": "capturing the image", "code": 0x20000001}),
            (["secret", "read"], {}, 3, {"step": "reading the protected area", "code": 5 if WINDOWS else 13}),
            (["memory", "read", "0", "9999999"], {}, 2, {}),
        ]
        self.expect(0, "options", "--fake-finger", "on")
        for args, scripted, code, fields in cases:
            with self.subTest(args=args):
                result = self.expect(code, *args, "--json", stdin="01010101010101\n", **scripted)
                error = json.loads(result.stdout)["error"]
                self.assertEqual({key: error[key] for key in fields}, fields)
                self.assertIn(error["message"], result.stderr)
        wrong = json.loads(self.expect(3, "secret", "read", "--json", stdin="01010101010101\n").stdout)
        self.assertTrue(wrong["error"]["message"].endswith(": wrong authorization code"), wrong)

    def test_a_failure_names_the_step_that_failed(self):
        cases = [
            (["info"], "vlxScanGetSerialNumber", "reading the serial number"),
            (["info"], "vlxScanGetVersion", "reading the versions"),
            (["capture", "-o", "f.png"], "vlxScanGetImage2", "capturing the image"),
            (["capture", "--dark", "-o", "f.png"], "vlxScanGetImageSize", "capturing the dark image"),
            (["capture", "--auto", "-o", "f.png"], "vlxScanGetImage2", "capturing until the image is good"),
            (["memory", "read", "0", "4"], "vlxScanGetExtMemorySize", "reading the memory size"),
            (["bytes", "write", "00000000000000"], "vlxScanSave7Bytes", "writing the plain area"),
            (["interfaces"], "vlxScanGetInterfaces", "listing the interfaces"),
            (["options", "--long-image", "on"], "vlxScanSetOptions", "switching long images"),
        ]
        for args, function, step in cases:
            with self.subTest(function=function):
                # 1 is none of the simulator's own codes, which it would tell in words.
                result = self.expect(3, *args, FAIL=f"{function}:1")
                self.assertIn(f"volarin: {step}: the scanner library reported error 1 (0x00000001)", result.stderr)

    def test_a_failed_finger_query_is_a_failure_not_an_absent_finger(self):
        for args in (["finger"], ["capture", "--wait", "--timeout", "3", "-o", self.path("x.png")],
                     ["capture", "--auto", "--timeout", "3", "-o", self.path("x.png")]):
            with self.subTest(args=args):
                result = self.expect(3, *args, FAIL="vlxScanIsFingerPresent:19")
                # 19 is the simulator's own code for no scanner on POSIX, and told so in words.
                self.assertRegex(result.stderr, r"(asking whether a finger lies on the scanner|capturing until the "
                                                r"image is good): the (scanner library|simulated scanner) reported "
                                                r"error 19")
                self.assertEqual(self.files(), [])

    def test_refused_logging_exits_3(self):
        self.expect(3, "log", "--mask", "off", "--level", "minimum", FAIL="vlxSetLoggingFacilityLevel:22")

    def test_no_scanner_library_exits_4(self):
        with open(self.path(LIBRARY_FILE), "wb"):
            pass
        env = self.environment()
        env.pop("VOLARINHELPER_SCANNER_LIBRARY", None)
        env["LD_LIBRARY_PATH"] = self.folder
        result = self.expect(4, "info", simulator=False, env=env)
        self.assertIn(LIBRARY_FILE, result.stderr)
        for way in ("--simulator", "--library PATH", "VOLARINHELPER_SCANNER_LIBRARY=/absolute/path"):
            self.assertIn(way, result.stderr)
        self.assertNotIn("UseSimulator", result.stderr, "the tool's ways, not the C++ calls")
        if WINDOWS:
            self.assertIn("put the maker's vlxVolarin.dll in the tool's own folder", result.stderr)
            self.assertIn("PATH and the current folder are not searched, on purpose", result.stderr)

    def test_library_chooses_the_file(self):
        result = self.expect(0, "--library", SIMULATOR, "info", "--json", simulator=False)
        self.assertTrue(json.loads(result.stdout)["scanner_library"]["simulated"])
        missing = self.expect(4, "--library", self.path(LIBRARY_FILE), "info", simulator=False)
        self.assertIn(LIBRARY_FILE, missing.stderr)
        self.assertNotIn("hint:", missing.stderr, "the file was chosen: no other way to suggest")
        self.expect(2, "--library", SIMULATOR, "info")

    def test_without_a_choice_the_simulator_never_answers_by_chance(self):
        # The tool sits beside the library, which sits beside the simulator: none of that counts.
        for args in (["info"], ["capture", "-o", self.path("f.png")], ["interfaces"]):
            with self.subTest(args=args):
                result = self.expect(4, *args, simulator=False)
                self.assertIn("--simulator", result.stderr)
                self.assertEqual(result.stdout, "")
        self.assertEqual(self.files(), [])


class OutputTests(ToolTest):
    """Each kind of target: what is replaced, what is written in place, and standard output."""

    def capture_to(self, target, code=0, *extra):
        return self.expect(code, "capture", *extra, "-o", target)

    def assert_png(self, path):
        probe = subprocess.run([*PNG_PROBE, path], capture_output=True, text=True)
        self.assertEqual(probe.returncode, 0, probe.stderr)

    def test_a_regular_file_is_replaced_keeping_its_permission_bits(self):
        target = self.path("finger.png")
        with open(target, "wb") as old:
            old.write(b"old")
        os.chmod(target, 0o640)
        before = os.stat(target)
        self.capture_to(target)
        after = os.stat(target)
        self.assert_png(target)
        if not WINDOWS:
            self.assertEqual(stat.S_IMODE(after.st_mode), 0o640)
        self.assertNotEqual(after.st_ino, before.st_ino, "replaced by a rename, not rewritten")
        self.assertEqual(self.files(), ["finger.png"])

    @POSIX_ONLY
    def test_a_symbolic_link_is_followed_and_kept(self):
        os.mkdir(self.path("real"))
        target = self.path("real/finger.png")
        with open(target, "wb") as old:
            old.write(b"old")
        os.symlink("real/finger.png", self.path("link.png"))
        os.symlink("link.png", self.path("chain.png"))
        dangling = self.path("dangling.png")
        os.symlink("real/new.png", dangling)
        for link in (self.path("link.png"), self.path("chain.png"), dangling):
            with self.subTest(link=link):
                self.capture_to(link)
                self.assertTrue(os.path.islink(link))
                self.assert_png(os.path.realpath(link))
        self.assertEqual(sorted(os.listdir(self.path("real"))), ["finger.png", "new.png"])

    def test_a_file_with_hard_links_is_rewritten_for_every_name(self):
        target = self.path("finger.png")
        with open(target, "wb") as old:
            old.write(b"old")
        os.link(target, self.path("other.png"))
        self.capture_to(target)
        self.assertTrue(os.path.samefile(target, self.path("other.png")))
        self.assert_png(self.path("other.png"))
        self.assertEqual(self.files(), ["finger.png", "other.png"])

    @POSIX_ONLY
    def test_a_fifo_is_written_in_place(self):
        fifo = self.path("pipe")
        os.mkfifo(fifo)
        received = []
        reader = threading.Thread(target=lambda: received.append(open(fifo, "rb").read()))
        reader.start()
        self.capture_to(fifo, 0, "--format", "png")
        reader.join(timeout=30)
        self.assertTrue(received and received[0].startswith(PNG_SIGNATURE))
        self.assertTrue(stat.S_ISFIFO(os.stat(fifo).st_mode))
        self.assertEqual(self.files(), ["pipe"])

    def test_a_character_device_is_written_in_place(self):
        device = "NUL" if WINDOWS else os.devnull
        self.capture_to(device, 0, "--format", "pgm")
        self.expect(0, "memory", "read", "0", "16", "-o", device)
        if not WINDOWS:
            self.assertTrue(stat.S_ISCHR(os.stat(os.devnull).st_mode))
        self.assertEqual(self.files(), [])

    def test_a_folder_is_refused_before_the_capture(self):
        os.mkdir(self.path("folder.png"))
        # With no finger coming, a check after the capture would wait out the whole timeout.
        result = self.expect(1, "capture", "--wait", "--timeout", "60", "-o", self.path("folder.png"), FINGER="absent")
        self.assertIn("folder.png: it is a folder", result.stderr)
        self.assertEqual(self.files(), ["folder.png"])
        self.assertIn(f"cannot read {self.folder}: it is a folder", self.expect(2, "quality", self.folder).stderr)

    def test_standard_output_takes_the_image_and_the_report_moves_to_standard_error(self):
        png = self.run_tool("capture", "-o", "-", "--format", "png", "--json", binary=True)
        self.assertEqual(png.returncode, 0, png.stderr)
        self.assertTrue(png.stdout.startswith(PNG_SIGNATURE))
        with open(self.path("out.png"), "wb") as copy:
            copy.write(png.stdout)
        self.assert_png(self.path("out.png"))
        report = json.loads(png.stderr.decode().splitlines()[-1])
        self.assertEqual((report["file"], report["width"], report["height"]), ("-", 320, 480))
        pgm = self.run_tool("capture", "--dark", "-o", "-", "--format", "pgm", binary=True)
        self.assertEqual(pgm.returncode, 0, pgm.stderr)
        self.assertTrue(pgm.stdout.startswith(b"P5\n320 480\n255\n"))
        self.assertEqual(len(pgm.stdout), len(b"P5\n320 480\n255\n") + 320 * 480)
        raw = self.run_tool("memory", "read", "0", "8", "-o", "-", binary=True)
        self.assertEqual(raw.stdout, bytes(8))

    def test_binary_output_to_a_terminal_is_refused(self):
        for args in (["capture", "-o", "-", "--format", "png"], ["memory", "read", "0", "8", "-o", "-"]):
            with self.subTest(args=args):
                controller, terminal = pty.openpty()
                process = subprocess.Popen([*VOLARIN, "--simulator", *args], stdin=subprocess.DEVNULL, stdout=terminal,
                                           stderr=subprocess.PIPE, env=self.environment())
                os.close(terminal)
                shown = read_until_closed(controller)
                self.assertEqual(process.wait(timeout=30), 2)
                self.assertIn("standard output is a terminal", process.stderr.read().decode())
                process.stderr.close()
                self.assertNotIn(PNG_SIGNATURE[1:4], shown)

    def test_standard_output_needs_a_format(self):
        for args in (["capture", "-o", "-"], ["capture", "-o", "-", "--format", "jpg"]):
            with self.subTest(args=args):
                result = self.expect(2, *args)
                self.assertIn("format", result.stderr)
                self.assertEqual(result.stdout, "")

    def test_the_format_option_wins_over_the_extension(self):
        self.capture_to(self.path("finger.img"), 0, "--format", "pgm")
        with open(self.path("finger.img"), "rb") as image:
            self.assertTrue(image.read().startswith(b"P5\n"))

    def test_a_format_is_taken_in_any_case(self):
        for name, extra in (("upper.ISO", ()), ("named.img", ("--format", "ISO"))):
            with self.subTest(name=name):
                self.capture_to(self.path(name), 0, *extra)
                with open(self.path(name), "rb") as record:
                    self.assertTrue(record.read().startswith(b"FIR\0"))


class CommandLineTests(ToolTest):
    def test_an_unknown_command_is_named_and_the_commands_listed(self):
        for args in (["infoo"], ["--simulator", "infoo"]):
            with self.subTest(args=args):
                result = self.expect(2, *args, simulator=False)
                self.assertIn("unknown command 'infoo'", result.stderr)
                for command in ("info", "capture", "memory", "help"):
                    self.assertIn(command, result.stderr)
        self.assertIn("unknown command 'reed'", self.expect(2, "help", "memory", "reed").stderr)

    def test_help_shows_the_help_of_the_tool_or_a_command(self):
        cases = {
            (): "Usage: volarin",
            ("capture",): "--dose",
            ("memory", "read"): "OFFSET",
            ("secret", "set-code"): "--code-file",
        }
        for words, expected in cases.items():
            with self.subTest(words=words):
                result = self.expect(0, "help", *words, simulator=False)
                self.assertIn(expected, result.stdout)
                self.assertEqual(result.stderr, "")

    def test_version_names_the_versions_and_the_scanner_library(self):
        lines = self.expect(0, "--version").stdout.splitlines()
        self.assertRegex(lines[0], r"^volarin \d+\.\d+\.\d+$")
        self.assertRegex(lines[1], r"^VolarinHelper \d+\.\d+\.\d+$")
        self.assertRegex(lines[2], r"^scanner library: (/|Z:\\).*vlxVolarin.* \(the simulator\)$")
        missing = self.expect(0, "--version", simulator=False).stdout
        self.assertIn("scanner library: none", missing)

    def test_log_sets_the_scanner_librarys_logging_for_the_command(self):
        log = self.path("scanner.log")
        refused = self.expect(3, "--log", log, "info", FAIL="vlxSetLoggingFacilityLevel:22")
        self.assertIn("refused the logging settings", refused.stderr)
        self.assertEqual(refused.stdout, "")
        # Without --log the scanner library's logging is left alone.
        self.expect(0, "info", FAIL="vlxSetLoggingFacilityLevel:22")
        self.expect(0, "--log", log, "--log-level", "minimum", "--log-mask", "to_file", "capture", "-o",
                    self.path("f.png"))
        for args, message in ((["--log-level", "full", "info"], "--log"),
                              (["--log", log, "--log-level", "max", "info"], "log level must be"),
                              (["--log", log, "--log-mask", "loud", "info"], "got 'loud'")):
            with self.subTest(args=args):
                self.assertIn(message, self.expect(2, *args).stderr)

    def test_a_capture_without_a_finger_is_written_with_a_warning(self):
        result = self.expect(0, "capture", "-o", self.path("empty.png"), FINGER="absent")
        self.assertIn("warning: no finger lies on the scanner", result.stderr)
        self.assertTrue(os.path.exists(self.path("empty.png")))
        self.assertNotIn("warning", self.expect(0, "capture", "--dark", "-o", self.path("dark.png"),
                                                FINGER="absent").stderr)
        self.assertNotIn("warning", self.expect(0, "capture", "-o", self.path("finger.png")).stderr)


class ScannerLibraryTests(ToolTest):
    def test_info_names_the_scanner_library_first(self):
        info = self.json_of("info")
        self.assertEqual(next(iter(info)), "scanner_library")
        self.assertEqual(info["scanner_library"]["simulated"], True)
        self.assertTrue(os.path.samefile(host_path(info["scanner_library"]["path"]), SIMULATOR))
        text = self.expect(0, "info").stdout.splitlines()
        self.assertEqual(text[:3], ["scanner library:", f"  path: {info['scanner_library']['path']}",
                                    "  simulated: yes"])

    def test_the_simulator_says_so_once_unless_asked_for(self):
        env = self.environment()
        env["VOLARINHELPER_SCANNER_LIBRARY"] = "simulator"
        for args in (["info"], ["capture", "-o", self.path("f.png")], ["interfaces"], ["memory", "size"]):
            with self.subTest(args=args):
                unasked = self.expect(0, *args, simulator=False, env=env)
                self.assertEqual(unasked.stderr.count("note: the simulated scanner is answering\n"), 1)
                self.assertNotIn("note:", self.expect(0, *args).stderr)
        self.assertNotIn("note:", self.expect(0, "help", simulator=False, env=env).stderr)

    def setUp(self):
        super().setUp()
        if WINDOWS:
            state = os.path.join(self.state_home(), "volarin")
            shutil.rmtree(state, ignore_errors=True)
            self.addCleanup(shutil.rmtree, state, ignore_errors=True)

    def state_home(self):
        """Where the tool keeps per-user state. Windows: %LOCALAPPDATA%, which Wine sets from its
        prefix whatever the environment says; the tests of this class are the only ones there."""
        if WINDOWS:
            prefix = os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine"))
            return os.path.join(prefix, "drive_c", "users", getpass.getuser(), "AppData", "Local")
        return os.path.join(self.folder, "xdg")

    def state_environment(self, **choice):
        env = self.environment()
        del env["VLXSIM_STATE"]
        if not WINDOWS:
            env["XDG_STATE_HOME"] = self.state_home()
        env.update(choice)
        return env

    def test_the_simulators_state_is_kept_per_user_between_commands(self):
        env = self.state_environment()
        self.expect(0, "options", "--fake-finger", "on", env=env)
        self.expect(0, "bytes", "write", "41424344454647", env=env)
        self.assertEqual(self.json_of("options", env=env)["options"]["detect_fake_finger"], True)
        self.assertEqual(self.json_of("bytes", "read", env=env)["data"], "41424344454647")
        folder = os.path.join(self.state_home(), "volarin")
        state = os.path.join(folder, "simulator.state")
        self.assertTrue(os.path.isfile(state))
        if not WINDOWS:  # where the folder under %LOCALAPPDATA% inherits its owner-only access list
            self.assertEqual(stat.S_IMODE(os.stat(folder).st_mode), 0o700)
            self.assertEqual(stat.S_IMODE(os.stat(state).st_mode) & 0o077, 0)
        # Chosen by the environment, the simulator keeps the same state.
        chosen = self.state_environment(VOLARINHELPER_SCANNER_LIBRARY="simulator")
        self.assertEqual(self.json_of("bytes", "read", simulator=False, env=chosen)["data"], "41424344454647")

    def test_a_state_file_of_the_users_own_wins(self):
        env = self.state_environment(VLXSIM_STATE=self.path("mine.state"))
        self.expect(0, "bytes", "write", "01010101010101", env=env)
        self.assertTrue(os.path.exists(self.path("mine.state")))
        self.assertFalse(os.path.exists(os.path.join(self.state_home(), "volarin")))

    def test_a_library_found_by_the_loader_gets_no_state_file(self):
        # Found by the loader's search, the library could be a maker's: the tool sets nothing up for it.
        if WINDOWS:
            # Windows looks for the DLL in the application's folder: a copy of the tool with the
            # library beside it.
            application = os.path.join(self.folder, "application")
            shutil.copytree(os.path.dirname(VOLARIN[-1]), application,
                            ignore=lambda _, names: [n for n in names if not n.endswith((".exe", ".dll"))])
            shutil.copy(SIMULATOR, application)
            tool, env = [*VOLARIN[:-1], os.path.join(application, os.path.basename(VOLARIN[-1]))], self.state_environment()
        else:
            tool, env = VOLARIN, self.state_environment(LD_LIBRARY_PATH=os.path.dirname(SIMULATOR))
        self.expect(0, "bytes", "read", simulator=False, env=env, tool=tool)
        self.assertFalse(os.path.exists(os.path.join(self.state_home(), "volarin")))


class AutoCaptureTests(ToolTest):
    def test_a_good_first_attempt_is_accepted(self):
        report = self.json_of("capture", "--auto", "--timeout", "10", "-o", self.path("f.png"))
        self.assertEqual((report["attempts"], report["accepted"]), (1, True))
        self.assertGreaterEqual(report["quality"], 50)
        self.assertEqual(report["dose"], 4)
        self.assert_png_of_size(self.path("f.png"), report)

    def test_the_best_attempt_is_written_when_none_is_good_enough(self):
        result = self.expect(0, "capture", "--auto", "--min-quality", "100", "--attempts", "3", "--json", "-o",
                             self.path("f.png"))
        report = json.loads(result.stdout)
        self.assertEqual((report["attempts"], report["accepted"]), (3, False))
        self.assertIn("warning: no attempt reached the minimum quality", result.stderr)
        self.assert_png_of_size(self.path("f.png"), report)

    def test_no_finger_in_time_exits_5_and_writes_nothing(self):
        result = self.expect(5, "capture", "--auto", "--timeout", "0.5", "-o", self.path("f.png"), FINGER="absent")
        self.assertEqual(result.stderr, "volarin: no finger on the scanner within 0.5 s\n")
        self.assertEqual(self.files(), [])

    def test_the_live_line_shows_each_attempt_on_a_terminal(self):
        controller, terminal = pty.openpty()
        process = subprocess.Popen([*VOLARIN, "--simulator", "capture", "--auto", "--min-quality", "100", "--attempts",
                                    "40", "-o", self.path("f.png")], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=terminal, env=self.environment())
        os.close(terminal)
        seen = read_until_closed(controller)
        self.assertEqual(process.wait(timeout=60), 0)
        process.stdout.close()
        self.assertRegex(every_line_shown(seen), r"attempt \d+ of 40: dose \d, quality \d+, [a-z ,]+")


class QualityTests(ToolTest):
    def test_a_file_scores_as_its_capture_did_in_every_format(self):
        report = self.json_of("capture", "-o", self.path("f.png"))
        self.expect(0, "capture", "--format", "pgm", "-o", self.path("f.pgm"))
        self.expect(0, "capture", "-o", self.path("f.iso"))
        judged = self.json_of("quality", self.path("f.png"), self.path("f.pgm"), self.path("f.iso"))["images"]
        self.assertEqual([image["file"] for image in judged], [self.path(n) for n in ("f.png", "f.pgm", "f.iso")])
        self.assertEqual(judged[0]["quality"], report["quality"])
        self.assertEqual(judged[0]["feedback"], report["feedback"])
        for image in judged:
            self.assertEqual((image["width"], image["height"]), (report["width"], report["height"]))
            for feature in ("contact_area", "contrast", "orientation_certainty", "ridge_clarity"):
                self.assertTrue(0 <= image[feature] <= 1, (feature, image[feature]))
        text = self.expect(0, "quality", self.path("f.png")).stdout
        self.assertIn(f"- file: {self.path('f.png')}, width: 320, height: 480, ppi: 500, quality: {report['quality']}",
                      text)

    def test_ppi_judges_the_file_at_that_resolution_and_a_wrong_one_is_named(self):
        self.expect(0, "capture", "-o", self.path("f.png"))
        result = self.expect(0, "quality", self.path("f.png"), "--ppi", "250", "--json", simulator=False)
        self.assertIn(f"warning: {self.path('f.png')} states 500 ppi; --ppi 250 is used", result.stderr)
        judged = json.loads(result.stdout)["images"][0]
        self.assertEqual(judged["ppi"], 250)
        self.assertEqual(judged["feedback"], "ridge spacing: check the image's resolution")
        self.assertLessEqual(judged["quality"], 10)

    def test_the_map_is_a_picture_of_the_images_size(self):
        self.expect(0, "capture", "-o", self.path("f.png"))
        self.expect(0, "quality", self.path("f.png"), "--map", self.path("map.png"))
        probe = subprocess.run([*PNG_PROBE, self.path("map.png")], capture_output=True, text=True)
        self.assertEqual(probe.stdout.split(), ["320", "480"])
        # On standard output the map is PNG, and the report moves to standard error.
        piped = self.expect(0, "quality", self.path("f.png"), "--map", "-", simulator=False, binary=True)
        self.assertTrue(piped.stdout.startswith(b"\x89PNG"))
        self.assertIn(b"quality", piped.stderr)

    def test_quality_needs_no_scanner_library(self):
        self.expect(0, "capture", "-o", self.path("f.png"))
        result = self.expect(0, "quality", self.path("f.png"), simulator=False)
        self.assertEqual(result.stderr, "")

    def test_what_is_no_image_exits_2_naming_the_file(self):
        with open(self.path("notes.txt"), "w") as notes:
            notes.write("not a picture")
        result = self.expect(2, "quality", self.path("notes.txt"), "--map", self.path("m.iso"), simulator=False)
        self.assertIn("--map draws a picture", result.stderr)
        self.assertEqual(result.stdout, "")

    def test_each_file_is_reported_and_a_failure_exits_2_at_the_end(self):
        self.expect(0, "capture", "-o", self.path("f.png"))
        with open(self.path("notes.txt"), "w") as notes:
            notes.write("not a picture")
        files = [self.path("f.png"), self.path("none.png"), self.path("notes.txt")]
        result = self.expect(2, "quality", *files, "--json", simulator=False)
        images = json.loads(result.stdout)["images"]
        self.assertEqual([image["file"] for image in images], files)
        self.assertGreater(images[0]["quality"], 0)
        self.assertIn("none.png", images[1]["error"]["message"])
        self.assertIn("cannot read " + self.path("notes.txt"), images[2]["error"]["message"])
        self.assertEqual(result.stderr.count("volarin: cannot read"), 2)
        text = self.expect(2, "quality", *files, simulator=False).stdout.splitlines()
        self.assertEqual(len(text), 4, text)
        self.assertIn("quality: ", text[1])
        self.assertIn("error: cannot read", text[2])


class ConvertTests(ToolTest):
    def test_wsq_to_png_and_back_keeps_the_picture_at_the_rate_asked(self):
        capture = self.json_of("capture", "-o", self.path("f.wsq"), "--bitrate", "2.25")
        size = os.path.getsize(self.path("f.wsq")) * 8 / (capture["width"] * capture["height"])
        self.assertAlmostEqual(size, 2.25, delta=0.225)
        png = self.json_of("convert", self.path("f.wsq"), "-o", self.path("f.png"), simulator=False)
        self.assertEqual((png["width"], png["height"], png["ppi"]), (320, 480, 500))
        probe = subprocess.run([*PNG_PROBE, self.path("f.png")], capture_output=True, text=True)
        self.assertEqual(probe.stdout.split(), ["320", "480"])
        again = self.json_of("convert", self.path("f.png"), "-o", self.path("g.dat"), "--format", "wsq", "--bitrate",
                             "0.75", "--ppi", "1000", simulator=False)
        self.assertAlmostEqual(again["bits_per_pixel"], 0.75, delta=0.075)
        self.assertEqual(again["ppi"], 1000)
        # The quality reads the stamped resolution: at 1000 ppi the ridges are too close together,
        # at the pixels' own 500 the picture scores as its capture did.
        stamped = self.json_of("quality", self.path("g.dat"), simulator=False)["images"][0]
        self.assertEqual(stamped["feedback"], "ridge spacing: check the image's resolution")
        judged = json.loads(self.expect(0, "quality", self.path("f.wsq"), self.path("g.dat"), "--ppi", "500", "--json",
                                        simulator=False).stdout)["images"]
        self.assertTrue(all(image["width"] == 320 and abs(image["quality"] - capture["quality"]) <= 10
                            for image in judged), judged)
        record = self.json_of("convert", self.path("g.dat"), "-o", self.path("f.iso"), simulator=False)
        self.assertEqual(record["ppi"], 1000)

    def test_bad_conversions_exit_2(self):
        self.expect(0, "capture", "-o", self.path("f.png"))
        for args, message in ((["-o", self.path("g.png"), "--bitrate", "1"], "--bitrate sets the size of a WSQ file"),
                              (["-o", self.path("g.wsq"), "--bitrate", "0"], "bitrate must be a number"),
                              (["-o", self.path("g.wsq"), "--ppi", "0"], "ppi"),
                              (["-o", self.path("g.gif")], "must end in .png, .pgm, .wsq or .iso")):
            with self.subTest(args=args):
                result = self.expect(2, "convert", self.path("f.png"), *args, simulator=False)
                self.assertIn(message, result.stderr)
                self.assertFalse(os.path.exists(args[1]))


def minutiae_record(width, height, ppcm, views):
    """An ISO/IEC 19794-2 record built from the layout's tables: views are lists of
    (type, x, y, direction, quality) minutiae."""
    body = b""
    for number, minutiae in enumerate(views):
        body += bytes([0, number << 4, 60, len(minutiae)])
        for kind, x, y, direction, quality in minutiae:
            body += struct.pack(">HHBB", kind << 14 | x, y, direction, quality)
        body += b"\0\0"
    header = b"FMR\0 20\0" + struct.pack(">IHHHHHBB", 24 + len(body), 0, width, height, ppcm, ppcm, len(views), 0)
    return header + body


def png_header(path):
    """Width, height, bit depth and colour type of a PNG file's IHDR."""
    with open(path, "rb") as image:
        data = image.read(33)
    assert data.startswith(PNG_SIGNATURE) and data[12:16] == b"IHDR", data
    return struct.unpack(">IIBB", data[16:26])


class RecognitionTests(ToolTest):
    def setUp(self):
        super().setUp()
        self.expect(0, "capture", "-o", self.path("f.png"))
        self.expect(0, "capture", "--format", "pgm", "-o", self.path("f.pgm"))

    def test_a_template_holds_the_minutiae_the_image_shows(self):
        found = self.json_of("minutiae", self.path("f.png"))
        self.assertEqual(set(found), {"file", "width", "height", "ppi", "quality", "minutiae"})
        self.assertEqual((found["width"], found["height"], found["ppi"]), (320, 480, 500))
        self.assertGreater(len(found["minutiae"]), 10)
        for minutia in found["minutiae"]:
            self.assertEqual(set(minutia), {"x", "y", "angle", "type", "quality"})
            self.assertIn(minutia["type"], ("ending", "bifurcation"))
            self.assertTrue(0 <= minutia["x"] < 320 and 0 <= minutia["y"] < 480 and 0 <= minutia["angle"] < 360)
        for layout, step in (("iso", 360 / 256), ("ansi", 2)):
            with self.subTest(layout=layout):
                written = self.json_of("template", self.path("f.png"), "--format", layout, "-o", self.path("f.fmr"))
                self.assertEqual(written["minutiae"], len(found["minutiae"]))
                with open(self.path("f.fmr"), "rb") as record:
                    data = record.read()
                self.assertEqual(len(data), written["bytes"])
                self.assertLessEqual(len(data), 1024)
                self.assertTrue(data.startswith(b"FMR\0 20\0"))
                # ISO's 4-byte record length, ANSI's 2-byte one.
                length = data[8:12] if layout == "iso" else data[8:10]
                self.assertEqual(int.from_bytes(length, "big"), len(data))
                read = self.json_of("minutiae", self.path("f.fmr"))
                self.assertEqual((read["width"], read["height"], read["ppi"]), (320, 480, 500))
                self.assertEqual(len(read["minutiae"]), len(found["minutiae"]))
                for ours, theirs in zip(read["minutiae"], found["minutiae"]):
                    self.assertEqual((ours["x"], ours["y"], ours["type"], ours["quality"]),
                                     (theirs["x"], theirs["y"], theirs["type"], theirs["quality"]))
                    turn = abs(ours["angle"] - theirs["angle"]) % 360
                    self.assertLessEqual(min(turn, 360 - turn), step / 2 + 1e-9)

    def test_text_shows_one_line_a_minutia(self):
        text = self.expect(0, "minutiae", self.path("f.pgm"), simulator=False).stdout
        self.assertRegex(text, r"^file: .*\nwidth: 320\nheight: 480\nppi: 500\nquality: \d+\nminutiae:\n")
        self.assertRegex(text, r"\n  - x: \d+, y: \d+, angle: [0-9.e+]+, type: (ending|bifurcation), quality: \d+\n")

    def test_ppi_fills_a_missing_resolution_and_overrides_a_stated_one_with_a_warning(self):
        with open(self.path("two.fmr"), "wb") as record:
            record.write(minutiae_record(100, 80, 197, [[(1, 10, 20, 64, 0)]]))
        for file, ppi, shown, warned in (("f.pgm", "1000", 1000, False), ("f.png", "500", 500, False),
                                         ("f.png", "1000", 1000, True), ("two.fmr", "250", 250, True)):
            with self.subTest(file=file, ppi=ppi):
                result = self.expect(0, "minutiae", self.path(file), "--ppi", ppi, "--json", simulator=False)
                self.assertEqual(json.loads(result.stdout)["ppi"], shown)
                warning = f"warning: {self.path(file)} states {500} ppi; --ppi {ppi} is used"
                self.assertEqual(warning in result.stderr, warned, result.stderr)
        self.expect(0, "template", self.path("f.pgm"), "--ppi", "1000", "-o", self.path("f.fmr"))
        with open(self.path("f.fmr"), "rb") as record:
            self.assertEqual(record.read()[18:22], bytes([1, 138, 1, 138]))  # 394 px/cm both ways
        self.assertIn("ppi must be 1 to 65535, got 0",
                      self.expect(2, "minutiae", self.path("f.pgm"), "--ppi", "0", simulator=False).stderr)

    def test_draw_marks_the_minutiae_in_colour_over_the_picture_or_a_blank_one(self):
        self.expect(0, "minutiae", self.path("f.png"), "--draw", self.path("marked.png"))
        self.assertEqual(png_header(self.path("marked.png")), (320, 480, 8, 2))
        self.expect(0, "template", self.path("f.png"), "-o", self.path("f.fmr"))
        self.expect(0, "minutiae", self.path("f.fmr"), "--draw", self.path("record.png"))
        self.assertEqual(png_header(self.path("record.png")), (320, 480, 8, 2))
        result = self.expect(0, "minutiae", self.path("f.fmr"), "--draw", "-", "--json", binary=True)
        self.assertTrue(result.stdout.startswith(PNG_SIGNATURE))
        self.assertEqual(json.loads(result.stderr)["width"], 320)
        for other in ("m.pgm", "m.jpg"):
            self.assertIn("--draw writes a PNG", self.expect(2, "minutiae", self.path("f.png"), "--draw",
                                                            self.path(other)).stderr)

    def test_a_view_of_a_record_is_chosen_with_view(self):
        with open(self.path("two.fmr"), "wb") as record:
            record.write(minutiae_record(100, 80, 98, [[(1, 10, 20, 64, 0)], [(2, 99, 79, 255, 100)] * 2]))
        first = self.expect(0, "minutiae", self.path("two.fmr"), "--json")
        self.assertIn("holds 2 views; the first is shown", first.stderr)
        self.assertEqual(json.loads(first.stdout)["minutiae"],
                         [{"x": 10, "y": 20, "angle": 90.0, "type": "ending", "quality": 0}])
        self.assertEqual(json.loads(first.stdout)["ppi"], 250)
        second = self.json_of("minutiae", self.path("two.fmr"), "--view", "2")
        self.assertEqual(second["minutiae"], [{"x": 99, "y": 79, "angle": 358.59375, "type": "bifurcation",
                                               "quality": 100}] * 2)
        self.assertIn("view must be 1 to 2, got 3", self.expect(2, "minutiae", self.path("two.fmr"), "--view",
                                                                "3").stderr)
        self.assertIn("--view picks a view of a template record", self.expect(2, "minutiae", self.path("f.png"),
                                                                              "--view", "1").stderr)

    def test_records_of_another_program_read(self):
        prints = os.environ.get("VOLARIN_PRINTS", "")
        if not os.path.isdir(prints):
            self.skipTest("the shared prints are not at hand")
        read = self.json_of("minutiae", os.path.join(prints, "sourceafis", "iso-probe.dat"), simulator=False)
        self.assertEqual((read["width"], read["height"], read["ppi"], read["quality"]), (224, 288, 500, 100))
        self.assertEqual(len(read["minutiae"]), 38)
        self.assertEqual(read["minutiae"][0], {"x": 78, "y": 13, "angle": 42.1875, "type": "ending", "quality": 0})

    def test_what_cannot_be_read_exits_2_naming_the_file(self):
        with open(self.path("notes.txt"), "w") as notes:
            notes.write("not a picture")
        with open(self.path("cut.fmr"), "wb") as record:
            record.write(minutiae_record(100, 80, 197, [[(1, 10, 20, 64, 0)]])[:-3])
        for args, message in ((["minutiae", self.path("notes.txt")], "cannot read " + self.path("notes.txt")),
                              (["minutiae", self.path("cut.fmr")], "cannot read " + self.path("cut.fmr")),
                              (["minutiae", self.path("none.png")], "none.png"),
                              (["template", self.path("cut.fmr"), "-o", self.path("t.fmr")], "as an image"),
                              (["template", self.path("f.png"), "--ppi", "100", "-o", self.path("t.fmr")], "ppi"),
                              (["template", self.path("f.png"), "--format", "xml", "-o", self.path("t.fmr")],
                               "format must be iso or ansi, got 'xml'")):
            with self.subTest(args=args):
                result = self.expect(2, *args, simulator=False)
                self.assertIn(message, result.stderr)
                self.assertEqual(result.stdout, "")
        self.assertNotIn("t.fmr", self.files())


class MatchTests(ToolTest):
    def setUp(self):
        super().setUp()
        # Two captures of finger 1 (the second as a minutiae record) and one of finger 2.
        self.expect(0, "capture", "-o", self.path("one.png"), FINGER_ID="1")
        self.expect(0, "capture", "--format", "pgm", "-o", self.path("again.pgm"), FINGER_ID="1")
        self.expect(0, "template", self.path("again.pgm"), "-o", self.path("again.fmr"), simulator=False)
        self.expect(0, "capture", "-o", self.path("other.png"), FINGER_ID="2")

    def test_match_decides_at_the_chosen_false_match_rate_and_exits_0_either_way(self):
        same = self.json_of("match", self.path("one.png"), self.path("again.fmr"), simulator=False)
        self.assertEqual(set(same), {"score", "threshold", "match"})
        self.assertTrue(same["match"])
        self.assertGreaterEqual(same["score"], same["threshold"])
        other = self.json_of("match", self.path("one.png"), self.path("other.png"), simulator=False)
        self.assertFalse(other["match"])
        self.assertEqual(other["threshold"], same["threshold"])
        loose = self.json_of("match", self.path("one.png"), self.path("other.png"), "--fmr", "1%", simulator=False)
        self.assertLess(loose["threshold"], same["threshold"])
        self.assertEqual(self.json_of("match", self.path("one.png"), self.path("other.png"), "--fmr", "0.01",
                                      simulator=False)["threshold"], loose["threshold"])
        text = self.expect(0, "match", self.path("one.png"), self.path("other.png"), simulator=False).stdout
        self.assertIn("match: no", text)

    def test_unreadable_inputs_and_rates_exit_2(self):
        with open(self.path("notes.txt"), "w") as notes:
            notes.write("not a picture")
        for args, message in ((["match", self.path("one.png"), self.path("notes.txt")], "notes.txt"),
                              (["match", self.path("none.png"), self.path("one.png")], "none.png"),
                              (["match", self.path("one.png"), self.path("one.png"), "--fmr", "0.5"], "fmr must be"),
                              (["identify", self.path("one.png"), "--gallery", self.path("nothing")], "no folder")):
            with self.subTest(args=args):
                result = self.expect(2, *args, simulator=False)
                self.assertIn(message, result.stderr)
                self.assertEqual(result.stdout, "")

    def test_a_gallery_is_built_searched_and_shrunk_from_the_command_line(self):
        gallery = self.path("gallery")
        added = self.json_of("gallery", "add", "Ann/../../x", self.path("one.png"), "--gallery", gallery,
                             simulator=False)
        self.assertEqual((added["added"], added["views"]), (1, 1))
        self.assertEqual(os.listdir(gallery), [added["file"]])
        self.assertNotIn("/", added["file"])
        self.json_of("gallery", "add", "bob", self.path("other.png"), "--gallery", gallery, simulator=False)
        self.assertEqual(self.json_of("gallery", "list", "--gallery", gallery, simulator=False)["names"],
                         [{"name": "Ann/../../x", "views": 1}, {"name": "bob", "views": 1}])

        found = self.json_of("identify", self.path("again.fmr"), "--gallery", gallery, simulator=False)
        self.assertEqual([c["name"] for c in found["candidates"]], ["Ann/../../x"])
        self.assertEqual(found["searched"], 2)

        self.json_of("gallery", "remove", "Ann/../../x", "--gallery", gallery, simulator=False)
        self.assertEqual(self.json_of("identify", self.path("again.fmr"), "--gallery", gallery,
                                      simulator=False)["candidates"], [])
        self.assertIn("holds no name", self.expect(2, "gallery", "remove", "nobody", "--gallery", gallery,
                                                   simulator=False).stderr)
        self.assertIn("control characters", self.expect(2, "gallery", "add", "a\tb", self.path("one.png"),
                                                        "--gallery", gallery, simulator=False).stderr)
        self.assertEqual(os.listdir(gallery), ["bob.fmr"])


class EnrolmentTests(ToolTest):
    """enrol, verify and a captured identify, on the simulator's finger that lifts between captures."""
    LIFT = "lift:100:150"

    def setUp(self):
        super().setUp()
        self.gallery = self.path("gallery")

    def enrol(self, name, *args, **fingers):
        return self.expect(0, "enrol", name, "--gallery", self.gallery, "--json", *args, FINGER=self.LIFT, **fingers)

    def test_an_enrolment_tells_each_stage_refuses_a_changed_finger_and_saves_the_name(self):
        result = self.enrol("Ann <i>&amp;", FINGER_ID="1,2,1,1")
        report = json.loads(result.stdout)
        self.assertEqual((report["name"], report["captures"], report["refused"]), ("Ann <i>&amp;", 3, 1))
        self.assertEqual(os.listdir(self.gallery), [report["file"]])
        lines = result.stderr.splitlines()
        verdicts = [line.split(" (")[0] for line in lines if " accepted" in line or " refused" in line]
        self.assertEqual(verdicts, ["capture 1 of 3 accepted",
                                    "capture 2 of 3 refused: it does not match the captures before it",
                                    "capture 2 of 3 accepted", "capture 3 of 3 accepted"])
        self.assertEqual(sum(line.startswith("lift the finger") for line in lines), 3)
        self.assertEqual(self.json_of("gallery", "list", "--gallery", self.gallery, simulator=False)["names"],
                         [{"name": "Ann <i>&amp;", "views": 3}])
        again = self.expect(2, "enrol", "Ann <i>&amp;", "--gallery", self.gallery, FINGER=self.LIFT)
        self.assertIn("already", again.stderr)

    def test_captures_that_never_match_exit_6_and_save_nothing(self):
        result = self.expect(6, "enrol", "carl", "--gallery", self.gallery, "--captures", "2", FINGER=self.LIFT,
                             FINGER_ID="1,2,3,4,5")
        self.assertIn("the enrolment failed", result.stderr)
        self.assertFalse(os.path.exists(self.gallery))

    def test_verify_accepts_the_enrolled_finger_exits_6_for_another_and_identify_finds_the_name(self):
        self.enrol("ann", "--captures", "1", FINGER_ID="1")
        self.enrol("bob", "--captures", "1", FINGER_ID="2")
        same = self.json_of("verify", "ann", "--gallery", self.gallery, FINGER_ID="1")
        self.assertEqual(set(same), {"name", "match", "score", "threshold"})
        self.assertTrue(same["match"])
        self.assertGreaterEqual(same["score"], same["threshold"])
        other = self.expect(6, "verify", "ann", "--gallery", self.gallery, "--json", FINGER_ID="2")
        self.assertFalse(json.loads(other.stdout)["match"])
        self.assertIn("does not match 'ann'", other.stderr)
        found = self.json_of("identify", "--gallery", self.gallery, FINGER_ID="2")
        self.assertEqual([c["name"] for c in found["candidates"]], ["bob"])
        self.assertEqual(self.json_of("identify", "--gallery", self.gallery, FINGER_ID="3")["candidates"], [])

    def test_bad_names_galleries_and_options_exit_2_before_any_capture(self):
        empty = self.path("empty")
        os.makedirs(empty)
        for args, message in ((["identify", "--gallery", empty, "--timeout", "1"], "holds no names yet"),
                              (["enrol", "a\tb", "--gallery", self.gallery], "control characters"),
                              (["enrol", "ann", "--gallery", self.gallery, "--captures", "0"], "captures"),
                              (["enrol", "ann", "--gallery", self.gallery, "--fmr", "0.5"], "fmr must be"),
                              (["verify", "nobody", "--gallery", self.gallery], "no folder"),
                              (["identify", "--gallery", self.gallery, "--ppi", "500"], "--ppi goes with FILE")):
            with self.subTest(args=args):
                result = self.expect(2, *args, FINGER="absent")
                self.assertIn(message, result.stderr)
                self.assertEqual(result.stdout, "")

    def test_no_finger_in_time_exits_5(self):
        result = self.expect(5, "enrol", "ann", "--gallery", self.gallery, "--timeout", "0.2", FINGER="absent")
        self.assertIn("no finger on the scanner within 0.2 s", result.stderr)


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
        command = ["--simulator", "capture", "--wait", "-o", self.path("f.png")]
        # POSIX: SIGINT, as the terminal sends it. Windows: Ctrl-C pressed in the console, which
        # needs the terminal as standard input too.
        trigger = os.path.join(os.path.dirname(self.folder), "press-ctrl-c")
        if WINDOWS:
            command = [*CONSOLE_INTERRUPT, windows_path(trigger), windows_path(VOLARIN[-1]), *command]
        else:
            command = [*VOLARIN, *command]
        process = subprocess.Popen(command, stdin=terminal if WINDOWS else subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=terminal, env=self.environment(FINGER="absent"))
        os.close(terminal)
        seen = b""
        deadline = time.monotonic() + 30
        # The spinner shows that the wait runs, with Ctrl-C caught.
        while "waiting for a finger" not in screen(seen) and time.monotonic() < deadline:
            if select.select([controller], [], [], 1)[0]:
                seen += os.read(controller, 1024)
        self.assertIn("waiting for a finger", screen(seen))
        if WINDOWS:
            open(trigger, "w").close()
        else:
            process.send_signal(signal.SIGINT)
        self.assertEqual(process.wait(timeout=30), 130)
        seen += read_until_closed(controller)
        process.stdout.close()
        shown = screen(seen).splitlines()
        self.assertIn("volarin: interrupted while waiting for a finger", shown)
        self.assertNotIn("waiting for a finger on", screen(seen), "the spinner is cleared")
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


class InputLimitTests(ToolTest):
    @POSIX_ONLY
    def test_an_endless_input_is_refused_at_what_the_command_can_use(self):
        for args, message in (
                (["quality", "/dev/zero"], "more than 134217728 bytes, the most an image file may have"),
                (["memory", "write", "0", "--file", "/dev/zero"], "more than 4096 bytes, the most that fits"),
                (["memory", "write", "4000", "--file", "/dev/zero"], "more than 96 bytes, the most that fits from offset 4000"),
                (["secret", "read", "--code-file", "/dev/zero"], "more than 4096 bytes, the most a code file may have")):
            with self.subTest(args=args):
                result = self.expect(2, *args)
                self.assertIn("cannot read /dev/zero: it holds " + message, result.stderr)
                if args[0] != "quality":  # which reports each file in its place, the failures too
                    self.assertEqual(result.stdout, "")

    @POSIX_ONLY
    def test_endless_codes_on_standard_input_are_refused(self):
        with open("/dev/zero", "rb") as zeros:
            result = subprocess.run([*VOLARIN, "--simulator", "secret", "read"], stdin=zeros, capture_output=True,
                                    text=True, timeout=60, env=self.environment())
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertIn("cannot read standard input: it holds more than 4096 bytes", result.stderr)

    def test_a_file_that_just_fits_the_memory_is_written(self):
        with open(self.path("in.bin"), "wb") as source:
            source.write(b"\x5a" * 96)
        self.assertEqual(self.json_of("memory", "write", "4000", "--file", self.path("in.bin")), {"offset": 4000, "written": 96})
        with open(self.path("in.bin"), "ab") as source:
            source.write(b"\x5a")
        self.assertIn("more than 96 bytes", self.expect(2, "memory", "write", "4000", "--file", self.path("in.bin")).stderr)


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

    def test_a_code_file_may_carry_a_byte_order_mark(self):
        # As Notepad (UTF-8 with a mark) and PowerShell 5's `>` (UTF-16) write them.
        text = self.ZERO + "\r\n"
        for name, encoded in (("utf-8", b"\xef\xbb\xbf" + text.encode()),
                              ("utf-16-le", b"\xff\xfe" + text.encode("utf-16-le")),
                              ("utf-16-be", b"\xfe\xff" + text.encode("utf-16-be"))):
            with self.subTest(encoding=name):
                with open(self.path("code"), "wb") as code_file:
                    code_file.write(encoded)
                self.assertIn("data", self.json_of("secret", "read", "--code-file", self.path("code")))
        with open(self.path("code"), "wb") as code_file:
            code_file.write(b"\xff\xfe0")
        self.assertIn("odd number of bytes", self.expect(2, "secret", "read", "--code-file", self.path("code")).stderr)

    def test_codes_typed_on_a_terminal_are_not_echoed(self):
        self.expect(0, "secret", "write", "0102030405060a", stdin=self.ZERO)
        controller, terminal = pty.openpty()
        if WINDOWS:
            # As in a Windows console, echo is the console's (Wine's), not the terminal's.
            tty.setraw(terminal)
        process = subprocess.Popen([*VOLARIN, "--simulator", "secret", "set-code", "--json"], stdin=terminal, stdout=subprocess.PIPE,
                                   stderr=terminal, env=self.environment())
        os.close(terminal)
        shown = b""
        # The current code, the new one, and the new one again, each after its prompt.
        for typed, code in enumerate((self.ZERO, self.CODE, self.CODE)):
            while every_line_shown(shown).count("Type the") <= typed:
                self.assertTrue(select.select([controller], [], [], 30)[0], shown)
                shown += os.read(controller, 1024)
            # Enter sends a carriage return, which the terminal (or Wine's console) ends the line at.
            os.write(controller, code.encode() + b"\r")
        self.assertEqual(json.loads(process.stdout.read()), {"code_changed": True})
        self.assertEqual(process.wait(timeout=30), 0)
        try:
            while select.select([controller], [], [], 1)[0]:
                shown += os.read(controller, 1024)
        except OSError:
            pass
        os.close(controller)
        process.stdout.close()
        self.assertIn("new authorization code again", every_line_shown(shown))
        for code in (self.CODE, self.ZERO):
            self.assertNotIn(code.encode(), shown)
            self.assertNotIn(code, every_line_shown(shown))
        self.assertEqual(self.json_of("secret", "read", stdin=self.CODE)["data"], "0102030405060a")

    def test_bad_or_missing_codes_exit_2_without_showing_them(self):
        for stdin, message in (("", "current authorization code is missing: standard input is empty"),
                               ("a1b2c3d4e5f6zz\n", "only hex digits"),
                               ("a1b2c3d4e5f6\n", "must be 7 bytes (14 hex digits), got 6"),
                               (f"{self.ZERO}\n", "new authorization code is missing: standard input ends after 1 value")):
            with self.subTest(stdin=stdin):
                result = self.expect(2, "secret", "set-code", stdin=stdin)
                self.assertIn(message, result.stderr)
                self.assert_never_shown(result, "a1b2c3")


if __name__ == "__main__":
    unittest.main()
