// The way out of code that never ends: a flag that a ticker thread raises every few hundredths
// of a second while someone listens (the console, during a command), tested at loop back-edges
// and function calls. Where it is up and the machine state is the interpreter's, the evaluator
// calls service(), which lowers it and hands over to the events hook's `interrupted`: the
// console looks at its window there (Escape, the close box) and shows what was printed. With
// no ticker running (nuv-run, the tests) the flag never rises, and a test costs one load.
#pragma once
#include <atomic>
#include <cstdint>

namespace nuv::interrupt {

extern std::atomic<bool> g_due;

// Whether the flag is up. Any thread may raise it; only the language's thread lowers it.
[[gnu::always_inline]] inline bool due() { return g_due.load(std::memory_order_relaxed); }

// Raises the flag. From any thread.
void request();

// Lowers the flag and calls the events hook's `interrupted`, if any. Called only where the
// machine state is the interpreter's: it may run language code, raise, throw and end the
// process. The checks in the handler's own code lower the flag and call nothing: the handler is
// never entered again while it runs.
[[gnu::cold]] void service();

// The check at a loop's round and a function's call: the interrupt served when its flag is up.
// Only where the machine state is the interpreter's, as for service().
[[gnu::always_inline]] inline void check() {
    if (due()) [[unlikely]] service();
}

// Starts the ticker (the thread is made the first time), or stops it and lowers the flag.
// Answers whether it was ticking before. Language thread only.
bool set_ticking(bool on);

// How often the ticking flag rises.
inline constexpr int32_t kTickMs = 25;

}  // namespace nuv::interrupt
