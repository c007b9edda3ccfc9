# Sourced by the console program's scripts: `check NAME WANTED GOT` reports a difference and sets
# `failed`, which the script gives as its status; `work` is a fresh folder under the test's own,
# removed on exit; `replay STEP...` runs the console program, $nuv, on replayed input and `said`
# gives the transcript it left.
set -u
failed=0
work=$(mktemp -d "$PWD/console-tmp.XXXXXX")
trap 'rm -rf "$work"' EXIT
check() {  # name wanted got
    if [[ $2 != "$3" ]]; then
        printf 'FAIL %s\nwanted: %q\n   got: %q\n' "$1" "$2" "$3"
        failed=1
    fi
}

# replay STEP...: one run of $nuv replaying the steps on the offscreen video driver, with the home
# folder $work/home and the dialogs' answers in the file $answers when that is set; its transcript
# lands in $work/transcript.txt, its output in $work/out.txt, its status in $status
replay() {
    mkdir -p "$work/home"
    printf '%s\n' "$@" >"$work/keys.input"
    rm -f "$work/transcript.txt"
    (
        cd "$work" &&
            env -u WAYLAND_DISPLAY HOME="$work/home" SDL_VIDEODRIVER=offscreen NUV_TEST_NO_BLINK=1 \
                NUV_TEST_ANSWERS="${answers:-}" NUV_TEST_INPUT="$work/keys.input" \
                NUV_TEST_TRANSCRIPT="$work/transcript.txt" timeout 60 "$nuv" >"$work/out.txt" 2>&1
    )
    status=$?
}
# the transcript's lines after its banner, joined by |
said() { tail -n +4 "$work/transcript.txt" | paste -sd'|'; }

# need_xvfb: ends the script as failed when no X server can be started for it
need_xvfb() {
    if ! command -v xvfb-run >/dev/null; then
        echo "xvfb-run is not installed"
        exit 1
    fi
}
