"""The examples run on the simulator and do what they say."""

from __future__ import annotations

import os
import subprocess
import sys
from pathlib import Path

import volarinhelper

EXAMPLES = Path(__file__).parents[1] / "examples"


def run(script: str, *arguments: str, cwd: Path) -> str:
    environment = dict(os.environ, PYTHONPATH=str(Path(volarinhelper.__file__).parents[1]))
    result = subprocess.run(
        [sys.executable, str(EXAMPLES / script), *arguments],
        capture_output=True,
        text=True,
        cwd=cwd,
        env=environment,
        timeout=60,
        check=False,
    )
    assert result.returncode == 0, result.stdout + result.stderr
    return result.stdout


def test_capture_png(tmp_path: Path) -> None:
    assert run("capture_png.py", "out.png", "--dose", "5", "--simulator", cwd=tmp_path) == "out.png: 320 x 480\n"
    data = (tmp_path / "out.png").read_bytes()
    assert data.startswith(b"\x89PNG\r\n\x1a\n") and data.endswith(b"IEND\xaeB`\x82")


def test_auto_capture(tmp_path: Path) -> None:
    output = run("auto_capture.py", "out.iso", "--simulator", cwd=tmp_path)
    assert output.splitlines()[1].startswith("attempt 1: dose 4, score ")
    assert "out.iso: score " in output and "accepted" in output
    assert (tmp_path / "out.iso").read_bytes().startswith(b"FIR\x00")


def test_memory(tmp_path: Path) -> None:
    output = run("memory.py", "--simulator", cwd=tmp_path)
    assert "read back: 'enrolled at desk 3'" in output
    assert "plain area: 01 02 03 04 05 06 07" in output
    assert "past the end is refused" in output
