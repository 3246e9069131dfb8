"""Measures the toolkit's minutiae against the simulator's true ones, beside NBIS mindtct's.

Every capture is drawn by its own vlxsim-print process with its true minutiae (--truth). A
found minutia matches a true one within 8 pixels and 22.5 degrees, each true one matched at most
once, nearest first; recall is the share of true minutiae matched, precision the share of found
ones that match. mindtct's minutiae come from libfprint (its virtual_image driver), which gives
their positions only: they are compared on position alone, and so are ours in a column beside.
"""

import argparse
import concurrent.futures
import json
import math
import os
import subprocess
import tempfile

from libfprint_device import VirtualScanner

CONDITIONS = ["normal", "partial", "light", "dark", "wet", "dry", "moving"]
IMPRESSIONS = ["normal", "hard"]
SEED = 7000
DISTANCE = 8.0
ANGLE = 22.5


def render(tool, identity, seed, condition, impressions, path):
    subprocess.run(
        [tool, "--identity", str(identity), "--seed", str(seed), "--condition", condition,
         "--impressions", impressions, "--truth", path + ".json", "--output", path],
        check=True,
    )
    with open(path + ".json", encoding="utf-8") as file:
        truth = json.load(file)
    return [(m["x"], m["y"], m["angle"]) for m in truth["minutiae"]]


def extract(program, paths):
    """Our minutiae of each file, by path: (x, y, angle)."""
    output = subprocess.run([program, "--minutiae", *paths], check=True, capture_output=True, text=True).stdout
    found = {}
    for line in output.splitlines():
        path, _, listed = line.partition("\t")
        found[path] = [tuple(float(v) for v in item.split(",")[:3]) for item in listed.split()]
    return found


def matched(truth, found, directed):
    """How many found minutiae pair off with true ones, one to one, nearest pairs first."""
    pairs = []
    for i, (tx, ty, ta) in enumerate(truth):
        for j, minutia in enumerate(found):
            distance = math.hypot(minutia[0] - tx, minutia[1] - ty)
            if distance > DISTANCE:
                continue
            if directed and abs((minutia[2] - ta + 180.0) % 360.0 - 180.0) > ANGLE:
                continue
            pairs.append((distance, i, j))
    pairs.sort()
    used_truth, used_found = set(), set()
    for _, i, j in pairs:
        if i not in used_truth and j not in used_found:
            used_truth.add(i)
            used_found.add(j)
    return len(used_truth)


def share(part, whole):
    return f"{100.0 * part / whole:.0f} %" if whole else "-"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", required=True, help="the vlxsim-print program")
    parser.add_argument("--assess", required=True, help="the toolkit-assess program")
    parser.add_argument("--identities", type=int, default=10)
    parser.add_argument("--captures", type=int, default=2, help="captures per identity, condition and impressions")
    parser.add_argument("--keep", help="a folder to keep the captures and their truth in")
    arguments = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="fingerprint-minutiae-") as work:
        folder = arguments.keep or work
        os.makedirs(folder, exist_ok=True)
        captures = []
        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count()) as pool:
            for impressions in IMPRESSIONS:
                for condition in CONDITIONS:
                    for identity in range(1, arguments.identities + 1):
                        for k in range(arguments.captures):
                            path = f"{folder}/{identity}-{condition}-{impressions}-{k}.pgm"
                            job = pool.submit(render, arguments.tool, identity, SEED + k, condition, impressions, path)
                            captures.append((condition, impressions, path, job))
            captures = [(condition, impressions, path, job.result()) for condition, impressions, path, job in captures]

        ours = extract(arguments.assess, [path for _, _, path, _ in captures])
        scanner = VirtualScanner(f"{work}/virtual-image.socket")
        theirs = {path: scanner.minutiae_positions(path) for _, _, path, _ in captures}
        scanner.close()

    print("| condition | impressions | captures | true minutiae | ours found | ours recall | ours precision "
          "| ours recall, position | ours precision, position | mindtct found | mindtct recall | mindtct precision |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|")
    for impressions in IMPRESSIONS:
        for condition in CONDITIONS:
            rows = [(path, truth) for c, i, path, truth in captures if c == condition and i == impressions]
            true_count = sum(len(truth) for _, truth in rows)
            ours_found = sum(len(ours[path]) for path, _ in rows)
            ours_directed = sum(matched(truth, ours[path], True) for path, truth in rows)
            ours_placed = sum(matched(truth, ours[path], False) for path, truth in rows)
            theirs_found = sum(len(theirs[path]) for path, _ in rows)
            theirs_placed = sum(matched(truth, [(x, y, 0.0) for x, y in theirs[path]], False) for path, truth in rows)
            n = len(rows)
            print(f"| {condition} | {impressions} | {n} | {true_count / n:.0f} | {ours_found / n:.0f} "
                  f"| {share(ours_directed, true_count)} | {share(ours_directed, ours_found)} "
                  f"| {share(ours_placed, true_count)} | {share(ours_placed, ours_found)} "
                  f"| {theirs_found / n:.0f} | {share(theirs_placed, true_count)} "
                  f"| {share(theirs_placed, theirs_found)} |")


if __name__ == "__main__":
    main()
