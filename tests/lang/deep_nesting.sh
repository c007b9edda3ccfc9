#!/usr/bin/env bash
# Values nested deeper than the machine stack holds a walk over them, and values holding
# themselves: each run or walk answers its value or an error `try` catches, and the program goes
# on; the process never dies.
# Usage: deep_nesting.sh NUV-RUN
set -u
run=$1
failed=0

# A paren 400,000 deep, run twice (its unit is made on a run in the compiled modes), and a
# paren holding itself, in each evaluation mode.
runs='
p: 1 loop 400000 [p: to paren! reduce [p]]
s: to paren! [1] change/only s s
show: func [r] [print either error? :r [form reduce ["caught" r/id]] [mold :r]]
show try [do p]
show try [do p]
show try [do s]
print "after"'
wanted=$'1\n1\ncaught stack-overflow\nafter'
for mode in interp eager default; do
    if [[ $mode == default ]]; then
        got=$(env -u NUV_EVAL "$run" -e "$runs" 2>&1)
    else
        got=$(NUV_EVAL=$mode "$run" -e "$runs" 2>&1)
    fi
    rc=$?
    if [[ $rc -ne 0 || $got != "$wanted" ]]; then
        printf 'FAIL deep parens, evaluation %s (status %s):\n%s\n' "$mode" "$rc" "$got"
        failed=1
    fi
done

# The walks over values: blocks 1,000,000 deep, their text, and blocks holding themselves.
# Each row: the code, and its value's mold or the id of the error it raises.
walks='
deep: function [] [d: copy [] b: d loop 1000000 [c: copy [] append/only b c b: c] d]
d: deep e: deep
s: copy [1] append/only s s
t: copy [1] append/only t t
text: append/dup append/dup copy "" "[" 1000000 "]" 1000000
foreach [code wanted] [
    [mold d] too-deep
    [form d] too-deep
    [equal? d e] too-deep
    [lesser? d e] too-deep
    [copy/deep d] too-deep
    [save none d] too-deep
    [save/as none d (quote nuvbin)] too-deep
    [to-json d] stack-overflow
    [length? load text] 1
    [load-json text] parse-stack
    [mold s] "[1 [...]]"
    [form s] "1 ..."
    [equal? s t] true
    [copy/deep s] no-cycle
    [to-json s] stack-overflow
    [mold load/as save/as none s (quote nuvbin) (quote nuvbin)] "[1 [...]]"
] [
    r: try code
    got: either error? :r [r/id] [:r]
    unless equal? mold :got mold wanted [print ["row" mold code "gave" mold :got "wanted" mold wanted]]
]
print "after"'
got=$("$run" -e "$walks" 2>&1)
rc=$?
if [[ $rc -ne 0 || $got != after ]]; then
    printf 'FAIL walks over deep values (status %s):\n%s\n' "$rc" "$got"
    failed=1
fi

exit $failed
