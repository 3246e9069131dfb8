"""Enough of a terminal for the end-to-end tests: what a pseudo-terminal shows, read until the
process on it ends, and the screen that a VT100 makes of it (the tool's live line, and the escape
sequences of Wine's console)."""

import os
import re
import select


def read_until_closed(controller):
    """What a pseudo-terminal shows until the process on it ends; closes it."""
    seen = b""
    while True:
        try:
            chunk = os.read(controller, 4096) if select.select([controller], [], [], 30)[0] else b""
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
    os.close(controller)
    return seen


CONTROL = re.compile(r"\x1b\[([?0-9;]*)([@-~])|[\r\n\b]|[^\x1b\r\n\b]")


def screen(raw):
    """The lines a terminal shows once raw has been written to it: enough of a VT100 for what the
    tool and Wine's console write (carriage returns, cursor moves, erasing a line)."""
    lines, row, column = [[]], 0, 0
    for match in CONTROL.finditer(raw.decode("utf-8", "replace")):
        token, final = match.group(0), match.group(2) or ""
        numbers = [int(n) for n in (match.group(1) or "").lstrip("?").split(";") if n]
        count = numbers[0] if numbers else 1
        if token == "\r":
            column = 0
        elif token == "\n":
            row, column = row + 1, 0
        elif token == "\b":
            column = max(column - 1, 0)
        elif final == "C":
            column += count
        elif final == "D":
            column = max(column - count, 0)
        elif final == "G":
            column = count - 1
        elif final in ("H", "f"):
            row, column = (numbers + [1, 1])[0] - 1, (numbers[1:] + [1])[0] - 1
        elif final == "K":
            del lines[row][column:]
        elif final == "J":
            lines, row, column = [[]], 0, 0
        elif not final:
            while len(lines[row]) <= column:
                lines[row].append(" ")
            lines[row][column] = token
            column += 1
        while len(lines) <= row:
            lines.append([])
    return "\n".join("".join(line).rstrip() for line in lines)


def every_line_shown(raw):
    """What a terminal showed at any time while raw was written: each redraw of a line in place
    (after a carriage return) as a line of its own."""
    return screen(raw.replace(b"\r", b"\n"))
