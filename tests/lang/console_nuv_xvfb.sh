#!/usr/bin/env bash
# The whole console under a real X server, as ./run starts it: nuv opens its window, the replayed
# keys type "1 + 2" and Return, and the console answers "== 3" on the screen. The transcript holds
# what was typed and what was printed, in order; the window's own picture equals the screen's
# picture at the window's place; the row of "== 3" is that text drawn in the console's font and
# colours; quit ends the program with status 0 and writes the configuration.
run=$(cd "$(dirname "$1")" && pwd)
source "$(dirname "$0")/console_check.bash"
need_xvfb

mkdir "$work/home"
printf '%s\n' "wait 300" "text 1 + 2" "key Return" "wait 200" "snapshot $work/shot.png" \
    "screen-snapshot $work/root.png" "text quit" "key Return" >"$work/keys.input"
(
    cd "$work" &&
        env -u SDL_VIDEODRIVER -u WAYLAND_DISPLAY HOME="$work/home" NUV_TEST_ANSWERS= \
            NUV_TEST_NO_BLINK=1 NUV_TEST_INPUT="$work/keys.input" \
            NUV_TEST_TRANSCRIPT="$work/transcript.txt" \
            timeout 60 xvfb-run -a -s "-screen 0 1024x768x24" "$run/nuv" >"$work/out.txt" 2>&1
)
status=$?
cfg=$work/home/.nuv/Nuv-Console/console-cfg.nuv
check "exit status and output" "0 " "$status $(cat "$work/out.txt")"
check "configuration written" "yes" "$([[ -f $cfg ]] && echo yes)"
check "transcript: the typed line, then its result" "1 + 2|== 3" \
    "$(grep -xE '1 \+ 2|== 3' "$work/transcript.txt" | paste -sd'|')"

# The window's picture and the screen's, and "== 3" drawn as the console draws it: its font and
# colours from the configuration it wrote, three pixels in from the left as the terminal pads
# its lines.
verdicts=$(python3 "$(dirname "$0")/console_rows.py" "$1" "$work" "== 3")
check "the window's picture is the screen's at its place; the row of == 3 is that text drawn" "True True" "$verdicts"
exit $failed
