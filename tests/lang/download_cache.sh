#!/usr/bin/env bash
# The download cache under a fresh HOME: entry paths, entries filled from a local server, and
# the same entries read again once the server has stopped; without a home folder, a folder of
# the user's own under XDG_RUNTIME_DIR or no cache at all. No proxy.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/scratch_dir.bash"
source "$here/http_server.bash"
dir=$(pwd -P)
export HOME=$dir/home
cache=$HOME/.nuv/cache

cat >filled.nuv <<CASES
Nuv [Title: "download cache: entry paths and entries filled from the server"]

[err: func [code] [e: try code reduce [e/id e/arg1]] 0] 0

; the cache folder is made, with its missing parents, at the first use
[reduce [system/options/cache system/options/thru-cache exists? %$HOME/]] [%$HOME/.nuv/ none false]
[path-thru http://example.com/a.txt] %$cache/C5/C5EB1FCBE1A90C69C4AA74B059A77C9F
[reduce [system/options/thru-cache exists? %$cache/C5/ exists-thru? http://example.com/a.txt]] [%$cache/ true false]
[u: http://example.com/a.txt (path-thru u) = path-thru u] true
[(path-thru http://example.com/A.txt) = path-thru http://example.com/a.txt] false
[reduce [exists-thru? %filled.nuv exists-thru? %missing.txt]] [true false]

; an entry keeps what was read, written as bytes; an existing entry answers without the server
[exists-thru? $base/page] false
[read-thru $base/page] "a^/b"
[reduce [exists-thru? $base/page read/binary path-thru $base/page]] [true #{610A62}]
[read-thru/binary $base/page] #{610A62}
[read-thru/binary/update $base/page] #{610D0A62}
[read/binary path-thru $base/page] #{610D0A62}
[read-thru/binary $base/cookies] #{63}
; an entry that cannot be written is passed over: the data still comes back
[make-dir dirize path-thru $base/moved read-thru/update $base/moved] "a^/b"
[exists? dirize path-thru $base/moved] true
; a URL that cannot be read raises read's error and leaves no entry
[err [read-thru http://127.0.0.1:$unused/x]] [no-connect http://127.0.0.1:$unused/x]
[exists-thru? http://127.0.0.1:$unused/x] false
[err [read-thru 5]] [expect-arg read-thru]

; only a 200 answer is kept: another status's page, or what load makes of it, is the call's alone
[reduce [load-thru $base/missing exists-thru? $base/missing]] [none false]
[reduce [read-thru $base/missing read-thru/binary $base/missing exists-thru? $base/missing]] ["not here" #{6E6F742068657265} false]
[reduce [error? load-thru/as $base/missing 'json exists-thru? $base/missing]] [true false]
[i: load-thru/as $base/png 'png reduce [i/size i/1 exists-thru? $base/png]] [1x1 255.0.0.0 true]
; a URL of another scheme is read through its port, which answers no status: what it reads is kept
[register-scheme make system/standard/scheme [
    name: 'kept
    actor: context [
        open: func [port /new /read /write /seek /allow a] [port]
        copy: func [port /part n /deep /types t] [{[1, "a"]}]
        close: func [port] [port]
    ]
] reduce [read-thru kept://h/x exists-thru? kept://h/x load-thru/as kept://h/y 'json exists-thru? kept://h/y]] [{[1, "a"]} true [1 "a"] true]

; a script runs from its header on: the header read into a script object of its own, not
; evaluated; the entry keeps the saved script
[do-thru $base/script] 3
[read path-thru $base/script] "Nuv []^/1 + 2"
[s: system/script reduce [do-thru $base/titled same? s system/script]] [["U" none %$dir/] true]
; what an entry holds is run as a script from its URL would be, with no server asked
[u: http://127.0.0.1:$unused/script write path-thru u {Nuv [Title: "B"] t: system/script/header/title 1 / 0}
    s: system/script reduce [err [do-thru u] t same? s system/script]] [[zero-divide none] "B" true]
[write path-thru u "Nuv/System [] 1" err [do-thru u]] [nuv-system none]
[write path-thru u "1 + 2" do-thru u] 3
[write path-thru u "Nuv [] #if true [5]" do-thru u] 5
CASES

# A cache folder that cannot be made: its parent is a file. The data still comes back, kept
# nowhere.
cat >unwritable.nuv <<CASES
Nuv [Title: "download cache: a cache folder that cannot be made"]

[err: func [code] [e: try code reduce [e/id e/arg1]] 0] 0

[read-thru $base/page] "a^/b"
[read-thru/binary/update $base/page] #{610D0A62}
[mold/flat load-thru $base/script] "[Nuv [] 1 + 2]"
[do-thru $base/script] 3
[system/options/thru-cache] none
[err [path-thru $base/page]] [cannot-open %$dir/unwritable/.nuv/]
CASES

cat >stopped.nuv <<CASES
Nuv [Title: "download cache: entries read after the server stopped"]

[err: func [code] [e: try code reduce [e/id e/arg1]] 0] 0

[read-thru $base/page] "a^/b"
[read-thru/binary $base/page] #{610D0A62}
[read-thru/binary $base/cookies] #{63}
[system/options/thru-cache] %$cache/
[err [read-thru/update $base/page]] [no-connect $base/page]
[read/binary path-thru $base/page] #{610D0A62}
[err [read-thru $base/missing]] [no-connect $base/missing]
[exists-thru? $base/missing] false
[err [load-thru $base/missing]] [no-connect $base/missing]
[i: load-thru/as $base/png 'png reduce [i/size i/1]] [1x1 255.0.0.0]
[do-thru $base/script] 3
[do-thru $base/titled] ["U" none %$dir/]
CASES

# No cache folder: the data is read each time and kept nowhere; no entry exists.
cat >nowhere.nuv <<CASES
Nuv [Title: "download cache: no cache folder"]

[err: func [code] [e: try code reduce [e/id e/arg1]] 0] 0

[system/options/cache] none
[reduce [read-thru $base/page exists-thru? $base/page system/options/thru-cache]] ["a^/b" false none]
[do-thru $base/script] 3
[err [path-thru $base/page]] [cannot-open none]
[exists-thru? %nowhere.nuv] true
CASES

if ! "$run" --cases filled.nuv; then failed=1; fi
if ! env -u HOME -u XDG_RUNTIME_DIR "$run" --cases nowhere.nuv; then failed=1; fi

# Without a home folder (HOME unset or empty) the cache is XDG_RUNTIME_DIR's nuv/, made 0700, only
# when that folder is a folder of the user's own (no link) that no one else may enter, and nuv/
# is the same; else there is none. Each row: the name, how the runtime folder rt is made, and the
# cache with the mode of rt/nuv (- when missing).
# cache_without_home SETUP [ASSIGNMENT]: makes the runtime folder rt by the SETUP commands, runs
# the runner without HOME (with the assignment, HOME= for an empty one) and prints the cache and
# rt/nuv's mode
cache_without_home() {
    rm -rf rt rt-real
    eval "$1"
    local cache
    cache=$(env -u HOME ${2:-} XDG_RUNTIME_DIR="$dir/rt" "$run" -e 'prin mold system/options/cache')
    printf '%s %s' "$cache" "$(stat -L -c %a rt/nuv 2>/dev/null || echo -)"
}
others=()
if [[ $(id -u) == 0 ]]; then
    others=("another user's|mkdir -m 700 rt && chown 65534 rt|none -"
        "another user's nuv/|mkdir -m 700 rt rt/nuv && chown 65534 rt/nuv|none 700")
fi
for row in "private|mkdir -m 700 rt|%$dir/rt/nuv/ 700" \
    "private, HOME empty|mkdir -m 700 rt|%$dir/rt/nuv/ 700|HOME=" \
    "private, nuv/ there|mkdir -m 700 rt rt/nuv|%$dir/rt/nuv/ 700" \
    "open to others|mkdir -m 755 rt|none -" \
    "open to its group|mkdir -m 710 rt|none -" \
    "a link|mkdir -m 700 rt-real && ln -s rt-real rt|none -" \
    "a file|touch rt|none -" \
    "missing||none -" \
    "nuv/ open to others|mkdir -m 700 rt && mkdir -m 755 rt/nuv|none 755" \
    "nuv/ a link|mkdir -m 700 rt rt-real && ln -s ../rt-real rt/nuv|none 700" \
    "${others[@]}"; do
    IFS='|' read -r name setup wanted extra <<<"$row"
    got=$(cache_without_home "$setup" "${extra:-}")
    if [[ $got != "$wanted" ]]; then
        printf 'FAIL no home, runtime folder %s\nwanted: %s\n   got: %s\n' "$name" "$wanted" "$got"
        failed=1
    fi
done
mkdir unwritable
touch unwritable/.nuv
if ! HOME=$dir/unwritable "$run" --cases unwritable.nuv; then failed=1; fi
kill $server
wait $server 2>/dev/null
if ! "$run" --cases stopped.nuv; then failed=1; fi
exit $failed
