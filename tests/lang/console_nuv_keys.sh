#!/usr/bin/env bash
# The console program at its prompt, driven by replayed keys on the offscreen video driver asked
# for: the history (Up, also in the next run with the same home folder), undo and redo, Tab with
# one and with several candidates, a three-line paste, Escape, Ctrl+L, the debugger's prompt,
# File > Run... answered with a file, a resized window that keeps its last row at the bottom, also
# when grown back from a pixel, a zoomed one, and Ctrl+Up scrolling back.
# The transcript holds what was typed and what was printed, in order.
run_dir=$(cd "$(dirname "$1")" && pwd)
nuv=$run_dir/nuv
source "$(dirname "$0")/console_check.bash"
mkdir "$work/home"
cat >"$work/p.nuv" <<'EOF'
Nuv []
print "ran p"
EOF
answers=$work/answers
printf '%s\n' "file $work/p.nuv" >"$answers"

replay "text 40 + 2" "key Return" "key Up" "text  * 2" "key Return" \
    "text 123" "key ctrl+z" "key ctrl+z" "key ctrl+y" "key Return" \
    "text appen" "key Tab" "text  [] 1" "key Return" \
    "text app" "key Tab" "key Escape" \
    "text 9 9 9" "key Escape" \
    "text write-clipboard {1 + 1^/2 + 2^/3 + 3^/}" "key Return" "key ctrl+v" \
    "text quit" "key Return"
check "first run's status and output" "0 " "$status $(cat "$work/out.txt")"
check "history, undo and redo, Tab, Escape, a three-line paste" \
    "40 + 2|== 42| * 2|== 84|123|== 12|appen [] 1|== [1]|app(escape)|9 9 9(escape)|write-clipboard {1 + 1^/2 + 2^/3 + 3^/}|== true|== 2|== 4|== 6|quit" \
    "$(said)"

# the next run with the same home brings the history back: Up twice passes quit
replay "key Up" "key Up" "key Return" "text quit" "key Return"
check "history of the last run" "|== 6|quit" "$(said)"

# the debugger asks at "debug> "; c continues, and neither c nor the debugger's lines enter the
# history; Ctrl+L leaves one line; File > Run... runs the file the dialog answers (the Return that
# chose the menu item typed nothing)
replay "text debug [y: 7 * 6]" "key Return" "text c" "key Return" "text y" "key Return" \
    "text copy/part system/console/history 3" "key Return" \
    "text length? gui-console-ctx/terminal/lines" "key Return" "key ctrl+l" \
    "text length? gui-console-ctx/terminal/lines" "key Return" \
    "click left 15 -10" "key Down" "key Return" "wait 50" \
    "text quit" "key Return"
check "debugger, Ctrl+L and File > Run..." \
    "debug [y: 7 * 6]|-----> EVAL y:|Input: y: 7 * 6||-empty stack-|c|y|== 42|copy/part system/console/history 3|== [\"copy/part system/console/history 3\" \"y\" \"debug [y: 7 * 6]\"]|length? gui-console-ctx/terminal/lines|== 14|length? gui-console-ctx/terminal/lines|== 1|ran p|quit" \
    "$(said)"

# a taller and then a shorter window keep the last row (the prompt) at the bottom; the console's
# size follows the window
replay "text repeat i 60 [print i] print system/console/size" "key Return" "wait 50" \
    "resize 800 600" "wait 50" "snapshot $work/tall.png" "resize 500 300" "wait 50" \
    "snapshot $work/short.png" "text system/console/size" "key Return" "text quit" "key Return"
sizes=$(grep -xE '[0-9]+x[0-9]+|== [0-9]+x[0-9]+' "$work/transcript.txt" | paste -sd' ')
check "the console's size follows the window" "yes" \
    "$(python3 -c 'import sys; a, b = sys.argv[1].split(" ", 1); print("yes" if a != b.split()[-1] else "no: " + sys.argv[1])' "$sizes")"
cat >"$work/bottom.nuv" <<'EOF'
Nuv []
; the lowest pixel row with ink in the first 40 columns, from the bottom of the picture
foreach file [%tall.png %short.png] [
    img: load file
    bottom: 0
    repeat y img/size/y [
        repeat x 40 [if (first pick img as-pair x y) < 128 [bottom: y break]]
    ]
    prin [img/size/y - bottom ""]
]
EOF
gaps=$(cd "$work" && SDL_VIDEODRIVER=offscreen "$run_dir/nuv-run" bottom.nuv 2>&1)
check "the last row at the bottom" "yes" \
    "$(python3 -c 'import sys; g = sys.argv[1].split(); print("yes" if len(g) == 2 and all(0 <= int(x) < 40 for x in g) else "no: " + sys.argv[1])' "$gaps")"

# shrunk to a pixel, a line entered there, and grown back, the window shows the prompt at the
# bottom; three notches of zoom (the console face's Ctrl+wheel) keep the rows per page in step
# with the font, so that forty printed lines end with the prompt at the bottom
wheel="loop 3 [gui-console-ctx/console/actors/on-wheel gui-console-ctx/console make event! [type: 'wheel picked: 1 flags: [control]]]"
rows="t: gui-console-ctx/terminal t/page-cnt = to-integer gui-console-ctx/console/size/y / t/line-h"
replay "text repeat i 60 [print i]" "key Return" "wait 50" "resize 1 1" "wait 50" "text 1 + 1" "key Return" \
    "wait 50" "resize 640 500" "wait 50" "snapshot $work/tall.png" \
    "text $wheel" "key Return" "text repeat i 40 [print i]" "key Return" "wait 50" "snapshot $work/short.png" \
    "text $rows" "key Return" "text quit" "key Return"
check "zoomed, the rows per page follow" "== true" "$(grep -x '== true' "$work/transcript.txt")"
gaps=$(cd "$work" && SDL_VIDEODRIVER=offscreen "$run_dir/nuv-run" bottom.nuv 2>&1)
check "grown back and zoomed, the prompt at the bottom" "yes" \
    "$(python3 -c 'import sys; g = sys.argv[1].split(); print("yes" if len(g) == 2 and all(0 <= int(x) < 40 for x in g) else "no: " + sys.argv[1])' "$gaps")"
# Ctrl+Up three times scrolls the view three rows towards older lines, and it stays there: the
# picture after is the one before moved down by three rows
replay "text repeat i 60 [print i]" "key Return" "wait 50" "snapshot $work/before.png" \
    "key ctrl+Up" "key ctrl+Up" "key ctrl+Up" "wait 50" "snapshot $work/after.png" \
    "text gui-console-ctx/terminal/line-h * 3" "key Return" "text quit" "key Return"
cat >"$work/shift.nuv" <<'EOF'
Nuv []
; the shift, in pixel rows, that moves the first picture's rows 60 to 160 onto the second's
a: load %before.png b: load %after.png w: a/size/x
row: func [img y] [copy/part skip img/rgb y - 1 * w * 3 w * 3]
found: 0
repeat s 100 [
    same: true
    repeat k 100 [if (row b 59 + k + s) <> row a 59 + k [same: false break]]
    if same [found: s break]
]
prin found
EOF
check "Ctrl+Up scrolls and stays" "$(grep -xE '== [0-9]+' "$work/transcript.txt" | tail -1 | cut -c4-)" \
    "$(cd "$work" && SDL_VIDEODRIVER=offscreen "$run_dir/nuv-run" shift.nuv 2>&1)"
exit $failed
