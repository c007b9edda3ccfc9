"""The console program's pictures as its scripts check them: snapshots read back as pixels, and
a text drawn as the console draws a line, to be found among a picture's rows. The pixels come
from the headless runner, which reads the PNG files and draws the text in the font and colours
of the configuration the console wrote under the work folder's home."""
import os
import subprocess
import sys

# Reads each picture, draws the text (three pixels in, as the terminal pads its lines, one row
# high, with room after it), and prints their sizes and the configuration's window position.
PIXELS = r"""Nuv []
cfg: load %home/.nuv/Nuv-Console/console-cfg.nuv
raw: func [img file] [write file img/rgb prin [to-pair img/size ""]]
line: take system/options/args
f: make font! [name: cfg/font-name size: cfg/font-size color: cfg/font-color]
probe-face: make face! [type: 'rich-text size: 400x100 text: line font: f]
extent: size-text probe-face
row: make image! reduce [as-pair 20 + to-integer first extent to-integer second extent cfg/background]
draw row compose [font (f) pen (cfg/font-color) text 3x0 (line)]
foreach file system/options/args [raw load to-file file to-file rejoin [file ".rgb"]]
raw row %row.rgb
print to-pair cfg/win-pos
"""


class Picture:
    def __init__(self, path, size):
        self.width, self.height = size
        self.data = open(path, "rb").read()
        assert len(self.data) == self.width * self.height * 3, path


def pictures(runner, work, text, names):
    """The pictures named (PNG files in `work`), the text drawn as a console row, and the
    configuration's window position (x, y)."""
    with open(os.path.join(work, "pixels.nuv"), "w") as f:
        f.write(PIXELS)
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen")
    out = subprocess.run([runner, "pixels.nuv", text, *names], cwd=work, env=env, capture_output=True, text=True)
    sizes = [tuple(int(n) for n in s.split("x")) for s in out.stdout.split()]
    assert len(sizes) == len(names) + 2, out.stdout + out.stderr
    pics = [Picture(os.path.join(work, f"{name}.rgb"), size) for name, size in zip(names, sizes)]
    row = Picture(os.path.join(work, "row.rgb"), sizes[len(names)])
    return pics, row, sizes[-1]


def differing(a, ax, ay, b, w, h):
    """Pixels of the w x h rectangle of picture a at (ax, ay) that differ from those of picture b
    at (0, 0) by more than 24 in a channel."""
    n = 0
    for y in range(h):
        i = ((ay + y) * a.width + ax) * 3
        j = y * b.width * 3
        ra, rb = a.data[i:i + w * 3], b.data[j:j + w * 3]
        for k in range(0, w * 3, 3):
            if max(abs(ra[k] - rb[k]), abs(ra[k + 1] - rb[k + 1]), abs(ra[k + 2] - rb[k + 2])) > 24:
                n += 1
    return n


def close(count, w, h):
    """Whether that many differing pixels of w x h are few enough (at most 0.5%) to call the two
    the same picture."""
    return count * 1000 <= w * h * 5


def find_row(pic, row):
    """The top of the row of the picture most like the drawn row, or None when none is close."""
    best, at = min((differing(pic, 0, y, row, row.width, row.height), y) for y in range(pic.height - row.height))
    return at if close(best, row.width, row.height) else None


def window_on_screen(runner, work, text, shot="shot.png", root="root.png"):
    """The verdicts of a window's snapshot and the screen's taken with it: whether the window's
    picture is the screen's at the window's place ("outside" when it does not fit there), and
    whether the row of the text is drawn in the window's picture, as "True True" when both hold."""
    (window, screen), row, pos = pictures(runner, work, text, [shot, root])
    w, h = window.width, window.height
    fits = pos[0] + w <= screen.width and pos[1] + h <= screen.height
    same = "outside" if not fits else close(differing(screen, pos[0], pos[1], window, w, h), w, h)
    return f"{same} {find_row(window, row) is not None}"


if __name__ == "__main__":
    # console_rows.py RUNNER WORK TEXT: the verdicts of WORK's shot.png and root.png
    print(window_on_screen(*sys.argv[1:4]))
