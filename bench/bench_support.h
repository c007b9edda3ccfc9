// Shared set-up of the micro-benchmarks: the runtime, the program's boot units, and a stand-in
// for the collector.
#pragma once
#include <string_view>

#include "boot/boot_units.h"
#include "runtime/datatypes/none.h"
#include "runtime/evaluator/interpreter.h"
#include "runtime/frames.h"
#include "runtime/memory.h"
#include "runtime/roots.h"
#include "runtime/runtime.h"
#include "runtime/stack.h"
#include "runtime/syntax/lexer.h"
#include "runtime/words.h"

namespace nuv::bench {

inline void start_runtime() {
    static bool started = false;
    if (!started) {
        runtime::init();
        started = true;
    }
}

// Evaluates the text under a try frame; the value is dropped.
inline void eval(std::string_view text) {
    const stack::Mark mark;
    Cell* code = stack::push(none::shared());
    lexer::transcode(reinterpret_cast<const uint8_t*>(text.data()), text.size(), {}, code);
    frames::Owner guard(&words::w::anon, frames::kTry);
    guard.run([&] { interp::do_block(code); });
    mark.restore();
}

// The runtime and the boot units once, as nuv-run starts them (no console: system/console is
// none; the console's benchmarks find the engine object the boot made in `bench-console`), with
// the collector on.
inline void start_program() {
    static bool started = false;
    if (started) return;
    start_runtime();
    boot_units::run();
    eval("bench-console: system/console");
    boot_units::leave_console();
    roots::set_collector_on(true);
    roots::set_auto_root(false);
    started = true;
}

// The series dies; every `every` releases the emptied frames go back, as compaction would.
inline void release(NodeId n, int every = 4096) {
    static int count = 0;
    memory::SeriesBuf* b = memory::buf(n);
    b->flags &= ~memory::kInUse;
    b->node = 0;
    memory::free_node(n);
    if (++count % every == 0) memory::relocate_all();
}

}  // namespace nuv::bench
