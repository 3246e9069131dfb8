#!/usr/bin/env python3
"""Writes a note into the scanner's extended memory and the plain area, and reads both back:
memory.py [--simulator]."""

from __future__ import annotations

import sys

import volarinhelper as vh


def main() -> int:
    if "--simulator" in sys.argv[1:]:
        vh.ScannerLibrary.use_simulator()
    note = "enrolled at desk 3".encode()
    with vh.Device() as device:
        device.open()
        print(f"extended memory: {device.memory_size} bytes")
        device.save_memory(note, 0, len(note))
        print(f"read back: {device.restore_memory(0, len(note)).decode()!r}")

        device.save_bytes(bytearray(b"\x01\x02\x03\x04\x05\x06\x07"))
        print(f"plain area: {device.restore_bytes().hex(' ')}")
        try:
            device.restore_memory(device.memory_size - 2, 4)
        except vh.ArgumentError as error:
            print(f"past the end is refused: {error}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
