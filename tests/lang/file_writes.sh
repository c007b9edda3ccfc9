#!/usr/bin/env bash
# Writes that other writers, a signal or a full disk cannot spoil: appends from many processes
# at once all land whole; a process killed while it writes a file over an existing one, or a
# write that fills the disk or passes the file size limit, leaves the old content whole (the
# failed write raising its error) and nothing beside it.
source "$(dirname "$0")/scratch_dir.bash"

# 50 processes append 40 lines each to one file, all at once.
for p in $(seq 1 50); do
    "$run" -e "
        pad: append/dup copy {} #\"x\" 60
        repeat i 40 [write/append %log.txt rejoin [{p} $p { line } i { } pad newline]]
    " &
done
wait
lines=$(wc -l <log.txt)
whole=$(grep -cE '^p[0-9]+ line [0-9]+ x{60}$' log.txt)
distinct=$(sort -u log.txt | wc -l)
if [[ $lines != 2000 || $whole != 2000 || $distinct != 2000 ]]; then
    printf 'FAIL concurrent appends: %s lines, %s whole, %s distinct; wanted 2000 each\n' \
        "$lines" "$whole" "$distinct"
    failed=1
fi

# The old file holds 1 MB; the new content is 4 MB, and the file size limit kills the writer
# (SIGXFSZ) once it has written 2 MB of it.
"$run" -e 'write %old.txt append/dup copy {} {old } 200000'
cp old.txt old.copy
{ (ulimit -f 2048 && exec "$run" -e 'write %old.txt append/dup copy {} {new } 1000000'); } 2>/dev/null
rc=$?
if [[ $rc -eq 0 ]] || ! cmp -s old.txt old.copy; then
    printf 'FAIL a writer killed midway (status %s): the old file is %s bytes, its first: %s\n' \
        "$rc" "$(stat -c %s old.txt)" "$(head -c 12 old.txt)"
    failed=1
fi

# Over the file size limit a write fails as on a full disk: an error, the old file whole and no
# hidden new file left beside it.
got=$( (ulimit -f 2048 && exec "$run" -e '
    e: try [write %old.txt append/dup copy {} {new } 1000000 none]
    print [e/id e/arg1]') 2>&1)
left=$(ls -A | grep -c '~$')
if [[ $got != "cannot-open old.txt" || $left != 0 ]] || ! cmp -s old.txt old.copy; then
    printf 'FAIL a write over the file size limit: %s, %s files left, old file %s bytes\n' \
        "$got" "$left" "$(stat -c %s old.txt)"
    failed=1
fi

# A writer stopped by a signal while it fills its hidden new file removes it: the signal comes
# once such a file is seen, writes following one another so that it comes amid one.
for sig in TERM HUP; do
    "$run" -e 'big: append/dup copy {} {0123456789} 2000000 forever [write %big.txt big]' &
    pid=$!
    for _ in $(seq 1 2000); do
        compgen -G '.big.txt.*~' >/dev/null && break
        sleep 0.005
    done
    kill -s "$sig" "$pid"
    { wait "$pid"; } 2>/dev/null
    left=$(ls -A | grep -c '~$')
    if [[ $left != 0 || ( -e big.txt && $(stat -c %s big.txt) != 20000000 ) ]]; then
        printf 'FAIL a writer stopped by SIG%s: %s hidden files left, big.txt %s bytes\n' \
            "$sig" "$left" "$(stat -c %s big.txt 2>&1)"
        failed=1
    fi
    rm -f big.txt .big.txt.*~
done

# A full disk: a small tmpfs in a mount namespace of the test's own.
mount_ns=""
for way in "unshare -rm" "unshare -m"; do
    if $way mount -t tmpfs -o size=64k none "$dir" 2>/dev/null; then
        mount_ns=$way
        break
    fi
done
if [[ -z $mount_ns ]]; then
    echo "SKIP full disk: no mount namespace where a tmpfs can be mounted"
    exit $failed
fi
mkdir disk
got=$($mount_ns bash -c '
    mount -t tmpfs -o size=256k none disk && cd disk || exit 1
    "$1" -e "
        write %keep.txt append/dup copy {} {o} 100000
        e: try [write %keep.txt append/dup copy {} {n} 200000 none]
        text: read %keep.txt
        print [e/id e/arg1 length? text none? find text {n}]
        e: try [write/append %keep.txt append/dup copy {} {a} 200000 none]
        print [e/id e/arg1]
    "
    ls -A
' _ "$run" 2>&1)
# The failed append stays in place: it leaves what fitted, and the file alone in the folder.
wanted=$'cannot-open keep.txt 100000 true\ncannot-open keep.txt\nkeep.txt'
if [[ "$got" != "$wanted" ]]; then
    printf 'FAIL a write that fills the disk:\n%s\nwanted:\n%s\n' "$got" "$wanted"
    failed=1
fi

exit $failed
