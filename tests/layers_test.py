#!/usr/bin/env python3
"""The rules of layers.py on small trees: each case writes one file with one include and checks
whether layers.py reports it (and with which text)."""
import os
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import layers  # noqa: E402

# (file, include, the report's tail, or None when the include is allowed)
CASES = [
    ("runtime/memory.cpp", "runtime/runtime.h", "includes runtime/runtime.h, the composition root's header"),
    ("runtime/datatypes/word.cpp", "runtime/runtime.h", "includes runtime/runtime.h, the composition root's header"),
    ("runtime/evaluator/routines.h", "runtime/runtime.h", "includes runtime/runtime.h, the composition root's header"),
    ("library/json.cpp", "runtime/runtime.h", "includes runtime/runtime.h, the composition root's header"),
    ("gui/backend/loop.cpp", "runtime/runtime.h", "includes runtime/runtime.h, the composition root's header"),
    ("runtime/runtime.cpp", "runtime/runtime.h", None),
    ("runtime/datatypes/word.cpp", "runtime/roots.h", None),
    ("runtime/datatypes/error.cpp", "runtime/system.h", "includes runtime/system.h, the system object's builder"),
    ("runtime/datatypes/error.cpp", "runtime/datatypes/system_fields.h", None),
    ("runtime/evaluator/routines.cpp", "runtime/system.h", "includes runtime/system.h, the system object's builder"),
    ("runtime/syntax/lexer.cpp", "runtime/system.h", "includes runtime/system.h, the system object's builder"),
    ("runtime/evaluator/routines.cpp", "runtime/datatypes/system_fields.h", None),
    ("runtime/runtime.cpp", "runtime/system.h", None),
    ("runtime/random.cpp", "host/crypto.h", "includes host/crypto.h: the core calls host/ only through a hook"),
    ("runtime/datatypes/image.cpp", "host/images.h", "includes host/images.h: the core calls host/ only through a hook"),
    ("runtime/runtime.cpp", "host/crypto.h", None),
    ("runtime/evaluator/natives_host.cpp", "host/crypto.h", "includes host/crypto.h: only runtime/platform/, gui/ and console/ call host/"),
    ("library/json.cpp", "host/http.h", "includes host/http.h: only runtime/platform/, gui/ and console/ call host/"),
    ("console/routines.cpp", "host/win/window.h", None),
    ("gui/draw/context.cpp", "host/gfx/target.h", None),
    ("runtime/platform/http.cpp", "host/http.h", None),
    ("runtime/datatypes/block.cpp", "runtime/evaluator/units.h", "includes runtime/evaluator/units.h from a higher layer"),
    ("runtime/evaluator/units.cpp", "runtime/datatypes/block.h", None),
    ("host/gfx/path.cpp", "runtime/roots.h", "host/ includes runtime/roots.h"),
]


# (file, its lines, whether it is reported as too long)
SIZES = [
    ("runtime/evaluator/units.cpp", 1500, False),
    ("runtime/evaluator/units.cpp", 1501, True),
    ("console/terminal.nuv", 1501, True),
    ("runtime/syntax/lexer_tables.inc", 4000, False),
    ("tests/unit/big_test.cpp", 4000, False),
    ("bench/big.nuv", 4000, False),
]

# (unit, its text, the crossings it reports), over a context each of console/ and gui/view/ makes
# and a table of crossings naming one path
MADE = {
    "console/window.nuv": "gui-console-ctx: object [win: none]\nset 'help-ctx context [a: 1]\n",
    "console/engine.nuv": "start: func [] [\n    system/console: object [size: 0x0]\n]\n",
    "gui/view/view.nuv": "system/view: context [platform: none]\n",
}
TABLE = "| from | to | names | why |\n|---|---|---|---|\n| `gui/view/` | `console/` | `gui-console-ctx/win` | a reason |\n"
CROSSINGS = [
    ("gui/view/show.nuv", "f: does [gui-console-ctx/win]", []),
    ("gui/view/show.nuv", "f: does [print gui-console-ctx/caret]", ["gui-console-ctx/caret reaches console/"]),
    ("library/tools.nuv", "f: does [gui-console-ctx/win]", ["gui-console-ctx/win reaches console/"]),
    ("library/tools.nuv", "f: does [x: :system/console]", ["system/console reaches console/"]),
    ("library/tools.nuv", "f: does [help-ctx/a]", ["help-ctx/a reaches console/"]),
    ("library/tools.nuv", "f: does [system/view/platform/x]", ["system/view/platform reaches gui/view/"]),
    ("console/words.nuv", "f: does [system/view/platform]", []),
    ("library/tools.nuv", 'f: does [print "gui-console-ctx/win" ; gui-console-ctx/win]', []),
    ("library/tools.nuv", "f: does [system/words/print 1]", []),
]


def write_tree(root, files):
    """Writes each (path, text) of `files` under root."""
    for name, body in files.items():
        full = os.path.join(root, name)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(body)


def check_sizes():
    failures = 0
    for path, lines, reported in SIZES:
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, {path: "x\n" * lines})
            found = layers.oversize(root)
            if bool(found) != reported or (found and not found[0].startswith(f"{path}: {lines} lines")):
                failures += 1
                print(f"{path} of {lines} lines: found {found}")
    return failures


def check_crossings():
    failures = 0
    for path, text, expected in CROSSINGS:
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, {**MADE, path: text + "\n", "docs/architecture.md": TABLE})
            found = layers.crossings(root)
            want = [f"{path}:1: {tail} by name; name it in docs/architecture.md's table of crossings"
                    for tail in expected]
            if found != want:
                failures += 1
                print(f"{path} with {text!r}: expected {want}, found {found}")
    return failures


def main():
    failures = 0
    for path, target, expected in CASES:
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, {path: f'// a fixture\n#include "{target}"\n'})
            found = layers.violations(root)
            want = [] if expected is None else [f"{path}:2: {expected}"]
            if found != want:
                failures += 1
                print(f"{path} including {target}: expected {want}, found {found}")
    failures += check_sizes() + check_crossings()
    total = len(CASES) + len(SIZES) + len(CROSSINGS)
    print(f"{total - failures} of {total} cases pass")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
