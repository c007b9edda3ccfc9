#!/usr/bin/env bash
# The console program's configuration under the offscreen video driver, with replayed keys:
# quit, q and the close box end the program when the file cannot be written, telling why in one
# line on standard error; a home folder that is a plain file, or none at all, starts the console
# on the defaults, saying once that nothing is saved, as a pipe in the file's place does; a size
# written by hand far beyond the screen is kept on it; a file that does not load is kept as
# console-cfg.nuv.bad and said so in one line; the file is written after each command that
# changed it, counted by the folder's rename events; and a script that prints and quits has its
# words painted and presented before the window goes.
run_dir=$(cd "$(dirname "$1")" && pwd)
nuv=$run_dir/nuv
source "$(dirname "$0")/console_check.bash"

# start HOME STEP...: one run of nuv with that home folder replaying the steps, under the command
# prefix `runner` when one is set; the status, standard output, standard error and the
# transcript after its banner are kept
runner=()
start() {
    local home=$1
    shift
    printf '%s\n' "$@" >"$work/keys.input"
    rm -f "$work/transcript.txt"
    (
        cd "$work" &&
            "${runner[@]}" env -u WAYLAND_DISPLAY HOME="$home" SDL_VIDEODRIVER=offscreen \
                NUV_TEST_NO_BLINK=1 NUV_TEST_INPUT="$work/keys.input" \
                NUV_TEST_TRANSCRIPT="$work/transcript.txt" \
                timeout 60 "$nuv" >"$work/out.txt" 2>"$work/err.txt"
    )
    status=$?
    out=$(<"$work/out.txt")
    err=$(<"$work/err.txt")
    said=$(tail -n +4 "$work/transcript.txt" | paste -sd'|')
}

# configuration HOME: the file's path under that home folder
configuration() { printf '%s' "$1/.nuv/Nuv-Console/console-cfg.nuv"; }

# A file that cannot be written: every way out ends the program with the status asked, and the
# failure is told once, though each prompt tried again.
home=$work/folder
mkdir -p "$(configuration "$home")"
told="The console's configuration could not be saved: %$(configuration "$home") is a folder"
for way in "text quit/return 3|key Return|3" "text 1 + 1|key Return|text q|key Return|0" \
    "text 1 + 1|key Return|close|0"; do
    IFS='|' read -ra steps <<<"$way"
    start "$home" "${steps[@]:0:${#steps[@]}-1}"
    check "unwritable, ${steps[*]}" "${steps[-1]} $told" "$status $err"
done

# A home folder that is a plain file: the defaults, one line saying so, and nothing written.
home=$work/plain
printf 'x' >"$home"
start "$home" "text 1 + 1" "key Return" "text system/console/size/x > 10" "key Return" \
    "text quit" "key Return"
# The reason's path is clipped as error reports clip their arguments, so only its start is kept.
note="The console's configuration will not be saved: cannot make %$home/.nuv/Nuv-Console/"
note+=" (Access Error: cannot open: %/"
first=${said%%|*}
reason=${first#*"(Access Error: cannot open: %/"}
check "home a plain file" "0  $note|1 + 1|== 2|system/console/size/x > 10|== true|quit|x" \
    "$status $err ${said/"$reason"/}|$(<"$home")"
[[ $reason == *")" && $home/ == "/${reason%)}"* ]] ||
    check "home a plain file: the reason names the home folder" "%$home/)" "$reason"

# No home folder (HOME empty) and no runtime folder: the defaults, one line saying nothing is
# saved. A pipe in the file's place: neither read nor kept nor written, so the console waits for
# no writer; one line says so.
runner=(env -u XDG_RUNTIME_DIR)
start "" "text 1 + 1" "key Return" "text quit" "key Return"
note="The console's configuration will not be saved: there is no home folder (HOME) nor folder"
note+=" of the user's own under XDG_RUNTIME_DIR to keep it in"
check "no home folder" "0  $note|1 + 1|== 2|quit" "$status $err $said"
runner=()
home=$work/piped
cfg=$(configuration "$home")
mkdir -p "$(dirname "$cfg")"
mkfifo -m 644 "$cfg"
start "$home" "text 1 + 1" "key Return" "text quit" "key Return"
note="The console's configuration could not be loaded nor kept, and will not be saved:"
note+=" %$cfg is no regular file"
check "a pipe in its place" "0  $note|1 + 1|== 2|quit fifo 644 -" \
    "$status $err $said $(stat -c '%F %a' "$cfg") $(ls "$cfg.bad" 2>/dev/null || echo -)"

# Sizes and places far beyond the screen (1024x768 here) are kept on it.
home=$work/huge
mkdir -p "$(dirname "$(configuration "$home")")"
for row in "win-size: 100000x100000 win-pos: (-50000, 3)|1024x768 (0, 0)" \
    "win-size: 16400x400 win-pos: (100, 50)|1024x400 (0, 50)"; do
    printf 'Nuv []\n%s\n' "${row%|*}" >"$(configuration "$home")"
    start "$home" "text print [gui-console-ctx/win/size gui-console-ctx/win/offset]" "key Return" \
        "text quit" "key Return"
    check "kept on the screen: ${row%|*}" "0 ${row#*|}" "$status $(sed -n 2p <<<"${said//|/$'\n'}")"
done

# A file that does not load is kept as .bad, the last one only; the console says so in one line
# and starts on the defaults, which replace it at the first prompt.
home=$work/broken
cfg=$(configuration "$home")
mkdir -p "$(dirname "$cfg")"
for row in 'history: ["ls" {unclosed] font-size: 14|invalid string at {unclosed] font-size: 14' \
    'font-size: (12|missing ) at (12'; do
    printf 'Nuv []\n%s' "${row%|*}" >"$cfg"
    cp "$cfg" "$work/original"
    start "$home" "text system/console/history" "key Return" "text quit" "key Return"
    check "broken ${row%|*}: kept" "same" "$(cmp -s "$cfg.bad" "$work/original" && echo same)"
    note="The console's configuration could not be loaded and is kept as %$cfg.bad:"
    note+=" Syntax Error: (line 2) ${row#*|}"
    check "broken ${row%|*}: said once, then the defaults" \
        "0 $note|system/console/history|== [\"system/console/history\"]|quit|font-size: 11" \
        "$status $said|$(grep '^font-size' "$cfg")"
done

# The writes: each one renames a new file over the configuration, so the folder's moves onto
# its name count them, read once the program has ended. The first run has no file: its first
# prompt writes one; an empty line and an escaped one change nothing; a command of three lines
# writes once, as do two settings changed by one command; quit writes the line "quit" into the
# history. The second run finds
# its file as it would write it, and writes after its one command and at quit.
cat >"$work/count.py" <<'EOF'
# count.py FOLDER RESULT COMMAND...: runs the command, then writes to RESULT how many times it
# wrote console-cfg.nuv in FOLDER (closed after writing, or renamed onto that name); the
# command's status is its own
import ctypes, os, subprocess, sys
libc = ctypes.CDLL(None, use_errno=True)
IN_CLOSE_WRITE, IN_MOVED_TO, IN_NONBLOCK = 0x8, 0x80, 0o4000
fd = libc.inotify_init1(IN_NONBLOCK)
if fd < 0 or libc.inotify_add_watch(fd, sys.argv[1].encode(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0:
    sys.exit("no inotify watch on " + sys.argv[1])
status = subprocess.run(sys.argv[3:]).returncode
writes = 0
while True:
    try:
        events = os.read(fd, 65536)
    except BlockingIOError:
        break
    at = 0
    while at < len(events):
        length = int.from_bytes(events[at + 12:at + 16], "little")
        if events[at + 16:at + 16 + length].rstrip(b"\0") == b"console-cfg.nuv":
            writes += 1
        at += 16 + length
with open(sys.argv[2], "w") as result:
    result.write(str(writes))
sys.exit(status)
EOF
home=$work/counted
cfg=$(configuration "$home")
mkdir -p "$(dirname "$cfg")"
runner=(python3 "$work/count.py" "$(dirname "$cfg")" "$work/writes")
start "$home" "text 1 + 1" "key Return" "key Return" "text 2 + 2" "key Return" \
    "text b: [" "key Return" "text 1" "key Return" "text ]" "key Return" "text abc" "key Escape" \
    "text gui-console-ctx/cfg/font-color: 1.2.3 gui-console-ctx/cfg/background: 4.5.6" "key Return" \
    "text quit" "key Return"
check "writes of a first session" "0 6 font-color: 1.2.3|background: 4.5.6" \
    "$status $(<"$work/writes") $(grep -E '^(font-color|background)' "$cfg" | paste -sd'|')"
start "$home" "text 3 + 3" "key Return" "text quit" "key Return"
check "writes of a second session" "0 2" "$status $(<"$work/writes")"
runner=()
# a session that ends without quit (the replay runs out) keeps what its commands entered
start "$home" "text 7 * 6" "key Return"
check "kept without quit" '75 history: ["7 * 6" "quit" "3 + 3"' \
    "$status $(grep -o '^history: \[[^]]*' "$cfg" | cut -c1-32)"

# A script that prints and quits: its words are in the transcript, and the last frame presented
# on the screen shows them on the first row.
mkdir "$work/frames"
rm -f "$work/transcript.txt"
printf 'Nuv []\nprint "script done" quit\n' >"$work/frames/s.nuv"
(
    cd "$work/frames" &&
        env -u WAYLAND_DISPLAY HOME="$work/scripted" SDL_VIDEODRIVER=offscreen \
            NUV_TEST_NO_BLINK=1 SDL_VIDEO_OFFSCREEN_SAVE_FRAMES=1 \
            NUV_TEST_TRANSCRIPT="$work/transcript.txt" \
            timeout 60 "$nuv" s.nuv >"$work/out.txt" 2>&1
)
status=$?
last=$(cd "$work/frames" && ls SDL_window*.bmp 2>/dev/null | tail -n 1)
cat >"$work/ink.nuv" <<'EOF'
Nuv []
; the width of the ink in the first row of text, under the menu bar, between the caret and the
; middle (the scroll bar's arrows stand at the right): about that of 11 characters
img: load to file! system/script/args
left: right: none
repeat x img/size/x / 2 [
    repeat y 20 [
        if (first pick img as-pair x + 2 y + 20) < 128 [left: any [left x + 2] right: x + 2]
    ]
]
print either all [left 70 <= width: right - left width <= 110] ["yes"] [reduce ["no:" left right]]
EOF
ink=$([[ -n $last ]] &&
    SDL_VIDEODRIVER=offscreen "$run_dir/nuv-run" "$work/ink.nuv" "$work/frames/$last" 2>&1)
check "a script's last words: status, output, transcript" "0  script done" \
    "$status $(<"$work/out.txt") $(<"$work/transcript.txt")"
check "a script's last words on the screen" "yes" "$ink"
exit $failed
