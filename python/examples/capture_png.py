#!/usr/bin/env python3
"""Waits for a finger, captures it and writes a PNG file: capture_png.py [OUTPUT] [--dose 1..7] [--simulator]."""

from __future__ import annotations

import argparse
import sys
from pathlib import Path

import volarinhelper as vh


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("output", nargs="?", default="finger.png", type=Path)
    parser.add_argument("--dose", type=int, default=4)
    parser.add_argument("--simulator", action="store_true", help="run on the simulated scanner")
    arguments = parser.parse_args()
    if arguments.simulator:
        vh.ScannerLibrary.use_simulator()
    try:
        with vh.Device() as device:
            device.open()
            if not vh.wait_for_finger(device, timeout=10):
                print("no finger within 10 s", file=sys.stderr)
                return 5
            image = vh.capture_image(device, arguments.dose)
    except vh.VolarinError as error:
        print(f"capture failed: {error} (code {error.error_code})", file=sys.stderr)
        return 3
    arguments.output.write_bytes(vh.encode_png(image))
    print(f"{arguments.output}: {image.width} x {image.height}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
