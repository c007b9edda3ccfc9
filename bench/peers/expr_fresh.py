# expr_fresh: expr with names the boot never made
import sys

MODULUS = 10007
parts = []
size = 0
k = 0
while size < 1_000_000:
    k += 1
    if k % 7 == 0:
        piece = f"({k % 1000}-{k % 89}*{k % 13})"
    else:
        piece = str(k % 100000)
    piece += "+-*+"[k % 4]
    parts.append(piece)
    size += len(piece)
text_in = "".join(parts) + "1"
cursor = 0


def sum_of():
    global cursor
    acc = product_of()
    while True:
        ch = text_in[cursor] if cursor < len(text_in) else None
        if ch == "+":
            cursor += 1
            acc = (acc + product_of()) % MODULUS
        elif ch == "-":
            cursor += 1
            acc = (acc - product_of() + MODULUS) % MODULUS
        else:
            return acc


def product_of():
    global cursor
    acc = operand_of()
    while True:
        if cursor >= len(text_in) or text_in[cursor] != "*":
            return acc
        cursor += 1
        acc = acc * operand_of() % MODULUS


def operand_of():
    global cursor
    if cursor < len(text_in) and text_in[cursor] == "(":
        cursor += 1
        acc = sum_of()
        cursor += 1
        return acc
    acc = 0
    while True:
        ch = text_in[cursor] if cursor < len(text_in) else None
        if ch is None or ch < "0" or ch > "9":
            return acc % MODULUS
        acc = acc * 10 + ord(ch) - 48
        cursor += 1


sys.setrecursionlimit(10000)
print(len(text_in), sum_of())
