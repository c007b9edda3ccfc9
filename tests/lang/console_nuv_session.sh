#!/usr/bin/env bash
# A session of the whole console under a real X server with no window manager, as a new user
# has one, thirty lines and more: sums, a function defined and called, errors, help, a long
# result, a block over three lines, ask, two notches of
# zoom, a 100 KB line pasted from the clipboard, Escape during a command that never ends, lines
# typed while a command runs, and the check that the library leaves the user's words alone
# (user_words.nuv: windows, events, dialogs and the library at work in the console's context)
# on a line that quits when it is done. The transcript holds every line in order, nothing is said
# on standard output or error, the configuration keeps the zoomed font and the history, and the
# screen at the end shows the last result in the zoomed font.
run=$(cd "$(dirname "$1")" && pwd)
source "$(dirname "$0")/console_check.bash"
need_xvfb

mkdir "$work/home"
user_words=$(cd "$(dirname "$0")/.." && pwd)/user_words.nuv
paste_line='write-clipboard rejoin [{length? "} append/dup copy "" "ab" 50000 {"}]'
steps=(
    "wait 300"
    "text 1 + 2" "key Return"
    "text sq: func [x] [x * x]" "key Return"
    "text sq 12" "key Return"
    "text 1 / 0" "key Return"
    "text help sq" "key Return"
    "text length? form append/dup copy [] 'word 400" "key Return"
    "text append/dup copy {} {xy} 1000" "key Return"
    "text b: [" "key Return" "text 1 2" "key Return" "text ]" "key Return"
    "text length? b" "key Return"
    "text name: ask {name? }" "key Return" "text Zed" "key Return"
    "text rejoin [{hi } name]" "key Return"
    "text repeat i 3 [print i]" "key Return"
    "text sq sq 2" "key Return"
    "text print mold reduce [1 + 1 sq 4]" "key Return"
    "text to-integer 3.7" "key Return"
    "text now/year > 2000" "key Return"
    "text x" "key Return"
    "text last-error: none" "key Return"
    "wheel ctrl+1 300 200" "wheel ctrl+1 300 200"
    "text $paste_line" "key Return"
    "key ctrl+v" "key Return"
    "text forever []" "key Return" "wait 300" "key Escape"
    "text wait 1" "key Return" "text 6 * 7" "key Return"
    "text sq 3" "key Return"
    "key Up" "key Up" "key Return"
    "wait 300" "screen-snapshot $work/root.png" "snapshot $work/shot.png"
    "text do %$user_words quit" "key Return"
)
# While the check runs, its windows' loops take the replay's next steps: pauses they can take,
# enough for a loaded machine (the quit at the line's end leaves the rest unused).
for i in {1..1000}; do steps+=("wait 20"); done
printf '%s\n' "${steps[@]}" >"$work/keys.input"
(
    cd "$work" &&
        env -u SDL_VIDEODRIVER -u WAYLAND_DISPLAY HOME="$work/home" NUV_TEST_ANSWERS= \
            NUV_TEST_NO_BLINK=1 NUV_TEST_INPUT="$work/keys.input" \
            NUV_TEST_TRANSCRIPT="$work/transcript.txt" \
            timeout 90 xvfb-run -a -s "-screen 0 1024x768x24" "$run/nuv" >"$work/out.txt" 2>&1
)
status=$?
check "exit status and output" "0 " "$status $(cat "$work/out.txt")"

# The transcript: each typed line and what it printed (a line pasted or taken from the history
# is not typed, so it stands empty); help's lines are checked apart, and a long result is cut to
# one row.
said=$(tail -n +4 "$work/transcript.txt")
short=$(sed -n '1,/^help sq$/p;/^length? form/,$p' <<<"$said" | sed -E 's/^== \{(xy)+x?\.\.\.$/== {xy.../')
check "the session's lines" "1 + 2|== 3|sq: func [x] [x * x]|== func [x][x * x]|sq 12|== 144|\
1 / 0|*** Math Error: attempt to divide by zero|*** Where: /|*** Near : 1 / 0||help sq|\
length? form append/dup copy [] 'word 400|== 1999|append/dup copy {} {xy} 1000|\
== {xy...|b: [|1 2|]|== [|    1 2|]|length? b|== 2|name: ask {name? }|Zed|== \"Zed\"|\
rejoin [{hi } name]|== \"hi Zed\"|repeat i 3 [print i]|1|2|3|sq sq 2|== 16|\
print mold reduce [1 + 1 sq 4]|[2 16]|to-integer 3.7|== 3|now/year > 2000|== true|x|\
*** Script Error: x has no value|*** Where: <not-found>|*** Near : x||last-error: none|== none|\
$paste_line|== true||== 100000|forever []|(halted)|\
wait 1|== none|6 * 7|== 42|sq 3|== 9||== 42|do %$user_words quit" \
    "$(sed '/^do %/q' <<<"$short" | paste -sd'|')"
check "the user's words" "user words: kept over 14 steps" "$(grep '^user words:' <<<"$said" | paste -sd'|')"
check "help's usage" "USAGE:|     SQ x" "$(sed -n '/^help sq$/,/^length? form/p' <<<"$said" | sed -n 2,3p | paste -sd'|')"

# The configuration: the font two points up, the history newest first.
cfg=$work/home/.nuv/Nuv-Console/console-cfg.nuv
check "zoomed font kept" "font-size: 13" "$(grep -o 'font-size: [0-9]*' "$cfg")"
check "history kept" "yes" "$(grep -qF '"sq 3" "6 * 7"' "$cfg" && echo yes)"

# The window's picture is the screen's at its place, and "== 42" shows in the zoomed font.
verdicts=$(python3 "$(dirname "$0")/console_rows.py" "$1" "$work" "== 42")
check "the window is on the screen and == 42 is drawn in the zoomed font" "True True" "$verdicts"
exit $failed
