"""Prints a compile database in which each unit of a unity batch has its own entry.

clang-tidy checks one source file at a time and looks its flags up by file name; a unity build
lists only the batch files, each of which includes several of a target's sources with the same
flags. Usage: unity_commands.py BUILD/compile_commands.json > OTHER/compile_commands.json
"""

import json
import re
import sys

entries = json.load(open(sys.argv[1], encoding="utf-8"))
units = []
for entry in entries:
    if "/Unity/unity_" not in entry["file"]:
        units.append(entry)
        continue
    with open(entry["file"], encoding="utf-8") as batch:
        sources = re.findall(r'^#include "([^"]+)"', batch.read(), re.MULTILINE)
    for source in sources:
        units.append(dict(entry, file=source, command=entry["command"].replace(entry["file"], source)))
json.dump(units, sys.stdout, indent=1)
