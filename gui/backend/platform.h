// system/view/platform: the one object through which the language reaches the backend. The
// backend makes its routines from its table, each named as its platform field (face.h's list); the
// view's own unit makes the object of those fields from them, by name, and its own functions.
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

// Over a state restored from a state image: the backend's process state (gui::start_backend),
// then the screens made again from the displays known without starting video, as start-up
// makes them. Allocates.
void restart();

}  // namespace nuv::gui::platform
