#!/usr/bin/env python3
"""Fills the stub's docstrings from the built module, so that an IDE shows what help() does.

stubdocs.py TEMPLATE OUTPUT MODULE: every docstring of the template that reads "@doc" becomes
the __doc__ of the object of MODULE at the same place (a class, a function, a property or a
class attribute followed by its docstring). MODULE "-" writes the stub without them, for a build
whose module a plain interpreter cannot import (one built with sanitizers).
"""

from __future__ import annotations

import ast
import importlib
import inspect
import sys
from pathlib import Path

MARKER = "@doc"


def runtime_doc(owner: object, name: str) -> str:
    if owner is None:
        return "..."
    found = inspect.getattr_static(owner, name)
    if isinstance(found, (staticmethod, classmethod)):
        found = found.__func__
    doc = getattr(found, "__doc__", None) or getattr(getattr(found, "fget", None), "__doc__", None)
    if not doc:
        raise SystemExit(f"{getattr(owner, '__name__', owner)}.{name} has no docstring to put into the stub")
    return inspect.cleandoc(doc)


def markers(body: list[ast.stmt], owner: object) -> list[tuple[ast.Expr, str]]:
    """(docstring node, text) for every marker in this body, nested ones included."""
    found: list[tuple[ast.Expr, str]] = []
    for index, node in enumerate(body):
        if isinstance(node, (ast.ClassDef, ast.FunctionDef)):
            first = node.body[0]
            if isinstance(first, ast.Expr) and isinstance(first.value, ast.Constant) and first.value.value == MARKER:
                found.append((first, runtime_doc(owner, node.name)))
            if isinstance(node, ast.ClassDef):
                found += markers(node.body, getattr(owner, node.name, None))
        elif isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name) and index + 1 < len(body):
            following = body[index + 1]
            if isinstance(following, ast.Expr) and isinstance(following.value, ast.Constant):
                if following.value.value == MARKER:
                    found.append((following, runtime_doc(owner, node.target.id)))
    return found


def main() -> None:
    template, output, module_name = sys.argv[1:]
    source = Path(template).read_text()
    module = None if module_name == "-" else importlib.import_module(module_name)
    lines = source.splitlines(keepends=True)
    # From the end, so that earlier positions stay valid.
    for node, doc in sorted(markers(ast.parse(source).body, module), key=lambda item: item[0].lineno, reverse=True):
        indent = " " * node.col_offset
        text = doc.replace("\\", "\\\\").replace('"""', '\\"\\"\\"')
        body = "\n".join(indent + line if line else "" for line in text.splitlines()).lstrip()
        start, end = node.lineno - 1, node.end_lineno or node.lineno
        if module is None:
            lines[start:end] = [f"{indent}...\n"]
        else:
            lines[start:end] = [f'{indent}"""{body}\n{indent}"""\n' if "\n" in body else f'{indent}"""{body}"""\n']
    Path(output).write_text("".join(lines))


if __name__ == "__main__":
    main()
