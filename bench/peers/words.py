# words: the word frequencies of a source text, cut at white space and counted in a Counter.
import collections

text = open("/tmp/nuv-bench-data/src.txt", encoding="ascii").read()
counts = collections.Counter(text.split())
print(len(counts), sum(counts.values()), max(counts.values()))
