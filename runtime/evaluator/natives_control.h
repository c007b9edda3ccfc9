// The natives that leave the normal flow and those that stop it: break, continue, throw,
// catch and try; and the counting and testing loops: loop, repeat, while, until and forever. Each takes
// its arguments at arguments[0..] with the natives' calling convention and leaves its result in
// arguments[0]. Loops and catchers keep their arguments in place (rooted) and push their frame
// above them.
#pragma once
#include <span>

#include "runtime/evaluator/natives_table.h"

namespace nuv::natives_control {

// The module's natives, for the natives table.
std::span<const natives::Row> rows();

}  // namespace nuv::natives_control
