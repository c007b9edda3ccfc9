# axpy_fresh: axpy with other names
dest_r = [0] * 1000
src_r = list(range(1, 1001))
scale = 2
for _ in range(100):
    for j in range(1000):
        dest_r[j] = dest_r[j] + scale * src_r[j]
print(sum(dest_r))
