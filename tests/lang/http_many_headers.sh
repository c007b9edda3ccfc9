#!/usr/bin/env bash
# read/info of a response with 40,000 headers, 20,000 names each met twice in two spellings of
# case: the map holds each name once, its two values in arrival order. Run once, unstressed.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/scratch_dir.bash"
source "$here/http_server.bash"

cat >cases.nuv <<CASES
Nuv [Title: "url!: read/info of many headers"]

[i: read/info $base/many/40000 m: i/2 reduce [i/1 length? m i/3]] [200 20002 "c"]
[reduce [select m 'h0 select m 'HFFF select m 'hz select m 'Content-Length]] [["" "1"] ["" "1"] ["" "1"] "1"]
[k: keys-of m reduce [k/1 k/20000 k/20001]] [h0 hffj Content-Length]
CASES

if ! "$run" --cases cases.nuv; then failed=1; fi
exit $failed
