"""Every public C++ name, read from the headers, has its Python name by the package's rule."""

from __future__ import annotations

import enum
import inspect
import os
import re
from pathlib import Path

import pytest

import volarinhelper

HEADERS = Path(os.environ.get("VOLARINHELPER_SOURCE_DIR", Path(__file__).parents[2])) / "include" / "VolarinHelper"

# Names the rule does not reach, with the reason in python/README.md.
UNCHANGED_TYPES = {"VLXSCAN_INTERFACE_STATUS"}


def snake(name: str) -> str:
    """GetImage -> get_image, APIVersion -> api_version, wMajorVersionHi -> major_version_hi."""
    name = re.sub(r"^[a-z](?=[A-Z])", "", name)  # a one-letter type hint
    return re.sub(r"(?<=[a-z0-9])(?=[A-Z])|(?<=[A-Z])(?=[A-Z][a-z])", "_", name).lower()


def python_member(name: str) -> tuple[str, str]:
    """(Python name, kind) of a C++ member function: a property for get_/set_, else a method."""
    if name.startswith(("get_", "set_")):
        return snake(name[4:]), name[:3]
    return snake(name), "method"


def header(name: str) -> str:
    """The header without its comments, which name members in prose."""
    return re.sub(r"//.*", "", (HEADERS / name).read_text())


def public_section(text: str, cls: str) -> str:
    body = re.search(rf"class \w+ {cls} : public \w+ {{(.*?)\n}};", text, re.S)
    assert body, cls
    return re.split(r"\n(?:protected|private):", body.group(1).split("public:", 1)[1])[0]


def device_members() -> list[tuple[str, str, str]]:
    section = public_section(header("Device.hpp"), "Device")
    names = set(re.findall(r"\b([A-Za-z_]\w*)\(", section)) - {"Device", "operator"}
    return sorted((name, *python_member(name)) for name in names)


def record_fields() -> list[tuple[str, str, str]]:
    found = []
    for record, body in re.findall(r"struct (\w+)(?: final)? {(.*?)\n};", header("Types.hpp"), re.S):
        for field in re.findall(r"^\s+[\w:]+ (\w+)(?: = [^;]+)?;", body, re.M):
            found.append((record, field, snake(field)))
        if "static const" in body:
            found.append((record, "Empty", "EMPTY"))
        if "ToString" in body:
            found.append((record, "ToString", "to_string"))
    return found


def enum_members() -> list[tuple[str, str, str]]:
    found = []
    for name, body in re.findall(r"enum class (\w+) : [\w:]+ {(.*?)};", header("Enums.hpp"), re.S):
        for member in re.findall(r"(\w+) = ", body):
            found.append((name, member, member.upper()))
    return found


def exception_classes() -> list[tuple[str, str, list[str]]]:
    found = []
    for name, body in re.findall(r"class VOLARINHELPER_API (\w+) : public [\w:]+ {(.*?)\n};", header("Exceptions.hpp"), re.S):
        accessors = [snake(accessor) for accessor in re.findall(r"get_(\w+)\(", body)]
        found.append((name, re.sub("Exception$", "Error", name), accessors))
    return found


@pytest.mark.parametrize(("cpp", "python", "kind"), device_members())
def test_device_member(cpp: str, python: str, kind: str) -> None:
    attribute = inspect.getattr_static(volarinhelper.Device, python)
    if kind == "method":
        assert not isinstance(attribute, property), f"{cpp} is a method, {python} a property"
        assert callable(getattr(volarinhelper.Device, python))
    else:
        assert isinstance(attribute, property), f"{cpp} should be the property {python}"
        if kind == "set":
            assert attribute.fset is not None, f"{python} is not settable"


@pytest.mark.parametrize(("record", "cpp", "python"), record_fields())
def test_record_field(record: str, cpp: str, python: str) -> None:
    assert hasattr(getattr(volarinhelper, record), python), f"{record}.{cpp} has no {python}"


@pytest.mark.parametrize(("name", "cpp", "python"), enum_members())
def test_enum_member(name: str, cpp: str, python: str) -> None:
    assert name in UNCHANGED_TYPES or name[0].isupper()
    python_enum = getattr(volarinhelper, name)
    assert issubclass(python_enum, (enum.IntEnum, enum.IntFlag))
    assert python in python_enum.__members__, f"{name}::{cpp} has no {python}"


@pytest.mark.parametrize(("cpp", "python", "accessors"), exception_classes())
def test_exception_class(cpp: str, python: str, accessors: list[str]) -> None:
    error = getattr(volarinhelper, python)
    assert issubclass(error, volarinhelper.Error)
    parameters = {
        parameter
        for cls in error.__mro__
        if cls.__module__.startswith("volarinhelper") and "__init__" in vars(cls)
        for parameter in inspect.signature(cls.__init__).parameters
    }
    for accessor in accessors:
        assert accessor in parameters, f"{cpp}::get_{accessor} is not carried as {python}.{accessor}"


def test_the_headers_were_read() -> None:
    # A changed header layout must not let the tables above go empty unnoticed.
    assert ("GetImage", "get_image", "method") in device_members()
    assert ("Version", "wMajorVersionHi", "major_version_hi") in record_fields()
    assert ("DiodesStatus", "turn_on_period", "TURN_ON_PERIOD") in enum_members()
    assert ("VolarinException", "VolarinError", ["error_code"]) in exception_classes()
