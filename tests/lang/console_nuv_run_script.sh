#!/usr/bin/env bash
# ./run builds both programs, the console and the runner, before it starts the console with the
# arguments given: a copy of it runs beside stand-ins for the machine's set-up, CMake and Ninja,
# which note what they were asked for.
set -u
src=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "$PWD/run-script.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/scripts" "$work/tree/build/bin" "$work/tools"
cp "$src/run" "$work/tree/run"
stand_in() {  # PATH LINE: a program that runs the line
    printf '#!/bin/sh\n%s\n' "$2" >"$1"
    chmod +x "$1"
}
stand_in "$work/tree/scripts/setup" 'echo "setup $*" >>"$NOTES"'
stand_in "$work/tools/cmake" 'echo "cmake $*" >>"$NOTES"; touch build/build.ninja'
stand_in "$work/tools/ninja" 'echo "ninja $*" >>"$NOTES"'
stand_in "$work/tree/build/bin/nuv" '{ printf nuv; printf " [%s]" "$@"; echo; } >>"$NOTES"'
NOTES="$work/notes" PATH="$work/tools:$PATH" "$work/tree/run" a "b c" >/dev/null 2>&1
rc=$?
want="setup --run
cmake -S . -B build -G Ninja -DNUV_TESTS=OFF
ninja -C build nuv nuv-run
nuv [a] [b c]"
got=$(<"$work/notes")
if [[ $rc -ne 0 || $got != "$want" ]]; then
    printf 'FAIL ./run: status %s, asked for:\n%s\n' "$rc" "$got"
    exit 1
fi
