// The routines of the library unit's functions: split-at, with which split cuts a text at each
// delimiter, and modulo-integer, with which modulo takes a pair of integers.
#pragma once

namespace nuv::library {

// Binds the bodies of split and modulo to their routines, after the library unit has run;
// internal not-done when either is no function of that unit. Allocates.
void bind_routines();

}  // namespace nuv::library
