// The natives that make functions and choose between blocks, and the function exits: if,
// either, func, function, does, has, exit and return. Each takes its arguments at arguments[0..] with the
// natives' calling convention and leaves its result in arguments[0].
#pragma once
#include <span>

#include "runtime/evaluator/natives_table.h"

namespace nuv::natives_core {

// The module's natives, for the natives table.
std::span<const natives::Row> rows();

}  // namespace nuv::natives_core
