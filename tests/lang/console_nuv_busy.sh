#!/usr/bin/env bash
# The console program while a command runs, driven by replayed input on the offscreen video
# driver: Escape stops the command as halt does ("(halted)", the prompt back) and what was typed
# meanwhile waits for that prompt; the close box ends the program through quit, which saves the
# configuration; a command that asks for input is stopped after its answer; a loop's counter
# stands where Escape stopped it; what a command printed shows while it waits; and a replay spent
# while a command runs ends the program as a waiting loop does.
run_dir=$(cd "$(dirname "$1")" && pwd)
nuv=$run_dir/nuv
source "$(dirname "$0")/console_check.bash"
cfg=$work/home/.nuv/Nuv-Console/console-cfg.nuv

# Escape stops forever, one that prints all the time, and a wait; the lines typed while forever
# ran show and are entered at the next prompt, and the Escape takes no part in them
replay "text forever []" "key Return" "text 1 + 1" "key Return" "key Escape" \
    "text forever [prin {}]" "key Return" "key Escape" \
    "text x: ask {a? } wait 30" "key Return" "text b" "key Return" "key Escape" "text x" "key Return" \
    "text quit" "key Return"
check "Escape during forever and during wait" "0 " "$status $(cat "$work/out.txt")"
check "Escape's transcript" \
    'forever []|(halted)|1 + 1|== 2|forever [prin {}]|(halted)|x: ask {a? } wait 30|b|(halted)|x|== "b"|quit' \
    "$(said)"

# a loop's counter stands below its total where Escape stopped it
replay "text n: 0 while [n < 400000000] [n: n + 1]" "key Return" "key Escape" \
    "text n < 400000000" "key Return" "text quit" "key Return"
check "Escape during while" "0 n: 0 while [n < 400000000] [n: n + 1]|(halted)|n < 400000000|== true|quit" \
    "$status $(said)"

# Escape stops a loop that waits: wait's own pass over the window's messages no longer hands
# it to the terminal, which took no input while the command ran
replay "text forever [wait 0.01]" "key Return" "key Escape" "text 1 + 2" "key Return" \
    "text quit" "key Return"
check "Escape during a waiting loop" "0 forever [wait 0.01]|(halted)|1 + 2|== 3|quit" "$status $(said)"

# the close box ends the program through quit: the configuration holds the command
rm -f "$cfg"
replay "text forever []" "key Return" "close"
check "close during forever" "0  yes" \
    "$status $(cat "$work/out.txt") $(grep -q '"forever \[\]"' "$cfg" 2>/dev/null && echo yes)"

# what a command printed shows while it waits: its row is "wait test" drawn in the console's
# font and colours (three pixels in, as the terminal pads its lines) and nothing is drawn below
# it yet; typed but not entered, the line shows no such row
replay 'text print "wait test" wait 3' "snapshot $work/before.png" "key Return" "wait 200" \
    "snapshot $work/during.png" "key Escape" "text quit" "key Return"
check "Escape during a wait that printed" '0 print "wait test" wait 3|wait test|(halted)|quit' \
    "$status $(said)"
verdicts=$(PYTHONPATH="$(dirname "$0")" python3 - "$1" "$work" <<'EOF'
import sys
import console_rows as rows
(before, during), row, _ = rows.pictures(sys.argv[1], sys.argv[2], "wait test", ["before.png", "during.png"])
at = rows.find_row(during, row)
# dark pixels under that row, left of the scroll bar: the prompt, had the command ended
below = 0 if at is None else sum(1 for y in range(at + row.height, during.height)
                                 for x in range(during.width - 40) if during.data[(y * during.width + x) * 3] < 128)
print(at is not None, rows.find_row(before, row) is None, below)
EOF
)
check "the printed row shows during the wait, nothing under it" "True True 0" "$verdicts"

# a replay spent while a command runs that nothing waits after ends the program
replay "text forever []" "key Return"
check "replay spent during forever" "75" "$status"
exit $failed
