// The parse dialect: one iterative matcher over strings, binaries and blocks. Sub-rules and
// commands are frames on one rules stack shared by nested calls, so grammar depth costs stack
// cells, not machine stack. Positions are kept as indexes and clamped to the input's tail,
// collect targets live on the argument stack, and every way out resets both stacks to the
// call's base. Loops and searches over a literal are runs over the input's units; untraced loop
// rounds over a block run without frames while their items need none, and pass at once over
// positions no alternative can start at.
#pragma once
#include <cstdint>
#include <span>

#include "runtime/evaluator/natives_table.h"

namespace nuv::parse {

// The native: arguments[0] the input, [1] the rules; refinements /case, /part, /trace.
void native(bool check, const int32_t* refinements);

// Frames in use on the rules stack (all nested calls); 0 between calls.
int32_t depth();
// The most frames the rules stack holds: a rule that needs one more raises script parse-stack.
int32_t most_frames();

// Rule items taken up one at a time since start-up (a loop over a literal or a search counts
// as one): what matching a grammar costs, counted.
uint64_t items_taken();
// Frames pushed on the rules stack since start-up: sub-rules entered and commands started.
uint64_t frames_pushed();

// Drops what the engine learnt of a runtime's symbols; runtime-exit calls it, since a runtime
// made again may give the same ids to other names.
void forget();

// The module's natives, for the natives table.
std::span<const natives::Row> rows();

}  // namespace nuv::parse
