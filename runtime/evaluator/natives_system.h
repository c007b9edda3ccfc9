// The natives that reach outside the evaluator: memory statistics (stats), the process
// environment (get-env, set-env, list-env) and the lexer's entry (transcode). Each takes its
// arguments at arguments[0..] with the natives' calling convention and leaves its result in
// arguments[0].
#pragma once
#include <span>

#include "runtime/evaluator/natives_table.h"

namespace nuv::natives_system {

// The module's natives, for the natives table.
std::span<const natives::Row> rows();

}  // namespace nuv::natives_system
