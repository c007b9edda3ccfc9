#!/usr/bin/env python3
"""Measures the graphical console's costs, offscreen (SDL_VIDEODRIVER=offscreen), and prints each
beside its goal:

    key press       a key press to the end of its repaint, 10,000 lines of scroll-back in an
                    80x40 console (goal 8 ms); beside it a one-character print and its forced
                    repaint, the same road without the key's own handling
    print           one `print` of 10,000 lines through the print hooks (goal 1 s)
    long paste      a paste of one line of 10 KB, 100 KB and 1 MB into the input, to the end of
                    its repaint (goal 1 s for 1 MB); then a key press at the end of that line to
                    the end of its repaint (goal: as after a short line)
    idle CPU        the process's CPU time over --seconds at the prompt (goal 1% of a core),
                    offscreen and, where Xvfb is installed, under an X server
    first prompt    under Xvfb, the start of `nuv` to its first painted prompt (goal 250 ms):
                    the whole run of a console whose replayed keys type `quit` at that prompt,
                    best of 5
    RSS             resident memory at the prompt (goal 64 MB), and after 100,000 lines have
                    been printed (goal 16 MB more)

usage: bench/console.py [--nuv-run PATH] [--nuv PATH] [--seconds N]

The first three run bench/console.nuv in `nuv-run --console` on a console face shown in a window
of its own. The prompt is the console program's (`nuv`, and `nuv --catch` of a script of
100,000 prints).
The start-up of `nuv-run -e ""` with every unit is bench/startup.py's.

No Python or Lua twin: these figures are of the console window and the process that holds it,
which neither language has; their start-up is compared in bench/startup.py.
Nothing here is a test: a slow figure reports, it never fails the build.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "console.nuv")
TICK = os.sysconf("SC_CLK_TCK")
HOME = tempfile.mkdtemp(prefix="nuv-bench-home-")  # the console writes its configuration there


def environment(display=None):
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen", HOME=HOME)
    for name in ("NUV_GC_STRESS", "NUV_TEST_INPUT", "NUV_TEST_TRANSCRIPT", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    if display:
        env["DISPLAY"] = display
        env["SDL_VIDEODRIVER"] = "x11"
        env["NUV_TEST_NO_BLINK"] = "1"
    return env


def measure(nuv_run, mode):
    """The words bench/console.nuv reported for a mode, by their first word."""
    done = subprocess.run([nuv_run, "--console", SCRIPT, mode], env=environment(), stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True, timeout=600)
    found = {}
    for line in done.stderr.splitlines():
        words = line.split()
        if words:
            found[words[0]] = words[1:]
    if done.returncode != 0:
        print(f"  ({mode}: nuv-run ended with status {done.returncode}: {done.stderr.strip()[:200]})")
    return found


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime, stime


def rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def at_rest(process, limit=120.0):
    """Waits until the process has used at most 5% of a core over half a second (a blinking
    caret and the console's timer still run); False when it ended first."""
    deadline = time.monotonic() + limit
    last = None
    while time.monotonic() < deadline:
        if process.poll() is not None:
            return False
        ticks = cpu_ticks(process.pid)
        if last is not None and ticks - last <= 0.05 * 0.5 * TICK:
            return True
        last = ticks
        time.sleep(0.5)
    return True


class Running:
    """A program started for a measure, ended (by its own id) when the measure is taken."""

    def __init__(self, command, display=None):
        self.log = tempfile.TemporaryFile()
        self.process = subprocess.Popen(command, env=environment(display), stdout=self.log,
                                        stderr=subprocess.STDOUT)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()

    def output(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace").strip()


def at_prompt(command, seconds=None, display=None):
    """CPU share (of one core) over `seconds` and RSS (MB) of a program at rest; None when it
    ended instead of waiting, with what it printed."""
    with Running(command, display) as run:
        if not at_rest(run.process):
            return None, run.output()
        cpu = None
        if seconds:
            before, start = cpu_ticks(run.process.pid), time.monotonic()
            time.sleep(seconds)
            if run.process.poll() is not None:
                return None, run.output()
            cpu = (cpu_ticks(run.process.pid) - before) / TICK / (time.monotonic() - start)
        return (cpu, rss_mb(run.process.pid)), ""


class Xvfb:
    """An X server of its own for the measures under X; None as its display where Xvfb is not
    installed."""

    def __enter__(self):
        self.process = None
        self.display = None
        if not shutil.which("Xvfb"):
            return self
        read, write = os.pipe()
        self.process = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24",
                                         "-nolisten", "tcp"], pass_fds=(write,),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if number:
            self.display = ":" + number
        return self

    def __exit__(self, *_):
        if self.process:
            self.process.terminate()
            self.process.wait()


def first_prompt_ms(nuv, display, runs=5):
    """The best wall time of a console run whose replayed keys type quit at its first prompt."""
    with tempfile.TemporaryDirectory() as folder:
        keys = os.path.join(folder, "quit.input")
        with open(keys, "w") as f:
            f.write("text quit\nkey Return\n")
        env = dict(environment(display), NUV_TEST_INPUT=keys)
        best = float("inf")
        for _ in range(runs):
            start = time.perf_counter()
            done = subprocess.run([nuv], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  timeout=60)
            if done.returncode != 0:
                return None
            best = min(best, time.perf_counter() - start)
        return best * 1000.0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--nuv-run", default=os.path.join(HERE, "..", "build", "bin", "nuv-run"))
    parser.add_argument("--nuv", default=os.path.join(HERE, "..", "build", "bin", "nuv"))
    parser.add_argument("--seconds", type=float, default=10.0)
    args = parser.parse_args()
    try:
        return report(args)
    finally:
        shutil.rmtree(HOME, ignore_errors=True)


def report(args):

    keys = measure(args.nuv_run, "keys")
    if "press-key" in keys:
        print(f"key press to the end of its repaint, 10,000 lines, 80x40: "
              f"{float(keys['press-key'][0]):.2f} ms (goal <= 8 ms)")
    if "vprin-paint" in keys:
        print(f"  one-character print and its forced repaint: {float(keys['vprin-paint'][0]):.2f} ms")
    printed = measure(args.nuv_run, "print")
    if "print" in printed:
        print(f"print of 10,000 lines in one print: {float(printed['print'][0]):.0f} ms (goal <= 1000 ms)")
    pasted = measure(args.nuv_run, "paste")
    for size in ("10KB", "100KB", "1MB"):
        if f"paste-{size}" in pasted and f"key-after-{size}" in pasted:
            print(f"paste of one {size} line and its repaint: {float(pasted[f'paste-{size}'][0]):.0f} ms"
                  f"{' (goal <= 1000 ms)' if size == '1MB' else ''}; then a key press at its end: "
                  f"{float(pasted[f'key-after-{size}'][0]):.1f} ms")

    with tempfile.TemporaryDirectory() as folder:
        script = os.path.join(folder, "lines.nuv")
        with open(script, "w") as f:
            f.write("Nuv []\nrepeat i 100000 [print i]\n")
        prompt, said = at_prompt([args.nuv], args.seconds)
        after = at_prompt([args.nuv, "--catch", script])[0] if prompt else None
    what = "the console at its prompt"
    if not prompt:
        print(f"the console program did not wait at its prompt: {said.splitlines()[0] if said else '?'}")
    if prompt:
        cpu, rss = prompt
        print(f"idle CPU of {what} over {args.seconds:g} s: {cpu * 100:.2f}% of a core (goal <= 1%)")
        print(f"RSS of {what}: {rss:.1f} MB (goal <= 64 MB)")
    if prompt and after:
        print(f"RSS after 100,000 lines: {after[1]:.1f} MB, {after[1] - prompt[1]:+.1f} MB (goal <= +16 MB)")

    with Xvfb() as server:
        if not server.display:
            print("under X: Xvfb is not installed")
            return 0
        start = first_prompt_ms(args.nuv, server.display)
        if start is None:
            print("under X: the console did not end at its replayed quit")
        else:
            print(f"under X, start to the first painted prompt (and quit): {start:.0f} ms (goal <= 250 ms)")
        prompt, said = at_prompt([args.nuv], args.seconds, server.display)
        if prompt:
            print(f"under X, idle CPU at the prompt over {args.seconds:g} s: {prompt[0] * 100:.2f}% of a core "
                  "(goal <= 1%)")
        else:
            print(f"under X: the console did not wait at its prompt: {said.splitlines()[0] if said else '?'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
