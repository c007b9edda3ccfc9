// The natives whose work goes to the host layers: checksums and digests (checksum), sleeping
// (wait) and opening a document or address on the desktop (browse). Each takes its arguments at
// arguments[0..] with the natives' calling convention and leaves its result in arguments[0].
#pragma once

namespace nuv::host_natives {

// Registers the three natives. After the natives table's init.
void init();

}  // namespace nuv::host_natives
