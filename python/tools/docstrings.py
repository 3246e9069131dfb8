#!/usr/bin/env python3
"""Writes the C++ headers' documentation comments as docstrings for the Python module.

docstrings.py OUTPUT HEADER...: a C++ header of raw strings in namespace volarin_python::docs,
one per documented name (Device_GetImage, Size_Width, LogMask_to_file, VolarinException...),
the Doxygen commands turned into the Args/Returns/Raises sections Python tools show, and C++
exception names into the package's (VolarinException into VolarinError). A Device member group's
text (@name ... @{) becomes a section of the class's own docstring.
"""

from __future__ import annotations

import re
import sys
from pathlib import Path

SCOPE = re.compile(r"^(?:class|struct|enum class) (?:VOLARINHELPER(?:_TOOLKIT)?_API )?(\w+)")
FUNCTION = re.compile(r"(~?\w+)\(")
MEMBER = re.compile(r"(\w+)(?: = [^;,]+)?[;,]\s*(?:(?:///<|//)\s*(.*))?$")
SECTIONS = {"param": "Args", "return": "Returns", "throws": "Raises"}


def snake(name: str) -> str:
    return re.sub(r"(?<=[a-z0-9])(?=[A-Z])|(?<=[A-Z])(?=[A-Z][a-z])", "_", name).lower()


def python_text(text: str) -> str:
    text = re.sub(r"\b(\w+)Exception\b", r"\1Error", text)
    text = re.sub(r"\bException\b", "Error", text)
    return re.sub(r"#(\w+)", r"\1", text)


def render(lines: list[str]) -> str:
    """A Doxygen block as a docstring: the description, then its sections."""
    description: list[str] = []
    sections: dict[str, list[str]] = {}
    current: list[str] = description
    for line in lines:
        command = re.match(r"@(\w+)\s*(.*)", line)
        if command and command.group(1) == "brief":
            description.append(command.group(2))
            current = description
        elif command and command.group(1) in SECTIONS:
            entry = command.group(2)
            if command.group(1) != "return":
                name, _, rest = entry.partition(" ")
                entry = f"{snake(name) if command.group(1) == 'param' else name}: {rest}"
            current = [entry]
            sections.setdefault(SECTIONS[command.group(1)], []).append(current)  # type: ignore[arg-type]
        elif current is description:
            description.append(line)
        else:
            current.append(line.strip())
    text = re.sub(r"\n{3,}", "\n\n", "\n".join(description).strip())
    for title, entries in sections.items():
        text += f"\n\n{title}:\n" + "\n".join("    " + " ".join(entry) for entry in entries)  # type: ignore[arg-type]
    return python_text(text.strip())


def documented(header: Path) -> dict[str, str]:
    docs: dict[str, str] = {}
    block: list[str] = []
    scope: str | None = None
    groups: list[str] = []
    # A comment above several declarations in a row documents each of them.
    shared: list[str] = []
    for raw in header.read_text().splitlines():
        line = raw.strip()
        # Doxygen blocks, and the plain comment blocks of the headers that have no Doxygen yet.
        if line.startswith("//") and not line.startswith("///<"):
            block.append(line.lstrip("/").removeprefix(" ").rstrip())
            continue
        if scope and any(text.startswith("@name") for text in block):
            title = next(text for text in block if text.startswith("@name"))[len("@name") :].strip()
            body = render([text for text in block if not text.startswith(("@name", "@{"))])
            if body:
                groups.append(f"{title}:\n" + "\n".join("    " + text if text else "" for text in body.splitlines()))
            block = [] if "@{" in block else block
            if not line:
                block = []
                continue
        block = [text for text in block if text not in ("@{", "@}")]
        found = SCOPE.match(line)
        if found and not line.endswith(";"):
            scope, groups = found.group(1), []
            docs[scope] = render(block) if block else ""
        elif scope and line.startswith("};"):
            if groups:
                docs[scope] = "\n\n".join([docs.get(scope, ""), *groups])
            scope = None
        elif (block or shared) and FUNCTION.search(line) and "operator" not in line:
            name = FUNCTION.search(line).group(1)  # type: ignore[union-attr]
            shared = block or shared
            if name != f"~{scope}":
                key = f"{scope}_{name}" if scope else name
                docs[key] = docs[key] + "\n\n" + render(shared) if docs.get(key) else render(shared)
        elif scope and "operator" not in line and (member := MEMBER.search(line)) and not FUNCTION.search(line):
            text = member.group(2) or (render(block) if block else "")
            # Declared but undocumented members get "", for the binding to say what the header does not.
            docs[f"{scope}_{member.group(1)}"] = python_text(text)
        if line:
            block = []
        else:
            shared = []
    return docs


def main() -> None:
    output, *headers = sys.argv[1:]
    docs: dict[str, str] = {}
    for header in headers:
        docs.update(documented(Path(header)))
    body = "".join(f'inline constexpr const char* {key} = R"doc({text})doc";\n' for key, text in sorted(docs.items()))
    text = (
        "// Generated by python/tools/docstrings.py from the public headers' comments.\n#pragma once\n\n"
        f"namespace volarin_python::docs {{\n\n{body}\n}} // namespace volarin_python::docs\n"
    )
    path = Path(output)
    if not path.exists() or path.read_text() != text:
        path.write_text(text)


if __name__ == "__main__":
    main()
