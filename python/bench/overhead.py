#!/usr/bin/env python3
"""What a call costs from Python over the same C++ call, on the simulator.

Run by hand from the repository, after building `build/` (Release-like, as scripts/bench does):

    PYTHONPATH=build/python /usr/bin/python3 python/bench/overhead.py [--build build]

The C++ side is `volarin_bench_shared`'s wrapper rows, the library as an application links it;
the Python side makes the same call on a device opened before the loop. Both run the simulator
in fast mode (no drawing, no copying), so the difference is the binding's own cost. A drawn
capture, as an application gets one, is then timed from Python to give the ratio that a real
capture sees.
"""

from __future__ import annotations

import argparse
import ctypes
import json
import subprocess
import time
import timeit
from collections.abc import Callable
from pathlib import Path

import volarinhelper as vh

ROWS = {
    "image 320 x 480": lambda device: device.get_image(4),
    "option read": lambda device: device.detect_fake_finger,
    "extended memory read 64 B": lambda device: device.restore_memory(0, 64),
}


def fastest(call: Callable[[], object], repeats: int = 30) -> float:
    """Seconds per call, the fastest of `repeats` runs."""
    number, _ = timeit.Timer(call).autorange()
    return min(timeit.repeat(call, number=number, repeat=repeats)) / number


def cpp_times(build: Path) -> dict[str, float]:
    names = "|".join(ROWS)
    output = subprocess.run(
        [
            str(build / "bench" / "volarin_bench_shared"),
            f"--benchmark_filter=^({names})/wrapper$",
            "--benchmark_repetitions=30",
            "--benchmark_report_aggregates_only=false",
            "--benchmark_format=json",
        ],
        capture_output=True,
        text=True,
        check=True,
    ).stdout
    times: dict[str, float] = {}
    for run in json.loads(output)["benchmarks"]:
        if run.get("run_type") == "iteration":
            row = run["name"].split("/")[0]
            seconds = run["cpu_time"] * {"ns": 1e-9, "us": 1e-6, "ms": 1e-3}[run["time_unit"]]
            times[row] = min(times.get(row, seconds), seconds)
    return times


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", type=Path, default=Path("build"))
    arguments = parser.parse_args()

    cpp = cpp_times(arguments.build)
    vh.ScannerLibrary.use_simulator()
    simulator = ctypes.CDLL(vh.ScannerLibrary.loaded.path)
    print("| operation | C++ | Python | Python − C++ | Python / C++ |")
    print("|---|--:|--:|--:|--:|")
    with vh.Device() as device:
        device.open()
        simulator.vlxsimSetFastMode(1)
        python = {row: fastest(lambda call=call: call(device)) for row, call in ROWS.items()}
        simulator.vlxsimSetFastMode(0)
        for row in ROWS:
            print(f"| {row} | {cpp[row] * 1e9:.0f} ns | {python[row] * 1e9:.0f} ns | "
                  f"{(python[row] - cpp[row]) * 1e9:.0f} ns | {python[row] / cpp[row]:.2f} |")

        drawn = fastest(lambda: device.get_image(4), repeats=10)
        overhead = python["image 320 x 480"] - cpp["image 320 x 480"]
        print(f"| image 320 x 480, drawn | {(drawn - overhead) * 1e6:.0f} µs (drawn − overhead) | "
              f"{drawn * 1e6:.0f} µs | {overhead * 1e9:.0f} ns | {drawn / (drawn - overhead):.4f} |")
    print(f"\n{time.strftime('%Y-%m-%d')}, fastest of 30 (the drawn capture: of 10)")


if __name__ == "__main__":
    main()
