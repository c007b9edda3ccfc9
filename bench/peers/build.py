# build: a 10 MB text of 340,000 lines, each made by an f-string and joined.
parts = []
for i in range(340_000):
    parts.append(f"row {i}: key-{i * 7} = {i % 1000};\n")
out = "".join(parts)
print(len(out), out.rfind("key-") + 1)
