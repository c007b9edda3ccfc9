// What the runtime asks of the operating system beyond memory: the platform step of start-up
// (the floating-point environment, the fatal-signal handlers, the console test, SIGPIPE and
// SIGXFSZ), the process's current directory, sleeping, and the one way the process ends with a
// runtime error.
#pragma once
#include <cstdint>
#include <string>

namespace nuv::os {

// Whether this build runs under the address sanitizer.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

// Runs once per process before anything else of the runtime: the default floating-point
// environment (every exception masked, round to nearest), SIGPIPE ignored (a closed pipe is a
// failed write, which the writer answers, see output::fail_write), SIGXFSZ ignored (a write past
// the file size limit fails instead), whether standard output is a terminal, the handlers that
// turn SIGSEGV, SIGBUS, SIGILL and SIGFPE into runtime errors (below), and those that end the
// process on SIGINT, SIGTERM and SIGHUP with what it printed written out first (a stop signal
// the process started with ignored stays ignored). Calling it again only gives the calling
// thread its alternate signal stack.
void init();
// Gives the calling thread an alternate stack for the fatal-signal handlers, and records it as
// the language thread, whose stack running over is runtime error 19 and to which a stop signal
// (SIGINT, SIGTERM, SIGHUP) another thread receives is sent on; until leave_language_thread.
void enter_language_thread();
void leave_language_thread();
// The calling thread's machine stack: its lowest usable address and its top, both 0 when the
// system cannot tell. A stack the thread switched to (run_on_stack) answers for itself.
struct StackBounds {
    uintptr_t low;
    uintptr_t high;
};
StackBounds stack_bounds();
// Runs `body(data)` on the calling thread with [low, high) as its machine stack, the memory below
// `low` not mapped for writing; answers the body's result. While it runs, stack_bounds answers
// that stack. The body must not leave by an exception.
int run_on_stack(uintptr_t low, uintptr_t high, int (*body)(void*), void* data);
// Ends the process by the signal's default action (async-signal-safe): its parent sees it
// stopped by the signal, a shell's status 128 + the signal's number.
[[noreturn]] void end_by_signal(int signal);
// The one file the process removes when a stop signal ends it (nullptr: none): a write's hidden
// new file while it is filled, which would otherwise stay beside its target. A path too long to
// keep is not removed.
void remove_if_stopped(const char* path);
bool console();  // standard output is a terminal
// Whether the runtime's handlers take every fault signal: in a sanitized build only when the
// sanitizer was told to leave them (it keeps its own, which report more).
bool handles_faults();

// The runtime errors of a fault or an unrecoverable state, and their texts.
const char* runtime_error_text(int code);
// Ends the process with the status, output flushed and the on-quit hook run first; output
// that cannot be written ends it with status 1 instead (output::fail_write).
[[noreturn]] void quit(int status);
// Ends the process with the status. A non-zero status first writes "*** Runtime Error N: text"
// and "*** at: " with the address in 16 hexadecimal digits to standard error. Output is flushed
// and the on-quit hook runs first. Safe to call from a signal handler.
[[noreturn]] void quit_with_status(int code, uintptr_t at = 0);
// The code that runs before the process ends through quit_with_status (nothing when null).
void set_on_quit(void (*hook)());

// The process's current directory, ending in "/"; empty when the system cannot tell it.
std::string current_dir();
// Changes the process's current directory; false when the system refuses.
bool set_current_dir(const char* path);

// The clock: the instant in whole seconds since 1970-01-01 UTC and the nanoseconds past it, and
// the local zone's offset from UTC in seconds at that instant.
struct Clock {
    int64_t seconds;
    int32_t nanoseconds;
    int32_t zone_offset;
};
Clock clock_now();

// Writes out the held output, then sleeps the seconds, at least a millisecond, never less than
// asked. With `between`, in slices of at most `slice_ms`, calling it after each slice that ends
// before the whole (it may raise, which ends the sleep).
void sleep_seconds(double seconds, int32_t slice_ms = 0, void (*between)() = nullptr);

}  // namespace nuv::os
