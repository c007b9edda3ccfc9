// system/view/platform: the one object through which the language reaches the backend. The
// backend makes its 28 routines from its table; the view's own unit makes the object of 35 fields
// from them, by name, and its own functions.
#pragma once
#include <cstdint>

#include "runtime/evaluator/routines.h"

namespace nuv::gui::platform {

// The boot step `view-platform`: makes an object of the routines, named as the platform
// object's fields, into the global `platform-routines` for the unit that follows to take, and
// binds the global `gui-init` (the backend's start-up, given the platform object being made).
// Allocates.
void make();

// Runs the platform object's refresh-screens (after a display change); an error it raises is
// dropped. Allocates.
void refresh_screens();

// The window of a face: the handle! first in its `state` block, else 0.
uint32_t face_window(const Cell* face);

}  // namespace nuv::gui::platform
