// The natives that leave the normal flow and those that stop it: break, continue, throw,
// catch and try; and the counting and testing loops: loop, repeat, while, until and forever. Each takes
// its arguments at arguments[0..] with the natives' calling convention and leaves its result in
// arguments[0]. Loops and catchers keep their arguments in place (rooted) and push their frame
// above them.
#pragma once
#include <span>

#include "runtime/cell.h"
#include "runtime/evaluator/natives_table.h"

namespace nuv::natives_control {

// The module's natives, for the natives table.
std::span<const natives::Row> rows();

// What a loop whose rounds compiled code runs does next.
inline constexpr int32_t kLoopDone = -1;   // its rounds are over: its value is made
inline constexpr int32_t kLoopLeave = -2;  // an exit passes through it
// The rest of loop, repeat, foreach, forever, until or while (`id`) whose two frames compiled
// code pushed as the native pushes them, its loop frame on top: `next` the block to run next
// (0: the body, or while's condition; 1: while's body), or kLoopDone or kLoopLeave; `left` the
// rounds loop or repeat has still to make. repeat's word and foreach's
// words are set for the round `next` names. The native's frame is left with the native's result.
// `compile`: after its next round, the rest is the loop expression's unit's, as from its start.
void resume_loop(natives::NativeId id, int32_t next, int32_t left, bool compile = false);

// try's run of `block` (a stable stack cell, the native's argument) in the catching frame on
// top, which the native, or compiled code in its place, pushed over the native's arguments: the
// block's value, or the error that ended it (under /keep with its stack kept), made the
// native's result, the catching frame gone. Runs under the native's frame, with pending exits
// ignored as a native call ignores them.
void try_in_frame(const Cell* block, bool keep);

// Where a loop native whose rounds compiled code may run takes its block arguments: the first
// (after loop's count, or repeat's and foreach's word and series) and how many (while: its
// condition and body; the others: the body). `count` is 0 for any other native.
struct LoopBlocks {
    int32_t first;
    int32_t count;
};
LoopBlocks loop_blocks(natives::NativeId id);

}  // namespace nuv::natives_control
