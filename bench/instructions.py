#!/usr/bin/env python3
"""Counts the machine instructions per unit of work of Nuv, Python 3 and Lua 5.4, under callgrind.

usage: bench/instructions.py [--nuv PATH] [--eval MODE] [--jobs N] [NAME ...]

Each workload of bench/callgrind runs once per language under `valgrind --tool=callgrind`; its
instruction count (Ir) less that of the language's empty script (start-up and exit) is divided
by the units of work the program does:

    fib            fib 25: 242,785 calls of fib
    fib_parens     the same, both calls in parens: `(fib n - 1) + (fib n - 2)`
    fib_return     the same, leaving early: `if n < 2 [return n] (fib n - 1) + (fib n - 2)`
    calls          100,000 calls of `step: func [x] [x + 1]`
    calls_return   100,000 calls of `step: func [x] [return x + 1]`
    loop_return    100,000 calls of `step: func [x] [forever [return x + 1]]`
    loop           1,000,000 rounds of `while [i < n] [s: s + i i: i + 1]`
    split          1,300,000 words of `parse s [collect [any [keep to " " skip]]]`, each a copy
    refine         100,000 rounds of three calls with refinements: `copy/part`, `find/skip`, `scale/by`
    appends        1,000,000 one-character appends to one string, `append s "x"` and
                   `append s #"y"` in turn
    while_either   1,000,000 rounds of a `while` over a function's locals whose body is
                   `either i // 3 = 0 [s: s + i] [c: c + 1]`
    leaf_expr      100,000 calls of `step` inside an expression: `n: 1 + step n`
    poke           100,000 rounds of `poke b i i`
    pick2          100,000 rounds of `s: s + pick pick m i j`
    paths          100,000 rounds of `s: s + m/:i/:j`
    dot            100,000 rounds of `s: s + (m/:i/:j * m/:j/:i)`, a paren over two paths
    axpy           100,000 rounds of `poke row j (pick row j) + (x * pick brow j)`
    fmod           100,000 rounds of `s: s + (x // 7.0) x: x + 1.0`
    imod           1,000,000 rounds of `s: s + (i % 7)`
    poke_round, pick2_round, fmod_round, imod_round, dot_round, axpy_round
                   the same rounds without the operation (`s: s + j` for pick2, paths and
                   dot, `s: s + x`, `s: s + i`, a poke's or axpy's round that pokes nothing),
                   twins included:
                   their unit is the round alone, so a row less its _round row is what the
                   operation itself costs
    react          100,000 changes of a reactor's field that one relation watches:
                   `src/x: i` with `react [dst/y: src/x * 2]`
    returns_plain  100,000 calls of `f: func [n] [if n > 0 [return n] 0]`, against which
                   the other returns_ workloads are set:
    returns_forever  `f: func [n] [forever [if n > 0 [return n]]]`
    returns_loop     `f: func [n] [loop 1 [return n]]`
    returns_while    `f: func [n] [while [true] [return n]]`
    returns_repeat   `f: func [n] [repeat i 3 [if i = n [return i]] 0]`

Every workload NAME has a twin NAME_fresh, the same program whose own words are all names the
boot never made. Most have a twin NAME_user too, the same work written as a user writes it:
inside a function, over locals, with other names, a branch or an extra argument where the
workload has none (loop_user is `sum-to: func [n /local i s] [...]`; split_user calls `split`,
whose last piece of the text is empty, and so has an entry of its own). The return shapes have
no user twin: they already are a user's functions, set against one another; nor has
while_either, the user's shape of loop with a branch. All twins run (a NAME given alone runs its
twins too), and a twin's row ends with its Nuv count over the original's. Each program prints a
checksum, checked before its count is used. Instruction counts do not depend on the machine's
load, so one run is enough, and they follow time closely enough to compare engines and stages
of one engine.

Nuv runs as build/bin/nuv-run of the normal build (a sanitized or Debug build counts something
else; the build type is printed). `--eval` sets NUV_EVAL for the Nuv runs (interp, lazy or
eager); otherwise the environment's setting, or the default, holds.
Nothing here is a test: the table reports, it never fails the build.
"""
import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile

from ratios import base_of, family, same_number

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPTS = os.path.join(HERE, "callgrind")
EMPTY = "empty"

# Units of work and checksum by workload; a twin whose work differs has an entry of its own.
WORKLOADS = {
    "fib": (242_785, "75025"),
    "fib_parens": (242_785, "75025"),
    "fib_return": (242_785, "75025"),
    "calls": (100_000, "100000"),
    "calls_return": (100_000, "100000"),
    "loop_return": (100_000, "100000"),
    "loop": (1_000_000, "499999500000"),
    "split": (1_300_000, "1300000"),
    "refine": (100_000, "1500000"),
    "appends": (1_000_000, "1000000 y"),
    "split_user": (1_300_001, "1300001"),
    "while_either": (1_000_000, "166666833333 666666"),
    "leaf_expr": (100_000, "200000"),
    "poke": (100_000, "500500"),
    "poke_round": (100_000, "0"),
    "pick2": (100_000, "5050000"),
    "paths": (100_000, "5050000"),
    "pick2_round": (100_000, "5050000"),
    "dot": (100_000, "255025000"),
    "dot_round": (100_000, "5050000"),
    "axpy": (100_000, "100100000"),
    "axpy_round": (100_000, "0"),
    "fmod": (100_000, "349995"),
    "fmod_round": (100_000, "5000000000"),
    "imod": (1_000_000, "2999998"),
    "imod_round": (1_000_000, "500000500000"),
    "react": (100_000, "200000"),
    "returns_plain": (100_000, "200000"),
    "returns_forever": (100_000, "200000"),
    "returns_loop": (100_000, "200000"),
    "returns_while": (100_000, "200000"),
    "returns_repeat": (100_000, "200000"),
}


def workload(name):
    """Units of work and checksum of a workload or its twin."""
    return WORKLOADS.get(name) or WORKLOADS[base_of(name)]


def runners(nuv):
    # The interpreter itself, not a wrapper script in front of it: callgrind follows no exec.
    python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else shutil.which("python3")
    lua = shutil.which("lua5.4")
    found = [("nuv", nuv, ".nuv"), ("python", python, ".py"), ("lua", lua, ".lua")]
    return [(label, os.path.realpath(program), suffix) for label, program, suffix in found if program]


def instructions(program, script, env, wanted):
    """The Ir count of one run, or the problem that made it unusable."""
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "callgrind.out")
        done = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
                               program, script], capture_output=True, text=True, env=env)
        printed = done.stdout.strip()
        if done.returncode != 0 or (wanted is not None and not same_number(printed, wanted)):
            return None, f"wrong output ({done.returncode}): {printed[:60]!r} {done.stderr[-200:]!r}"
        with open(out) as data:
            for line in data:
                if line.startswith("summary:") or line.startswith("totals:"):
                    return int(line.split()[1]), None
    return None, "no summary in the callgrind output"


def build_type(nuv):
    cache = os.path.join(os.path.dirname(os.path.realpath(nuv)), "..", "CMakeCache.txt")
    settings = {}
    if os.path.exists(cache):
        with open(cache) as text:
            for line in text:
                found = re.match(r"(CMAKE_BUILD_TYPE|NUV_SANITIZE|NUV_FUZZ):\w+=(.*)", line)
                if found:
                    settings[found[1]] = found[2].strip()
    kind = settings.get("CMAKE_BUILD_TYPE") or "the project's default build type"
    if settings.get("NUV_SANITIZE") == "ON" or settings.get("NUV_FUZZ") == "ON":
        kind += ", sanitized: not the build to measure"
    return kind


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--nuv", default=os.path.normpath(os.path.join(HERE, "..", "build", "bin", "nuv-run")))
    parser.add_argument("--eval", choices=["interp", "lazy", "eager"])
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("names", nargs="*")
    args = parser.parse_args()
    if not shutil.which("valgrind"):
        sys.exit("valgrind is not installed (apt-get install valgrind)")
    bases = [base_of(name) for name in args.names] or [name for name in WORKLOADS
                                                        if name == base_of(name)]
    unknown = [base for base in bases if base not in WORKLOADS]
    if unknown:
        parser.error(f"no such workload: {', '.join(unknown)}")
    names = [name for base in dict.fromkeys(bases) for name in family(base, SCRIPTS, ".nuv")]
    env = dict(os.environ, PYTHONHASHSEED="0")
    if args.eval:
        env["NUV_EVAL"] = args.eval
    langs = runners(args.nuv)

    jobs = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for label, program, suffix in langs:
            for name in [EMPTY] + names:
                wanted = None if name == EMPTY else workload(name)[1]
                script = os.path.join(SCRIPTS, name + suffix)
                jobs[label, name] = pool.submit(instructions, program, script, env, wanted)
    counts = {}
    for (label, name), job in jobs.items():
        count, problem = job.result()
        if problem:
            print(f"{name}: {label}: {problem}", file=sys.stderr)
        counts[label, name] = count

    labels = [label for label, _, _ in langs]
    print(f"nuv: {args.nuv} ({build_type(args.nuv)}), NUV_EVAL={env.get('NUV_EVAL', 'default')}")
    print("start-up: " + ", ".join(f"{label} {counts[label, EMPTY]:,}" for label in labels
                                   if counts[label, EMPTY] is not None))
    print("instructions per unit of work, start-up subtracted")
    print(f"{'workload':23} " + " ".join(f"{label:>9}" for label in labels)
          + "".join(f"  nuv/{label:6}" for label in labels[1:]) + "   twin/orig")
    per_unit = {}
    for name in names:
        units = workload(name)[0]
        row = {}
        for label in labels:
            count, empty = counts[label, name], counts[label, EMPTY]
            row[label] = (count - empty) / units if count is not None and empty is not None else None
        per_unit[name] = row
        cells = " ".join(f"{row[label]:9,.0f}" if row[label] else f"{'-':>9}" for label in labels)
        ratios = "".join(f"  {row['nuv'] / row[label]:10.2f}" if row["nuv"] and row[label]
                         else f"  {'-':>10}" for label in labels[1:])
        original = per_unit.get(base_of(name), {}).get("nuv") if name != base_of(name) else None
        twin = f"  {row['nuv'] / original:10.2f}" if original and row["nuv"] else ""
        print(f"{name:23} {cells}{ratios}{twin}")


if __name__ == "__main__":
    main()
