// The reactivity unit's routine: watched?, with which the reactors' change handlers skip the
// trace test and the call of system/reactivity/check for an object no relation has as its source.
#pragma once

namespace nuv::reactivity {

// Binds the bodies of reactor!'s on-change* and of deep-reactor!'s on-change* and
// on-deep-change* to watched?, and takes system/reactivity/check as the function whose answer
// it stands for, after the reactivity unit has run; internal not-done when any of them is no
// function there. Allocates.
void bind_routines();

}  // namespace nuv::reactivity
