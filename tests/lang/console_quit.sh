#!/usr/bin/env bash
# quit while a console engine is kept: the console's words are there (quit saves the console's
# configuration first), what was printed comes out and the process ends with the status asked.
set -u
run=$1
failed=0
for status in 3 0; do
    out=$("$run" --console -e "print {bye} quit/return $status print {after}" 2>&1)
    rc=$?
    if [[ $rc -ne $status || $out != bye ]]; then
        printf 'FAIL quit/return %s: status %s, output:\n%s\n' "$status" "$rc" "$out"
        failed=1
    fi
done
exit $failed
