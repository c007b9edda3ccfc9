// The routines of the library's text functions: split-at, with which split cuts a text at each
// delimiter.
#pragma once

namespace nuv::text {

// Binds split's body to split-at, after the library unit has run; internal not-done when split
// is no function of that unit. Allocates.
void bind_routines();

}  // namespace nuv::text
