#!/usr/bin/env bash
# The console's global words without a console window: ask and input read standard input a line
# at a time; quit writes no configuration for a console never launched, and a configuration
# that quit writes brings its history back in the next run with the same home folder.
set -u
run=$1
failed=0
home=$(mktemp -d "$PWD/words-tmp.XXXXXX")
trap 'rm -rf "$home"' EXIT
export HOME=$home

check() {  # name wanted got
    if [[ $2 != "$3" ]]; then
        printf 'FAIL %s\nwanted: %q\n   got: %q\n' "$1" "$2" "$3"
        failed=1
    fi
}

# the question on standard output, the line without its end (nor a carriage return before it),
# the next line left for the next reader, none once the input has ended; input asks nothing
script='a: ask "x? " b: input c: ask "y? " print mold reduce [a b c]'
for console in "" --console; do
    check "ask $console" 'x? y? ["abc" "d e" none]' "$(printf 'abc\r\nd e' | "$run" $console -e "$script" 2>&1)"
    check "ask at once at the end $console" 'x? [none none none]' \
        "$("$run" $console -e 'print mold reduce [ask "x? " input input]' 2>&1 </dev/null)"
done

# the terminal is never touched: no line is added to its buffer
check "terminal untouched" 'x? "abc" 0' \
    "$(printf 'abc\n' | "$run" --console -e 'a: ask "x? " print [mold a length? gui-console-ctx/terminal/lines]' 2>&1)"

# the dark mode a console never launched does not have: switching GPU? off and on raises nothing
for console in "" --console; do
    check "GPU? twice $console" "true" \
        "$("$run" $console -e 'system/view/GPU?: false system/view/GPU?: true print system/view/GPU?' 2>&1 </dev/null)"
done

# quit saves nothing where no console was launched, with or without the console engine
for console in "" --console; do
    "$run" $console -e 'quit' </dev/null >/dev/null 2>&1
    check "quit writes no file $console" "" "$(find "$home" -type f)"
done

# a configuration loaded in one run and written by quit gives its history to the next run
stand_ins='g: gui-console-ctx g/toggle-mouse-mode: g/toggle-menu-bar: does []'
"$run" --console -e "$stand_ins g/load-cfg insert g/cfg/history {print 42} quit" </dev/null >/dev/null 2>&1
check "configuration written" "yes" "$([[ -f $home/.nuv/Nuv-Console/console-cfg.nuv ]] && echo yes)"
second="$stand_ins g/terminal: object [box: history: none update-cfg: func [f c] []]
    g/set-font-color: func [c] [] g/load-cfg g/apply-cfg print mold reduce [system/console/history g/terminal/history]"
check "history read back" '[["print 42"] ["print 42"]]' "$("$run" --console -e "$second" </dev/null 2>&1)"
exit $failed
