// The test kit's transcript (NUV_TEST_TRANSCRIPT=FILE): the text the console printed and the
// text typed, as a window takes it, appended to one file as they come, so that a test reads a
// session as its user saw it (keys typed while a command runs show at the next prompt). Unset,
// nothing is opened and a write costs one test of a pointer.
#pragma once
#include <cstdint>
#include <string_view>

namespace nuv::host::transcript {

// Opens NUV_TEST_TRANSCRIPT for appending, once a process; whether a transcript is open. A file
// that cannot be opened is reported on stderr and nothing is written.
bool open();
// Whether a transcript is open.
bool on();
// Appends the bytes and flushes them, so that nothing is lost when the process ends abruptly;
// nothing without a transcript.
void append(std::string_view text);
// Appends a character a window took as typed (a WM_CHAR's UTF-16 unit; a pair's halves come one
// after the other): a carriage return as a line's end, other control characters not at all.
void typed(uint32_t unit);

}  // namespace nuv::host::transcript
