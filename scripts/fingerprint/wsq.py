"""Measures the WSQ codec with judges that are not ours.

Every picture (simulated captures drawn by vlxsim-print, and the shared real prints) is written
as WSQ by `volarin convert` at the asked rate and read back. Reported: the rate reached (file
bytes x 8 / pixels), PSNR, NIST NFIQ 2's score of decoded against original, and for the captures
libfprint's NBIS genuine scores (bozorth3) of decoded and original probes against an enrolment
from original captures. NIST's WSQ sample is decoded and compared with another program's
decoding of it.
"""

import argparse
import os
import statistics
import subprocess
import tempfile

import numpy as np

from libfprint_device import VirtualScanner
from quality import render

ENROL_SEED = 1000
ENROL_IMAGES = 8
SHARED_PRINTS = [
    "sourceafis/probe.png", "sourceafis/matching.png", "sourceafis/nonmatching.png",
    "sourceafis/nist-sd14-wsq-reference-decode.png",
    "libfprint/elan.png", "libfprint/elanspi.png", "libfprint/nb1010.png", "libfprint/vfs301.png",
    "libfprint/vfs7552.png",
    *[f"sfinge/SFinGe_Test0{n}.pgm" for n in range(1, 6)],
]


def pixels(volarin, path, work):
    """The picture as a numpy array, through the tool's own PGM writer."""
    out = os.path.join(work, os.path.basename(path) + ".read.pgm")
    subprocess.run([volarin, "convert", path, "-o", out], check=True, capture_output=True)
    with open(out, "rb") as file:
        magic, width, height, _, data = file.read().split(maxsplit=4)
    return np.frombuffer(data[: int(width) * int(height)], dtype=np.uint8).reshape(int(height), int(width))


def round_trip(volarin, path, rate, work):
    """(bits per pixel, decoded PGM path) of one picture."""
    name = os.path.join(work, os.path.basename(path))
    subprocess.run([volarin, "convert", path, "-o", name + ".wsq", "--bitrate", str(rate)], check=True,
                   capture_output=True)
    subprocess.run([volarin, "convert", name + ".wsq", "-o", name + ".decoded.pgm"], check=True, capture_output=True)
    original = pixels(volarin, path, work)
    return os.path.getsize(name + ".wsq") * 8 / original.size, name + ".decoded.pgm"


def psnr(first, second):
    mse = np.mean((first.astype(np.float64) - second.astype(np.float64)) ** 2)
    return 99.0 if mse == 0 else 10 * np.log10(255 * 255 / mse)


def nfiq2(judge, paths):
    """NFIQ 2's score of each file, None where it refuses one."""
    result = subprocess.run([judge, *paths], capture_output=True, text=True)
    scores = {}
    for line in result.stdout.splitlines():
        path, score = line.split()[:2]
        scores[path] = None if score == "NA" else int(score)
    return scores


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", required=True, help="the vlxsim-print program")
    parser.add_argument("--volarin", required=True, help="the volarin tool")
    parser.add_argument("--nfiq2", required=True, help="NIST NFIQ 2's score program")
    parser.add_argument("--prints", required=True, help="the shared prints folder")
    parser.add_argument("--identities", type=int, default=20)
    parser.add_argument("--verifications", type=int, default=3)
    parser.add_argument("--bitrate", type=float, default=0.75)
    arguments = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="fingerprint-wsq-") as work:
        sample = os.path.join(arguments.prints, "sourceafis/nist-sd14-wsq-original.wsq")
        ours = pixels(arguments.volarin, sample, work).astype(int)
        theirs = pixels(arguments.volarin, os.path.join(arguments.prints, "sourceafis/nist-sd14-wsq-reference-decode.png"),
                        work).astype(int)
        difference = np.abs(ours - theirs)
        print(f"NIST sample against its reference decoding: largest difference {difference.max()}, "
              f"{100 * np.mean(difference > 0):.4f} % of pixels differ, {100 * np.mean(difference > 1):.4f} % by more than 1")
        print(f"NIST sample: {os.path.getsize(sample) * 8 / ours.size:.3f} bits per pixel as stored (labelled 0.75)")

        captures = []
        identities = list(range(1, arguments.identities + 1))
        for identity in identities:
            render(arguments.tool, identity, ENROL_SEED, f"{work}/{identity}-enrol-{{}}.pgm", ENROL_IMAGES)
            for seed in range(1, arguments.verifications + 1):
                path = f"{work}/{identity}-{seed}.pgm"
                render(arguments.tool, identity, seed, path)
                captures.append((identity, path))
        shared = [os.path.join(arguments.prints, name) for name in SHARED_PRINTS]

        rows = {}
        for label, paths in (("simulator captures", [path for _, path in captures]), ("shared prints", shared)):
            rates, psnrs, originals, decodeds = [], [], [], []
            for path in paths:
                rate, decoded = round_trip(arguments.volarin, path, arguments.bitrate, work)
                rates.append(rate)
                psnrs.append(psnr(pixels(arguments.volarin, path, work), pixels(arguments.volarin, decoded, work)))
                originals.append(path)
                decodeds.append(decoded)
                rows[path] = decoded
            scores = nfiq2(arguments.nfiq2, originals + decodeds)
            drops = [scores[o] - scores[d] for o, d in zip(originals, decodeds)
                     if scores.get(o) is not None and scores.get(d) is not None]
            print(f"{label} ({len(paths)}) at {arguments.bitrate}: rate median {statistics.median(rates):.3f} "
                  f"(range {min(rates):.3f}..{max(rates):.3f}), PSNR median {statistics.median(psnrs):.1f} dB "
                  f"(lowest {min(psnrs):.1f}), NFIQ 2 drop median {statistics.median(drops)} "
                  f"(range {min(drops)}..{max(drops)}, {len(drops)} scored)")
            if label == "shared prints":
                for path, rate, value in zip(paths, rates, psnrs):
                    o, d = scores.get(path), scores.get(rows[path])
                    print(f"  {os.path.relpath(path, arguments.prints)}: {rate:.3f} bpp, {value:.1f} dB, NFIQ 2 {o} -> {d}")

        scanner = VirtualScanner(f"{work}/virtual-image.socket")
        original_scores, decoded_scores = [], []
        for identity in identities:
            template = scanner.enrol([f"{work}/{identity}-enrol-{k}.pgm" for k in range(ENROL_IMAGES)])
            if template is None:
                continue
            for owner, path in captures:
                if owner != identity:
                    continue
                for scores, probe in ((original_scores, path), (decoded_scores, rows[path])):
                    _, score = scanner.verify(template, probe)
                    if score is not None:
                        scores.append(score)
        scanner.close()
        original_median = statistics.median(original_scores)
        decoded_median = statistics.median(decoded_scores)
        print(f"NBIS genuine scores (bozorth3): original probes median {original_median} ({len(original_scores)}), "
              f"decoded probes median {decoded_median} ({len(decoded_scores)}): "
              f"{100 * decoded_median / original_median:.0f} %")


if __name__ == "__main__":
    main()
