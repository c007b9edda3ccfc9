// The test kit's transcript (NUV_TEST_TRANSCRIPT=FILE): the text the console printed and the
// text the replay typed, appended to one file as they come, so that a test reads a session as
// its user saw it. Unset, nothing is opened and a write costs one test of a pointer.
#pragma once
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

}  // namespace nuv::host::transcript
