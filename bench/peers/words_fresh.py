# words_fresh: words with names the boot never made
import collections

source_body = open("/tmp/nuv-bench-data/src.txt", encoding="ascii").read()
tally = collections.Counter(source_body.split())
print(len(tally), sum(tally.values()), max(tally.values()))
