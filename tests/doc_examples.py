#!/usr/bin/env python3
"""The documents' examples, run as the console runs them.

Usage: doc_examples.py NUV-RUN DOCS-DIR

Every Markdown file under DOCS-DIR is read for ```nuv blocks. A block that shows a console
session (lines starting with ">> ") is run: each ">> " line and the lines that continue it while
a bracket or a string is open are one entry, handed to the console engine as if typed; what the
entry prints (its "== " result, its printed lines, an error's "*** " report) must be the lines
the block shows after it, up to the next ">> " line. Blocks without a prompt are left alone.
One nuv-run per document runs its blocks in order, so a later block sees an earlier one's
words. Windows open under the offscreen video driver and are closed by the replayed input, and
what a block leaves open by unview/all.

In the guide, every word in a code span of the prose must have a value once the document's
examples have run, unless it is a literal or listed in SPAN_EXCEPTIONS below.
"""

import os
import re
import subprocess
import sys
import tempfile

# The documents whose prose spans name words of the language.
SPAN_CHECKED = {"guide.md"}

# Names in code spans that are no words with a value: the programs, the script header's word and
# field, and the parse keywords.
SPAN_EXCEPTIONS = {"nuv", "nuv-run", "Nuv", "Title", "some", "opt", "|", "thru", "keep", "end"}

MARK = "\x01"
FENCE = re.compile(r"^(\s*)(`{3,}|~{3,})\s*([^\s`]*)")
SPAN = re.compile(r"(?<!`)`([^`]+)`(?!`)")


def read_blocks(lines):
    """The ```nuv blocks as (line of the first content line, list of lines), and the prose's
    code spans as (line, text); a span may run over a line break within its paragraph."""
    blocks, spans, para = [], [], []

    def end_paragraph():
        text = "\n".join(line for _, line in para)
        for s in SPAN.finditer(text):
            spans.append((para[0][0] + text.count("\n", 0, s.start()), s.group(1).replace("\n", " ")))
        para.clear()

    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            if lines[i].strip():
                para.append((i + 1, lines[i]))
            else:
                end_paragraph()
            i += 1
            continue
        end_paragraph()
        fence, lang = m.group(2), m.group(3).lower()
        body, j = [], i + 1
        while j < len(lines) and not lines[j].strip().startswith(fence):
            body.append(lines[j])
            j += 1
        if lang == "nuv":
            blocks.append((i + 2, body))
        i = j + 1
    end_paragraph()
    return blocks, spans


def nuv_binary(text):
    return "#{" + text.encode("utf-8").hex().upper() + "}"


DRIVER = r"""context [
    blocks: [%BLOCKS%]
    spans: [%SPANS%]
    console: system/console
    console/size: 200x50

    ; Whether the entry leaves a bracket or a string open, as the console judges its input.
    open?: func [text [string!]] [
        console/mode: 'mono
        all [console/check-delimiters text not empty? console/delimiters]
    ]

    run-block: func [start [integer!] text [string!] /local lines entry at-line] [
        lines: split text lf
        while [not tail? lines] [
            either find/match lines/1 ">> " [
                at-line: start + (index? lines) - 1
                entry: copy skip lines/1 3
                lines: next lines
                while [all [not tail? lines open? entry]] [
                    append append entry lf lines/1
                    lines: next lines
                ]
                print rejoin ["^(01)entry " at-line " " start + (index? lines) - 2]
                append clear console/buffer entry
                append console/buffer lf
                console/do-command
                attempt [unview/all]
            ] [
                lines: next lines
            ]
        ]
        print "^(01)end"
    ]

    foreach [start text] blocks [run-block start to string! text]

    foreach [line text] spans [
        if block? text: attempt [load/all to string! text] [
            foreach item text [
                if any [path? :item get-path? :item] [item: first item]
                if all [any [word? :item get-word? :item] not value? to word! item] [
                    print rejoin ["^(01)no-value " line " " mold to word! item]
                ]
            ]
        ]
    ]
]
"""


def has_prompt(body):
    return any(line.startswith(">> ") for line in body)


def check_document(nuv_run, path, name):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    blocks, spans = read_blocks(lines)
    blocks = [(start, body) for start, body in blocks if has_prompt(body)]
    faults = []
    for start, body in blocks:
        k = 0
        while k < len(body) and not body[k].startswith(">> ") and not body[k].strip():
            k += 1
        if not body[k].startswith(">> "):
            faults.append(f"{name}:{start + k}: the example shows text before its first >> prompt")
    if os.path.basename(name) not in SPAN_CHECKED:
        spans = []
    if not blocks and not spans:
        return faults

    driver = DRIVER.replace(
        "%BLOCKS%", "\n".join(f"{start} {nuv_binary(chr(10).join(body))}" for start, body in blocks)
    ).replace("%SPANS%", "\n".join(f"{line} {nuv_binary(text)}" for line, text in spans))

    with tempfile.TemporaryDirectory() as work:
        # Run as typed text, not a script: an error's report then names no file.
        script = os.path.join(work, "examples.nuv")
        with open(script, "w", encoding="utf-8") as f:
            f.write(driver)
        replay = os.path.join(work, "close.txt")
        with open(replay, "w") as f:
            f.write("close\n" * 200)
        env = dict(os.environ, SDL_VIDEODRIVER="offscreen", NUV_TEST_INPUT=replay, HOME=work,
                   NUV_GC_STRESS="0")
        try:
            run = subprocess.run([nuv_run, "--console", "-e", "do load read %examples.nuv"], cwd=work,
                                 env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=240)
        except subprocess.TimeoutExpired as late:
            shown = (late.stdout or b"").decode("utf-8", "replace").replace(MARK, "#")
            return faults + [f"{name}: its examples did not end within 240 s; they printed:\n{shown[-2000:]}"]
    out = run.stdout.decode("utf-8", "replace").split("\n")
    if run.returncode != 0 or MARK + "end" not in out and blocks:
        faults.append(f"{name}: nuv-run ended with status {run.returncode}:\n"
                      + run.stdout.decode("utf-8", "replace")[-2000:]
                      + run.stderr.decode("utf-8", "replace")[-2000:])
        return faults

    # The lines each entry printed, by the line of its first code line.
    printed, spans_without, current = {}, [], None
    for line in out:
        if line.startswith(MARK + "entry "):
            first, last = map(int, line.split()[1:3])
            current = printed.setdefault(first, (last, []))[1]
        elif line.startswith(MARK + "no-value "):
            _, at, word = line.split(" ", 2)
            if word not in SPAN_EXCEPTIONS:
                spans_without.append(f"{name}:{at}: `{word}` has no value")
        elif line.startswith(MARK):
            current = None
        elif current is not None:
            current.append(line)

    for first, (last, got) in sorted(printed.items()):
        shown = []
        i = last + 1
        while i <= len(lines) and not lines[i - 1].startswith(">> ") and not FENCE.match(lines[i - 1]):
            shown.append(lines[i - 1])
            i += 1
        while shown and not shown[-1].strip():
            shown.pop()
        while got and not got[-1].strip():
            got.pop()
        shown = [l.rstrip() for l in shown]
        got = [l.rstrip() for l in got]
        if shown != got:
            faults.append(
                f"{name}:{first}: the example prints other than the document shows\n"
                + "  shown:\n" + "".join(f"    {l}\n" for l in shown or ["(nothing)"])
                + "  printed:\n" + "".join(f"    {l}\n" for l in got or ["(nothing)"]))
    return faults + spans_without


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    nuv_run, docs = os.path.abspath(sys.argv[1]), sys.argv[2]
    faults, checked = [], 0
    for root, _, files in sorted(os.walk(docs)):
        for file in sorted(files):
            if file.endswith(".md"):
                path = os.path.join(root, file)
                checked += 1
                faults += check_document(nuv_run, path, os.path.relpath(path, os.path.dirname(docs)))
    for fault in faults:
        print(fault)
    print(f"{checked} documents, {len(faults)} faults")
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
