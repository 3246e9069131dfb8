"""The package works from an installed prefix, imported as python/README.md says."""

from __future__ import annotations

import os
import subprocess
import sys
from pathlib import Path

import pytest

BUILD = os.environ.get("VOLARINHELPER_BUILD_DIR")


@pytest.mark.skipif(not BUILD, reason="needs the build tree (VOLARINHELPER_BUILD_DIR), as ctest gives it")
def test_import_from_the_installed_prefix(tmp_path: Path) -> None:
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(prefix)], check=True, capture_output=True)
    package = prefix / "lib" / "python3" / "dist-packages"
    assert {"__init__.py", "_errors.py", "_volarinhelper.pyi", "py.typed"} <= {p.name for p in (package / "volarinhelper").iterdir()}
    script = (
        "import volarinhelper as vh\n"
        "vh.ScannerLibrary.use_simulator()\n"
        "with vh.Device() as device:\n"
        "    device.open()\n"
        "    print(vh.__file__, vh.ScannerLibrary.loaded.path, vh.capture_image(device, 4).pixels.shape)\n"
    )
    environment = {key: value for key, value in os.environ.items() if not key.startswith(("PYTHON", "LD_"))}
    environment["PYTHONPATH"] = str(package)
    result = subprocess.run(
        [sys.executable, "-c", script], cwd=tmp_path, env=environment, capture_output=True, text=True, check=False
    )
    assert result.returncode == 0, result.stderr
    module, simulator, shape = result.stdout.split(" ", 2)
    assert module.startswith(str(package)) and simulator.startswith(str(prefix / "lib"))
    assert shape.strip() == "(480, 320)"
