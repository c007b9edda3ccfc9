#!/usr/bin/env python3
"""Reports the peak memory of bench programs and of their Python twins.

usage: bench/peak.py [--nuv PATH] [NAME ...]

Each program runs once under `/usr/bin/time -v`; its peak is the maximum resident set size that
reports, in MB (1,000 KB), beside its Python 3 twin's and their ratio:

    words   the word frequencies of 20 MB of source-like text (bench/peers/words.nuv and .py),
            the peers' src.txt twice over, named as the programs' argument
    faces   a window of 1,000 faces shown, then closed (bench/peers/faces.nuv under SDL's
            offscreen driver; its twin faces.py, with tkinter, under an X server of xvfb-run)

A program's entry names its files under bench/peers, the arguments both runs get (made by a
function that writes their input first, where one is needed) and the output both must print.
Peak memory does not depend on the machine's load, so one run is enough. Nothing here is a test:
the table reports, it never fails the build.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

from ratios import DATA, GENERATOR, same_number

HERE = os.path.dirname(os.path.abspath(__file__))
PEERS = os.path.join(HERE, "peers")
TIME = "/usr/bin/time"


def words_input(python):
    """The 20 MB text of the words program: the peers' src.txt twice over."""
    source = os.path.join(DATA, "src.txt")
    if not os.path.exists(source):
        os.makedirs(DATA, exist_ok=True)
        subprocess.run([python, GENERATOR, DATA], check=True, capture_output=True)
    doubled = os.path.join(DATA, "src20.txt")
    if not os.path.exists(doubled):
        with open(source, "rb") as f:
            text = f.read()
        with open(doubled + ".part", "wb") as f:
            f.write(text + text)
        os.replace(doubled + ".part", doubled)
    return [doubled]


def no_input(python):
    return []


# name: (the function that answers the programs' arguments, the output wanted, what each
# language's run needs: the environment Nuv's gets, and the command Python's runs under, outside
# the measure, so that only the program's own memory counts)
PROGRAMS = {
    "words": (words_input, "93698 2429866 151302", {}, []),
    "faces": (no_input, "1000", {"SDL_VIDEODRIVER": "offscreen"}, ["xvfb-run", "-a"]),
}


def peak_mb(command, wanted, env=None, outside=()):
    """The peak resident memory of a run in MB, or None and what went wrong."""
    done = subprocess.run(list(outside) + [TIME, "-v"] + command, capture_output=True, text=True,
                          env=dict(os.environ, **(env or {})))
    out = done.stdout.strip()
    if done.returncode != 0 or not same_number(out, wanted):
        return None, f"wrong output ({done.returncode}): {out[:60]!r} {done.stderr[-200:]!r}"
    found = re.search(r"Maximum resident set size \(kbytes\): (\d+)", done.stderr)
    if not found:
        return None, "no peak reported"
    return int(found.group(1)) / 1000, None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--nuv", default=os.path.join(HERE, "..", "build", "bin", "nuv-run"))
    parser.add_argument("names", nargs="*")
    args = parser.parse_args()
    if not os.path.exists(TIME):
        sys.exit(f"{TIME} is missing (Debian's `time` package)")
    python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else shutil.which("python3")
    names = args.names or sorted(PROGRAMS)
    unknown = [name for name in names if name not in PROGRAMS]
    if unknown:
        parser.error(f"no such program: {', '.join(unknown)}")
    print(f"peak resident memory, MB; nuv: {os.path.relpath(args.nuv)}")
    print(f"{'program':12} {'nuv':>9} {'python':>9}  nuv/python")
    for name in names:
        make_args, wanted, nuv_env, python_outside = PROGRAMS[name]
        program_args = make_args(python)
        peaks = {}
        for label, command, env, outside in (
                ("nuv", [args.nuv, os.path.join(PEERS, name + ".nuv")], nuv_env, []),
                ("python", [python, os.path.join(PEERS, name + ".py")], {}, python_outside)):
            peaks[label], problem = peak_mb(command + program_args, wanted, env, outside)
            if problem:
                print(f"{name}: {label}: {problem}", file=sys.stderr)
        cells = " ".join(f"{peaks[label]:9.1f}" if peaks[label] else f"{'-':>9}"
                         for label in ("nuv", "python"))
        ratio = (f"{peaks['nuv'] / peaks['python']:11.2f}" if peaks["nuv"] and peaks["python"]
                 else f"{'-':>11}")
        print(f"{name:12} {cells} {ratio}")


if __name__ == "__main__":
    main()
