#!/usr/bin/env bash
# The libraries behind the digests, secure random numbers and image files are loaded by their
# first use, not at start-up: each run reads its own mapped libraries after the work it is given.
source "$(dirname "$0")/scratch_dir.bash"

"$run" -e 'i: make image! [2x1 #{FF0000 00FF00}] foreach f [%one.png %one.jpeg %one.gif %one.tiff] [save f i]'

# The libraries among libcrypto libpng libjpeg libgif libtiff mapped after the work, in that order.
mapped() {
    "$run" -e "$1
m: read %/proc/self/maps
l: copy []
foreach n [libcrypto libpng libjpeg libgif libtiff] [if find m form n [append l n]]
print mold l" 2>&1
}
# The work, then the libraries that must be mapped after it.
check() {
    local got
    got=$(mapped "$1")
    [ "$got" == "[$2]" ] || { echo "FAIL: $1 -> $got (wanted [$2])"; failed=1; }
}

check '' ''
check 'x: 1 + 1' ''
check 'checksum "abc" quote crc32' ''
check 'checksum "abc" quote sha256' 'libcrypto'
check 'checksum/with "abc" quote md5 "key"' 'libcrypto'
check 'random/secure 10' 'libcrypto'
check 'i: load %one.png' 'libpng'
check 'i: load %one.jpeg' 'libjpeg'
check 'i: load %one.gif' 'libgif'
# libtiff may bring libjpeg with it.
got=$(mapped 'i: load %one.tiff')
[[ "$got" == *libtiff* && "$got" != *libcrypto* && "$got" != *libpng* && "$got" != *libgif* ]] ||
    { echo "FAIL: TIFF -> $got"; failed=1; }
# The images read back as they were written (the lossy JPEG aside).
got=$("$run" -e 'print collect [foreach f [%one.png %one.gif %one.tiff] [keep (load f) = make image! [2x1 #{FF0000 00FF00}]]]' 2>&1)
[ "$got" == "true true true" ] || { echo "FAIL: round trips -> $got"; failed=1; }
exit $failed
