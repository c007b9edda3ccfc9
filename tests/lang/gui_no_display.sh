#!/usr/bin/env bash
# GUI scripts run by nuv-run in a cleared environment: no display and no video driver named. A
# `view` or `do-events` that would wait for a person's input raises access no-connect at once,
# naming the display and why it cannot be used; what needs no person (layout, view/no-wait, a
# look at the queue, to-image, draw) works offscreen. A driver the caller names is taken as asked.
# With xvfb-run, a server that refuses the connection gives its own answer as the reason.
set -u
run=$1
mode=${2:-}
failed=0
scratch=$(mktemp -d "$PWD/no-display.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

fail() {
    printf 'FAIL %s\n' "$*"
    failed=1
}

# bare NAME=VALUE... -- CODE: runs the code with nothing in the environment but the settings
# given (and the tests' fonts); its standard output in $out, standard error in $err, status $rc.
bare() {
    local settings=()
    while [[ $1 != -- ]]; do
        settings+=("$1")
        shift
    done
    out=$(env -i HOME="$scratch" ${FONTCONFIG_FILE:+FONTCONFIG_FILE="$FONTCONFIG_FILE"} "${settings[@]}" \
        timeout 20 "$run" -e "$2" 2>"$scratch/err")
    rc=$?
    err=$(<"$scratch/err")
}

# The error a blocking view raises, and the one do-events raises with a window shown.
error_of='
e: try [view [button "x"]]
print [e/type e/id mold e/arg1 mold e/arg2 length? system/view/screens/1/pane]
view/no-wait [button "y"]
e: try [do-events]
print [e/type e/id mold e/arg1 mold e/arg2]'

# expect_refusal NAME DISPLAY REASON SETTING...: both raise access no-connect with the display's
# name and the reason (as they mold), the failed view leaves no window, and the report of the
# error uncaught gives the same at the user's call of view.
expect_refusal() {
    local name=$1 display=$2 reason=$3
    shift 3
    bare "$@" -- "$error_of"
    local want
    want=$(printf 'access no-connect %s %s 0\naccess no-connect %s %s' "$display" "$reason" "$display" "$reason")
    [[ $rc -eq 0 && $out == "$want" && -z $err ]] ||
        fail "$name: status $rc, stdout $(printf %q "$out"), stderr $(printf %q "$err")"
    bare "$@" -- 'print "before" view [button "x"] print "after"'
    [[ $rc -eq 1 && $out == before ]] || fail "$name uncaught: status $rc, stdout $(printf %q "$out")"
    [[ $(head -n 3 <<<"$err") == "*** Access Error: cannot connect: $display reason: $reason"$'\n'"*** Where: view"$'\n'"*** Near : view [button \"x\"] print \"after\"" ]] ||
        fail "$name uncaught: report $(printf %q "$err")"
}

if [[ $mode == --refusing ]]; then
    # Under xvfb-run, whose server takes only clients that bring its key.
    expect_refusal "a server that refuses" "\"$DISPLAY\"" \
        "{Authorization required, but no authorization protocol specified}" DISPLAY="$DISPLAY" XAUTHORITY=/nonexistent
    exit $failed
fi

none="{no display: DISPLAY and WAYLAND_DISPLAY are not set}"
expect_refusal "no display" '"display"' "$none"
expect_refusal "empty display names" '"display"' "$none" DISPLAY= WAYLAND_DISPLAY=
expect_refusal "a display no server answers" '":4093"' '"no X server answers"' DISPLAY=:4093
expect_refusal "a compositor that does not answer" '"nowhere-0"' '"no Wayland compositor answers"' \
    WAYLAND_DISPLAY=nowhere-0

# What waits for no one works headless, and a loop with no window to run returns.
bare -- '
w: view/no-wait [b: button "x" base 20x20 red]
do-events/no-wait wait 0.01
i: to-image w
d: draw make image! 20x20 [pen blue fill-pen blue box 0x0 19x19]
l: layout [text "t" field]
print [w/type image? i pick d 210 l/type length? l/pane mold do-events/no-wait]
unview w
print mold do-events'
[[ $rc -eq 0 && $out == $'window true 0.0.255.0 window 2 false\nnone' && -z $err ]] ||
    fail "headless: status $rc, stdout $(printf %q "$out"), stderr $(printf %q "$err")"

# The caller's driver is taken as asked: the loop runs offscreen until its window closes.
bare SDL_VIDEODRIVER=offscreen -- 'view [base rate 50 on-time [unview]] print "after"'
[[ $rc -eq 0 && $out == after && -z $err ]] ||
    fail "named driver: status $rc, stdout $(printf %q "$out"), stderr $(printf %q "$err")"

if command -v xvfb-run >/dev/null; then
    FONTCONFIG_FILE=${FONTCONFIG_FILE:-} timeout 60 xvfb-run -a -s "-screen 0 320x240x24" \
        bash "$0" "$run" --refusing || failed=1
else
    echo "gui_no_display: no xvfb-run, the refusing server is skipped"
fi
exit $failed
