# mold_load_fresh: mold_load with names the boot never made
import ast

entries = []
for nth in range(300_000):
    entries.append([nth, "item-" + str(nth), nth * 0.25, [nth % 10, nth % 7]])
molded_text = repr(entries)
read_back = ast.literal_eval(molded_text)
ids = name_chars = 0
quarters = 0.0
for one_entry in read_back:
    ids += one_entry[0]
    name_chars += len(one_entry[1])
    quarters += one_entry[2] + one_entry[3][1]
print(len(molded_text), len(read_back), ids, name_chars, quarters)
