#!/usr/bin/env bash
# The console program's command line as the runner reads it, on the offscreen video driver
# asked for: --help and --version print what the runner prints and end with its status, opening
# no console; a script named there runs with its own header, folder and arguments in
# system/script, and its error's report names its own calls and file and none of the console's.
run_dir=$(cd "$(dirname "$1")" && pwd)
nuv=$run_dir/nuv
source "$(dirname "$0")/console_check.bash"
mkdir "$work/home" "$work/sub"
export HOME=$work/home SDL_VIDEODRIVER=offscreen NUV_TEST_NO_BLINK=1
unset NUV_TEST_INPUT NUV_TEST_TRANSCRIPT WAYLAND_DISPLAY

# answer PROGRAM ARG...: what the program prints on either stream, then its status
answer() {
    local program=$1
    shift
    timeout 60 "$program" "$@" 2>&1
    echo "status $?"
}
for args in "--help" "--version" "--help x" "--version --help"; do
    # shellcheck disable=SC2086  # the arguments are split at blanks
    check "nuv $args" "$(answer "$1" $args)" "$(answer "$nuv" $args)"
done

cat >"$work/sub/greet.nuv" <<'EOF'
#!/usr/bin/env nuv
Nuv [Title: "Greeter"]
print [system/script/header/title mold system/script/args mold system/options/args]
print system/script/path = what-dir
f: does [g] g: does [1 / 0] f
EOF
printf '%s\n' "text system/script/header/title" "key Return" "text quit" "key Return" >"$work/quit.input"
(
    cd "$work" &&
        NUV_TEST_INPUT=$work/quit.input NUV_TEST_TRANSCRIPT=$work/transcript.txt \
            timeout 60 "$nuv" sub/greet.nuv Zed "2 3" >"$work/out.txt" 2>&1
)
check "script's status and output" "0 " "$? $(cat "$work/out.txt")"
check "script's header, arguments and report, then the console's header" \
    'Greeter {Zed "2 3"} ["Zed" "2 3"]|true|*** Math Error: attempt to divide by zero|*** Where: /|*** Near : 1 / 0|*** Stack: f g|*** Files: %greet.nuv|system/script/header/title|== "Nuv GUI Console"|quit' \
    "$(paste -sd'|' "$work/transcript.txt")"
exit $failed
