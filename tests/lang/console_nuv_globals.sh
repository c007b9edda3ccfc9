#!/usr/bin/env bash
# The console program changes no global word of the user's behind the user's back: after start-up
# every global word that has no value, or holds a word, an integer, a pair or a point, is set to
# a marker; typing, scrolling by the wheel, zooming by Ctrl+wheel, dragging a selection, a
# double and a right click, Escape, Tab, Up, Down, Ctrl+C and a resize follow; only the word the
# typed lines set may have changed.
run_dir=$(cd "$(dirname "$1")" && pwd)
nuv=$run_dir/nuv
source "$(dirname "$0")/console_check.bash"
cat >"$work/watch.nuv" <<'EOF'
Nuv []
watch: context [
    words: none
    take: func [/local word] [
        words: make block! 100
        foreach word words-of system/words [
            if any [not value? word find [word! integer! pair! point2D!] type?/word get word] [
                set word #marked
                append words word
            ]
        ]
        length? words
    ]
    changed: func [/local word] [
        collect [foreach word words [unless #marked == get/any word [keep word]]]
    ]
]
watch/take
EOF
replay "wait 100" "text do %watch.nuv" "key Return" \
    "text 1 + 2" "key Return" "text repeat i 30 [print i]" "key Return" \
    "wheel 2 300 200" "wheel -2 300 200" "wheel ctrl+1 300 200" "wheel ctrl+-1 300 200" \
    "down left 20 100" "move 200 150" "up left 200 150" \
    "dblclick 30 120" "click right 100 100" "key Escape" \
    "text a: [" "key Return" "key Escape" "key Tab" "key Up" "key Down" "key ctrl+c" \
    "resize 500 400" "wait 50" "resize 640 480" "wait 50" \
    "text watch/changed" "key Return" "text quit" "key Return"
check "status and output" "0 " "$status $(cat "$work/out.txt")"
check "the globals changed" "== [i]" "$(grep -A1 -x 'watch/changed' "$work/transcript.txt" | tail -1)"
exit $failed
