#!/usr/bin/env python3
"""Fails on any include that reaches from a lower layer into a higher one.

Layers, lowest first: the core (runtime/) with the datatypes (runtime/datatypes/), whose
services work over each other's storage and so include each other; the syntax layer
(runtime/syntax/); the evaluator (runtime/evaluator/); the platform services
(runtime/platform/); the library's C++ routines (library/); the GUI backend (gui/backend/);
the draw engine (gui/draw/); the console's routines (console/). host/ stands beside them and includes no runtime/ header; the
layers above the core may call it, the core and the datatypes never do. A lower layer reaches a
higher one only through the hooks of runtime/hooks.h. Composition roots
(runtime/runtime.cpp, which starts every layer, and boot/, tools/, tests/, bench/) may include
anything. The start-up header runtime/runtime.h belongs to the composition roots: no other file
under runtime/, library/, gui/ or console/ includes it (the root block and the start-up switches are
runtime/roots.h). The datatypes, the syntax layer and the evaluator read the system object
through runtime/datatypes/system_fields.h and never include its builder, runtime/system.h.
Of the product, only runtime/platform/, the GUI (gui/) and the console's routines (console/) call
host/; the evaluator and the library reach it through runtime/platform/.

Two more checks keep the house readable:
- A product source (C++ or Nuv under runtime/, library/, gui/, console/, host/, boot/, tools/) of
  more than 1,500 lines fails unless OVERSIZE names it with its reason; generated tables (*.inc)
  are not sources.
- The Nuv units reach contexts made in a higher folder only by name, which no include shows
  (library/ < gui/draw/ < gui/view/ < console/). A path whose first word is such a context
  (`gui-console-ctx/...` outside console/, `system/view/...` under library/) must stand, with the
  folder it is written in, in the table of crossings in docs/architecture.md.

Usage: layers.py [ROOT]   (ROOT defaults to the repository holding this script)
"""
import os
import re
import sys

LAYERS = [
    ("runtime/datatypes/", 0),
    ("runtime/syntax/", 2),
    ("runtime/evaluator/", 3),
    ("runtime/platform/", 4),
    ("runtime/", 0),
    ("library/", 5),
    ("gui/backend/", 6),
    ("gui/draw/", 7),
    ("console/", 8),
]
COMPOSITION_ROOTS = ("runtime/runtime.cpp",)
# Headers kept from the files below them: (header, the folders whose files may not include it,
# what the report calls it).
CLOSED_HEADERS = (
    ("runtime/runtime.h", ("runtime/", "library/", "gui/", "console/"),
     "the composition root's header"),
    ("runtime/system.h", ("runtime/datatypes/", "runtime/syntax/", "runtime/evaluator/"),
     "the system object's builder"),
)
# The rank of the core and the datatypes.
CORE = 0
# The product folders that call host/ (the composition roots may as well).
HOST_CALLERS = ("runtime/platform/", "gui/", "console/")
CHECKED = ("runtime/", "library/", "gui/", "console/", "host/")
SOURCE = re.compile(r"\.(h|hpp|cpp|inc)$")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of(path):
    for prefix, rank in LAYERS:
        if path.startswith(prefix):
            return rank
    return None


def violations(root):
    found = []
    for top in CHECKED:
        for folder, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if not SOURCE.search(name):
                    continue
                full = os.path.join(folder, name)
                path = os.path.relpath(full, root).replace(os.sep, "/")
                if path in COMPOSITION_ROOTS:
                    continue
                with open(full, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = m.group(1)
                        if path.startswith("host/"):
                            if target.startswith(("runtime/", "library/", "gui/", "console/")):
                                found.append(f"{path}:{number}: host/ includes {target}")
                            continue
                        closed = next((name for header, folders, name in CLOSED_HEADERS
                                       if target == header and path.startswith(folders)), None)
                        if closed:
                            found.append(f"{path}:{number}: includes {target}, {closed}")
                            continue
                        own, theirs = layer_of(path), layer_of(target)
                        if target.startswith("host/") and not path.startswith(HOST_CALLERS):
                            if own == CORE:
                                found.append(f"{path}:{number}: includes {target}: the core calls"
                                             " host/ only through a hook")
                            else:
                                found.append(f"{path}:{number}: includes {target}: only"
                                             " runtime/platform/, gui/ and console/ call host/")
                            continue
                        if own is not None and theirs is not None and theirs > own:
                            found.append(f"{path}:{number}: includes {target} from a higher layer")
    return found


# Product sources over the size limit, each with why it stays whole.
SIZE_LIMIT = 1500
OVERSIZE = {
    # The round loop, the terminals and the quick rounds call each other on every item parsed;
    # kept in one unit so the compiler inlines across them (a split costs the round its calls).
    "runtime/evaluator/parse.cpp": "the parse engine's hot path, inlined across as one unit",
}
PRODUCT = ("runtime/", "library/", "gui/", "console/", "host/", "boot/", "tools/")
PRODUCT_SOURCE = re.compile(r"\.(h|hpp|cpp|nuv)$")


def product_files(root, pattern):
    for top in PRODUCT:
        for folder, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if pattern.search(name):
                    full = os.path.join(folder, name)
                    yield full, os.path.relpath(full, root).replace(os.sep, "/")


def oversize(root):
    found = []
    for full, path in product_files(root, PRODUCT_SOURCE):
        with open(full, encoding="utf-8", errors="replace") as f:
            lines = sum(1 for _ in f)
        if lines > SIZE_LIMIT and path not in OVERSIZE:
            found.append(f"{path}: {lines} lines, over {SIZE_LIMIT}: cut it by concern, or name it"
                         " in OVERSIZE with its reason")
    return found


# A context is made where a unit sets a word at its top level, or a field of system anywhere, to
# an object.
OBJECT = r"\s+(?:context|object|make\s+object!)(?=[\s\[]|$)"
MADE = re.compile(r"^(?:([a-z][\w-]*):|\s*set\s+'([a-z][\w-]*)|\s*(system/[\w-]+):)" + OBJECT)
# The Nuv units' layers: a unit reads down freely; a path up to a higher folder's context is a
# crossing the table must name.
NUV_LAYERS = (("library/", 5), ("gui/draw/", 7), ("gui/view/", 8), ("console/", 9))
PATH = re.compile(r"(?<![\w/\-%.])([a-z][\w?!\-]*(?:/[\w?!\-]+)+)")
STRING = re.compile(r'"(?:[^"^]|\^.)*"')
ROW = re.compile(r"^\|\s*`([^`]+)`\s*\|\s*`([^`]+)`\s*\|(.*)\|\s*$")


def nuv_code(line):
    """The line without its strings and its comment (braced strings are rare on one line here)."""
    return STRING.sub('""', line).split(";", 1)[0]


def contexts_made(units):
    made = {}
    for path, lines in units:
        folder = path.rsplit("/", 1)[0] + "/"
        for line in lines:
            m = MADE.match(nuv_code(line))
            if m:
                made.setdefault(m.group(1) or m.group(2) or m.group(3), folder)
    return made


def nuv_layer(folder):
    return next((rank for prefix, rank in NUV_LAYERS if folder.startswith(prefix)), None)


def table_of_crossings(root):
    """(folder, path) pairs the table of crossings in docs/architecture.md names."""
    named = set()
    try:
        with open(os.path.join(root, "docs/architecture.md"), encoding="utf-8") as f:
            for line in f:
                m = ROW.match(line)
                if m:
                    for name in re.findall(r"`([^`]+)`", m.group(3)):
                        named.add((m.group(1), name))
    except FileNotFoundError:
        pass
    return named


def crossings(root):
    units = []
    for full, path in product_files(root, re.compile(r"\.nuv$")):
        with open(full, encoding="utf-8", errors="replace") as f:
            units.append((path, f.read().splitlines()))
    made = contexts_made(units)
    named = table_of_crossings(root)
    found = []
    for path, lines in units:
        folder = path.rsplit("/", 1)[0] + "/"
        for number, line in enumerate(lines, 1):
            for m in PATH.finditer(nuv_code(line)):
                parts = m.group(1).split("/")
                for n in (2, 1):
                    context = "/".join(parts[:n])
                    if context in made and len(parts) >= n:
                        crossing = "/".join(parts[:n + 1])
                        own, theirs = nuv_layer(folder), nuv_layer(made[context])
                        if (own is not None and theirs is not None and theirs > own
                                and (folder, crossing) not in named):
                            report = (f"{path}:{number}: {crossing} reaches {made[context]}"
                                      " by name; name it in docs/architecture.md's table of"
                                      " crossings")
                            if report not in found[-1:]:
                                found.append(report)
                        break
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    failed = False
    found = violations(root)
    for line in found:
        print(line)
    if found:
        failed = True
        print(f"{len(found)} include(s) reach upward; go through a hook in runtime/hooks.h"
              " (the root block is runtime/roots.h, the system object's fields"
              " runtime/datatypes/system_fields.h)")
    for line in oversize(root) + crossings(root):
        failed = True
        print(line)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
