// Output hooks: where the runtime's printed output goes. The printing natives write the text
// they print to standard output (a failed write ends the process), then hand it to every
// registered value hook; the runtime's own lines (its text writer) go to standard output, then
// to every registered text hook. A program that shows its output itself (the graphical console)
// switches the echo to standard output off. Hooks run in registration order. The two lists are
// tracked tables made at start-up that grow by five entries at a time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/cell.h"

namespace nuv::output {

// Called with the printed value and whether a line end follows it.
using ValueHook = void (*)(const Cell* value, bool new_line);
// Called with the text written, its length in bytes and its encoding (string::kUtf8 for the
// runtime's own text).
using TextHook = void (*)(const char* text, size_t length, int32_t encoding);

// Makes both lists empty with room for five hooks each; from then on the hooks are ready. The
// last print counts as ended.
void init();
bool is_ready();

// Appends each hook that is not null to its list (making the lists first if need be).
void add(ValueHook value_hook, TextHook text_hook);
// Removes the first occurrence of each hook that is not null from its list.
void remove(ValueHook value_hook, TextHook text_hook);

void call_value(const Cell* value, bool new_line);
void call_text(const char* text, size_t length, int32_t encoding);

// The runtime's text writer: the UTF-8 bytes to standard output, then to the text hooks.
void write_text(const char* text, size_t length);
// A printed string! value: its text (and a line end when `new_line`) to standard output, then
// the value to the value hooks. The last print's end follows `new_line`.
void write_value(const Cell* text, bool new_line);

// Whether printed text and the runtime's lines also go to standard output (true at start).
bool echo_on();
void set_echo(bool on);

// Gathers in `into`, while it lives, everything printed and every runtime line, in the order
// they come, as UTF-8: the reader of output for the runner's case tables and for tests. One
// capture at a time.
class Capture {
  public:
    explicit Capture(std::string& into);
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
};
// The bytes to standard output alone, held until a flush, a full buffer or, on a terminal, a
// line end. Standard output that cannot be written ends the process (fail_write): no language
// code runs after a failed write, so none can lose output unseen.
void write_stdout(const char* bytes, size_t length);
// Writes out what standard output holds buffered; a failure ends the process (fail_write).
// Called before the process blocks (sleeping, waiting for events or for a process), so a
// reader of the output sees progress.
void flush();
// Writes out what standard output holds as far as it can, a failure ignored, and answers true;
// answers false, writing nothing, while a write is under way (a signal cut it short). Once a
// stop signal waits (end_after_write) it ends the process by it when done.
// Async-signal-safe: for the ends of the process that must not fail on output.
bool write_out_held();
// A stop signal that cut a write short: once the write ends, it ends the process
// (os::end_by_signal). From then on output goes out only as standard output takes it, and what
// it does not take within a second is dropped: a reader that stopped reading never keeps the
// process from ending. Async-signal-safe, as is the question whether one waits.
void end_after_write(int signal);
bool signal_waits();
// Ends the process at once with status 1 after a write to standard output failed with the
// errno `error`: silently when the reader closed the pipe, else with one line on standard
// error, "PROGRAM: cannot write standard output: " and the system's reason.
[[noreturn]] void fail_write(int error);

// Whether the last printed value ended its line (print) or not (prin); true before any print.
bool last_new_line();
void set_last_new_line(bool new_line);

// The build date of the runtime, as "19-Nov-2026/8:18:49".
const char* build_date();

// Hooks in a list, and its room, for inspection.
struct ListState {
    int32_t count;
    int32_t capacity;
};
ListState value_hooks();
ListState text_hooks();

}  // namespace nuv::output
