#!/usr/bin/env python3
"""Checks that a program linked in start-up order has its start-up pages taken in bulk: the marks
around the code start-up runs, and the mark that ends the zero-filled data it writes, lie where
boot/startup_pages.cpp accepts them, so each of its two calls covers what it should. An order
list that lost a mark, or data that grew past the span, leaves the pages to fault one by one.

usage: startup_pages_test.py PROGRAM
"""
import subprocess
import sys

PAGE = 4096
MOST_CODE_PAGES = 256  # as boot/startup_pages.cpp takes them
MOST_DATA_PAGES = 64
MARKS = {
    "_ZN3nuv13startup_pages10code_startEv": "code start",
    "_ZN3nuv13startup_pages8code_endEv": "code end",
    "_ZN3nuv13startup_pages10g_data_endE": "data end",
    "__bss_start": "data start",
    "main": "main",
}


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    listed = subprocess.run(["nm", sys.argv[1]], check=True, capture_output=True, text=True).stdout
    at = {}
    for line in listed.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[2] in MARKS:
            at[MARKS[fields[2]]] = int(fields[0], 16)
    failures = [f"no {name} in the program" for name in MARKS.values() if name not in at]
    if not failures:
        spans = [("code", at["code start"], at["code end"], MOST_CODE_PAGES),
                 ("data", at["data start"], at["data end"], MOST_DATA_PAGES)]
        for name, start, end, most in spans:
            pages = (end - (start & ~(PAGE - 1)) + PAGE - 1) // PAGE
            if not start < end or pages > most:
                failures.append(f"{name} span {start:#x}..{end:#x} ({pages} pages) is not one of at most {most}")
        if not at["code start"] <= at["main"] < at["code end"]:
            failures.append(f"main at {at['main']:#x} lies outside the start-up code")
    for failure in failures:
        print(failure)
    print(f"{1 if not failures else 0} passed, {1 if failures else 0} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
