#!/usr/bin/env python3
"""Writes the list of the runner's functions and data that its start-up touches, for the link to lay out together.

usage: tools/startup_order.py NUV_RUN OUTPUT

Runs `NUV_RUN -e ""` (restoring its state image, as every start does) under callgrind and writes
the linker names of the program's own functions that ran, in the order of their addresses in
NUV_RUN, one a line, between the marks around start-up's code; then, from a run under valgrind's
memory trace, the names of the program's writable data and zero-filled variables that start-up
reads or writes, the smallest first, with the mark that ends those start-up takes in one call
before the first large table. The
programs' link puts them first in the code and first in their data sections (CMakeLists.txt,
nuv_program), so that start-up faults in a few pages of code and data instead of pages spread over
all of them. Run it on a build of the current sources after changes that move start-up's work; a
name the sources no longer have is passed over by the link, so an old list costs only the pages
of what it misses.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile


def ran(program):
    """The linker names of the program's functions that ran at start-up."""
    valgrind = shutil.which("valgrind")
    if not valgrind:
        sys.exit("startup_order.py: needs valgrind")
    env = dict(os.environ)
    for name in ("NUV_GC_STRESS", "NUV_BOOT_STATE", "NUV_WRITE_BOOT_STATE", "NUV_TEST_BOOT_IMAGE"):
        env.pop(name, None)
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "out")
        subprocess.run([valgrind, "--tool=callgrind", "--demangle=no", "--compress-strings=no",
                        "--compress-pos=no", f"--callgrind-out-file={out}", program, "-e", ""],
                       env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        names = set()
        own = False
        target = os.path.realpath(program)
        with open(out) as f:
            for line in f:
                if line.startswith("ob="):
                    own = os.path.realpath(line[3:].strip()) == target
                elif line.startswith("fn=") and own:
                    names.add(line[3:].strip())
    return names


def writable_ranges(program):
    """The address ranges of the program's writable segments (data and zero-filled)."""
    listed = subprocess.run(["readelf", "-lW", program], check=True, capture_output=True, text=True).stdout
    ranges = []
    for line in listed.splitlines():
        fields = line.split()
        if fields and fields[0] == "LOAD" and any("W" in f for f in fields[6:-1]):
            start = int(fields[2], 16)
            ranges.append((start, start + int(fields[5], 16)))
    return ranges


# The marks around the functions start-up runs, the one that ends the zero-filled data it writes
# mostly whole (boot/startup_pages.cpp), and the size from which a table is taken to be written
# here and there.
CODE_START = "_ZN3nuv13startup_pages10code_startEv"
CODE_END = "_ZN3nuv13startup_pages8code_endEv"
END_MARK = "_ZN3nuv13startup_pages10g_data_endE"
SPARSE_FROM = 32 << 10


def touched_data(program):
    """The linker names of the program's data and zero-filled variables start-up touches."""
    ranges = writable_ranges(program)
    env = dict(os.environ)
    for name in ("NUV_GC_STRESS", "NUV_BOOT_STATE", "NUV_WRITE_BOOT_STATE", "NUV_TEST_BOOT_IMAGE"):
        env.pop(name, None)
    done = subprocess.Popen([shutil.which("valgrind"), "--tool=lackey", "--trace-mem=yes", "--log-fd=1",
                             program, "-e", ""], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            text=True)
    granules = set()
    for line in done.stdout:
        fields = line.split()
        if len(fields) == 2 and fields[0] in ("L", "S", "M"):
            at = int(fields[1].split(",")[0], 16)
            if any(start <= at < end for start, end in ranges):
                granules.add(at >> 4)
    done.wait()
    listed = subprocess.run(["nm", "-S", "--defined-only", program], check=True, capture_output=True, text=True).stdout
    symbols = []
    for line in listed.splitlines():
        fields = line.split()
        if len(fields) == 4 and fields[2] in "bBdDuVv":  # inline variables and guards are "u"
            symbols.append((int(fields[0], 16), int(fields[1], 16), fields[3]))
    symbols.sort()
    touched = []
    for start, size, name in symbols:
        if any(at in granules for at in range(start >> 4, (start + size + 15) >> 4)):
            touched.append((size, start, name))
    # the small ones first, so that they share pages; a large table touched here and there
    # faults in its own pages wherever it lies, after the end mark of the span that start-up
    # takes in one call (boot/startup_pages.cpp)
    names = []
    for size, start, name in sorted(touched):
        if size > SPARSE_FROM and END_MARK not in names:
            names.append(END_MARK)
        names.append(name)
    if END_MARK not in names:
        names.append(END_MARK)
    return names


def addresses(program):
    """Each function symbol's address in the program."""
    listed = subprocess.run(["nm", "--defined-only", program], check=True, capture_output=True, text=True).stdout
    found = {}
    for line in listed.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[1] in "tTwW":
            found.setdefault(fields[2], int(fields[0], 16))
    return found


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().splitlines()[2])
    program, output = sys.argv[1], sys.argv[2]
    where = addresses(program)
    names = sorted((n for n in ran(program) if n in where and re.match(r"^[\w.$]+$", n) and
                    n not in (CODE_START, CODE_END)), key=lambda n: (where[n], n))
    names = [CODE_START] + names + [CODE_END]
    data = [n for n in touched_data(program) if re.match(r"^[\w.$]+$", n)]
    with open(output, "w") as f:
        f.write("".join(n + "\n" for n in names + data))
    print(f"{len(names)} functions, {len(data)} data")


if __name__ == "__main__":
    main()
