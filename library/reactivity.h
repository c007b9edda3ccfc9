// The reactivity unit's routine: watched?, with which the reactors' change handlers skip the
// trace test and the call of system/reactivity/check for an object no relation has as its source.
#pragma once
#include "runtime/cell.h"

namespace nuv::reactivity {

// Binds the bodies of reactor!'s on-change* and of deep-reactor!'s on-change* and
// on-deep-change* to watched?, and takes system/reactivity/check as the function whose answer
// it stands for, after the reactivity unit has run; internal not-done when any of them is no
// function there. Allocates.
void bind_routines();
// Takes system/reactivity/check as bind_routines does, over a state where the bodies are bound
// already (a start-up that restored it); internal not-done as bind_routines. Allocates.
void find_check();
// The check function's info node that watched? stands for; 0 when there is none (watched? then
// answers true for every object).
NodeId bound_check();
// For tests: how many times a change handler's body was looked at for the shape of reactor!'s
// (once per handler while nothing it rests on changes).
uint64_t shape_checks();
// For tests: how many changes of a watched reactor had check called for them straight from the
// change notice, reactor!'s handler not run.
uint64_t direct_checks();

}  // namespace nuv::reactivity
