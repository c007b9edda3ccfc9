// What the interpreter's files share beyond interp_parts.h: the refinement readers of a compiled
// spec, and a function body's run for the calls made from outside a block's walk.
#pragma once
#include <cstdint>

#include "runtime/cell.h"
#include "runtime/evaluator/interp_parts.h"

namespace nuv::interp {

using parts::kMaxRefinements;

// Entries of the refinement starting at `entry`: the index after its last argument.
int32_t refinement_end(NodeId compiled, int32_t entry);
// The entry of the refinement named by the path element, with its ordinal; raises no-refine
// when the spec has none such.
int32_t find_refinement(NodeId compiled, const Cell* element, const Cell* name, int32_t* ordinal);

// The body of function `fn` (context `ctx`) run under the frame its caller pushed, its arguments
// in place, as a call in a block runs it (Traced: the trace run's twin). May allocate.
template <bool Traced>
void run_called(const Cell* fn, NodeId ctx, const Cell* name);

}  // namespace nuv::interp
