# words: the word frequencies of a source text, cut at white space and counted in a Counter.
# The text is the peers' src.txt, or the file named by the first argument.
import collections
import sys

path = sys.argv[1] if len(sys.argv) > 1 else "/tmp/nuv-bench-data/src.txt"
text = open(path, encoding="ascii").read()
counts = collections.Counter(text.split())
print(len(counts), sum(counts.values()), max(counts.values()))
