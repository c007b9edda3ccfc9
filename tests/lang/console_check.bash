# Sourced by the console program's scripts: `check NAME WANTED GOT` reports a difference and sets
# `failed`, which the script gives as its status; `work` is a fresh folder under the test's own,
# removed on exit.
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
