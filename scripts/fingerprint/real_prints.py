"""The matcher on the shared real and reference prints and re-captures made from them.

Each print is turned, stretched, cropped, made noisy and resampled to 250 ppi; every re-capture
is compared with its print, and every two different fingers with each other. Prints the genuine
pairs accepted and the impostor pairs accepted at a threshold (counts: too few fingers for rates).
"""

import argparse
import os
import struct
import subprocess
import tempfile
import zlib

import numpy as np
from PIL import Image  # Debian's python3-pil, for the PNG prints

# One finger per entry; probe.png and matching.png are two impressions of one.
FINGERS = [["sourceafis/probe.png", "sourceafis/matching.png"], ["sourceafis/nonmatching.png"],
           *[[f"sfinge/SFinGe_Test0{n}.pgm"] for n in range(1, 6)],
           ["libfprint/elan.png"], ["libfprint/nb1010.png"], ["libfprint/vfs7552.png"], ["libfprint/elanspi.png"]]


def sample(pixels, xs, ys):
    """Bilinear sampling at float coordinates, white outside."""
    height, width = pixels.shape
    x0, y0 = np.floor(xs).astype(int), np.floor(ys).astype(int)
    fx, fy = xs - x0, ys - y0
    padded = np.pad(pixels.astype(float), 1, constant_values=255)
    def at(x, y):
        return padded[np.clip(y, -1, height) + 1, np.clip(x, -1, width) + 1]
    return ((1 - fx) * (1 - fy) * at(x0, y0) + fx * (1 - fy) * at(x0 + 1, y0)
            + (1 - fx) * fy * at(x0, y0 + 1) + fx * fy * at(x0 + 1, y0 + 1))


def variants(pixels, seed):
    rng = np.random.default_rng(seed)
    height, width = pixels.shape
    ys, xs = np.mgrid[0:height, 0:width].astype(float)
    cx, cy = width / 2, height / 2
    turn = np.radians(20)
    turned = sample(pixels, cx + (xs - cx) * np.cos(turn) - (ys - cy) * np.sin(turn),
                    cy + (xs - cx) * np.sin(turn) + (ys - cy) * np.cos(turn))
    stretched = sample(pixels, xs + 6 * np.sin(ys / 40), ys + 6 * np.cos(xs / 50))
    cropped = pixels[:, : int(width * 0.7)]
    noisy = np.clip(pixels + rng.normal(0, 18, pixels.shape), 0, 255)
    y2, x2 = np.mgrid[0:height // 2, 0:width // 2].astype(float)
    half = sample(pixels, x2 * 2 + 0.5, y2 * 2 + 0.5)
    return {"turned": (turned, 500), "stretched": (stretched, 500), "cropped": (cropped, 500),
            "noisy": (noisy, 500), "250ppi": (half, 250)}


def write_png(path, pixels, ppi):
    pixels = np.asarray(np.clip(np.rint(pixels), 0, 255), dtype=np.uint8)
    height, width = pixels.shape
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + pixels[y].tobytes() for y in range(height))
    per_metre = round(ppi / 0.0254)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
                  + chunk(b"pHYs", struct.pack(">IIB", per_metre, per_metre, 1))
                  + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--match", required=True, help="toolkit-match")
    parser.add_argument("--prints", required=True, help="the shared prints folder")
    parser.add_argument("--threshold", type=float, required=True)
    arguments = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        paths, finger_of, kind_of = [], [], []
        for finger, files in enumerate(FINGERS):
            for impression, name in enumerate(files):
                pixels = np.asarray(Image.open(os.path.join(arguments.prints, name)).convert("L"))
                path = f"{work}/{finger}-{impression}-original.png"
                write_png(path, pixels, 500)
                paths.append(path); finger_of.append(finger); kind_of.append("original")
                for kind, (changed, ppi) in variants(pixels, finger * 10 + impression).items():
                    path = f"{work}/{finger}-{impression}-{kind}.png"
                    write_png(path, changed, ppi)
                    paths.append(path); finger_of.append(finger); kind_of.append(kind)
        output = subprocess.run([arguments.match, *paths], capture_output=True, text=True).stdout
        genuine, impostor, accepted_impostors = {}, [0, 0], []
        for line in output.splitlines():
            fields = line.split()
            if fields[0] != "score":
                continue
            i, j, score = int(fields[1]), int(fields[2]), float(fields[3])
            accepted = score >= arguments.threshold
            if finger_of[i] == finger_of[j]:
                if "original" in (kind_of[i], kind_of[j]) or (kind_of[i] == kind_of[j] == "original"):
                    kind = kind_of[j] if kind_of[i] == "original" else kind_of[i]
                    total = genuine.setdefault(kind, [0, 0])
                    total[0] += accepted
                    total[1] += 1
            else:
                impostor[0] += accepted
                impostor[1] += 1
                if accepted:
                    accepted_impostors.append(f"{os.path.basename(paths[i])} ~ {os.path.basename(paths[j])}: {score:.4f}")
        print(f"{len(FINGERS)} fingers, {len(paths)} pictures, threshold {arguments.threshold}")
        print("| pair | genuine accepted |")
        print("|---|---|")
        for kind, (accepted, total) in sorted(genuine.items()):
            print(f"| {kind} | {accepted} of {total} |")
        print(f"| impostor pairs accepted | {impostor[0]} of {impostor[1]} |")
        for pair in accepted_impostors:
            print(f"accepted impostor: {pair}")


if __name__ == "__main__":
    main()
