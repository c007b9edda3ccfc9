#!/usr/bin/env bash
# A stop signal (SIGTERM, SIGINT, SIGHUP) ends a Nuv process whatever it is doing, with SDL's
# video started or not and with a display or without, and what it printed is in its output file
# afterwards; the parent sees it stopped by the signal. Output also reaches a reader before the
# process blocks.
set -u
run=$1
mode=${2:-}
failed=0
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# Jobs keep SIGINT: a script's background jobs otherwise start with it ignored.
set -m

fail() {
    printf 'FAIL %s\n' "$*"
    failed=1
}

# The user and system clock ticks the process has run.
cpu_ticks() {
    local fields
    read -r -a fields 2>/dev/null <"/proc/$1/stat" || { echo 0; return; }
    echo $((fields[13] + fields[14]))
}

# Whether the process is still there and not ended (a zombie has ended).
running() {
    local fields
    read -r -a fields 2>/dev/null <"/proc/$1/stat" || return 1
    [[ ${fields[2]} != Z ]]
}

# await PID CHECK...: runs CHECK until it succeeds, and answers its last result. What is awaited is
# the process's own doing, which a loaded machine only delays, so there is no deadline to
# overrun: the wait ends early only when the process has ended (CHECK is then run once more), and
# gives up after two minutes, against a process that hangs.
await() {
    local pid=$1
    shift
    local until=$((SECONDS + 120))
    until "$@"; do
        if ! running "$pid" || ((SECONDS >= until)); then
            "$@"
            return
        fi
        sleep 0.05
    done
}

# The scratch output holds the line.
printed() { grep -q "^$1\$" "$scratch/out"; }
# "held" is out, or the process `pid` has spent ten ticks of its own CPU time since `start`.
past_held() { printed held || (($(cpu_ticks "$pid") - start >= 10)); }

# stop NAME SIGNAL CODE [ENV...]: runs the code (in the environment `env` makes of the ENV
# arguments), whose output goes to a file, until it has printed "ready" (its output is written
# out when it first waits), then sends the signal. The status must be 128 + the signal's number
# and the file must hold the 100 lines, "ready" and "held" (printed after the wait, so held
# when the signal comes if the code never waits again).
stop() {
    local name=$1 signal=$2 code=$3
    shift 3
    env "$@" "$run" -e "repeat i 100 [print [{line} i]] print {ready} $code" >"$scratch/out" 2>"$scratch/err" &
    local pid=$!
    # However long starting the process and its video takes, "ready" is out by its first wait.
    await "$pid" printed ready || fail "$name: no output before the process blocked"
    # "held" comes right after the first wait: wait until it is out, or until the process has
    # spent a tenth of a second of its own CPU time past that point, so that a loaded machine
    # never sends the signal too early.
    local start
    start=$(cpu_ticks "$pid")
    await "$pid" past_held
    kill -s "$signal" "$pid"
    local rc=0
    wait "$pid" || rc=$?
    local want=$((128 + $(kill -l "$signal")))
    local lines
    lines=$(grep -c '^line ' "$scratch/out")
    [[ $rc -eq $want ]] || fail "$name: status $rc, wanted $want; stderr: $(<"$scratch/err")"
    [[ $lines -eq 100 ]] || fail "$name: $lines lines of 100 kept"
    grep -q '^held$' "$scratch/out" || fail "$name: the line printed last was lost"
}

# What starts SDL's video: listing the displays.
video='system/view/platform/fetch-all-screens'

if [[ $mode == --display ]]; then
    # Under a real X server (xvfb-run), SDL's own video driver.
    unset SDL_VIDEODRIVER
    stop display-term TERM "$video wait 0.01 print {held} forever [wait 0.2]"
    stop display-int INT "$video wait 0.01 print {held} forever [wait 0.2]"
    exit $failed
fi

# A loop that never waits, a loop that sleeps, and one that sleeps with video started and no
# display to be had (SDL's offscreen driver).
stop term-computing TERM 'wait 0.01 print {held} forever []'
stop int-computing INT 'wait 0.01 print {held} forever []'
stop hup-computing HUP 'wait 0.01 print {held} forever []'
stop int-sleeping INT 'wait 0.01 print {held} forever [wait 0.1]'
no_display=(-u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER)
stop no-display-term TERM "$video wait 0.01 print {held} forever [wait 0.2]" "${no_display[@]}"
stop no-display-int INT "$video wait 0.01 print {held} forever [wait 0.2]" "${no_display[@]}"
if command -v xvfb-run >/dev/null; then
    timeout 400 xvfb-run -a -s "-screen 0 640x480x24" bash "$0" "$run" --display || failed=1
else
    echo "stop_signals: no xvfb-run, the display cases are skipped"
fi

# A reader of a pipe sees the first line while the process sleeps: the line comes long before the
# sleep ends, however slowly the process starts.
mkfifo "$scratch/pipe"
"$run" -e 'print "first" wait 600 print "late"' >"$scratch/pipe" &
pid=$!
exec 3<"$scratch/pipe"
line=
read -r -t 120 -u 3 line
[[ $line == first ]] || fail "pipe: the first line did not come while the process slept (got '$line')"
kill "$pid"
wait "$pid"
exec 3<&-

# The bytes the process has written.
written() {
    local line
    while read -r line; do
        [[ $line == wchar:* ]] && { echo "${line#wchar: }"; return; }
    done 2>/dev/null <"/proc/$1/io"
    echo 0
}
# Every thread of the process waits.
all_waiting() {
    local t fields
    for t in /proc/"$1"/task/*; do
        read -r -a fields 2>/dev/null <"$t/stat" || continue
        [[ ${fields[2]} == [SD] ]] || return 1
    done
}
# The pipe is full (a write blocked on it has not counted yet), then the process waits on it or
# computes past that point.
filled() { (($(written "$pid") >= 60000)) || all_waiting "$pid"; }
blocked() { all_waiting "$pid" || (($(cpu_ticks "$pid") - start >= 10)); }

# A process whose output nobody reads ends on a stop signal within two seconds, by the signal,
# what cannot be written dropped: blocked in a write of held output or of one long text, or
# computing with output held. Rows: the signal, the code.
# Each row has a pipe of its own, which the test holds open and never reads.
while read -r signal code; do
    rm -f "$scratch/unread"
    mkfifo "$scratch/unread"
    exec 4<>"$scratch/unread"
    "$run" -e "$code" >"$scratch/unread" 2>"$scratch/err" &
    pid=$!
    await "$pid" filled
    start=$(cpu_ticks "$pid")
    await "$pid" blocked
    kill -s "$signal" "$pid"
    for _ in {1..40}; do
        running "$pid" || break
        sleep 0.05
    done
    if running "$pid"; then
        fail "unread output, $code: still running 2 s after SIG$signal"
        kill -s KILL "$pid"
    fi
    rc=0
    wait "$pid" || rc=$?
    want=$((128 + $(kill -l "$signal")))
    [[ $rc -eq $want ]] || fail "unread output, $code: status $rc, wanted $want; stderr: $(<"$scratch/err")"
    exec 4<&-
done <<'ROWS'
TERM forever [print {x}]
HUP write-stdout append/dup {} {x} 1000000 forever []
INT loop 20000 [print {xxxx}] forever []
ROWS

exit $failed
