# mold_load: a 10 MB data list written as text by repr and read back by ast.literal_eval.
import ast

records = []
for i in range(300_000):
    records.append([i, "item-" + str(i), i * 0.25, [i % 10, i % 7]])
text = repr(records)
data = ast.literal_eval(text)
ids = chars = 0
quarters = 0.0
for record in data:
    ids += record[0]
    chars += len(record[1])
    quarters += record[2] + record[3][1]
print(len(text), len(data), ids, chars, quarters)
