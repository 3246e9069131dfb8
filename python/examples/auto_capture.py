#!/usr/bin/env python3
"""Captures until the image is good enough, one progress line per attempt, and writes the best
as an ISO/IEC 19794-4 record: auto_capture.py [OUTPUT] [--min-quality N] [--simulator]."""

from __future__ import annotations

import argparse
import sys
from pathlib import Path

import volarinhelper as vh


def report(attempt: vh.CaptureAttempt) -> None:
    quality = attempt.quality
    print(f"attempt {attempt.attempt}: dose {attempt.dose}, score {quality.score}, {vh.describe_feedback(quality.feedback)}")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("output", nargs="?", default="finger.iso", type=Path)
    parser.add_argument("--min-quality", type=int, default=vh.ACCEPT_QUALITY)
    parser.add_argument("--simulator", action="store_true", help="run on the simulated scanner")
    arguments = parser.parse_args()
    if arguments.simulator:
        vh.ScannerLibrary.use_simulator()
    try:
        with vh.Device() as device:
            device.open()
            print("place a finger on the scanner (Ctrl-C to stop)")
            result = vh.auto_capture(device, min_quality=arguments.min_quality, progress=report)
    except vh.TimeoutError:
        print("no finger came", file=sys.stderr)
        return 5
    except KeyboardInterrupt:
        return 130
    arguments.output.write_bytes(vh.encode_iso19794_4(result.image, quality=result.quality.score))
    verdict = "accepted" if result.accepted else "best of the attempts"
    print(f"{arguments.output}: score {result.quality.score} after {result.attempts} attempts, {verdict}")
    return 0 if result.accepted else 1


if __name__ == "__main__":
    sys.exit(main())
