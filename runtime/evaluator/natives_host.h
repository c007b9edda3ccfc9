// The natives whose work goes to the host layers: checksums and digests (checksum), sleeping
// (wait) and opening a document or address on the desktop (browse). Each takes its arguments at
// arguments[0..] with the natives' calling convention and leaves its result in arguments[0].
#pragma once
#include <span>

#include "runtime/evaluator/natives_table.h"

namespace nuv::natives_host {

// The module's natives, for the natives table.
std::span<const natives::Row> rows();

}  // namespace nuv::natives_host
