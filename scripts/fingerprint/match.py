"""Measures the matcher on simulated fingers, beside libfprint's NBIS bozorth3 on the same pairs.

Every finger is drawn in hard impressions, one in each simulated condition (normal first and
last), each by a separate vlxsim-print process. FVC's protocol: every genuine pair; impostors the
first impressions of every two fingers, and, for the low false-match rates, every pair of
impressions of different fingers (our matcher only: bozorth3 through libfprint is too slow).
Prints the figures and the thresholds at the false-match rates the toolkit publishes.
"""

import argparse
import concurrent.futures
import itertools
import os
import subprocess
import sys
import tempfile

CONDITIONS = ["normal", "partial", "light", "dark", "wet", "dry", "moving"]
SEED = 24000
RATES = [0.01, 0.001, 0.0001]


def render(tool, identity, impression, path):
    subprocess.run(
        [tool, "--identity", str(identity), "--seed", str(SEED), "--index", str(impression),
         "--impressions", "hard", "--condition", CONDITIONS[impression % len(CONDITIONS)], "--output", path],
        check=True,
    )


def ours(program, paths):
    """Minutiae counts and the score of every pair (i, j), i < j."""
    output = subprocess.run([program, *paths], capture_output=True, text=True).stdout
    minutiae, scores = {}, {}
    for line in output.splitlines():
        fields = line.split()
        if fields[0] == "minutiae":
            minutiae[int(fields[1])] = int(fields[2])
        else:
            scores[(int(fields[1]), int(fields[2]))] = float(fields[3])
    return minutiae, scores


def bozorth3(work, paths, pairs, processes):
    """bozorth3's score of each pair, through libfprint: the first image enrolled as every stage,
    the second verified against it. None where libfprint refuses an image."""
    by_first = {}
    for first, second in pairs:
        by_first.setdefault(first, []).append(second)
    groups = sorted(by_first.items())
    with concurrent.futures.ProcessPoolExecutor(processes) as pool:
        parts = pool.map(bozorth3_part, [(f"{work}/nbis-{k}.socket", paths, groups[k::processes])
                                         for k in range(processes)])
    scores = {}
    for part in parts:
        scores.update(part)
    return scores


def bozorth3_part(job):
    from libfprint_device import VirtualScanner  # only here: the GObject bindings are slow to load

    socket_path, paths, groups = job
    scanner = VirtualScanner(socket_path)
    scores = {}
    try:
        for first, seconds in groups:
            enrolled = scanner.enrol([paths[first]] * scanner.device.get_nr_enroll_stages())
            for second in seconds:
                scores[(first, second)] = None if enrolled is None else scanner.verify(enrolled, paths[second])[1]
    finally:
        scanner.close()
    return scores


def threshold_at(impostors, rate):
    """The least score that at most `rate` of the impostor scores reach."""
    ranked = sorted(impostors, reverse=True)
    allowed = int(rate * len(ranked))
    return ranked[allowed] + 1e-6 if allowed < len(ranked) else ranked[-1]


def figures(genuine, impostors, low_rate_impostors):
    """EER and FNMR at each rate; a failed comparison (None) counts as score 0 for genuine pairs."""
    genuine = [s if s is not None else float("-inf") for s in genuine]
    impostors = [s if s is not None else float("-inf") for s in impostors]
    candidates = sorted(set(genuine) | set(impostors))
    best = None
    for t in candidates:
        fnmr = sum(s < t for s in genuine) / len(genuine)
        fmr = sum(s >= t for s in impostors) / len(impostors)
        gap = abs(fnmr - fmr)
        if best is None or gap < best[0]:
            best = (gap, (fnmr + fmr) / 2)
    result = {"eer": best[1]}
    for rate in RATES:
        pool = low_rate_impostors if rate * len(impostors) < 10 and low_rate_impostors else impostors
        if rate * len(pool) < 1:
            result[rate] = None
            continue
        threshold = threshold_at([s if s is not None else float("-inf") for s in pool], rate)
        result[rate] = (sum(s < threshold for s in genuine) / len(genuine), threshold)
    return result


def show(name, result, failures, total):
    cells = [f"{100 * result['eer']:.2f} %"]
    for rate in RATES:
        cells.append("n/a" if result[rate] is None else f"{100 * result[rate][0]:.2f} %")
    cells.append(f"{failures} of {total}")
    print(f"| {name} | " + " | ".join(cells) + " |")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--tool", required=True, help="vlxsim-print")
    parser.add_argument("--match", required=True, help="toolkit-match")
    parser.add_argument("--fingers", type=int, default=100)
    parser.add_argument("--impressions", type=int, default=8)
    parser.add_argument("--bozorth3", action="store_true", help="also run NBIS bozorth3 through libfprint")
    parser.add_argument("--processes", type=int, default=4)
    arguments = parser.parse_args()

    fingers, impressions = arguments.fingers, arguments.impressions
    with tempfile.TemporaryDirectory() as work:
        paths = [f"{work}/{f}-{k}.pgm" for f in range(fingers) for k in range(impressions)]
        with concurrent.futures.ThreadPoolExecutor(arguments.processes) as pool:
            list(pool.map(lambda i: render(arguments.tool, 1 + i // impressions, i % impressions, paths[i]),
                          range(len(paths))))
        minutiae, scores = ours(arguments.match, paths)

        genuine_pairs = [(f * impressions + a, f * impressions + b) for f in range(fingers)
                         for a, b in itertools.combinations(range(impressions), 2)]
        impostor_pairs = [(a * impressions, b * impressions) for a, b in itertools.combinations(range(fingers), 2)]
        all_impostors = [s for (i, j), s in scores.items() if i // impressions != j // impressions]
        failures = sum(1 for count in minutiae.values() if count == 0)
        result = figures([scores[p] for p in genuine_pairs], [scores[p] for p in impostor_pairs], all_impostors)
        print(f"{fingers} fingers x {impressions} impressions: {len(genuine_pairs)} genuine pairs, "
              f"{len(impostor_pairs)} FVC impostor pairs, {len(all_impostors)} impostor pairs in all")
        print("| matcher | EER | FNMR at FMR 1 % | at 0.1 % | at 0.01 % | failures to extract |")
        print("|---|---|---|---|---|---|")
        show("ours (Minutia Cylinder-Code)", result, failures, len(paths))
        if arguments.bozorth3:
            sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
            nbis = bozorth3(work, paths, genuine_pairs + impostor_pairs, arguments.processes)
            refused = sum(s is None for s in nbis.values())
            show("NBIS bozorth3 (libfprint)", figures([nbis[p] for p in genuine_pairs],
                                                      [nbis[p] for p in impostor_pairs], []),
                 f"{refused} pairs", f"{len(nbis)} refused")
        print("thresholds on all impostor pairs:")
        for rate in RATES:
            print(f"  FMR {rate:g}: {threshold_at(all_impostors, rate):.4f}")


if __name__ == "__main__":
    main()
