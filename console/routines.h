// The console's routines in C++: the GUI print hooks and what installs them, the evaluation of
// what the console was given to run and the placing of its load errors, the caret blink period,
// a text console's title, a line of standard input, the configuration file's test and write
// (regular-file? and write-alone, which leaves it the user's alone), and the watch over a
// running command (busy, and the interrupt handler that add-gui-print registers with it: Escape
// stops the command, the close box ends the program, what was printed shows). The step that
// makes them runs before the console's units, which take them from the object console-routines
// and then unset it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/cell.h"

namespace nuv::console {

// Sets the global console-routines: an object of the routines add-gui-print, busy, evaluate,
// get-caret-blink-time, init, locate-error, read-line, write-alone and regular-file?.
// Allocates.
void make_routines();

// The value hook: hands the printed string and its line-end flag to
// gui-console-ctx/terminal/vprint, tracing off for the call. With no more than 1,200 bytes of
// call frames or 1,280 bytes of argument stack left it raises internal stack-overflow and
// prints nothing. Whatever vprint raises or throws stays here, the stacks and the tracing
// switch as they were: the text goes to standard output instead (unless it went there
// already) and an error's report to standard error, so a broken terminal loses no output.
// With the test kit's transcript open (add-gui-print opens it), each text vprint gets is
// appended to it first, a line feed after it when new_line is set.
void nuv_print_gui(const Cell* text, bool new_line);
// Decodes UTF-8 text (a negative length: up to its zero byte) into the one kept string,
// emptied back to a unit of one byte, and prints it with nuv_print_gui. The text must not lie
// in a series buffer. Allocates the kept string on its first call only.
void rs_print_gui(const char* text, int64_t length, bool new_line);
// The text hook over rs_print_gui: the runtime's lines end no line of their own.
void rs_print_text(const char* text, size_t length, int32_t encoding);

// What add-gui-print installed, taken away: the pair of hooks and the interrupt handler
// removed (the ticker stopped) and standard output's echo on again. Nothing happens when they
// are not installed.
void remove_gui_print();

}  // namespace nuv::console
