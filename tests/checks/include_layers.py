#!/usr/bin/env python3
"""Fails when the product's own #include lines run up the layers or close a circle.

Every `#include "folder/File.h"` in the product's sources (not tests or benchmarks) is an arrow
from the including unit to the included one; a header and its .cpp are one unit. A folder may
use its own layer and the layers below it. Usage: include_layers.py <source folder>
"""
import os
import re
import sys

# From the bottom up; a folder may include itself and anything listed before it.
LAYERS = [
    "platform",    # folders, the settings file, starting outside programs
    "library",     # samples, waveforms, track names, pattern types, the state format's text
    "sequencing",  # MIDI buffers, scales, the step sequencer
    "engine",      # DSP units and the processor
    "presets",     # the preset library, which drives the processor
    "updates",     # update check, download, install
    "ui/display",  # themes, fonts, the LCD screen and its pages, the info card
    "ui/panel",    # the controls, the panel, the editor
    "devmodes",    # headless developer modes, started by the app
    "app",         # the application shell
]

SKIP = ("tests", "bench", "build", ".git", "node_modules", "packaging", "patches", "resources", "scripts")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of(unit):
    for index in range(len(LAYERS) - 1, -1, -1):
        if unit == LAYERS[index] or unit.startswith(LAYERS[index] + "/"):
            return index
    return None


def main(root):
    units = {}
    for folder, dirs, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        if rel.split(os.sep)[0] in SKIP or rel.startswith("build"):
            dirs[:] = []
            continue
        for name in files:
            if name.endswith((".h", ".cpp", ".mm")):
                path = os.path.normpath(os.path.join(rel, name)).replace(os.sep, "/")
                units.setdefault(os.path.splitext(path)[0], []).append(path)

    problems, arrows = [], {}
    for unit, paths in units.items():
        mine = layer_of(unit)
        if mine is None:
            problems.append(f"{unit}: in no layer (add its folder to LAYERS)")
            continue
        for path in paths:
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
                for number, line in enumerate(source, 1):
                    match = INCLUDE.match(line)
                    if not match or "/" not in match.group(1):
                        continue
                    target = os.path.splitext(match.group(1))[0]
                    if target not in units:
                        continue  # a framework or system header
                    if target != unit:
                        arrows.setdefault(unit, set()).add(target)
                    theirs = layer_of(target)
                    if theirs is not None and theirs > mine:
                        problems.append(f"{path}:{number}: {LAYERS[mine]} includes {match.group(1)}, "
                                        f"which is above it ({LAYERS[theirs]})")

    # Circles of units; a circle within one folder is a knot too.
    graph = arrows
    state, stack = {}, []

    def visit(unit):
        state[unit] = 1
        stack.append(unit)
        for target in sorted(graph.get(unit, ())):
            if state.get(target) == 1:
                problems.append("circle: " + " -> ".join(stack[stack.index(target):] + [target]))
            elif target not in state:
                visit(target)
        stack.pop()
        state[unit] = 2

    for unit in sorted(graph):
        if unit not in state:
            visit(unit)

    if len(units) < 50:
        problems.append(f"only {len(units)} units under {root}: wrong folder?")
    if problems:
        print("\n".join(problems))
        return 1
    count = sum(len(t) for t in arrows.values())
    print(f"{len(units)} units, {count} arrows: every one points down, no circle")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
