#!/usr/bin/env bash
# Start-up makes system/view and its platform object without loading SDL2, Cairo or Pango, with
# or without a display named: the runner's own mapped libraries are read after start-up. The
# screens start empty, unless test displays are given, and the first question that needs the
# displays fills them, also when the clipboard started video or the displays were listed before.
run=$1
status=0
expect() {  # expect WHAT WANTED GOT
    if [ "$3" != "$2" ]; then
        echo "FAIL $1: wanted '$2', got '$3'"
        status=1
    fi
}
check='m: read %/proc/self/maps
print [object? system/view/platform find m "libSDL2" find m "libcairo" find m "libpango" length? system/view/screens]'
for display in "" ":0"; do
    if [ -n "$display" ]; then got=$(DISPLAY=$display "$run" -e "$check" 2>&1)
    else got=$(env -u DISPLAY -u NUV_TEST_SCREENS "$run" -e "$check" 2>&1); fi
    expect "start-up with DISPLAY '$display'" "true none none none 0" "$got"
done
got=$(NUV_TEST_SCREENS="2880x1620@144,1280x1024@96+2880+0" "$run" -e "$check" 2>&1)
expect "start-up with test displays" "true none none none 2" "$got"

first='s: system/view/screens n: length? s h: system/view/platform/get-current-screen
print [n length? s s/1/state/1 = h s/1/type]'
expect "the first display question" "0 1 true screen" "$(DISPLAY=:0 "$run" -e "$first" 2>&1)"
expect "the first display question after the clipboard" "0 1 true screen" \
    "$(DISPLAY=:0 "$run" -e "write-clipboard {x} $first" 2>&1)"
expect "the first display question after a listing" "0 1 true screen" \
    "$(DISPLAY=:0 "$run" -e "system/view/platform/fetch-all-screens $first" 2>&1)"
exit $status
