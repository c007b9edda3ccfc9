// The console's routines in C++: the GUI print hooks and what installs them, the caret blink
// period and a text console's title. The step that makes them runs before the console's units,
// which take them from the object console-routines and then unset it.
#pragma once

namespace nuv::console {

// Sets the global console-routines: an object of the routines add-gui-print,
// get-caret-blink-time and init. Allocates.
void make_routines();

}  // namespace nuv::console
