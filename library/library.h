// The routines of the library unit's functions: split-at, with which split cuts a text at each
// delimiter, replace-text, with which replace/all changes every match in a text at once,
// join-values, with which rejoin joins values after a string, modulo-integer, with which
// modulo takes a pair of integers, and at-user-call, with which cause-error names the user's
// call in its error's where and near.
#pragma once

namespace nuv::library {

// Binds the bodies of split, replace, rejoin, modulo, mod and cause-error to their routines,
// after the library unit has run; internal not-done when any is no function of that unit.
// Allocates.
void bind_routines();
// Takes the global modulo as the function whose calls the operator `//` over two integers
// computes in place (interp::compute_modulo), when it is one: bind_routines does, and a start-up
// that restored the state it left does again.
void compute_modulo_in_place();

// A `//` over two numbers is computed in place or runs modulo's body, as the caller's caches
// decide (the interpreter's call plans, a compiled unit's specs, a pure step that missed). The
// body's run would leave the compiled specs of what it calls behind (modulo-integer's for two
// integers, mod's and its operators' for a float), so they are made here, once the operators
// are set: neither way leaves a trace. Allocates.
void make_modulo_specs();

}  // namespace nuv::library
