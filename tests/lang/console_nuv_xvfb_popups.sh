#!/usr/bin/env bash
# The console under a real X server with no window manager, driven as a user drives it: clicks
# and keys made through XTest reach the server, and the console reads them from its connection.
# Fifty rounds open and close the About box and each menu; then, after the About box, a menu and
# the settings dialog each close, the X input focus is the console's window and a typed `1 + 1`
# answers "== 2". The process ends with status 0 at `quit` and says nothing on stderr.
# What the driver waits for is the server's state (the windows shown, the transcript's answers);
# each wait has a deadline, which only turns a hang into a failure.
run=$(cd "$(dirname "$1")" && pwd)
source "$(dirname "$0")/console_check.bash"
need_xvfb
mkdir "$work/home"

cat >"$work/drive.py" <<'EOF'
import ctypes, sys, time
transcript = sys.argv[1]
x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
ulong, p = ctypes.c_ulong, ctypes.c_void_p
x11.XOpenDisplay.restype = p
x11.XDefaultRootWindow.restype = ulong
x11.XDefaultRootWindow.argtypes = [p]
x11.XQueryTree.argtypes = [p, ulong, ctypes.POINTER(ulong), ctypes.POINTER(ulong),
                           ctypes.POINTER(ctypes.POINTER(ulong)), ctypes.POINTER(ctypes.c_uint)]
x11.XFree.argtypes = [p]
x11.XGetInputFocus.argtypes = [p, ctypes.POINTER(ulong), ctypes.POINTER(ctypes.c_int)]
x11.XKeysymToKeycode.argtypes = [p, ulong]
x11.XStringToKeysym.restype = ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XFlush.argtypes = [p]
xtst.XTestFakeMotionEvent.argtypes = [p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ulong]
xtst.XTestFakeButtonEvent.argtypes = [p, ctypes.c_uint, ctypes.c_int, ulong]
xtst.XTestFakeKeyEvent.argtypes = [p, ctypes.c_uint, ctypes.c_int, ulong]

class Attributes(ctypes.Structure):  # XWindowAttributes up to map_state
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", p), ("root", ulong),
                ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ulong), ("backing_pixel", ulong),
                ("save_under", ctypes.c_int), ("colormap", ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("rest", ctypes.c_char * 64)]
x11.XGetWindowAttributes.argtypes = [p, ulong, ctypes.POINTER(Attributes)]
# A window may go between the listing and the look at it: its error is let pass.
let_pass = ctypes.CFUNCTYPE(ctypes.c_int, p, p)(lambda display, error: 0)
x11.XSetErrorHandler.argtypes = [p]
x11.XSetErrorHandler(ctypes.cast(let_pass, p))

x = x11.XOpenDisplay(None)

def shown():
    """The windows shown on the root, bottom first: (id, x, y, width, height)."""
    root, parent, children, n = ulong(), ulong(), ctypes.POINTER(ulong)(), ctypes.c_uint()
    x11.XQueryTree(x, x11.XDefaultRootWindow(x), ctypes.byref(root), ctypes.byref(parent), ctypes.byref(children),
                   ctypes.byref(n))
    found = []
    for i in range(n.value):
        a = Attributes()
        if x11.XGetWindowAttributes(x, children[i], ctypes.byref(a)) and a.map_state == 2:
            found.append((children[i], a.x, a.y, a.width, a.height))
    if children:
        x11.XFree(children)
    return found

def within(test):
    deadline = time.time() + 20
    while time.time() < deadline:
        got = test()
        if got:
            return got
        time.sleep(0.005)
    return None

def until(what, test):
    got = within(test)
    if not got:
        print("FAIL waiting for", what, shown())
        sys.exit(1)
    return got

def click(px, py):
    # as a hand clicks: the pointer comes to rest, then the button goes down and up
    xtst.XTestFakeMotionEvent(x, -1, px, py, 0)
    x11.XFlush(x)
    time.sleep(0.01)
    xtst.XTestFakeButtonEvent(x, 1, 1, 0)
    x11.XFlush(x)
    time.sleep(0.01)
    xtst.XTestFakeButtonEvent(x, 1, 0, 0)
    x11.XFlush(x)

def key(name, shift=False):
    code = x11.XKeysymToKeycode(x, x11.XStringToKeysym(name.encode()))
    shift_code = x11.XKeysymToKeycode(x, x11.XStringToKeysym(b"Shift_L"))
    if shift:
        xtst.XTestFakeKeyEvent(x, shift_code, 1, 0)
    xtst.XTestFakeKeyEvent(x, code, 1, 0)
    xtst.XTestFakeKeyEvent(x, code, 0, 0)
    if shift:
        xtst.XTestFakeKeyEvent(x, shift_code, 0, 0)
    x11.XFlush(x)

def answers():
    with open(transcript) as f:
        return f.read().splitlines().count("== 2")

def focus():
    w, revert = ulong(), ctypes.c_int()
    x11.XGetInputFocus(x, ctypes.byref(w), ctypes.byref(revert))
    return w.value

console = until("the console", lambda: (lambda now: len(now) == 1 and now[0])(shown()))
cx, cy = console[1], console[2]
titles = {"File": (cx + 16, cy + 10), "Options": (cx + 63, cy + 10), "Help": (cx + 113, cy + 10)}

def one_more(what, test=lambda w: True):
    """One window besides the console is shown, and passes the test: that window."""
    def found():
        now = shown()
        return len(now) == 2 and test(now[1]) and now[1]
    return until(what, found)

def only_console(what):
    # The closed window's loop may still be ending: a hand would not click again sooner.
    until(what + " closed", lambda: len(shown()) == 1)
    time.sleep(0.05)

def menu(title):
    click(*titles[title])
    return one_more("the " + title + " menu")

def toggle(title):
    menu(title)
    click(*titles[title])
    only_console("the " + title + " menu")

def about():
    popup = menu("Help")
    click(popup[1] + 30, popup[2] + popup[4] - 14)  # its last item
    box = one_more("the About box", lambda w: w[3:] == (362, 332))
    click(box[1] + 186, box[2] + 313)  # Close
    only_console("the About box")

def settings():
    popup = menu("Options")
    click(popup[1] + 30, popup[2] + popup[4] - 12)  # its last item
    dialog = one_more("the settings", lambda w: w[3] > 300)
    click(dialog[1] + dialog[3] - 143, dialog[2] + dialog[4] - 24)  # Cancel
    only_console("the settings")

def typed_sum(after):
    before = answers()
    focused = within(lambda: focus() == console[0])
    for k, shift in (("1", 0), ("space", 0), ("equal", 1), ("space", 0), ("1", 0), ("Return", 0)):
        key(k, shift)
    until("== 2 after " + after, lambda: answers() == before + 1)
    print("after", after + ":", "the console has the focus," if focused else "the focus is elsewhere,", "1 + 1 == 2")

for i in range(50):
    about()
    for title in titles:
        toggle(title)
print("50 rounds")
typed_sum("the rounds")
about()
typed_sum("the About box")
toggle("File")
typed_sum("a menu")
settings()
typed_sum("the settings")
for k in "quit":
    key(k)
key("Return")
EOF

cat >"$work/session.sh" <<'EOF'
"$NUV" >"$WORK/out.txt" 2>&1 &
pid=$!
python3 "$WORK/drive.py" "$WORK/transcript.txt" >"$WORK/drive.txt" 2>&1 || kill $pid
wait $pid
echo $? >"$WORK/status"
EOF

(
    cd "$work" &&
        env -u SDL_VIDEODRIVER -u WAYLAND_DISPLAY HOME="$work/home" NUV_TEST_ANSWERS= NUV_TEST_NO_BLINK=1 \
            NUV_TEST_TRANSCRIPT="$work/transcript.txt" NUV="$run/nuv" WORK="$work" \
            timeout 100 xvfb-run -a -s "-screen 0 1024x768x24" bash "$work/session.sh"
)
check "the driver's steps" "50 rounds
after the rounds: the console has the focus, 1 + 1 == 2
after the About box: the console has the focus, 1 + 1 == 2
after a menu: the console has the focus, 1 + 1 == 2
after the settings: the console has the focus, 1 + 1 == 2" "$(cat "$work/drive.txt")"
check "exit status and output" "0 " "$(cat "$work/status") $(cat "$work/out.txt")"
exit $failed
