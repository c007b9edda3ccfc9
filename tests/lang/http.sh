#!/usr/bin/env bash
# read and write of an http url! against a local echo server on a free port, no proxy.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/scratch_dir.bash"
source "$here/http_server.bash"

cat >cases.nuv <<CASES
Nuv [Title: "url!: read and write over http"]

[err: func [code] [e: try code reduce [e/id e/arg1]] 0] 0

; bodies as text, bytes and lines; a 404 body comes back like any other
[read $base/page] "a^/b"
[read/binary $base/page] #{610D0A62}
[read/lines $base/page] ["a" "b"]
[read $base/missing] "not here"

; the codecs fetch a url! payload: a page that is no document, or no image, is refused as such
[err [system/codecs/nuvbin/decode $base/page]] [invalid-data $base/page]
[err [system/codecs/png/decode $base/page]] [bad-media none]
[err [system/codecs/nuvbin/decode http://127.0.0.1:$unused/x]] [no-connect http://127.0.0.1:$unused/x]
[read $base/moved] "a^/b"

; load: a page's text as values, a body typed as an image through its codec, none for a status
; other than 200
[mold/flat load $base/page] "[a b]"
[i: load $base/png reduce [image? i i/size pick i 1]] [true 1x1 255.0.0.0]
[i: load/as $base/png 'png i/size] 1x1
[load $base/missing] none
[reduce [value? 'name value? 'codec value? 'mime]] [false false false]
[err [load http://127.0.0.1:$unused/]] [no-connect http://127.0.0.1:$unused/]

; /info: the status, the final response's headers, the body
[i: read/info $base/cookies reduce [length? i i/1 i/3]] [3 200 "c"]
[select i/2 'Set-Cookie] ["a=1" "b=2"]
[select i/2 'X-One] "x"
[map? i/2] true
[i: read/info $base/moved reduce [i/1 none? select i/2 'X-Old i/3]] [200 true "a^/b"]
[i: read/info $base/missing i/1] 404
; header bytes that are not UTF-8 read as U+FFFD
[i: read/info $base/odd reduce [i/1 select i/2 'X-Odd select i/2 to word! "X-^(FFFD)" i/3]] [200 "a^(FFFD)b" "y" "c"]

; requests: method, headers and body as the server saw them
[t: read $base/echo to logic! find/match t "GET /echo"] true
[to logic! find t "Content-Type: application/x-www-form-urlencoded"] true
[to logic! find t "Accept-Charset: UTF-8"] true
[to logic! find t "User-Agent: Nuv (Linux)"] true
[t: write $base/echo "a=1" reduce [to logic! find/match t "POST /echo" to logic! find t "Content-Type: application/x-www-form-urlencoded" to logic! find t "Accept-Charset: UTF-8" to logic! find t "User-Agent: Nuv (Linux)" to logic! find t "^/^/a=1"]] [true true true true true]
[t: write $base/echo [put [Content-Type: "text/plain"] "x"] reduce [to logic! find/match t "PUT /echo" to logic! find t "Content-Type: text/plain" none? find t "Accept-Charset" none? find t "x-www-form" to logic! find t "^/^/x"]] [true true true true true]
[t: write $base/echo [get] to logic! find/match t "GET /echo"] true
[t: write $base/echo [] to logic! find/match t "GET /echo"] true
[t: write $base/echo [delete []] reduce [to logic! find/match t "DELETE /echo" none? find t "Accept-Charset"]] [true true]
; a headers block, an empty one too, sends only its own headers
[t: write $base/echo [get []] reduce [none? find t "User-Agent" none? find t "Accept-Charset" none? find t "Content-Type"]] [true true true]
[t: write $base/echo [put [Content-Type: "text/plain"] "x"] none? find t "User-Agent"] true
[t: write $base/echo [get [User-Agent: "me"]] reduce [to logic! find t "User-Agent: me^/" none? find t "Nuv (Linux)"]] [true true]
[t: write $base/echo [post [] #{0102}] to logic! find t "^/^/^(01)^(02)"] true
[t: write $base/echo "héllo" to logic! find t "héllo"] true

; the request line names the url as written: the escapes it holds go as they are (an escaped
; "&", "#", "/", "+" or "%" stays data), blanks and non-ASCII go escaped, the fragment stays home
[line: func [t] [copy/part t find t "^/"] 0] 0
[line read $base/echo?q=tom%26jerry&x=1] "GET /echo?q=tom%26jerry&x=1"
[line read $base/echo?a%23b] "GET /echo?a%23b"
[line read $base/x/..%2F..%2Fecho] "GET /x/..%2F..%2Fecho"
[line read $base/echo?hello%20world] "GET /echo?hello%20world"
[line read $base/echo/%c3%a9/%E9/%A9] "GET /echo/%C3%A9/%E9/%A9"
[line read $base/echo/a%2fb?c+d%2Be%3D] "GET /echo/a%2fb?c+d%2Be%3D"
[line read $base/echo/100%25/%2541?%25] "GET /echo/100%25/%2541?%25"
[line read $base/echo?x%28y%29#part] "GET /echo?x%28y%29"
[line read to url! "$base/echo/a b?é=50%"] "GET /echo/a%20b?%C3%A9=50%25"
[u: $base/echo line read u/("a b&c")] "GET /echo/a%20b&c"
[line write $base/echo?q=%26 [get]] "GET /echo?q=%26"
[line write $base/echo?q=%26 "x"] "POST /echo?q=%26"
[line third read/info $base/echo?q=%23] "GET /echo?q=%23"

; refused and not built
[err [write $base/echo [post "x"]]] [invalid-arg "x"]
[err [write $base/echo ["post"]]] [invalid-arg "post"]
[err [write $base/echo [post [] 12]]] [invalid-arg 12]
[err [write $base/echo [post [] [1]]]] [invalid-arg [1]]
[err [write $base/echo 12]] [invalid-arg 12]
; a CR, LF or NUL in a header would end its line and start another
[err [write $base/echo [get [X-A: "v^M^/X-Injected: yes"]]]] [invalid-arg "v^M^/X-Injected: yes"]
[err [write $base/echo [get [X-A: "v^/tail"]]]] [invalid-arg "v^/tail"]
[err [write $base/echo [get [X-A: "v^@tail"]]]] [invalid-arg "v^@tail"]
[err [write $base/echo [get ["X-A^Mb" "v"]]]] [invalid-arg "X-A^Mb"]
[err [write $base/echo [get [X-A: "v^M^/X-Injected: yes"] "x"]]] [invalid-arg "v^M^/X-Injected: yes"]
; a url! holding a NUL is refused before any request, never cut short
[u: to url! "$base/page^@x" e: try [read u] reduce [e/id e/arg1 = u]] [invalid-arg true]
[e: try [write u "x"] reduce [e/id e/arg1 = u]] [invalid-arg true]
[e: try [system/codecs/nuvbin/decode u] reduce [e/id e/arg1 = u]] [invalid-arg true]
[err [read/part $base/page 1]] [not-done none]
[err [read/seek $base/page 1]] [not-done none]
[err [read/as $base/page 'utf-8]] [not-done none]
[err [write/seek $base/echo "x" 1]] [not-done none]
[err [read http://127.0.0.1:$unused/]] [no-connect http://127.0.0.1:$unused/]

; a failed connection says why: nothing listens on the port, no resolver knows the host (a name
; under .invalid never resolves), the redirects go round
[fails: func [code] [e: try code reduce [e/id e/arg1 e/arg2]] 0] 0
[fails [read http://127.0.0.1:$unused/]] [no-connect http://127.0.0.1:$unused/ "refused"]
[fails [write http://127.0.0.1:$unused/x "a=1"]] [no-connect http://127.0.0.1:$unused/x "refused"]
[fails [system/codecs/png/decode http://127.0.0.1:$unused/x]] [no-connect http://127.0.0.1:$unused/x "refused"]
[fails [read http://nowhere.invalid/]] [no-connect http://nowhere.invalid/ "host not found"]
[fails [read $base/loop]] [no-connect $base/loop "too many redirects"]
[e: try [read http://127.0.0.1:$unused/] copy/part t: form e find t "^/"] {*** Access Error: cannot connect: http://127.0.0.1:$unused/ reason: "refused"}

; after a redirect, a 303, and a 301 or 302 of a POST, go on as a GET with no body; a 307 or a
; 308, a 301 or 302 of another method, and a 300, keep the method and the body
[sent: func [t] [reduce [copy/part t find t "^/" find/tail t "^/^/"]] 0] 0
[sent write $base/to/303 [put [] "x"]] ["GET /echo" ""]
[sent write $base/to/303 "a=1"] ["GET /echo" ""]
[sent write $base/to/301 "a=1"] ["GET /echo" ""]
[sent write $base/to/302 "a=1"] ["GET /echo" ""]
[sent write $base/to/307 "a=1"] ["POST /echo" "a=1"]
[sent write $base/to/308 "a=1"] ["POST /echo" "a=1"]
[sent write $base/to/301 [put [] "x"]] ["PUT /echo" "x"]
[sent write $base/to/302 [delete [] "x"]] ["DELETE /echo" "x"]
[sent write $base/to/307 [put [] #{0102}]] ["PUT /echo" "^(01)^(02)"]
[sent write $base/to/308 [delete []]] ["DELETE /echo" ""]
[sent read $base/to/307] ["GET /echo" ""]
[sent write $base/to/300 "a=1"] ["POST /echo" "a=1"]
[i: write/info $base/to/303 [put [] "x"] reduce [i/1 sent i/3]] [200 ["GET /echo" ""]]
; Authorization and Cookie go to the first host alone: a redirect to another drops them
[t: write $base/away/307 [get [Authorization: "s" Cookie: "c" X-Keep: "k"]] reduce [none? find t "Authorization" none? find t "Cookie" to logic! find t "X-Keep: k" to logic! find t "Host: localhost"]] [true true true true]
[t: write $base/to/307 [get [Authorization: "s" Cookie: "c"]] reduce [to logic! find t "Authorization: s" to logic! find t "Cookie: c"]] [true true]

; header names go as the caller wrote them, whatever spelling the boot image holds for the word
[t: write $base/echo [get [Content-Type: "a/b" accept-CHARSET: "u" X-mIxEd: "v" 'x-LIT "w" user-agent: "me"]] reduce [to logic! find/case t "^/Content-Type: a/b^/" to logic! find/case t "^/accept-CHARSET: u^/" to logic! find/case t "^/X-mIxEd: v^/" to logic! find/case t "^/x-LIT: w^/" to logic! find/case t "^/user-agent: me^/"]] [true true true true true]

; a body longer than a series holds raises no-memory before any of it is kept (the server
; announces the length, then sends a kilobyte and closes); one byte less is taken as it comes
[fails [read $base/huge/2147483648]] [no-memory none none]
[fails [read/binary $base/huge/4294967296]] [no-memory none none]
[fails [system/codecs/nuvbin/decode $base/huge/2147483648]] [no-memory none none]
[fails [read $base/huge/2147483647]] [no-connect $base/huge/2147483647 "connection lost"]
CASES

# A resolver that does not answer fails the .invalid name in a second, not after its time-outs.
if ! RES_OPTIONS="timeout:1 attempts:1" "$run" --cases cases.nuv; then failed=1; fi
exit $failed
