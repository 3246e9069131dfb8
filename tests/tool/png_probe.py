#!/usr/bin/env python3
"""png_probe.py FILE: decodes FILE as an 8-bit grey PNG and prints "WIDTH HEIGHT".

A reader of its own, with every chunk's CRC and every row's filter checked, for the builds
where libpng (png_probe.cpp) is not at hand; it shares no code with the writer.
"""

import struct
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"


def paeth(left, up, up_left):
    estimate = left + up - up_left
    distances = (abs(estimate - left), abs(estimate - up), abs(estimate - up_left))
    return (left, up, up_left)[distances.index(min(distances))]


def unfilter(data, width, height):
    rows, previous, at = [], bytes(width), 0
    for _ in range(height):
        kind, line = data[at], bytearray(data[at + 1:at + 1 + width])
        at += 1 + width
        if len(line) != width or kind > 4:
            raise ValueError("a row is short or has an unknown filter")
        for x in range(width):
            left = line[x - 1] if x else 0
            up_left = previous[x - 1] if x else 0
            predicted = (0, left, previous[x], (left + previous[x]) // 2, paeth(left, previous[x], up_left))[kind]
            line[x] = (line[x] + predicted) & 0xFF
        rows.append(bytes(line))
        previous = line
    if at != len(data):
        raise ValueError("bytes after the last row")
    return rows


def read(path):
    with open(path, "rb") as file:
        data = file.read()
    if not data.startswith(SIGNATURE):
        raise ValueError("not a PNG file")
    at, header, compressed = len(SIGNATURE), None, b""
    while True:
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        if zlib.crc32(kind + body) != crc:
            raise ValueError(f"bad CRC in {kind.decode()}")
        at += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed += body
        elif kind == b"IEND":
            break
    width, height, depth, colour, _, _, interlace = header
    if (depth, colour, interlace) != (8, 0, 0):
        raise ValueError("not an 8-bit grey image")
    unfilter(zlib.decompress(compressed), width, height)
    return width, height


def main():
    if len(sys.argv) != 2:
        print("usage: png_probe.py FILE", file=sys.stderr)
        return 2
    try:
        width, height = read(sys.argv[1])
    except (OSError, ValueError, TypeError, struct.error, zlib.error) as error:
        print(f"png_probe.py: {error}", file=sys.stderr)
        return 1
    print(width, height)
    return 0


if __name__ == "__main__":
    sys.exit(main())
