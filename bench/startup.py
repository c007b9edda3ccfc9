#!/usr/bin/env python3
"""Times the start-up of the runner: `nuv-run -e ""`, the whole process, best of N runs.

usage: bench/startup.py [--runs N] [--nuv PATH]

Prints the best wall-clock time in milliseconds, plainly and under NUV_GC_STRESS=1 (a collection
and a move of every buffer before each allocation, so that figure weighs what start-up
allocates), then the start-up that runs the boot units instead of restoring the runner's state
image (NUV_BOOT_STATE=none), then the start-up with every unit, the console's kept (`nuv-run --console -e ""`,
goal 10 ms) and, where valgrind is installed, its instruction count under callgrind; then the
start-up of Python 3 (`python3 -c ""`) and Lua 5.4 (`lua5.4 -e ""`) timed the same way, where
they are installed. Nothing here is a test: a slow start reports, it never fails the build.
"""
import argparse
import os
import re
import shutil
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def best_ms(command, runs, env=None):
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(command, env=env, check=True, stdout=subprocess.DEVNULL)
        best = min(best, time.perf_counter() - start)
    return best * 1000.0


def instructions(command):
    """The instructions callgrind counts for the whole process, or None without valgrind."""
    valgrind = shutil.which("valgrind")
    if not valgrind:
        return None
    with tempfile.TemporaryDirectory() as folder:
        done = subprocess.run([valgrind, "--tool=callgrind", f"--callgrind-out-file={folder}/out"] + command,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        found = re.search(r"Collected : (\d+)", done.stderr)
    return int(found.group(1)) if found else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--nuv", default=os.path.join(HERE, "..", "build", "bin", "nuv-run"))
    args = parser.parse_args()
    plain = dict(os.environ)
    plain.pop("NUV_GC_STRESS", None)
    plain.pop("NUV_BOOT_STATE", None)
    stress = dict(plain, NUV_GC_STRESS="1")
    nuv = [args.nuv, "-e", ""]
    print(f"start-up, best of {args.runs}: {best_ms(nuv, args.runs, plain):.2f} ms plain, "
          f"{best_ms(nuv, args.runs, stress):.2f} ms under NUV_GC_STRESS=1")
    units = dict(plain, NUV_BOOT_STATE="none")
    print(f"start-up running the units, best of {args.runs}: {best_ms(nuv, args.runs, units):.2f} ms")
    every = [args.nuv, "--console", "-e", ""]
    counted = instructions(every)
    print(f"start-up with every unit, best of {args.runs}: {best_ms(every, args.runs, plain):.2f} ms (goal 10 ms)"
          + (f", {counted:,} instructions" if counted else ""))
    peers = [("python", "python3", "-c"), ("lua", "lua5.4", "-e")]
    found = [(label, shutil.which(program), flag) for label, program, flag in peers]
    timed = [f"{label} {best_ms([path, flag, ''], args.runs):.2f} ms" for label, path, flag in found if path]
    if timed:
        print("peers, the same way: " + ", ".join(timed))


if __name__ == "__main__":
    main()
