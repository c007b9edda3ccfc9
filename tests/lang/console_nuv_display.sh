#!/usr/bin/env bash
# The console program without a display it can reach: no display named, or one no server answers,
# and no video driver asked for. It says so in one line on standard error, naming nuv-run for
# scripts, writes nothing on standard output and ends with status 1 at once.
set -u
nuv=$(cd "$(dirname "$1")" && pwd)/nuv
failed=0
home=$(mktemp -d "$PWD/display-tmp.XXXXXX")
trap 'rm -rf "$home"' EXIT

check() {  # name env...
    local name=$1
    shift
    local out err rc
    out=$(env -u SDL_VIDEODRIVER -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" "$@" timeout 10 "$nuv" 2>"$home/err")
    rc=$?
    err=$(<"$home/err")
    if [[ $rc -ne 1 || -n $out || $(wc -l <"$home/err") -ne 1 || $err != *nuv-run* ]]; then
        printf 'FAIL %s: status %s, stdout %q, stderr %q\n' "$name" "$rc" "$out" "$err"
        failed=1
    fi
}

check "no display"
check "a display no server answers" DISPLAY=:97
check "an empty display" DISPLAY=
exit $failed
