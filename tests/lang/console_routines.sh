#!/usr/bin/env bash
# The console's routines a script can reach: the caret blink period (half a second, or -1 when
# the test kit switches blinking off as the system's setting would) and a text console's title,
# set by its escape sequence on a terminal and left alone elsewhere; neither ends the process.
set -u
run=$1
failed=0
check() {  # NAME WANTED GOT
    if [[ $3 != "$2" ]]; then
        printf 'FAIL %s\n  wanted: %q\n     got: %q\n' "$1" "$2" "$3"
        failed=1
    fi
}
check blink 500 "$(NUV_TEST_NO_BLINK= "$run" --console -e 'print get-caret-blink-time' 2>&1)"
check no-blink -1 "$(NUV_TEST_NO_BLINK=1 "$run" --console -e 'print get-caret-blink-time' 2>&1)"
check title-to-a-pipe after "$("$run" --console -e 'system/console/init "Nuv" print {after}' 2>&1)"
# On a terminal the title goes before what follows; script(1) gives the run one.
if command -v script >/dev/null; then
    got=$(script -qec "$run --console -e 'system/console/init {Nuv} print {after}'" /dev/null | tr -d '\r')
    check title-on-a-terminal $'\e]0;Nuv\aafter' "$got"
fi
exit $failed
