#!/usr/bin/env bash
# The whole console under a real X server, as ./run starts it: nuv opens its window, the replayed
# keys type "1 + 2" and Return, and the console answers "== 3" on the screen. The transcript holds
# what was typed and what was printed, in order; the window's own picture equals the screen's
# picture at the window's place; the row of "== 3" is that text drawn in the console's font and
# colours; quit ends the program with status 0 and writes the configuration.
run=$(cd "$(dirname "$1")" && pwd)
source "$(dirname "$0")/console_check.bash"
if ! command -v xvfb-run >/dev/null; then
    echo "xvfb-run is not installed"
    exit 1
fi

mkdir "$work/home"
printf '%s\n' "wait 300" "text 1 + 2" "key Return" "wait 200" "snapshot $work/shot.png" \
    "screen-snapshot $work/root.png" "text quit" "key Return" >"$work/keys.input"
(
    cd "$work" &&
        env -u SDL_VIDEODRIVER -u WAYLAND_DISPLAY HOME="$work/home" NUV_TEST_ANSWERS= \
            NUV_TEST_NO_BLINK=1 NUV_TEST_INPUT="$work/keys.input" \
            NUV_TEST_TRANSCRIPT="$work/transcript.txt" \
            timeout 60 xvfb-run -a -s "-screen 0 1024x768x24" "$run/nuv" >"$work/out.txt" 2>&1
)
status=$?
cfg=$work/home/.nuv/Nuv-Console/console-cfg.nuv
check "exit status and output" "0 " "$status $(cat "$work/out.txt")"
check "configuration written" "yes" "$([[ -f $cfg ]] && echo yes)"
check "transcript: the typed line, then its result" "1 + 2|== 3" \
    "$(grep -xE '1 \+ 2|== 3' "$work/transcript.txt" | paste -sd'|')"

# The pictures as raw pixels, and "== 3" drawn as the console draws it: its font and colours
# from the configuration it wrote, three pixels in from the left as the terminal pads its lines.
cat >"$work/pixels.nuv" <<'EOF'
Nuv []
cfg: load %home/.nuv/Nuv-Console/console-cfg.nuv
raw: func [img file] [write file img/rgb to-pair img/size]
f: make font! [name: cfg/font-name size: cfg/font-size color: cfg/font-color]
probe-face: make face! [type: 'rich-text size: 400x100 text: "== 3" font: f]
row: make image! reduce [as-pair 60 to-integer second size-text probe-face cfg/background]
draw row compose [font (f) pen (cfg/font-color) text 3x0 "== 3"]
print reduce [
    raw load %shot.png %shot.rgb
    raw load %root.png %root.rgb
    raw row %row.rgb
    to-pair cfg/win-pos
]
EOF
pixels=$(cd "$work" && SDL_VIDEODRIVER=offscreen "$1" pixels.nuv 2>&1)
verdicts=$(python3 - "$work" $pixels <<'EOF'
import sys
work = sys.argv[1]
sizes = [tuple(int(n) for n in s.split('x')) for s in sys.argv[2:6]]
shot_size, root_size, row_size, pos = sizes
def load(name, size):
    data = open(f"{work}/{name}", "rb").read()
    assert len(data) == size[0] * size[1] * 3, name
    return data
shot, root, row = load("shot.rgb", shot_size), load("root.rgb", root_size), load("row.rgb", row_size)
def differing(a, a_w, ax, ay, b, b_w, w, h):
    # pixels of the w x h rectangle differing by more than 24 in a channel
    n = 0
    for y in range(h):
        i = ((ay + y) * a_w + ax) * 3
        j = y * b_w * 3
        ra, rb = a[i:i + w * 3], b[j:j + w * 3]
        for k in range(0, w * 3, 3):
            if max(abs(ra[k] - rb[k]), abs(ra[k + 1] - rb[k + 1]), abs(ra[k + 2] - rb[k + 2])) > 24:
                n += 1
    return n
w, h = shot_size
fits = pos[0] + w <= root_size[0] and pos[1] + h <= root_size[1]
screen = "outside" if not fits else differing(root, root_size[0], pos[0], pos[1], shot, w, w, h) * 1000 <= w * h * 5
# the row: the best place of the drawn text among the console's rows
rw, rh = row_size
best = min(differing(shot, w, 0, y, row, rw, rw, rh) for y in range(0, h - rh))
print(screen, best * 1000 <= rw * rh * 5)
EOF
)
check "the window's picture is the screen's at its place; the row of == 3 is that text drawn" "True True" "$verdicts"
exit $failed
