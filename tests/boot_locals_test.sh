#!/usr/bin/env bash
# boot_locals.nuv on a small tree: the words each kind of function sets without declaring them
# are reported, and those it declares, a context's fields, the unit's own globals and blocks of
# data are not.
# Usage: boot_locals_test.sh NUV-RUN
set -u
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/boot" "$tree/u"
printf '%s\n' 'define actions' 'run one u/one.nuv' 'run facts build:boot/facts.nuv' 'run two u/two.nuv' \
    >"$tree/boot/manifest.txt"
cat >"$tree/u/one.nuv" <<'EOF'
owned: none
set 'also-owned none
f: func [a /r b /local c] [
    a: b: c: owned: also-owned: 1
    set-leak: 1
    foreach [each-leak c] [] [] repeat count-leak 2 [] forall a []
    set 'set-leak-2 1 set [set-leak-3 a] [1 2]
    append a [key: 1] find [p: q:] a quote q: if find a 'k [found-leak: 1]
    compose [d: (paren-leak: 1)]
    parse a [copy copy-leak to end m: (c: 1) [set c skip]]
    o: make object! [field: 1 g: does [field: 2 object-leak: 3]]
]
ctx: context [
    field: none
    h: has [l] [l: field: 1 inner: func [] [l: 2]]
    fn: function [] [collected: 1 foreach w [] [] set 'not-collected 1]
    set 'exported does [export-leak: 1]
]
parts: context [
    helper: none
    set 'handed-methods [
        m: func [] [helper: part-field: m: 1 handed-leak: 2]
    ]
    set 'never-taken [n: does [untaken-leak: 1]]
]
EOF
# the object made from its own spec and the methods the first unit handed it
cat >"$tree/u/two.nuv" <<'EOF'
holder: make object! compose [
    part-field: none
    own: does [part-field: own: 1 own-leak: 1]
    (handed-methods)
]
EOF
report=$("$1" "$(dirname "$0")/boot_locals.nuv" "$tree" 2>&1)
status=$?
wanted="u/one.nuv: f: set-leak
u/one.nuv: f: each-leak
u/one.nuv: f: count-leak
u/one.nuv: f: set-leak-2
u/one.nuv: f: set-leak-3
u/one.nuv: f: found-leak
u/one.nuv: f: paren-leak
u/one.nuv: f: copy-leak
u/one.nuv: f: m
u/one.nuv: f: o
u/one.nuv: f/o/g: object-leak
u/one.nuv: ctx/h: inner
u/one.nuv: ctx/fn: not-collected
u/one.nuv: ctx/exported: export-leak
u/two.nuv: holder/own: own-leak
u/one.nuv: holder/m: handed-leak
u/one.nuv: n: untaken-leak"
if [[ $status != 1 || $report != "$wanted" ]]; then
    printf 'status %s, report:\n%s\nwanted:\n%s\n' "$status" "$report" "$wanted"
    exit 1
fi
