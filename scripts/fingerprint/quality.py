"""Judges the simulated fingerprints with tools that are not ours.

Matching and minutiae come from libfprint (NBIS mindtct and bozorth3) through its
virtual_image driver; ridge period, singular points and the contact area's edge are measured
here with numpy from the pictures alone. Every capture is drawn by a separate vlxsim-print
process, as separate processes with different seeds would capture a finger.

With --assess, captures of every simulated condition are also verified against the normal
enrolment and scored by the toolkit, so that the score's accept threshold can be judged by a
matcher that is not ours.
"""

import argparse
import concurrent.futures
import os
import statistics
import subprocess
import sys
import tempfile

import numpy as np

from libfprint_device import VirtualScanner, read_pgm

ENROL_SEED = 1000
ENROL_IMAGES = 8  # more than the five stages, for stages libfprint rejects
CONDITIONS = ["normal", "partial", "light", "dark", "wet", "dry", "moving"]
CONDITION_SEED = 5000
ACCEPT = 50  # the toolkit's AcceptQuality


def render(tool, identity, seed, path, count=1):
    subprocess.run(
        [tool, "--identity", str(identity), "--seed", str(seed), "--count", str(count), "--output", path],
        check=True,
    )


def render_condition(tool, identity, condition, seed, path):
    subprocess.run(
        [tool, "--identity", str(identity), "--seed", str(seed), "--condition", condition, "--output", path],
        check=True,
    )


def assess(program, paths):
    """The toolkit's score and feedback of each file, by path."""
    output = subprocess.run([program, *paths], check=True, capture_output=True, text=True).stdout
    scores = {}
    for line in output.splitlines():
        path, score, _, words = line.split("\t")
        scores[path] = (int(score), words)
    return scores


def rank(values):
    order = sorted(range(len(values)), key=lambda i: values[i])
    ranks = [0.0] * len(values)
    i = 0
    while i < len(order):
        j = i
        while j + 1 < len(order) and values[order[j + 1]] == values[order[i]]:
            j += 1
        for k in range(i, j + 1):
            ranks[order[k]] = (i + j) / 2 + 1
        i = j + 1
    return ranks


def spearman(first, second):
    return float(np.corrcoef(rank(first), rank(second))[0, 1])


def condition_table(scanner, templates, captures, scores):
    """Per condition: matches and the toolkit's scores; then how well the score predicts a match."""
    print()
    print("| condition | captures | match their finger | median bozorth3 | median score | accepted (>= 50) | "
          "most common feedback |")
    print("|---|---|---|---|---|---|---|")
    rows = []
    for condition in CONDITIONS:
        results = []
        for identity, cond, path in captures:
            if cond != condition or identity not in templates:
                continue
            matched, bozorth = scanner.verify(templates[identity], path)
            score, words = scores[path]
            results.append((matched is True, bozorth or 0, score, words))
        rows.extend(results)
        if not results:
            continue
        matches = sum(r[0] for r in results)
        accepted = sum(r[2] >= ACCEPT for r in results)
        words = statistics.mode(r[3] for r in results)
        print(f"| {condition} | {len(results)} | {100 * matches / len(results):.0f} % | "
              f"{statistics.median(r[1] for r in results):.0f} | {statistics.median(r[2] for r in results):.0f} | {100 * accepted / len(results):.0f} % | {words} |")
    accepted = [r for r in rows if r[2] >= ACCEPT]
    rejected = [r for r in rows if r[2] < ACCEPT]
    false_accepts = sum(not r[0] for r in accepted)
    missed = sum(r[0] for r in rejected)
    print()
    print(f"rank correlation of the score with bozorth3's genuine score: "
          f"{spearman([r[2] for r in rows], [r[1] for r in rows]):.2f} over {len(rows)} captures")
    print(f"accepted captures that fail to match: {false_accepts}/{len(accepted)} "
          f"({100 * false_accepts / max(1, len(accepted)):.1f} %)")
    print(f"rejected captures that would have matched: {missed}/{len(rejected)} "
          f"({100 * missed / max(1, len(rejected)):.1f} %)")
    return 100 * false_accepts / max(1, len(accepted))


def pattern_of(tool, identity):
    return subprocess.run(
        [tool, "--pattern", "--identity", str(identity)], check=True, capture_output=True, text=True
    ).stdout.strip()


def grey(path):
    width, height, pixels = read_pgm(path)
    return np.frombuffer(pixels, np.uint8).reshape(height, width).astype(np.float64)


def block_contrast(image, block=8):
    rows, columns = image.shape[0] // block, image.shape[1] // block
    blocks = image[: rows * block, : columns * block].reshape(rows, block, columns, block)
    return blocks.std(axis=(1, 3))


def contact_blocks(contrast):
    """Blocks that show ridges at all: a fifth of the contrast of the clearest ones."""
    return contrast > 0.2 * np.percentile(contrast, 95)


def depth_inside(mask):
    """For each block, how many blocks (chessboard distance) it lies inside the mask."""
    depth = np.zeros(mask.shape, int)
    current = mask.copy()
    level = 0
    while current.any():
        level += 1
        depth[current] = level
        padded = np.pad(current, 1, constant_values=False)
        shrunk = np.ones_like(current)
        for dy in (0, 1, 2):
            for dx in (0, 1, 2):
                shrunk &= padded[dy : dy + current.shape[0], dx : dx + current.shape[1]]
        current = shrunk
    return depth


def ridge_periods(image, mask, block=8, side=64):
    """Dominant period of 64 x 64 windows that lie wholly in the contact area."""
    depth = depth_inside(mask)
    periods = []
    hann = np.hanning(side)
    window_blocks = side // block
    for top in range(0, image.shape[0] - side + 1, side // 2):
        for left in range(0, image.shape[1] - side + 1, side // 2):
            inner = depth[top // block : (top + side) // block, left // block : (left + side) // block]
            if inner.shape != (window_blocks, window_blocks) or inner.min() < 2:
                continue
            window = image[top : top + side, left : left + side]
            window = (window - window.mean()) * hann[:, None] * hann[None, :]
            power = np.abs(np.fft.fft2(window)) ** 2
            frequency = np.fft.fftfreq(side) * side
            radius = np.hypot(frequency[None, :], frequency[:, None])
            rings = np.rint(radius * 2).astype(int)  # half-ring steps
            ring_power = np.bincount(rings.ravel(), power.ravel()) / np.maximum(np.bincount(rings.ravel()), 1)
            ring_power[:6] = 0  # shading, not texture
            periods.append(side / (np.argmax(ring_power) / 2))
    return periods


def orientation_field(image, block=8):
    """Doubled-angle ridge orientation per block from smoothed gradients."""
    gy, gx = np.gradient(image)
    gxx, gyy, gxy = gx * gx, gy * gy, gx * gy

    def blocks(values):
        rows, columns = image.shape[0] // block, image.shape[1] // block
        return values[: rows * block, : columns * block].reshape(rows, block, columns, block).sum(axis=(1, 3))

    vx, vy = blocks(gxx - gyy), blocks(2 * gxy)
    for _ in range(3):  # smooth the doubled-angle vectors over neighbouring blocks
        vx = (np.roll(vx, 1, 0) + np.roll(vx, -1, 0) + np.roll(vx, 1, 1) + np.roll(vx, -1, 1) + 4 * vx) / 8
        vy = (np.roll(vy, 1, 0) + np.roll(vy, -1, 0) + np.roll(vy, 1, 1) + np.roll(vy, -1, 1) + 4 * vy) / 8
    return np.arctan2(vy, vx)


def singular_points(image, mask):
    """Cores and deltas by the Poincare index round every 2 x 2 group of blocks deep inside."""
    doubled = orientation_field(image)
    depth = depth_inside(mask)
    found = {1: [], -1: []}
    rows, columns = doubled.shape
    for row in range(rows - 1):
        for column in range(columns - 1):
            if min(depth[row, column], depth[row + 1, column + 1]) < 4:
                continue
            loop = [doubled[row, column], doubled[row, column + 1], doubled[row + 1, column + 1], doubled[row + 1, column]]
            total = 0.0
            for a, b in zip(loop, loop[1:] + loop[:1]):
                step = b - a
                total += (step + np.pi) % (2 * np.pi) - np.pi
            index = int(round(total / (2 * np.pi)))  # +1 core, -1 delta (in doubled angles)
            if index in found:
                found[index].append((row, column))
    # Neighbouring detections are one point.
    counts = {}
    for index, points in found.items():
        merged = []
        for point in points:
            if all(abs(point[0] - m[0]) + abs(point[1] - m[1]) > 4 for m in merged):
                merged.append(point)
        counts[index] = len(merged)
    return counts[1], counts[-1]


def fade_profile(contrast, mask, depths=6):
    depth = depth_inside(mask)
    interior = np.median(contrast[depth > depths])
    return [float(np.median(contrast[depth == d]) / interior) for d in range(1, depths + 1)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", required=True, help="the vlxsim-print program")
    parser.add_argument("--identities", type=int, default=60)
    parser.add_argument("--verifications", type=int, default=3, help="captures per identity to verify")
    parser.add_argument("--impostors", type=int, default=5, help="other identities tried per template")
    parser.add_argument("--assess", help="the toolkit-assess program: also judge the score on every condition")
    parser.add_argument("--conditions", type=int, default=3, help="captures per condition and identity")
    arguments = parser.parse_args()
    identities = list(range(1, arguments.identities + 1))
    seeds = list(range(1, arguments.verifications + 1))

    with tempfile.TemporaryDirectory(prefix="fingerprint-quality-") as work:
        jobs = []
        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count()) as pool:
            for identity in identities:
                jobs.append(pool.submit(render, arguments.tool, identity, ENROL_SEED,
                                        f"{work}/{identity}-enrol-{{}}.pgm", ENROL_IMAGES))
                for seed in seeds:
                    jobs.append(pool.submit(render, arguments.tool, identity, seed, f"{work}/{identity}-{seed}.pgm"))
            patterns = {identity: pool.submit(pattern_of, arguments.tool, identity) for identity in identities}
            captures = []
            if arguments.assess:
                for identity in identities:
                    for condition in CONDITIONS:
                        for k in range(arguments.conditions):
                            path = f"{work}/{identity}-{condition}-{k}.pgm"
                            captures.append((identity, condition, path))
                            jobs.append(pool.submit(render_condition, arguments.tool, identity, condition,
                                                    CONDITION_SEED + k, path))
            for job in jobs:
                job.result()
            patterns = {identity: job.result() for identity, job in patterns.items()}

        scanner = VirtualScanner(f"{work}/virtual-image.socket")
        failures = []
        genuine, genuine_matches, impostor, impostor_matches, rejected = 0, 0, 0, 0, 0
        genuine_scores, impostor_scores = [], []
        minutiae, periods, fades = [], [], []
        classes_agree = 0
        templates = {}
        for position, identity in enumerate(identities):
            template = scanner.enrol([f"{work}/{identity}-enrol-{k}.pgm" for k in range(ENROL_IMAGES)])
            if template is None:
                failures.append(f"identity {identity}: enrolment failed")
                continue
            templates[identity] = template
            for seed in seeds:
                path = f"{work}/{identity}-{seed}.pgm"
                minutiae.append(scanner.minutiae(path))
                result, score = scanner.verify(template, path)
                if score is not None:
                    genuine_scores.append(score)
                genuine += 1
                genuine_matches += result is True
                rejected += result is None
                if result is not True:
                    failures.append(f"identity {identity} seed {seed}: no match with its own enrolment")
            for step in range(1, arguments.impostors + 1):
                other = identities[(position + step) % len(identities)]
                if other == identity:
                    continue
                result, score = scanner.verify(template, f"{work}/{other}-1.pgm")
                if score is not None:
                    impostor_scores.append(score)
                impostor += 1
                impostor_matches += result is True
                if result is True:
                    failures.append(f"identity {identity} matched identity {other}")

            image = grey(f"{work}/{identity}-1.pgm")
            contrast = block_contrast(image)
            mask = contact_blocks(contrast)
            periods.extend(ridge_periods(image, mask))
            fades.append(fade_profile(contrast, mask))
            cores, deltas = singular_points(image, mask)
            expected = {"arch": (0,), "tented_arch": (1,), "left_loop": (1,), "right_loop": (1,), "whorl": (2,)}
            classes_agree += cores in expected[patterns[identity]]
        false_accept_share = None
        if arguments.assess:
            scores = assess(arguments.assess, [path for _, _, path in captures])
            false_accept_share = condition_table(scanner, templates, captures, scores)
        scanner.close()

    print(f"identities {len(identities)}, captures drawn {len(identities) * (ENROL_IMAGES + len(seeds))}")
    tally = {name: list(patterns.values()).count(name) for name in sorted(set(patterns.values()))}
    print(f"pattern classes: {tally}")
    print(f"genuine matches: {genuine_matches}/{genuine} (rejected as unusable: {rejected})")
    print(f"impostor matches: {impostor_matches}/{impostor}")
    if genuine_scores and impostor_scores:
        print(f"bozorth3 scores: genuine min {min(genuine_scores)}, median {statistics.median(genuine_scores)}; "
              f"impostor median {statistics.median(impostor_scores)}, "
              f"99th percentile {np.percentile(impostor_scores, 99):.0f}, max {max(impostor_scores)}")
    print(f"minutiae per capture: median {statistics.median(minutiae)}, range {min(minutiae)}-{max(minutiae)}")
    in_band = sum(8.0 <= p <= 12.0 for p in periods) / len(periods)
    print(f"ridge period: median {statistics.median(periods):.2f} px over {len(periods)} windows, "
          f"{100 * in_band:.0f}% within 8-12 px")
    profile = np.median(np.array(fades), axis=0)
    print("contrast by depth into the contact area (8 px steps, interior = 1): "
          + " ".join(f"{value:.2f}" for value in profile))
    print(f"core count agrees with the drawn class: {classes_agree}/{len(identities)}")

    if len(tally) < 5:
        failures.append("not every pattern class occurs")
    if not 40 <= statistics.median(minutiae) <= 100:
        failures.append("median minutiae count outside 40-100")
    if not 8.0 <= statistics.median(periods) <= 12.0:
        failures.append("median ridge period outside 8-12 px")
    if not (profile[0] < 0.6 and profile[1] < profile[3]):
        failures.append("the contact area does not fade at its edge")
    if false_accept_share is not None and false_accept_share >= 2.0:
        failures.append("2 % or more of the accepted captures fail to match")
    for failure in failures:
        print("FAIL: " + failure)
    print("quality bar " + ("failed" if failures else "holds"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
