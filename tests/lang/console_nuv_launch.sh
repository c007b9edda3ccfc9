#!/usr/bin/env bash
# The console program started with a script, on the offscreen video driver asked for: the
# arguments reach the script as nuv-run gives them; the window stays hidden while the script
# prints nothing and shows at its first print; the caret's blink follows the system's setting;
# the configuration that quit writes under the home folder is read back by the next start; a
# script that ends without showing the window ends the program with status 0; closing the window
# ends it through quit.
nuv=$(cd "$(dirname "$1")" && pwd)/nuv
source "$(dirname "$0")/console_check.bash"
home=$work
export HOME=$home SDL_VIDEODRIVER=offscreen
unset NUV_TEST_INPUT NUV_TEST_NO_BLINK
cfg=$home/.nuv/Nuv-Console/console-cfg.nuv

# run SCRIPT-TEXT [ARG...]: the script is written to the home folder and run by nuv with the
# arguments; its report lands in out.txt; the status and standard output are kept
run() {
    printf 'Nuv []\n%s\n' "$1" >"$home/s.nuv"
    shift
    rm -f "$home/out.txt"
    stdout=$(cd "$home" && timeout 60 "$nuv" s.nuv "$@" 2>&1)
    status=$?
    report=$(cat "$home/out.txt" 2>/dev/null)
}

g='g: gui-console-ctx'
run "$g write %out.txt mold reduce [system/options/args g/win/visible? g/caret-rate] g/win/offset: 60x70 insert g/cfg/history {print 42} quit" a "b c"
check "arguments, hidden window, blink" '[["a" "b c"] false 0:00:00.5]' "$report"
check "quit's status and output" "0 " "$status $stdout"
check "configuration written" "11" "$(grep -c '^[a-z].*: ' "$cfg")"

run "$g write %out.txt mold reduce [g/win/offset g/font/size first g/cfg/history first system/console/history] quit"
check "configuration read back" '[(60, 70) 11 "print 42" "print 42"]' "$report"

NUV_TEST_NO_BLINK=1 run "$g print {shown} write %out.txt mold reduce [g/win/visible? g/caret-rate] quit"
check "no blinking, shown by a print" '[true none]' "$report"
check "print goes to the console" "0 " "$status $stdout"

# closing the window, by its close box or by File > Quit, ends the program through quit, which
# saves the configuration
for way in "close" "click left 15 -10|key Down|key Down|key Return"; do
    rm -f "$cfg"
    printf '%s\n' "wait 50" "${way//|/$'\n'}" >"$home/close.input"
    NUV_TEST_INPUT=$home/close.input run "print {shown} system/view/platform/do-event-loop false write %out.txt {not closed}"
    check "closed by $way" "0   yes" "$status $stdout $report $([[ -f $cfg ]] && echo yes)"
done

rm -f "$cfg"
run "write %out.txt {ran}" x
check "a script that shows nothing" "ran 0 " "$report $status $stdout"
check "no quit, no configuration" "no" "$([[ -f $cfg ]] && echo yes || echo no)"
exit $failed
