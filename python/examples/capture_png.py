#!/usr/bin/env python3
"""Captures one fingerprint and writes it to a PNG file: capture_png.py [OUTPUT] [--dose 1..7]."""

from __future__ import annotations

import argparse
import struct
import sys
import zlib
from pathlib import Path

import numpy as np
import numpy.typing as npt

import volarinhelper as vh


def png(pixels: npt.NDArray[np.uint8]) -> bytes:
    """An 8-bit greyscale PNG of the picture, each row behind filter byte 0."""
    height, width = pixels.shape

    def chunk(kind: bytes, data: bytes) -> bytes:
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    rows = np.hstack([np.zeros((height, 1), dtype=np.uint8), pixels]).tobytes()
    header = struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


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
            image = device.get_image(arguments.dose)
    except vh.VolarinError as error:
        print(f"capture failed: {error} (code {error.error_code})", file=sys.stderr)
        return 3
    arguments.output.write_bytes(png(image))
    print(f"{arguments.output}: {image.shape[1]} x {image.shape[0]}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
