#!/usr/bin/env bash
# A port error that reaches the top: the body's error is reported and the process ends with
# status 1, whether the actor has no close or a close that raises too.
set -u
run=$1
failed=0

check() {
    local name=$1 code=$2 want=$3
    local got rc
    got=$("$run" -e "$code" 2>&1)
    rc=$?
    if [[ $rc -ne 1 || $got != "$want" ]]; then
        printf 'FAIL %s\n  wanted (status 1):\n%s\n  got (status %s):\n%s\n' "$name" "$want" "$rc" "$got"
        failed=1
    fi
}

open_only='register-scheme make system/standard/scheme [name: (quote zz) actor: context [open: func [p] [p]]]'
check no-close "$open_only print mold read zz://h/x" '*** Access Error: port action not supported
*** Where: read
*** Near : print mold read zz://h/x'

bad_close='register-scheme make system/standard/scheme [name: (quote zz) actor: context [
    open: func [p] [p]
    insert: func [p v /part n /only /dup d] [do make error! "insert failed"]
    close: func [p] [do make error! "close failed"]
]]'
check close-raises "$bad_close write zz://h/x {a}" '*** User Error: insert failed
*** Where: do
*** Near : do make error! "insert failed"'

exit $failed
