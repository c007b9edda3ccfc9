// What both programs, the console and the runner, answer on their command line before anything
// runs: `--help` prints the runner's usage and `--version` the runner's name and system/version,
// so that either program tells how its arguments are read (the console reads them as the runner
// does). The boot units the version needs start and end here.
#pragma once
#include <optional>

namespace nuv::command_line {

// The runner's usage, without a final line end.
extern const char* const kUsage;

// Prints the usage on standard error and answers status 2, that of arguments a program does not
// take.
int usage();

// Starts the runtime, the collector on: from the program's state image when it has one that
// reads (boot/boot_state.h), which reads the process's environment again; else runs the boot
// units under the entry frame, where an error in a unit prints its report and ends the process
// with status 254. When asked, writes the state digest and the state image after.
void boot();

// Answers the arguments after the program's path (`argc` and `argv` as main has them, the
// program's own options taken off) when they are `--help` or `--version` alone: the usage, or
// "nuv-run" and system/version formed, on standard output with status 0; the same followed by
// anything: the usage on standard error with status 2. Any other command line gets no answer.
// The version boots the runtime and ends it again.
std::optional<int> answer(int argc, char** argv);

}  // namespace nuv::command_line
