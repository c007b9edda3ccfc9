#!/usr/bin/env bash
# Under a limit on the address space, operations whose C++ working memory is sized by the
# program's data (the lexer's text buffer, a sort's record copies) report internal no-memory
# like any error and leave the runner's status at 1: the process never aborts.
set -u
run=$1
failed=0

# The limit: the address space the runner holds once started (its reservations, some 1.6 GB),
# measured here, and room for the rows' texts (at most some 250 MB with their copies), far below
# what the operations under test would need (several GB).
startup=$("$run" -e 'print read %/proc/self/status' 2>&1 | awk '$1 == "VmPeak:" {print $2}')
if [[ ! $startup =~ ^[0-9]+$ ]]; then
    echo "FAIL the runner's address space at start-up is not known: '$startup'"
    exit 1
fi
limit=$((startup + 850000))  # KiB

limited() { (ulimit -v "$limit" && exec "$run" "$@"); }

if [[ "$(limited -e 'print 1' 2>&1)" != 1 ]]; then
    echo "FAIL the runner does not start under a $limit KiB address-space limit"
    limited -e 'print 1' 2>&1
    exit 1
fi

script=$(mktemp)
trap 'rm -f "$script"' EXIT

# expect_no_memory NAME WANTED-WHERE: the script's output after its first line is the report.
expect_no_memory() {
    local name=$1 where=$2 got rc
    got=$(limited "$script" 2>&1)
    rc=$?
    local wanted
    wanted=$'*** Internal Error: not enough memory\n*** Where: '"$where"
    if [[ $rc -ne 1 || "$(printf '%s\n' "$got" | sed -n 2,3p)" != "$wanted" ]]; then
        printf 'FAIL %s (status %s):\n%s\n' "$name" "$rc" "$got"
        failed=1
    fi
}

# Many small series fill the memory: try answers a no-memory error (the one made at start-up
# when the error! of the failing allocation cannot be made either), and uncaught it ends the run
# with its report, which names where it stopped when there was room to say so. A tighter limit
# fills sooner.
small_limit=$((startup + 200000))
got=$( (ulimit -v "$small_limit" && exec "$run" -e 'b: copy [] e: try [loop 100000000 [append b copy "ab"]] b: none recycle print [error? :e e/type e/id mold e/arg1]') 2>&1)
if [[ "$got" != "true internal no-memory none" ]]; then
    printf 'FAIL try of no-memory among many small series:\n%s\n' "$got"
    failed=1
fi
got=$( (ulimit -v "$small_limit" && exec "$run" -e 'b: copy [] loop 100000000 [append b copy "ab"]') 2>&1)
rc=$?
if [[ $rc -ne 1 || "$(head -1 <<<"$got")" != "*** Internal Error: not enough memory" ]]; then
    printf 'FAIL no-memory among many small series, uncaught (status %s):\n%s\n' "$rc" "$got"
    failed=1
fi

printf 'Nuv []\ns: append/dup copy "" "ab " 80000000\nprint length? s\ntranscode s\n' >"$script"
expect_no_memory transcode transcode
printf 'Nuv []\ns: append/dup copy "" "ab" 50000000\nprint length? s\nsort/compare s func [a b] [a < b]\n' >"$script"
expect_no_memory sort-compare sort

# With no limit: a pipe that gives one byte past the largest series is refused whole, never
# kept cut at the cap (its buffers round up, so the cap is met before a buffer is full).
got=$(head -c 2147483648 /dev/zero | "$run" -e 'print length? read/binary %/dev/stdin' 2>&1)
wanted=$'*** Internal Error: not enough memory\n*** Where: read'
if [[ "$(printf '%s\n' "$got" | sed -n 1,2p)" != "$wanted" ]]; then
    printf 'FAIL read/binary of a pipe past the largest series:\n%s\n' "$got"
    failed=1
fi

# The tail of a series of 2,147,483,647 bytes lies one index past the integer range: index?
# raises overflow there (also once the series is cleared under it), and answers right up to it.
got=$("$run" -e 'b: insert/dup make binary! 16 #{00} 2147483647 b: head b print [length? b index? back tail b] e: try [index? tail b] print [e/type e/id] t: tail b clear b e: try [index? t] print [e/type e/id]' 2>&1)
if [[ "$got" != $'2147483647 2147483647\nmath overflow\nmath overflow' ]]; then
    printf 'FAIL index? of the tail of the largest series:\n%s\n' "$got"
    failed=1
fi

exit $failed
