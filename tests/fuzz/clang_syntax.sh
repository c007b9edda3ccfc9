#!/usr/bin/env bash
# The fuzz build compiles the runtime, host/, the library, the GUI, the console, the programs and
# the fuzz targets with clang while every other build uses GCC: clang must keep accepting each of
# those files, so that build never breaks unseen. Syntax and types only, with the fuzz build's
# sanitizers (which some code tests for), two files at a time.
# Usage: clang_syntax.sh CLANG++ SOURCE-ROOT INCLUDE-DIR...  (Cairo's, Pango's: headers only)
set -u
clang=$1
root=$2
shift 2
includes=()
for dir in "$@"; do
    includes+=("-I$dir")
done
cd "$root" || exit 1
folders=$(for f in host runtime library gui console tests/fuzz tools boot; do [[ -d $f ]] && echo "$f"; done)
if ! command -v "$clang" >/dev/null 2>&1; then
    echo "no clang++ here (scripts/setup installs it)"
    exit 1
fi
log=$(mktemp)
scratch=$(mktemp -d)
trap 'rm -rf "$log" "$scratch"' EXIT
flags=(-std=c++20 -fsanitize=address,undefined -I. "${includes[@]}" -DNUV_BOOT_IMAGE_FILE='"image"')
# The standard headers nearly every file includes, and the runtime's own that most include, read
# once: they were most of each file's time.
{
    printf '#include <%s>\n' algorithm array cmath cstdint cstdio cstdlib cstring functional memory \
        optional span string string_view unordered_map vector
    printf '#include "runtime/%s.h"\n' errors stack words collector memory support hooks frames \
        datatypes/block datatypes/string datatypes/symbol datatypes/word datatypes/none \
        datatypes/integer datatypes/object datatypes/context datatypes/logic datatypes/unset
} >"$scratch/common.h"
if "$clang" "${flags[@]}" -x c++-header "$scratch/common.h" -o "$scratch/common.pch" >"$log" 2>&1; then
    flags+=(-include-pch "$scratch/common.pch")
fi
# shellcheck disable=SC2086
find $folders -name '*.cpp' -print0 |
    xargs -0 -P2 -n8 "$clang" "${flags[@]}" -fsyntax-only >>"$log" 2>&1
rc=$?
if [[ $rc -ne 0 ]]; then
    head -c 20000 "$log"
    echo "clang rejects the sources above (status $rc)"
    exit 1
fi
# shellcheck disable=SC2086
echo "clang accepts $(find $folders -name '*.cpp' | wc -l) sources"
