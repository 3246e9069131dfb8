"""Judges the toolkit's quality score against NIST's NFIQ 2 on a fixed set of pictures.

The set: simulator captures of every condition, the real and reference prints of ../shared/prints
with 250 ppi versions made by resampling, degradations of both at fixed levels, and pictures that
are no fingerprint at all. Fingers and prints fall into two halves by a fixed rule, and more fingers
join the first; --fit fits the score's model on the first and writes it as a C++ table, the report
is always on the second.
"""

import argparse
import concurrent.futures
import os
import subprocess
import sys
from pathlib import Path

import numpy as np
from PIL import Image, ImageDraw, ImageFilter

from quality import spearman

IDENTITIES = range(1, 41)  # odd ones tune, even ones report
# More fingers to tune on: a model of NFIQ 2 learns from some thousand pictures, not from hundreds.
TUNING_IDENTITIES = range(41, 161)
CONDITIONS = ["normal", "partial", "light", "dark", "wet", "dry", "moving"]
CONDITION_SEED = 5000
PRINTS = [  # alternate ones tune
    "sourceafis/probe.png", "sourceafis/matching.png", "sourceafis/nonmatching.png",
    "sourceafis/nist-sd14-wsq-reference-decode.png", "libfprint/elan.png", "libfprint/elanspi.png",
    "libfprint/nb1010.png", "libfprint/upektc_img.png", "libfprint/vfs301.png", "libfprint/vfs7552.png",
    "sfinge/SFinGe_Test01.pgm", "sfinge/SFinGe_Test02.pgm", "sfinge/SFinGe_Test03.pgm",
    "sfinge/SFinGe_Test04.pgm", "sfinge/SFinGe_Test05.pgm",
]
ACCEPT = 50  # the toolkit's AcceptQuality


def save(pixels, path, ppi=500):
    Image.fromarray(np.clip(pixels, 0, 255).astype(np.uint8)).save(path, dpi=(ppi, ppi))


def resample(pixels, factor):
    image = Image.fromarray(pixels.astype(np.uint8))
    size = (max(1, round(image.width * factor)), max(1, round(image.height * factor)))
    return np.asarray(image.resize(size, Image.Resampling.BOX if factor < 1 else Image.Resampling.BILINEAR),
                      np.float64)


def degradations(pixels):
    """Each degradation at its fixed levels, by name."""
    rng = np.random.default_rng(7)
    height, width = pixels.shape
    image = Image.fromarray(pixels.astype(np.uint8))
    out = {}
    for sigma in (1.0, 2.0, 3.0):
        out[f"blur{sigma}"] = np.asarray(image.filter(ImageFilter.GaussianBlur(sigma)), np.float64)
    for sigma in (15, 35, 60):
        out[f"noise{sigma}"] = pixels + rng.normal(0, sigma, pixels.shape)
    for gain in (0.5, 0.25, 0.12):
        out[f"contrast{gain}"] = 128 + (pixels - 128) * gain
    for gamma in (0.4, 2.5):
        out[f"gamma{gamma}"] = 255 * (pixels / 255) ** gamma
    for share in (0.5, 0.2):
        side = np.sqrt(share)
        h, w = round(height * side), round(width * side)
        top, left = (height - h) // 2, (width - w) // 2
        out[f"crop{share}"] = pixels[top: top + h, left: left + w]
    blank = pixels.copy()
    blank[:, : width // 2] = 255
    out["blank-half"] = blank
    blank = pixels.copy()
    blank[height // 4: 3 * height // 4, width // 4: 3 * width // 4] = 255
    out["blank-middle"] = blank
    smudge = pixels.copy()
    yy, xx = np.mgrid[0:height, 0:width]
    for cy, cx in ((0.4, 0.4), (0.6, 0.65)):
        inside = (yy - cy * height) ** 2 + (xx - cx * width) ** 2 < (0.15 * min(height, width)) ** 2
        smudge[inside] = 0.3 * smudge[inside] + 0.7 * 40
    out["smudge"] = smudge
    out["grey4"] = np.floor(pixels / 64) * 64 + 32
    out["grey2"] = np.where(pixels < np.median(pixels), 64.0, 192.0)
    out["resample250"] = resample(resample(pixels, 0.5), 2.0)[:height, :width]
    return out


def non_prints(height=480, width=320):
    """Pictures no finger gives, by name."""
    rng = np.random.default_rng(11)
    yy, xx = np.mgrid[0:height, 0:width].astype(np.float64)
    out = {}
    for period in (6, 8, 10, 12, 16):
        for angle in (0, 35):
            across = xx * np.cos(np.radians(angle)) + yy * np.sin(np.radians(angle))
            wave = np.sin(2 * np.pi * across / period)
            out[f"sine{period}-{angle}"] = 128 + 100 * wave
            out[f"square{period}-{angle}"] = np.where(wave > 0, 220, 40)
    radius = np.hypot(xx - width / 2, yy - height / 2)
    out["rings9"] = 128 + 100 * np.sin(2 * np.pi * radius / 9)
    bars = rng.integers(1, 5, 200).repeat(3)
    out["barcode"] = np.tile(np.where(np.cumsum(bars)[:width] % 2 == 0, 20, 235)[None, :], (height, 1)) * 1.0
    bars = np.cumsum(rng.integers(3, 9, width))
    out["barcode-wide"] = np.tile(np.where(np.searchsorted(bars, np.arange(width)) % 2 == 0, 20, 235)[None, :],
                                  (height, 1)) * 1.0
    out["ramp"] = xx / width * 255
    out["gradient"] = 255 * np.exp(-((xx - width / 3) ** 2 + (yy - height / 2) ** 2) / (2 * 90.0 ** 2))
    out["noise-white"] = rng.uniform(0, 255, (height, width))
    for band in (2.0, 4.0, 8.0):
        noise = Image.fromarray(rng.uniform(0, 255, (height, width)).astype(np.uint8))
        low = np.asarray(noise.filter(ImageFilter.GaussianBlur(band)), np.float64)
        low2 = np.asarray(noise.filter(ImageFilter.GaussianBlur(band * 2)), np.float64)
        band_pass = low - low2
        out[f"noise-band{band}"] = 128 + band_pass * 100 / (band_pass.std() + 1e-9)
    for side in (8, 16):
        out[f"checker{side}"] = np.where(((xx // side) + (yy // side)) % 2 == 0, 30, 225) * 1.0
    text = Image.new("L", (width, height), 235)
    draw = ImageDraw.Draw(text)
    for row in range(0, height, 12):
        draw.text((4, row), "The quick brown fox jumps over the lazy dog 0123456789", fill=20)
    out["text"] = np.asarray(text, np.float64)
    photo = np.zeros((height, width))
    for _ in range(25):  # a scene of soft shapes and edges
        cx, cy, r = rng.uniform(0, width), rng.uniform(0, height), rng.uniform(15, 120)
        photo[(xx - cx) ** 2 + (yy - cy) ** 2 < r * r] = rng.uniform(0, 255)
    out["photo"] = np.asarray(Image.fromarray(photo.astype(np.uint8)).filter(ImageFilter.GaussianBlur(2)),
                              np.float64) + rng.normal(0, 3, (height, width))
    out["blank"] = np.full((height, width), 200.0)
    out["black"] = np.zeros((height, width))
    out["white"] = np.full((height, width), 255.0)
    return out


def reporting(identity):
    return identity in IDENTITIES and identity % 2 == 0


def build_set(tool, prints, work):
    """Rows of (path, ppi, group, half, source): half 0 tunes, 1 reports, None is a non-print."""
    rows = []
    jobs = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        for identity in [*IDENTITIES, *TUNING_IDENTITIES]:
            for condition in CONDITIONS:
                path = f"{work}/sim-{identity}-{condition}.pgm"
                rows.append((path, 500, f"sim {condition}", reporting(identity), f"sim{identity}"))
                jobs.append(pool.submit(subprocess.run, [tool, "--identity", str(identity), "--seed",
                                                         str(CONDITION_SEED), "--condition", condition,
                                                         "--output", path], check=True))
        for job in jobs:
            job.result()
    sources = [(f"{work}/sim-{i}-normal.pgm", reporting(i), f"sim{i}", "sim")
               for i in [*IDENTITIES, *TUNING_IDENTITIES]]
    for index, name in enumerate(PRINTS):
        path = f"{prints}/{name}"
        rows.append((path, 500, "print", index % 2 == 1, name))
        sources.append((path, index % 2 == 1, name, "print"))
    for path, half, source, kind in sources:
        pixels = np.asarray(Image.open(path).convert("L"), np.float64)
        stem = f"{work}/{source.replace('/', '-')}"
        low = resample(pixels, 0.5)
        save(low, f"{stem}-250ppi.png", 250)
        rows.append((f"{stem}-250ppi.png", 250, f"{kind} 250 ppi", half, source))
        for name, degraded in degradations(pixels).items():
            save(degraded, f"{stem}-{name}.png")
            rows.append((f"{stem}-{name}.png", 500, f"{kind} {name}", half, source))
    for name, pixels in non_prints().items():
        save(pixels, f"{work}/non-{name}.png")
        rows.append((f"{work}/non-{name}.png", 500, f"non-print {name}", None, name))
    return rows


def in_batches(run, rows, size):
    """run(paths, ppi) over the rows' paths, a batch of each resolution at a time, four at once."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        jobs = []
        for ppi in (250, 500):
            paths = [row[0] for row in rows if row[1] == ppi]
            for start in range(0, len(paths), size):
                jobs.append(pool.submit(run, paths[start: start + size], ppi))
        for job in jobs:
            job.result()


def nfiq2(judge, rows):
    """NFIQ 2's score of each path, or why it refuses the picture: NA-area, NA."""
    scores = {}

    def run(batch, ppi):
        output = subprocess.run([judge, "--ppi", str(ppi), *batch], capture_output=True, text=True).stdout
        for line in output.splitlines():
            fields = line.split()
            if len(fields) >= 2:
                # A refusal for too small a finger area is kept apart from the others (size, blank).
                refusal = "NA-area" if "too small" in line.lower() else "NA"
                scores[fields[0]] = int(fields[1]) if fields[1].isdigit() else refusal

    in_batches(run, rows, 60)
    return scores


def assess(program, rows):
    """The toolkit's score, words and features (none for a picture it refuses) of each path, read at the
    row's ppi."""
    results = {}

    def run(batch, ppi):
        output = subprocess.run([program, "--measures", "--ppi", str(ppi), *batch], check=True,
                                capture_output=True, text=True).stdout
        for line in output.splitlines():
            path, score, _, words, *measures = line.split("\t")
            # The six measures of Quality come first, then the model's features.
            results[path] = (int(score), words, [float(m) for m in measures[6:]])

    in_batches(run, rows, 100)
    return results


# The model: gradient-boosted regression trees of a fixed depth, each split at a midpoint between
# two values of the tuning set, so that the C++ table decides exactly as the fit did.
TREES = 300  # in each of BAGS ensembles
BAGS = 3
BAG_ROWS = 0.6  # the share of the pictures each tree is fitted on
BAG_FEATURES = 0.5  # the chance of each feature to be offered to a tree
REFUSED_TARGET = 20  # what the fit takes NFIQ 2's refusal of too small a finger for
ORDER_MARGIN = 4  # how far under its whole picture the fit puts a cut-down or blanked one
# How far under AcceptQuality the fit puts a simulated capture of a bad condition, which is one to
# take again, though NFIQ 2 may score a clean smear or a sharp sliver higher.
BAD_CONDITION_MARGIN = 5
WHOLE_GROUPS = ("sim normal", "print")
PART_DEGRADATIONS = ("crop0.5", "crop0.2", "blank-half", "blank-middle")
DEPTH = 4
RATE = 0.05
LEAST_LEAF = 10
CUTS = 32


def split_points(column):
    values = np.unique(column)
    if len(values) < 2:
        return np.array([])
    middles = (values[:-1] + values[1:]) / 2
    wanted = np.quantile(column, np.linspace(0, 1, CUTS + 1)[1:-1])
    return np.unique(middles[np.clip(np.searchsorted(middles, wanted), 0, len(middles) - 1)])


def fit_tree(x, bins, cuts, residual, rising):
    """A complete tree as (feature, threshold) of its 2^DEPTH - 1 splits and its 2^DEPTH leaves,
    breadth first; a node too small to split passes everything left. A split on a rising feature
    keeps every leaf on its left at most every leaf on its right: each node carries the bounds its
    leaves must keep."""
    splits, leaves = [], []
    level = [(np.arange(len(residual)), -np.inf, np.inf)]
    for _ in range(DEPTH):
        following = []
        for members, lowest, highest in level:
            best = None
            total, count = residual[members].sum(), len(members)
            for feature in range(x.shape[1]):
                if len(cuts[feature]) == 0 or count < 2 * LEAST_LEAF:
                    continue
                size = len(cuts[feature]) + 1
                counts = np.bincount(bins[members, feature], minlength=size)[:-1].cumsum()
                sums = np.bincount(bins[members, feature], weights=residual[members], minlength=size)[:-1].cumsum()
                usable = (counts >= LEAST_LEAF) & (count - counts >= LEAST_LEAF)
                with np.errstate(divide="ignore", invalid="ignore"):
                    if rising[feature]:
                        usable &= sums / counts <= (total - sums) / (count - counts)
                    gain = sums ** 2 / counts + (total - sums) ** 2 / (count - counts)
                if not usable.any():
                    continue
                gain[~usable] = -np.inf
                cut = int(np.argmax(gain))
                if best is None or gain[cut] > best[0]:
                    best = (gain[cut], feature, cut)
            if best is None:
                splits.append((0, float("inf")))
                following += [(members, lowest, highest), (members[:0], lowest, highest)]
                continue
            _, feature, cut = best
            splits.append((feature, float(cuts[feature][cut])))
            left = bins[members, feature] <= cut
            if rising[feature]:
                middle = (np.clip(residual[members[left]].mean(), lowest, highest) +
                          np.clip(residual[members[~left]].mean(), lowest, highest)) / 2
                following += [(members[left], lowest, middle), (members[~left], middle, highest)]
            else:
                following += [(members[left], lowest, highest), (members[~left], lowest, highest)]
        level = following
    for members, lowest, highest in level:
        leaves.append(RATE * float(np.clip(residual[members].mean() if len(members) else 0.0, lowest, highest)))
    return splits, leaves


def predict(model, x):
    base, trees = model
    out = np.full(len(x), base)
    for splits, leaves in trees:
        node = np.zeros(len(x), dtype=int)
        for _ in range(DEPTH):
            feature = np.array([splits[n][0] for n in node])
            threshold = np.array([splits[n][1] for n in node])
            node = 2 * node + 1 + (x[np.arange(len(x)), feature] > threshold)
        out += np.array(leaves)[node - (2 ** DEPTH - 1)]
    return out


def rising_features(program):
    """The features a cut can only lower, as quality.cpp lists them: the score must not fall as one
    grows, the rest alike, so that less of a finger never scores more for them."""
    output = subprocess.run([program, "--rising-features"], check=True, capture_output=True, text=True).stdout
    return [int(place) for place in output.split()]


def fit(x, y, rising_places):
    """BAGS boosted ensembles, each tree fitted on a random share of the pictures and of the features,
    merged into one: their mean is their bases' mean and every tree's leaves over BAGS. Averaging
    ensembles that saw different pictures and features follows NFIQ 2 more closely on pictures none
    of them saw than one ensemble of them all."""
    cuts = [split_points(x[:, f]) for f in range(x.shape[1])]
    bins = np.stack([np.searchsorted(cuts[f], x[:, f], side="left") for f in range(x.shape[1])], axis=1)
    rising = np.isin(np.arange(x.shape[1]), rising_places)
    base = float(y.mean())
    merged = []
    for bag in range(BAGS):
        chance = np.random.default_rng(bag + 1)
        estimate = np.full(len(y), base)
        for _ in range(TREES):
            rows = np.sort(chance.choice(len(y), int(BAG_ROWS * len(y)), replace=False))
            offered = chance.random(x.shape[1]) < BAG_FEATURES
            tree = fit_tree(x[rows], bins[rows], [c if offered[f] else c[:0] for f, c in enumerate(cuts)],
                            (y - estimate)[rows], rising)
            estimate = predict((0.0, [tree]), x) + estimate
            merged.append((tree[0], [leaf / BAGS for leaf in tree[1]]))
    return base, merged


def model_header(model, features, command):
    """The model as the C++ table toolkit/src/quality_model.hpp holds."""
    base, trees = model
    lines = [f"// NFIQ 2's unified score as the mean of {BAGS} ensembles of boosted regression trees over AssessQuality's",
             f"// features, merged into one, fitted on the tuning half of the calibration set ({features} features) by",
             f"// `{command}`.",
             "// Made by that command; not edited by hand.",
             "#pragma once", "", "#include <array>", "#include <cstddef>", "",
             "namespace VolarinHelper::Toolkit::detail {", "",
             f"inline constexpr std::size_t score_features = {features};",
             f"inline constexpr std::size_t score_tree_depth = {DEPTH};",
             "inline constexpr std::size_t score_tree_splits = (1U << score_tree_depth) - 1;", "",
             "// A tree's splits breadth first (a feature's index and the value it goes right above) and its",
             "// leaves from left to right.",
             "struct ScoreTree {",
             "    std::array<unsigned char, score_tree_splits> feature;",
             "    std::array<double, score_tree_splits> threshold;",
             "    std::array<double, score_tree_splits + 1> leaf;",
             "};", "",
             f"inline constexpr double score_base = {base:.6g};",
             f"inline constexpr std::array<ScoreTree, {len(trees)}> score_trees{{{{"]
    for splits, leaves in trees:
        feature = ", ".join(str(f) for f, _ in splits)
        # The thresholds lie halfway between values toolkit-assess prints to 9 digits: 10 keep them apart.
        threshold = ", ".join("1e300" if t == float("inf") else f"{t:.10g}" for _, t in splits)
        leaf = ", ".join(f"{v:.6g}" for v in leaves)
        lines.append(f"    {{{{{feature}}}, {{{threshold}}}, {{{leaf}}}}},")
    lines += ["}};", "", "} // namespace VolarinHelper::Toolkit::detail", ""]
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", required=True, help="the vlxsim-print program")
    parser.add_argument("--assess", required=True, help="the toolkit-assess program")
    parser.add_argument("--judge", required=True, help="NFIQ 2's score program")
    parser.add_argument("--prints", required=True, help="the folder of real and reference prints")
    parser.add_argument("--work", required=True, help="a folder for the pictures and NFIQ 2's scores")
    parser.add_argument("--fit", help="fit the model on the tuning half and write it to this C++ header")
    arguments = parser.parse_args()
    os.makedirs(arguments.work, exist_ok=True)
    rows = build_set(arguments.tool, arguments.prints, arguments.work)
    # NFIQ 2 takes minutes over the set: its scores are kept in the work folder for the next run.
    # Its pictures are named within the work folder, so that a copy of the folder elsewhere keeps them.
    work = Path(arguments.work)
    cache = work / "nfiq2.txt"
    reference = {}
    if cache.exists():
        reference = {str(work / name): score if score.startswith("NA") else int(score)
                     for name, score in (line.split() for line in cache.read_text().splitlines())}
    missing = [row for row in rows if row[0] not in reference]
    if missing:
        reference.update(nfiq2(arguments.judge, missing))
        cache.write_text("".join(f"{Path(p).relative_to(work)} {s}\n" for p, s in reference.items()))
    refusals = {path: score for path, score in reference.items() if isinstance(score, str)}
    reference = {path: None if isinstance(score, str) else score for path, score in reference.items()}
    ours = assess(arguments.assess, rows)

    if arguments.fit:
        # The pictures the toolkit takes for a finger and NFIQ 2 scores, and those NFIQ 2 refuses for
        # too small a finger, which must come out rejected: as a low score.
        tune = [row for row in rows if row[3] is False and ours[row[0]][2] and
                (reference.get(row[0]) is not None or refusals.get(row[0]) == "NA-area")]
        x = np.array([ours[row[0]][2] for row in tune])
        # A cut-down or blanked picture must not score above its whole one, nor a bad condition's capture
        # above the finger's normal one, though NFIQ 2's own scores may: the fit takes them for a little
        # under the whole.
        whole = {row[4]: reference.get(row[0]) for row in rows if row[2] in WHOLE_GROUPS}

        def target(row):
            score = REFUSED_TARGET if reference.get(row[0]) is None else reference[row[0]]
            if row[2].split()[-1] in (*PART_DEGRADATIONS, *CONDITIONS[1:]) and whole.get(row[4]) is not None:
                score = min(score, whole[row[4]] - ORDER_MARGIN)
            if row[2].startswith("sim ") and row[2].split()[-1] in CONDITIONS[1:]:
                score = min(score, ACCEPT - BAD_CONDITION_MARGIN)
            return score

        y = np.array([target(row) for row in tune], np.float64)
        model = fit(x, y, rising_features(arguments.assess))
        Path(arguments.fit).write_text(model_header(model, x.shape[1], "FINGERPRINT_QUALITY_FIT=1 scripts/fingerprint-quality"))
        print(f"model fitted on {len(tune)} pictures, written to {arguments.fit}; run again to judge it")
        return 0

    failures = []
    print("| group | pictures | NFIQ 2 median | ours median | mean abs. difference | accepted |")
    print("|---|---|---|---|---|---|")
    groups = sorted({row[2] for row in rows if row[3] is not False})
    for group in groups:
        members = [row for row in rows if row[2] == group and row[3] is not False]
        theirs = [reference.get(row[0]) for row in members]
        mine = [ours[row[0]][0] for row in members]
        scored = [(t, m) for t, m in zip(theirs, mine) if t is not None]
        median_theirs = f"{np.median([t for t, _ in scored]):.0f}" if scored else "refused"
        difference = f"{np.mean([abs(t - m) for t, m in scored]):.1f}" if scored else ""
        accepted = sum(m >= ACCEPT for m in mine)
        print(f"| {group} | {len(members)} | {median_theirs} | {np.median(mine):.0f} | {difference} | "
              f"{accepted}/{len(members)} |")

    report = [row for row in rows if row[3] is True and reference.get(row[0]) is not None]
    theirs = [reference[row[0]] for row in report]
    mine = [ours[row[0]][0] for row in report]
    correlation = spearman(theirs, mine)
    difference = float(np.mean(np.abs(np.array(theirs) - np.array(mine))))
    print()
    print(f"reporting half: {len(report)} pictures NFIQ 2 scores; rank correlation {correlation:.3f}, "
          f"mean absolute difference {difference:.1f} points")
    refused = [row for row in rows if row[3] is not None and refusals.get(row[0]) == "NA-area"]  # the whole set
    refused_accepted = [row for row in refused if ours[row[0]][0] >= ACCEPT]
    print(f"pictures NFIQ 2 refuses for too small an area: {len(refused)}, of them accepted by us: "
          f"{len(refused_accepted)}")
    # On the whole set: a cut-down or blanked picture never above its whole one.
    whole = {row[4]: ours[row[0]][0] for row in rows if row[2] in WHOLE_GROUPS}
    parts = [row for row in rows if row[2].split()[-1] in PART_DEGRADATIONS]
    raised = [row for row in parts if ours[row[0]][0] > whole[row[4]]]
    print(f"crops and blanks: {len(parts)}, of them scoring above their whole picture: {len(raised)}")
    for row in raised:
        failures.append(f"{row[2]} ({row[4]}) scores {ours[row[0]][0]} above its whole picture's {whole[row[4]]}")
    non = [row for row in rows if row[3] is None]
    worst = max(non, key=lambda row: ours[row[0]][0])
    print(f"non-prints: {len(non)}, highest score {ours[worst[0]][0]} ({worst[2]}), "
          f"all NoFinger: {all('no finger' in ours[row[0]][1] for row in non)}")
    for row in non:
        if ours[row[0]][0] > 10:
            failures.append(f"{row[2]} scores {ours[row[0]][0]}")
    if correlation < 0.8:
        failures.append("rank correlation with NFIQ 2 under 0.8")
    if difference > 10:
        failures.append("mean absolute difference from NFIQ 2 over 10 points")
    for row in refused_accepted:
        failures.append(f"{row[2]} ({row[4]}) accepted where NFIQ 2 refuses it")
    bad_feedback = [row for row in rows if ours[row[0]][0] < ACCEPT and ours[row[0]][1] == "good"]
    for row in bad_feedback:
        failures.append(f"{row[2]} ({row[4]}) rejected with no flag")
    for failure in failures:
        print("FAIL: " + failure)
    print("NFIQ 2 agreement " + ("failed" if failures else "holds"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
