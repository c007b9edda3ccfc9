# expr: a recursive-descent evaluator over 1 MB of arithmetic, its loops left by return
import sys

M = 10007
parts = []
size = 0
i = 0
while size < 1_000_000:
    i += 1
    if i % 7 == 0:
        piece = f"({i % 1000}-{i % 89}*{i % 13})"
    else:
        piece = str(i % 100000)
    piece += "+-*+"[i % 4]
    parts.append(piece)
    size += len(piece)
src = "".join(parts) + "1"
pos = 0


def expr():
    global pos
    v = term()
    while True:
        c = src[pos] if pos < len(src) else None
        if c == "+":
            pos += 1
            v = (v + term()) % M
        elif c == "-":
            pos += 1
            v = (v - term() + M) % M
        else:
            return v


def term():
    global pos
    v = factor()
    while True:
        if pos >= len(src) or src[pos] != "*":
            return v
        pos += 1
        v = v * factor() % M


def factor():
    global pos
    if pos < len(src) and src[pos] == "(":
        pos += 1
        v = expr()
        pos += 1
        return v
    v = 0
    while True:
        c = src[pos] if pos < len(src) else None
        if c is None or c < "0" or c > "9":
            return v % M
        v = v * 10 + ord(c) - 48
        pos += 1


sys.setrecursionlimit(10000)
print(len(src), expr())
