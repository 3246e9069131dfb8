"""Every public C++ name, read from the headers, has its Python name by the package's rule."""

from __future__ import annotations

import ast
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


def scanner_library_members() -> list[tuple[str, str, str]]:
    section = header("ScannerLibrary.hpp").split("class VOLARINHELPER_API ScannerLibrary {", 1)[1].split("};")[0]
    names = set(re.findall(r"\b([A-Za-z_]\w*)\(", section)) - {"ScannerLibrary"}
    return sorted((name, *python_member(name)) for name in names)


@pytest.mark.parametrize(("cpp", "python", "kind"), scanner_library_members())
def test_scanner_library_member(cpp: str, python: str, kind: str) -> None:
    attribute = inspect.getattr_static(volarinhelper.ScannerLibrary, python)
    assert isinstance(attribute, property) == (kind == "get"), f"{cpp} as {python}"


def record_fields() -> list[tuple[str, str, str]]:
    found = []
    records = header("Types.hpp") + header("ScannerLibrary.hpp")
    for record, body in re.findall(r"struct (\w+)(?: final)? {(.*?)\n};", records, re.S):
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
    assert ("ScannerLibraryInfo", "IsSimulator", "is_simulator") in record_fields()
    assert ("UseSimulator", "use_simulator", "method") in scanner_library_members()
    assert ("DiodesStatus", "turn_on_period", "TURN_ON_PERIOD") in enum_members()
    assert ("VolarinException", "VolarinError", ["error_code"]) in exception_classes()


TOOLKIT = HEADERS.parent.parent / "toolkit" / "include" / "VolarinHelper" / "Toolkit"

# Each options record is the keyword arguments of the function that takes it; a stop token has
# no Python form (Ctrl-C stops a wait).
OPTIONS = {
    "WaitOptions": "wait_for_finger",
    "AutoCaptureOptions": "auto_capture",
    "IsoRecordOptions": "encode_iso19794_4",
    "DecodeOptions": "decode_image",
    "WsqOptions": "encode_wsq",
}
# The defaults of fields are the keyword arguments' defaults.
NOT_ARGUMENTS = {"Stop", "NoTimeout", "DefaultMaxSide", "DefaultMaxPixels"}
# Records that travel in bulk as NumPy structured arrays: their fields are the dtype's.
DTYPES = {"Minutia": "MINUTIA_DTYPE"}


def toolkit_header(name: str) -> str:
    return re.sub(r"//.*", "", (TOOLKIT / name).read_text())


def toolkit_names() -> list[tuple[str, str, str]]:
    """(C++ name, Python name, kind) of every public name of the toolkit headers."""
    found = []
    for path in sorted(TOOLKIT.glob("*.hpp")):
        text = toolkit_header(path.name)
        for name in re.findall(r"^(?:\[\[nodiscard\]\] )?(?:VOLARINHELPER_TOOLKIT_API |constexpr )\S+ (\w+)\(", text, re.M):
            found.append((name, snake(name), "function"))
        for name in re.findall(r"^inline constexpr std::int32_t (\w+) =", text, re.M):
            found.append((name, snake(name).upper(), "constant"))
        for name, body in re.findall(r"^enum class (\w+) : [\w:]+ {(.*?)};", text, re.M | re.S):
            found += [(f"{name}::{member}", f"{name}.{snake(member).upper()}", "enum") for member in re.findall(r"(\w+) = ", body)]
        for name in re.findall(r"^class VOLARINHELPER_TOOLKIT_API (\w+) : public Exception", text, re.M):
            found.append((name, re.sub("Exception$", "Error", name), "exception"))
        for name, body in re.findall(r"^struct (\w+) {(.*?)\n};", text, re.M | re.S):
            for field in re.findall(r"^\s+(?:static constexpr )?[\w:<>&]+(?: [\w:<>&]+)? (\w+)(?:\{[^}]*\}| = [^;]+)?;", body, re.M):
                if name in DTYPES:
                    found.append((f"{name}::{field}", f"{DTYPES[name]}[{snake(field)}]", "dtype field"))
                elif name in OPTIONS:
                    if field not in NOT_ARGUMENTS:
                        found.append((f"{name}::{field}", f"{OPTIONS[name]}({snake(field)}=)", "argument"))
                else:
                    found.append((f"{name}::{field}", f"{name}.{snake(field)}", "field"))
    return found


def stub_parameters(function: str) -> set[str]:
    stub = ast.parse((Path(volarinhelper.__file__).parent / "_volarinhelper.pyi").read_text())
    node = next(node for node in stub.body if isinstance(node, ast.FunctionDef) and node.name == function)
    return {argument.arg for argument in node.args.args + node.args.kwonlyargs}


@pytest.mark.parametrize(("cpp", "python", "kind"), toolkit_names())
def test_toolkit_name(cpp: str, python: str, kind: str) -> None:
    if kind == "argument":
        function, parameter = re.fullmatch(r"(\w+)\((\w+)=\)", python).groups()  # type: ignore[union-attr]
        assert parameter in stub_parameters(function), f"{cpp} is no keyword argument of {function}"
    elif kind == "dtype field":
        dtype, field = re.fullmatch(r"(\w+)\[(\w+)\]", python).groups()  # type: ignore[union-attr]
        assert field in getattr(volarinhelper, dtype).names, f"{cpp} is no field of {dtype}"
    elif kind == "exception":
        assert issubclass(getattr(volarinhelper, python), volarinhelper.Error)
    else:
        owner, _, member = python.rpartition(".")
        assert hasattr(getattr(volarinhelper, owner) if owner else volarinhelper, member), f"{cpp} has no {python}"


def test_the_toolkit_headers_were_read() -> None:
    names = {cpp: python for cpp, python, _ in toolkit_names()}
    assert names["WaitForFinger"] == "wait_for_finger" and names["EncodeIso19794_4"] == "encode_iso19794_4"
    assert names["QualityFeedback::PressHarder"] == "QualityFeedback.PRESS_HARDER"
    assert names["AutoCaptureOptions::MinQuality"] == "auto_capture(min_quality=)"
    assert names["Quality::BlockScores"] == "Quality.block_scores"
    assert names["TimeoutException"] == "TimeoutError" and names["AcceptQuality"] == "ACCEPT_QUALITY"
    assert names["Minutia::Angle"] == "MINUTIA_DTYPE[angle]" and names["EncodeTemplate"] == "encode_template"
