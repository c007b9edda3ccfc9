// Start-up from a state image (boot/state_image.h): the state the boot units leave, written by
// this build's runner after a start-up from the decoded code image and read back instead of
// running the units. Incomplete: the C++ state that the units' steps set outside the nodes is
// restored only in part (see the table in boot_state.cpp), so the path runs only when asked.
#pragma once

namespace nuv::boot_state {

// When NUV_WRITE_BOOT_STATE names a file, writes the state image there (start-up calls this once
// the boot units have run); ends the process with status 1 when it cannot.
void write_if_asked();

// When NUV_BOOT_STATE names a state image, makes the runtime from it instead of from the code
// image and its units, and answers true; false when it is not asked or another program wrote it
// (the image holds the writer's code addresses). An image that does not read ends the process
// with status 1.
bool start_if_asked();

}  // namespace nuv::boot_state
