#!/usr/bin/env python3
"""The example programs under examples/, each run as a user runs it.

Usage: examples_test.py NUV-RUN EXAMPLES-DIR FIXTURES-DIR

Command-line examples run with arguments over the small files in FIXTURES-DIR, from that folder
so relative names are tried, and must print what the table below says and end with its status.
Window examples run under the offscreen video driver with a replay that types into them, takes
a snapshot and closes the window; the faces they leave are printed after the window closes.
"""

import os
import subprocess
import sys
import tempfile

NUV_RUN, EXAMPLES, FIXTURES = sys.argv[1:4]

# (example, arguments, status, printed lines)
COMMANDS = [
    ("csv-to-json", ["people.csv"], 0,
     ['[{"name":"Ann","age":34,"city":"Oslo"},{"name":"Bo, Jr.","age":7,"city":"New \\"York\\""}]']),
    ("csv-to-json", ["missing.csv"], 1, ["no such file: missing.csv"]),
    ("csv-to-json", [], 2, ["usage: nuv-run csv-to-json.nuv FILE.csv"]),
    ("word-count", ["words.txt", "3"], 0,
     ["lines: 4", "words: 12", "characters: 51", "the          4", "sat          2", "cat          1"]),
    ("calc", ["2 + 3 * (4 - 1)", "10 - 4 - 3", "-(2.5*2)", "8 / 4 / 2"], 0,
     ["2 + 3 * (4 - 1) => 11", "10 - 4 - 3 => 3", "-(2.5*2) => -5.0", "8 / 4 / 2 => 1"]),
    ("calc", ["1 / 0", "2 +", "(1"], 1,
     ["1 / 0 => error: zero-divide", "2 + => not an expression", "(1 => not an expression"]),
    ("greet", ["Ann", "Bo"], 0, ["Hello, Ann!", "Hello, Bo!"]),
    ("greet", ["--shout", "--times", "2", "--greeting", "Hi", "Ann"], 0, ["HI, ANN!", "HI, ANN!"]),
    ("greet", ["--times", "x", "Ann"], 2,
     ["usage: nuv-run greet.nuv [--shout] [--times N] [--greeting TEXT] NAME ..."]),
]

# (example, replay steps, what to print once the window has closed, printed lines)
WINDOWS = [
    ("temperature", ["click left 150 20", "key ctrl+a", "text 100", "snapshot {png}", "close"],
     "[c/text f/text k/text]", ["100 212.0 °F 373.2 K"]),
    ("temperature", ["click left 150 20", "key ctrl+a", "text warm", "close"],
     "[c/text f/text k/text]", ["warm - -"]),
    ("clock", ["wait 1200", "snapshot {png}", "close"],
     "[time? load digital/text length? clock/draw]", ["true 70"]),
]


def run(command, env=None):
    # The examples take relative names from PWD, as a shell sets it for the folder it runs in.
    env = dict(env or os.environ, PWD=FIXTURES)
    done = subprocess.run(command, cwd=FIXTURES, env=env, capture_output=True, text=True, timeout=60)
    return done.returncode, done.stdout.splitlines(), done.stderr


def main():
    failures = []
    for name, args, status, lines in COMMANDS:
        got = run([NUV_RUN, os.path.join(EXAMPLES, name + ".nuv")] + args)
        if got[:2] != (status, lines):
            failures.append(f"{name} {args}: wanted status {status} and {lines}, got {got}")

    with tempfile.TemporaryDirectory() as temp:
        env = dict(os.environ, SDL_VIDEODRIVER="offscreen")
        for i, (name, steps, shown, lines) in enumerate(WINDOWS):
            png = os.path.join(temp, f"{name}-{i}.png")
            replay = os.path.join(temp, f"{name}-{i}.replay")
            with open(replay, "w") as f:
                f.write("\n".join(step.format(png=png) for step in steps) + "\n")
            env["NUV_TEST_INPUT"] = replay
            script = os.path.join(EXAMPLES, name + ".nuv")
            got = run([NUV_RUN, "-e", f"do to-file {{{script}}} print {shown}"], env)
            if got[:2] != (0, lines) or got[2]:
                failures.append(f"{name} {steps}: wanted {lines}, got {got}")
            if any(s.startswith("snapshot") for s in steps):
                with open(png, "rb") as f:
                    if f.read(8) != b"\x89PNG\r\n\x1a\n":
                        failures.append(f"{name}: the snapshot is no PNG")
                if os.environ.get("NUV_KEEP_SNAPSHOTS"):
                    os.replace(png, os.path.join(os.environ["NUV_KEEP_SNAPSHOTS"], os.path.basename(png)))

    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
