# sort_strings: one million Park-Miller numbers as strings, sorted ignoring case; the first, middle and last
n = 1_000_000
x = 42
a = []
for _ in range(n):
    x = x * 16807 % 2147483647
    a.append("s" + str(x))
a.sort(key=str.lower)
print(a[0], a[n // 2], a[-1])
