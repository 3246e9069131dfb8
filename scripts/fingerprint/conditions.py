"""NFIQ 2's medians of the simulator's captures under each condition, on fixed fingers and seeds.

A capture NFIQ 2 refuses counts as 0 in its median, and the table says how many were. With
--measures, the means of NFIQ 2's own measures that tell the normal captures of the first seed
apart from real optical prints and from NIST's synthetic ones.
"""

import argparse
import concurrent.futures
import statistics
import subprocess
import tempfile
from pathlib import Path

CONDITIONS = ["normal", "partial", "light", "dark", "wet", "dry", "moving"]
REAL = ["sourceafis/probe.png", "sourceafis/matching.png", "sourceafis/nonmatching.png",
        "sourceafis/nist-sd14-wsq-reference-decode.png"]
SYNTHETIC = [f"sfinge/SFinGe_Test0{n}.pgm" for n in range(1, 6)]
MEASURES = ["FJFXPos_Mu_MinutiaeQuality_2", "OCL_Bin10_0", "OCL_Bin10_StdDev", "OF_Bin10_Mean",
            "RVUP_Bin10_StdDev", "LCS_Bin10_Mean", "FDA_Bin10_Mean", "OrientationMap_ROIFilter_CoherenceSum",
            "SufficientFingerprintForeground", "FingerJetFX_MinutiaeCount"]


def judge(score, paths, verbose=False):
    """NFIQ 2's output for each path: its score (None when refused) and, verbose, its measures."""
    results = {}

    def run(batch):
        output = subprocess.run([score, *(["-v"] if verbose else []), *batch], capture_output=True,
                                text=True).stdout
        current = None
        for line in output.splitlines():
            fields = line.split()
            if len(fields) >= 2 and fields[0] in batch:
                current = fields[0]
                results[current] = {"score": int(fields[1]) if fields[1].isdigit() else None}
            elif current and len(fields) == 2 and fields[0].endswith(":"):
                try:
                    results[current][fields[0][:-1]] = float(fields[1])
                except ValueError:
                    pass

    batches = [paths[start: start + 50] for start in range(0, len(paths), 50)]
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        list(pool.map(run, batches))
    return results


def draw(tool, work, seeds, identities, impressions, conditions):
    """Draws every capture, four at a time; returns {(seed, condition): [paths]}."""
    paths = {}
    jobs = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        for seed in seeds:
            for condition in conditions:
                for identity in identities:
                    path = f"{work}/{seed}-{condition}-{identity}.pgm"
                    paths.setdefault((seed, condition), []).append(path)
                    jobs.append(pool.submit(subprocess.run, [tool, "--identity", str(identity), "--seed", str(seed),
                                                             "--condition", condition, "--impressions", impressions,
                                                             "--output", path], check=True))
        for job in jobs:
            job.result()
    return paths


def table(seeds, conditions, paths, results):
    print("| Condition | " + " | ".join(f"seed {seed} | below" for seed in seeds) + " |")
    print("|---|" + "---|---|" * len(seeds))
    below = {seed: [] for seed in seeds}
    for condition in conditions:
        cells = []
        for seed in seeds:
            scores = [results[path]["score"] for path in paths[(seed, condition)]]
            refused = sum(score is None for score in scores)
            median = statistics.median(score or 0 for score in scores)
            normal = statistics.median(results[path]["score"] or 0 for path in paths[(seed, "normal")])
            cell = f"{median:g}" + (f" ({refused} refused)" if refused else "")
            if condition == "normal":
                cells += [cell, ""]
            else:
                below[seed].append(normal - median)
                cells += [cell, f"{normal - median:g}"]
        print(f"| `{condition}` | " + " | ".join(cells) + " |")
    print("| average below | " + " | ".join(f" | {statistics.mean(below[seed]):.1f}" for seed in seeds) + " |")


def measures(captures, prints, score):
    real = [f"{prints}/{name}" for name in REAL]
    synthetic = [f"{prints}/{name}" for name in SYNTHETIC]
    results = judge(score, captures + real + synthetic, verbose=True)
    print("\n| Measure | ours | real | SFinGe |\n|---|---|---|---|")
    for measure in MEASURES:
        means = [statistics.mean(results[path][measure] for path in group) for group in (captures, real, synthetic)]
        print(f"| `{measure}` | " + " | ".join(f"{mean:.3g}" for mean in means) + " |")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--tool", required=True, help="vlxsim-print")
    parser.add_argument("--judge", required=True, help="NFIQ 2's score")
    parser.add_argument("--prints", help="the shared prints, for --measures")
    parser.add_argument("--seeds", type=int, nargs="+", default=[5000, 1])
    parser.add_argument("--identities", type=int, default=48, help="fingers 1 to N")
    parser.add_argument("--impressions", choices=["normal", "hard"], default="normal")
    parser.add_argument("--conditions", nargs="+", choices=CONDITIONS[1:], default=CONDITIONS[1:],
                        help="the bad conditions to judge beside normal")
    parser.add_argument("--keep", help="a folder to keep the captures in")
    parser.add_argument("--measures", action="store_true")
    arguments = parser.parse_args()
    conditions = ["normal", *arguments.conditions]
    with tempfile.TemporaryDirectory() as temporary:
        work = arguments.keep or temporary
        Path(work).mkdir(parents=True, exist_ok=True)
        paths = draw(arguments.tool, work, arguments.seeds, range(1, arguments.identities + 1),
                     arguments.impressions, conditions)
        results = judge(arguments.judge, [path for group in paths.values() for path in group])
        table(arguments.seeds, conditions, paths, results)
        if arguments.measures:
            measures(paths[(arguments.seeds[0], "normal")], Path(arguments.prints), arguments.judge)


if __name__ == "__main__":
    main()
