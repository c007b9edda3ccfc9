#!/usr/bin/env python3
"""The example programs under examples/, each run as a user runs it.

Usage: examples_test.py NUV-RUN EXAMPLES-DIR FIXTURES-DIR

Command-line examples run with arguments over the small files in FIXTURES-DIR, from that folder
so relative names are tried, and must print what the table below says and end with its status.
Window examples run under the offscreen video driver with a replay that types into them, takes
a snapshot and closes the window; the faces they leave are printed after the window closes.
The fetch example reads a page from a server on 127.0.0.1 that this test starts, never from the
internet, with HOME in a temporary folder so that its download cache is its own.
"""

import functools
import http.server
import os
import subprocess
import sys
import tempfile
import threading

NUV_RUN, EXAMPLES, FIXTURES = sys.argv[1:4]

# (example, arguments, status, printed lines)
COMMANDS = [
    ("csv-to-json", ["people.csv"], 0,
     ['[{"name":"Ann","age":34,"city":"Oslo"},{"name":"Bo, Jr.","age":7,"city":"New \\"York\\""}]']),
    ("csv-to-json", ["missing.csv"], 1, ["no such file: missing.csv"]),
    ("csv-to-json", [], 2, ["usage: nuv-run csv-to-json.nuv FILE.csv"]),
    ("word-count", ["words.txt", "3"], 0,
     ["lines: 4", "words: 12", "characters: 51", "the          4", "sat          2", "cat          1"]),
    ("calc", ["2 + 3 * (4 - 1)", "10 - 4 - 3", "-(2.5*2)", "8 / 4 / 2"], 0,
     ["2 + 3 * (4 - 1) => 11", "10 - 4 - 3 => 3", "-(2.5*2) => -5.0", "8 / 4 / 2 => 1"]),
    ("calc", ["1 / 0", "2 +", "(1"], 1,
     ["1 / 0 => error: zero-divide", "2 + => not an expression", "(1 => not an expression"]),
    ("greet", ["Ann", "Bo"], 0, ["Hello, Ann!", "Hello, Bo!"]),
    ("greet", ["--shout", "--times", "2", "--greeting", "Hi", "Ann"], 0, ["HI, ANN!", "HI, ANN!"]),
    ("greet", ["--times", "x", "Ann"], 2,
     ["usage: nuv-run greet.nuv [--shout] [--times N] [--greeting TEXT] NAME ..."]),
    ("ini", ["settings.ini"], 0,
     ['name = "demo"', 'logging.file = ""', 'logging.level = "debug"', 'server.host = "example.org"',
      'server.port = "8080"', 'server.root = "/srv/www ; kept as written"']),
    ("ini", ["settings.ini", "server.port"], 0, ["8080"]),
    ("ini", ["settings.ini", "name"], 0, ["demo"]),
    ("ini", ["settings.ini", "server.user"], 1, ["no setting server.user"]),
    ("ini", ["broken.ini"], 1, ["broken.ini:3: cannot read this line"]),
    ("ini", [], 2, ["usage: nuv-run ini.nuv FILE [SECTION.KEY]"]),
    ("fetch", [], 2, ["usage: nuv-run fetch.nuv [--update] URL"]),
    ("fetch", ["ftp://example.com/a"], 2, ["not a web address: ftp://example.com/a"]),
]

PAGE = b"<html>\n<head><title>A  small\n page</title></head>\n<body>Hello.</body>\n</html>\n"

SIZE = f"size: {len(PAGE)} characters in 5 lines"

# (arguments before the URL, whether the server is up, status, printed lines after the
# page's); the runs share one cache, in this order.
FETCHES = [
    ([], True, 0, ["from: the network", SIZE, "title: A small page"]),
    ([], True, 0, ["from: the cache", SIZE, "title: A small page"]),
    ([], False, 0, ["from: the cache", SIZE, "title: A small page"]),
    (["--update"], False, 1, []),
    (["--update"], True, 0, ["from: the network", SIZE, "title: A small page"]),
]

# (example, replay steps, what to print once the window has closed, printed lines)
WINDOWS = [
    ("temperature", ["click left 150 20", "key ctrl+a", "text 100", "snapshot {png}", "close"],
     "[c/text f/text k/text]", ["100 212.0 °F 373.2 K"]),
    ("temperature", ["click left 150 20", "key ctrl+a", "text warm", "close"],
     "[c/text f/text k/text]", ["warm - -"]),
    ("clock", ["wait 1200", "snapshot {png}", "close"],
     "[time? load digital/text length? clock/draw]", ["true 70"]),
    # A submit with two bad fields marks them; mended, the form welcomes.
    ("form", ["click left 150 20", "text Ann", "click left 150 55", "text ann@example",
              "click left 150 88", "text 7", "click left 110 120", "snapshot {png}", "close"],
     "[mold name-problem/text mold email-problem/text mold age-problem/text mold result/text]",
     ['"" "write it as name@example.com" "must be between 13 and 130" '
      '"Please correct the fields marked in red."']),
    ("form", ["click left 110 120", "click left 150 55", "text ann@example", "key end", "text .com",
              "click left 150 20", "text  Ann ", "click left 150 88", "text 42", "click left 110 120",
              "snapshot {png}", "close"],
     "[mold name-problem/text mold email-problem/text mold age-problem/text mold result/text]",
     ['"" "" "" "Welcome, Ann! You are signed up."']),
    # Typing narrows the list, in any case; a backspace widens it again; a click picks.
    ("filter-list", ["text AN", "snapshot {png}", "close"],
     "[length? list/data form list/data count/text]", ["3 Banana Mango Orange 3 of 24 shown"]),
    ("filter-list", ["text berryx", "key backspace", "click left 60 104", "snapshot {png}", "close"],
     "[form list/data picked/text count/text]",
     ["Blackberry Blueberry Raspberry Strawberry Blueberry 4 of 24 shown"]),
    # Two strokes in two colours, the dot where the pointer is; moves outside the pad draw
    # nothing; Clear leaves the dot and no stroke.
    ("sketch", ["move 50 50", "down left 50 50", "move 100 80", "move 150 60", "up left 150 60",
                "move 500 500", "click left 150 331", "down left 60 200", "move 300 220",
                "up left 300 220", "move 330 100", "snapshot {png}", "close"],
     "[mold spot/2 mold strokes count/text]",
     ["(320, 90) [pen 40.90.200 line (40, 40) (40, 40) (90, 70) (140, 50) pen 200.30.30 "
      "line (50, 190) (50, 190) (290, 210)] strokes: 2"]),
    ("sketch", ["down left 50 50", "move 100 80", "up left 100 80", "click left 300 331", "move 20 20",
                "close"],
     "[mold spot/2 mold strokes count/text]", ["(10, 10) [] strokes: 0"]),
]


def run(command, env=None):
    # The examples take relative names from PWD, as a shell sets it for the folder it runs in.
    env = dict(env or os.environ, PWD=FIXTURES)
    done = subprocess.run(command, cwd=FIXTURES, env=env, capture_output=True, text=True, timeout=60)
    return done.returncode, done.stdout.splitlines(), done.stderr


class Quiet(http.server.SimpleHTTPRequestHandler):
    """Serves the folder and counts the requests, without logging them."""
    requests = 0

    def do_GET(self):
        Quiet.requests += 1
        super().do_GET()

    def log_message(self, *args):
        pass


def fetch_through_the_cache():
    """The FETCHES runs of the fetch example, with the page served while each wants it."""
    failures = []
    with tempfile.TemporaryDirectory() as temp:
        site, home = os.path.join(temp, "site"), os.path.join(temp, "home")
        os.mkdir(site)
        os.mkdir(home)
        with open(os.path.join(site, "page.html"), "wb") as f:
            f.write(PAGE)
        env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}
        env["HOME"] = home
        handler = functools.partial(Quiet, directory=site)
        port = 0
        for args, up, status, lines in FETCHES:
            # A server is made for each run that wants one, on the port of the first, and
            # closed after it, so that nothing answers the runs that must take the copy.
            server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler) if up else None
            if server:
                port = server.server_address[1]
                serving = threading.Thread(target=server.serve_forever)
                serving.start()
            url = f"http://127.0.0.1:{port}/page.html"
            Quiet.requests = 0
            try:
                got = run([NUV_RUN, os.path.join(EXAMPLES, "fetch.nuv")] + args + [url], env)
            finally:
                if server:
                    server.shutdown()
                    serving.join()
                    server.server_close()
            copy = os.path.join(home, ".nuv", "cache")
            if status == 0:
                wanted = [f"page: {url}"] + lines
                asked = 1 if "from: the network" in lines else 0
                if got[0] != 0 or got[1][:-1] != wanted or not got[1][-1].startswith("copy: " + copy):
                    failures.append(f"fetch {args} (server {'up' if up else 'down'}): wanted {wanted}, got {got}")
                if Quiet.requests != asked:
                    failures.append(f"fetch {args}: the server was asked {Quiet.requests} times, not {asked}")
            elif got[:2] != (status, [f"cannot fetch {url} - no-connect"]):
                failures.append(f"fetch {args} (server down): wanted status {status}, got {got}")
    return failures


def main():
    failures = []
    for name, args, status, lines in COMMANDS:
        got = run([NUV_RUN, os.path.join(EXAMPLES, name + ".nuv")] + args)
        if got[:2] != (status, lines):
            failures.append(f"{name} {args}: wanted status {status} and {lines}, got {got}")

    with tempfile.TemporaryDirectory() as temp:
        env = dict(os.environ, SDL_VIDEODRIVER="offscreen")
        for i, (name, steps, shown, lines) in enumerate(WINDOWS):
            png = os.path.join(temp, f"{name}-{i}.png")
            replay = os.path.join(temp, f"{name}-{i}.replay")
            with open(replay, "w") as f:
                f.write("\n".join(step.format(png=png) for step in steps) + "\n")
            env["NUV_TEST_INPUT"] = replay
            script = os.path.join(EXAMPLES, name + ".nuv")
            got = run([NUV_RUN, "-e", f"do to-file {{{script}}} print {shown}"], env)
            if got[:2] != (0, lines) or got[2]:
                failures.append(f"{name} {steps}: wanted {lines}, got {got}")
            if any(s.startswith("snapshot") for s in steps):
                with open(png, "rb") as f:
                    if f.read(8) != b"\x89PNG\r\n\x1a\n":
                        failures.append(f"{name}: the snapshot is no PNG")
                if os.environ.get("NUV_KEEP_SNAPSHOTS"):
                    os.replace(png, os.path.join(os.environ["NUV_KEEP_SNAPSHOTS"], os.path.basename(png)))

    failures += fetch_through_the_cache()

    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
