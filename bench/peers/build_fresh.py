# build_fresh: build with names the boot never made
line_parts = []
for row_no in range(340_000):
    line_parts.append(f"row {row_no}: key-{row_no * 7} = {row_no % 1000};\n")
built_text = "".join(line_parts)
print(len(built_text), built_text.rfind("key-") + 1)
