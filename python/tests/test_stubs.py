"""The type stubs describe the module as it is, and type-check typical use."""

from __future__ import annotations

import subprocess
import sys
from pathlib import Path

import pytest

import volarinhelper

HERE = Path(__file__).parent
PACKAGE = Path(volarinhelper.__file__).parent


def run(*arguments: str) -> subprocess.CompletedProcess[str]:
    return subprocess.run(
        [sys.executable, "-m", *arguments],
        capture_output=True,
        text=True,
        cwd=PACKAGE.parent,
        check=False,
    )


def test_stubs_and_py_typed_are_in_the_package() -> None:
    assert (PACKAGE / "py.typed").is_file() and (PACKAGE / "_volarinhelper.pyi").is_file()


def test_mypy_strict_on_the_package_and_typical_use() -> None:
    pytest.importorskip("mypy")
    result = run("mypy", "--strict", "--no-incremental", "--cache-dir=/dev/null", "volarinhelper", str(HERE / "typed_usage.py"))
    assert result.returncode == 0, result.stdout + result.stderr


def test_stubtest_finds_the_stubs_match_the_module() -> None:
    pytest.importorskip("mypy.stubtest")
    result = run("mypy.stubtest", "--allowlist", str(HERE / "stubtest-allowlist.txt"), "volarinhelper")
    assert result.returncode == 0, result.stdout + result.stderr
