"""Judges the toolkit's quality score against NIST's NFIQ 2 on a fixed set of pictures.

The set: simulator captures of every condition, the real and reference prints of ../shared/prints
with 250 ppi versions made by resampling, degradations of both at fixed levels, and pictures that
are no fingerprint at all. Fingers and prints fall into two halves by a fixed rule; --fit tunes the
score's weights on the first half and prints them, the report is always on the second.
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


def build_set(tool, prints, work):
    """Rows of (path, ppi, group, half, source): half 0 tunes, 1 reports, None is a non-print."""
    rows = []
    jobs = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        for identity in IDENTITIES:
            for condition in CONDITIONS:
                path = f"{work}/sim-{identity}-{condition}.pgm"
                rows.append((path, 500, f"sim {condition}", identity % 2 == 0, f"sim{identity}"))
                jobs.append(pool.submit(subprocess.run, [tool, "--identity", str(identity), "--seed",
                                                         str(CONDITION_SEED), "--condition", condition,
                                                         "--output", path], check=True))
        for job in jobs:
            job.result()
    sources = [(f"{work}/sim-{i}-normal.pgm", i % 2 == 0, f"sim{i}", "sim") for i in IDENTITIES]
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

    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        jobs = []
        for ppi in (250, 500):
            paths = [row[0] for row in rows if row[1] == ppi]
            for start in range(0, len(paths), 60):
                jobs.append(pool.submit(run, paths[start: start + 60], ppi))
        for job in jobs:
            job.result()
    return scores


MEASURES = ["area", "minutiae", "reliability", "coherence", "clarity", "contrast"]


def assess(program, rows):
    """The toolkit's score, words and measures of each path (read at the row's ppi)."""
    results = {}
    for ppi in (250, 500):
        paths = [row[0] for row in rows if row[1] == ppi]
        output = subprocess.run([program, "--measures", "--ppi", str(ppi), *paths], check=True,
                                capture_output=True, text=True).stdout
        for line in output.splitlines():
            path, score, _, words, *measures = line.split("\t")
            results[path] = (int(score), words, [float(m) for m in measures])
    return results


def design(measures):
    """The terms the score is a weighted sum of, from the measures toolkit-assess prints."""
    area, minutiae, reliability, coherence, clarity, contrast = measures
    return [1.0, np.sqrt(min(area, 200.0)), np.sqrt(min(minutiae, 80.0)), reliability, coherence, clarity,
            min(contrast, 0.5)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", required=True, help="the vlxsim-print program")
    parser.add_argument("--assess", required=True, help="the toolkit-assess program")
    parser.add_argument("--judge", required=True, help="NFIQ 2's score program")
    parser.add_argument("--prints", required=True, help="the folder of real and reference prints")
    parser.add_argument("--work", required=True, help="a folder for the pictures and NFIQ 2's scores")
    parser.add_argument("--fit", action="store_true", help="print the weights fitted on the tuning half")
    arguments = parser.parse_args()
    os.makedirs(arguments.work, exist_ok=True)
    rows = build_set(arguments.tool, arguments.prints, arguments.work)
    # NFIQ 2 takes minutes over the set: its scores are kept in the work folder for the next run.
    cache = Path(arguments.work) / "nfiq2.txt"
    reference = {}
    if cache.exists():
        reference = {path: score if score.startswith("NA") else int(score)
                     for path, score in (line.split() for line in cache.read_text().splitlines())}
    missing = [row for row in rows if row[0] not in reference]
    if missing:
        reference.update(nfiq2(arguments.judge, missing))
        cache.write_text("".join(f"{p} {s}\n" for p, s in reference.items()))
    refusals = {path: score for path, score in reference.items() if isinstance(score, str)}
    reference = {path: None if isinstance(score, str) else score for path, score in reference.items()}
    ours = assess(arguments.assess, rows)

    if arguments.fit:
        tune = [row for row in rows if row[3] is False and reference.get(row[0]) is not None]
        x = np.array([design(ours[row[0]][2]) for row in tune])
        y = np.array([reference[row[0]] for row in tune])
        weights, *_ = np.linalg.lstsq(x, y, rcond=None)
        print("weights: " + ", ".join(f"{w:.3f}" for w in weights))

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
    print(f"reporting half: {len(report)} pictures NFIQ 2 scores; rank correlation {correlation:.2f}, "
          f"mean absolute difference {difference:.1f} points")
    refused = [row for row in rows if row[3] is not None and refusals.get(row[0]) == "NA-area"]
    refused_accepted = [row for row in refused if ours[row[0]][0] >= ACCEPT]
    print(f"pictures NFIQ 2 refuses for too small an area: {len(refused)}, of them accepted by us: "
          f"{len(refused_accepted)}")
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
