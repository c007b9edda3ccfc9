# appends_user: a million one-character appends in a function, a branch choosing the character
def fill(n):
    buf = ""
    for i in range(n):
        if i % 2 == 0:
            buf += "x"
        else:
            buf += "y"
    return buf


text = fill(1_000_000)
print(len(text), text[-1])
