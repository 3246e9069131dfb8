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
FIELD = re.compile(r"^(?:static constexpr )?[\w:<>]+ (\w+)(?:\{[^}]*\}| = [^;]+)?;")
MEMBER = re.compile(r"(\w+)(?: = [^;,]+)?[;,]\s*(?:(?:///<|//)\s*(.*))?$")
SECTIONS = {"param": "Args", "return": "Returns", "throws": "Raises"}


def snake(name: str) -> str:
    return re.sub(r"(?<=[a-z0-9])(?=[A-Z])|(?<=[A-Z])(?=[A-Z][a-z])", "_", name).lower()


# The options records' fields, which Python takes as keyword arguments (MaxAttempts is
# max_attempts), and the records' fields it shows in snake_case; filled as the headers are read.
FIELDS: set[str] = set()
# The functions' parameter names, in snake_case in Python wherever the text quotes them.
PARAMETERS: set[str] = set()


def python_text(text: str) -> str:
    """C++ words as Python has them: names in snake_case, properties without get_, True and None."""
    text = re.sub(r"\b(\w+)Exception\b", r"\1Error", text)
    text = re.sub(r"\bException\b", "Error", text)
    text = re.sub(r"#(\w+)", r"\1", text)
    text = re.sub(r"@p (\w+)", r"`\1`", text)
    # An options record's field is the keyword argument of the same name: WaitOptions::Timeout
    # is timeout.
    text = re.sub(r"\b\w+Options::(\w+)\b", lambda m: snake(m.group(1)), text)
    scope = r"(?:VolarinHelper::)?(?:Toolkit::)?"
    # Device::get_ImageSize() is the property Device.image_size; Device::GetImage() the method
    # Device.get_image(); Toolkit::WaitForFinger the function wait_for_finger.
    text = re.sub(scope + r"(\w+)::[gs]et_(\w+)\(\)", lambda m: f"{m.group(1)}.{snake(m.group(2))}", text)
    text = re.sub(scope + r"([A-Z]\w*)::([A-Z]\w*)\(\)", lambda m: f"{m.group(1)}.{snake(m.group(2))}()", text)
    text = re.sub(r"(?:VolarinHelper::)?Toolkit::([A-Z]\w*)\b(?!::)", lambda m: snake(m.group(1)), text)
    text = re.sub(r"\b[gs]et_(\w+)\(\)", lambda m: snake(m.group(1)), text)
    text = re.sub(r"\b([A-Z][a-z]\w*)\(\)", lambda m: f"{snake(m.group(1))}()", text)
    text = re.sub(r"`(\w+)`", lambda m: f"`{snake(m.group(1))}`" if m.group(1) in PARAMETERS else m.group(0), text)
    text = re.sub(r"\b([a-z_]+)\.([A-Z]\w*)\b", lambda m: f"{m.group(1)}.{snake(m.group(2))}" if m.group(2) in FIELDS else m.group(0), text)
    text = re.sub(r"\b[A-Z][a-z]+[A-Z]\w*\b", lambda m: snake(m.group(0)) if m.group(0) in FIELDS else m.group(0), text)
    text = re.sub(r"`(\w+)`", lambda m: f"`{snake(m.group(1))}`" if m.group(1) in FIELDS else m.group(0), text)
    text = re.sub(r"\bstd::bad_alloc\b", "MemoryError", text)
    text = re.sub(r"\bstd::filesystem::filesystem_error\b", "OSError", text)
    text = re.sub(r"\btrue\b", "True", text)
    text = re.sub(r"\bfalse\b", "False", text)
    return re.sub(r"`?\b(?:std::nullopt|nullptr)\b`?", "None", text)


def without_stop_token(text: str) -> str:
    """C++'s own way to stop a wait left out: Python has no stop token (Ctrl-C stops a wait)."""
    text = re.sub(r";\s+stop it from another thread\s+through `options\.Stop`\.", ".", text)
    return re.sub(r"([^,:]+), ([^,]+) and the stop token", r"\1 and \2", text)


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
            if command.group(1) == "param":
                name, _, rest = entry.partition(" ")
                PARAMETERS.add(name)
                entry = f"{snake(name)}: {rest}"
            current = [entry]
            sections.setdefault(SECTIONS[command.group(1)], []).append(current)  # type: ignore[arg-type]
        elif current is description:
            description.append(line.strip())
        else:
            current.append(line.strip())
    text = re.sub(r"\n{3,}", "\n\n", without_stop_token("\n".join(description).strip()))
    for title, entries in sections.items():
        lines = [without_stop_token(" ".join(entry)) for entry in entries]  # type: ignore[arg-type]
        lines = [line for line in lines if "`options.Stop`" not in line]
        if title == "Raises":
            # "@throws A, B what happened": every name before the text, which may continue the
            # list of names on the next line.
            lines = [re.sub(r"^([\w:]+(?:,\s*[\w:]+)*)\s+", r"\1: ", line) for line in lines]
        text += f"\n\n{title}:\n" + "\n".join("    " + line for line in lines)
    return python_text(text.strip())


def documented(header: Path) -> dict[str, str]:
    docs: dict[str, str] = {}
    block: list[str] = []
    scope: str | None = None
    in_struct = False
    # Protected and private members are C++'s alone (Dispose(bool) is not dispose()).
    hidden = False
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
        if scope and re.fullmatch(r"(public|protected|private):", line):
            hidden = line != "public:"
            block = []
            continue
        if hidden and not line.startswith("};"):
            if line:
                block = []
            continue
        if in_struct and (field := FIELD.match(line)):
            FIELDS.add(field.group(1))
        found = SCOPE.match(line)
        if found and not line.endswith(";"):
            scope, groups = found.group(1), []
            in_struct = line.startswith("struct ")
            hidden = False
            docs[scope] = render(block) if block else ""
        elif scope and line.startswith("};"):
            hidden = False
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
            if in_struct:
                FIELDS.add(member.group(1))
            text = member.group(2) or (render(block) if block else "")
            # A declared but undocumented member gets "": the docstring test then names it.
            docs[f"{scope}_{member.group(1)}"] = python_text(text)
        if line:
            block = []
        else:
            shared = []
    return docs


def main() -> None:
    output, *headers = sys.argv[1:]
    docs: dict[str, str] = {}
    # Once for the records' field names, which the text then names in Python's words; then for good.
    for header in headers:
        documented(Path(header))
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
