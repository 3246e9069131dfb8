"""The type stubs describe the module as it is, and type-check typical use."""

from __future__ import annotations

import ast
import inspect
import os
import re
import subprocess
import sys
from pathlib import Path

import numpy as np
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


def public_objects() -> list[tuple[str, object]]:
    found: list[tuple[str, object]] = []
    for name in volarinhelper.__all__:
        value = getattr(volarinhelper, name)
        if isinstance(value, (int, np.dtype)):
            continue  # a constant
        found.append((name, value))
        for member, attribute in vars(value).items() if isinstance(value, type) else ():
            if isinstance(attribute, staticmethod):
                attribute = attribute.__func__  # whose docstring is the function's, not staticmethod's
            if not member.startswith("_") and (callable(attribute) or isinstance(attribute, property)):
                found.append((f"{name}.{member}", attribute))
    return found


def test_everything_public_has_the_headers_docstring() -> None:
    # A static property's docstring is its getter's.
    undocumented = [
        name
        for name, value in public_objects()
        if not (inspect.getdoc(getattr(value, "fget", None) if isinstance(value, property) and not value.__doc__ else value) or "")
    ]
    assert not undocumented
    header = (Path(os.environ.get("VOLARINHELPER_SOURCE_DIR", HERE.parents[1])) / "include/VolarinHelper/Device.hpp").read_text()
    for text in ("A fingerprint image taken at a dose.", "Writes the first `count` bytes of `data`"):
        assert text in header
    assert inspect.getdoc(volarinhelper.Device.get_image).startswith("A fingerprint image taken at a dose.")
    assert "ArgumentOutOfRangeError: `dose` is outside 1 to 7" in inspect.getdoc(volarinhelper.Device.get_image)
    assert inspect.getdoc(volarinhelper.Device.save_memory).startswith("Writes the first `count` bytes of `data`")


def test_docstrings_speak_python() -> None:
    # No C++ names or values, and every Raises entry one "Names: text" line.
    cpp = re.compile(r"::|\bget_[A-Z]|\bset_[A-Z]|\btrue\b|\bfalse\b|std::nullopt|nullptr|@\w+|\b[A-Z][a-z]+[A-Z]\w*\(\)")
    for name, value in public_objects():
        text = inspect.getdoc(getattr(value, "fget", None) if isinstance(value, property) and not value.__doc__ else value) or ""
        # Quoted code may be C++ (what a derived class of C++ writes); the prose may not.
        prose = re.sub(r"`[^`]*`", "", text)
        assert not cpp.search(prose), f"{name}: {cpp.search(prose).group(0)!r} in {text!r}"  # type: ignore[union-attr]
        raises = text.partition("\nRaises:\n")[2].partition("\n\n")[0]
        for line in filter(None, raises.splitlines()):
            assert re.fullmatch(r"    \w+(, \w+)*: \S.*", line), f"{name}: {line!r}"
    auto_capture = inspect.getdoc(volarinhelper.auto_capture) or ""
    assert "max_attempts" in auto_capture and "MaxAttempts" not in auto_capture
    assert "True when a finger came" in (inspect.getdoc(volarinhelper.wait_for_finger) or "")
    assert "Device.is_finger_present" in (inspect.getdoc(volarinhelper.wait_for_finger) or "")
    # Python has no stop token to point to: Ctrl-C stops a wait.
    for function in (volarinhelper.wait_for_finger, volarinhelper.auto_capture):
        assert "options.stop" not in (inspect.getdoc(function) or "")


def test_the_stub_carries_the_modules_docstrings() -> None:
    stub = ast.parse((PACKAGE / "_volarinhelper.pyi").read_text())
    native = volarinhelper._volarinhelper
    checked = 0
    for node in stub.body:
        if isinstance(node, ast.FunctionDef):
            assert ast.get_docstring(node) == inspect.getdoc(getattr(native, node.name)), node.name
        if isinstance(node, ast.ClassDef):
            assert ast.get_docstring(node) == inspect.getdoc(getattr(native, node.name)), node.name
            for member in node.body:
                if isinstance(member, ast.FunctionDef) and ast.get_docstring(member):
                    runtime = inspect.getattr_static(getattr(native, node.name), member.name)
                    runtime = getattr(runtime, "__func__", runtime)
                    assert ast.get_docstring(member) == inspect.getdoc(runtime), f"{node.name}.{member.name}"
                    checked += 1
    assert checked > 30


def stub_functions() -> list[tuple[str, str, list[str]]]:
    """(owner class or "", name, parameter names) of every function and method the stub declares."""
    found = []
    for node in ast.parse((PACKAGE / "_volarinhelper.pyi").read_text()).body:
        owner, body = (node.name, node.body) if isinstance(node, ast.ClassDef) else ("", [node])
        for function in body:
            if not isinstance(function, ast.FunctionDef) or any(
                isinstance(d, (ast.Name, ast.Attribute)) and getattr(d, "id", getattr(d, "attr", "")) in ("property", "setter")
                for d in function.decorator_list
            ):
                continue
            if function.name.startswith("__") and function.name != "__init__":
                continue
            arguments = function.args
            names = [a.arg for a in arguments.posonlyargs + arguments.args + arguments.kwonlyargs]
            found.append((owner, function.name, names))
    return found


@pytest.mark.parametrize(("owner", "name", "parameters"), stub_functions())
def test_every_function_shows_its_signature(owner: str, name: str, parameters: list[str]) -> None:
    function = getattr(getattr(volarinhelper, owner), name) if owner else getattr(volarinhelper, name)
    signature = inspect.signature(function)
    assert list(signature.parameters) == parameters, f"{owner}.{name}{signature}"
    # help() shows the signature and the text, never the raw marker that carries it.
    assert "\n--\n" not in (function.__doc__ or "")
