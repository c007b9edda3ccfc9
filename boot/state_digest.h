// A digest of the runtime's state: every node the roots reach, in the order a collection would
// reach them, with its kind, its flags and its contents, node ids replaced by that order. Two
// processes whose reachable state is the same give the same digest, wherever their buffers
// live and whatever ids their nodes got; the boot image's tests compare start-ups by it.
#pragma once
#include <cstdio>
#include <span>
#include <string>

#include "boot/state_walk.h"

namespace nuv::state_digest {

// A node the C++ holds outside the roots (weakly: it lives while a root reaches it), 0 for none.
struct Held {
    const char* what;
    NodeId node;
};

// Writes the digest of what the walk reaches: one line per node (its number, unit, flags, used
// bytes and a hash of its contents), a line `WHAT: NUMBER` for each held node (0 when none or
// when no root reaches it), then `digest HEX nodes N`. Allocates no series.
void write(state_walk::Walk& walk, FILE* out, std::span<const Held> held = {});

// Writes the digest of the runtime's state to the file, with the nodes start-up leaves the C++
// holding (the modulo computed in place, the check function watched? stands for), then a line
// `start-up START_UP` (how start-up made that state). Runs in a forked child, so the reading leaves nothing behind in
// this process; answers whether the child wrote the file.
bool write_forked(const std::string& path, const char* start_up);

// When NUV_TEST_STATE_DIGEST names a file, writes the digest there (start-up calls this once
// it is done, `restored` when it restored the state image rather than running the units).
void write_if_asked(bool restored);

}  // namespace nuv::state_digest
