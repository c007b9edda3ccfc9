// Start-up from a state image (boot/state_image.h): the state the boot units leave, written by
// each program of this build after a start-up from its decoded code image and read back instead
// of running the units. The C++ state the units' steps set outside the nodes is carried by the
// table in boot_state.cpp, or set again by the steps' restore parts (boot_units::restore_steps).
#pragma once
#include <string>

namespace nuv::boot_state {

// When NUV_WRITE_BOOT_STATE names a file, writes the state image there (start-up calls this once
// the boot units have run); ends the process with status 1 when it cannot.
void write_if_asked();

// The state image start-up reads: none while a state is being written (NUV_WRITE_BOOT_STATE) or
// a test names a code image of its own (NUV_TEST_BOOT_IMAGE); else the file NUV_BOOT_STATE
// names, none when it is "none" (the units run); else the program's own, beside it: its path
// and ".state".
std::string image_path();

// Makes the runtime from the state image (image_path) instead of from the code image and its
// units, and answers true. Answers false, having made nothing, when there is no image, when
// another program or build wrote it (it holds the writer's code addresses), or when it does not
// read (the runtime half made from it is ended first): start-up then runs the units.
bool start_restored();

}  // namespace nuv::boot_state
