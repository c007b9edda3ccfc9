// The routines of the library unit's functions: split-at, with which split cuts a text at each
// delimiter, replace-text, with which replace/all changes every match in a text at once,
// join-values, with which rejoin joins values after a string, and modulo-integer, with which
// modulo takes a pair of integers.
#pragma once

namespace nuv::library {

// Binds the bodies of split, replace, rejoin, modulo and mod to their routines, after the library
// unit has run; internal not-done when any is no function of that unit. Allocates.
void bind_routines();

}  // namespace nuv::library
