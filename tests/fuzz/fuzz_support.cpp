#include "tests/fuzz/fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "boot/boot_units.h"
#include "runtime/datatypes/error.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/registry.h"
#include "runtime/datatypes/string.h"
#include "runtime/errors.h"
#include "runtime/evaluator/interpreter.h"
#include "runtime/collector.h"
#include "runtime/frames.h"
#include "runtime/hooks.h"
#include "runtime/interrupt.h"
#include "runtime/memory.h"
#include "runtime/output.h"
#include "runtime/roots.h"
#include "runtime/runtime.h"
#include "runtime/stack.h"
#include "runtime/syntax/lexer.h"
#include "runtime/words.h"

namespace nuv::fuzz {

namespace {

std::string* g_capture = nullptr;
bool g_interrupting = false;  // every write raises the interrupt flag
uint32_t g_served = 0;

void capture(const char* text, size_t length, int32_t) {
    if (!g_capture) return;
    if (g_interrupting) interrupt::request();
    g_capture->append(text, std::min(length, kMaxOutput - std::min(kMaxOutput, g_capture->size())));
}

void serve_unseen() {
    if (++g_served % 2 == 1) interrupt::request();
}

// A written program can still loop for good where code it sorted or reduced lost its ticks
// (`forever g` over an empty block), so a guarded run has a budget of processor time. The
// ticker brings such a loop to this handler, which raises "out of time" every time it is served
// once the budget is spent, as a tick raises "out of fuel". The budget is far above what any
// finished program takes under the sanitizers and below the fuzzers' time limit.
constexpr double kRunBudgetSeconds = 4.0;
double g_run_started = 0;

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void end_overlong_run() {
    if (cpu_seconds() - g_run_started < kRunBudgetSeconds) return;
    Cell* text = string::make_at(stack::reserve(), 16);
    string::append_cstr(text, "out of time");
    fire(Err::Message, text);
}

// What print and prin write, kept in the same order as the runtime's lines.
void capture_value(const Cell* value, bool new_line) {
    if (!g_capture) return;
    std::string text = string::to_std_utf8(value);
    if (new_line) text += '\n';
    capture(text.data(), text.size(), 0);
}

// The error's report as the console prints it. The error must lie on the stack.
std::string report(Cell* error) {
    const stack::Mark mark;
    error::set_stack(error);
    Cell* buffer = string::make_at(stack::push(none::shared()), 128);
    registry::g_rows[static_cast<int>(TypeId::Error)].form(error, buffer, nullptr, 1 << 30);
    std::string text = string::to_std_utf8(buffer);
    mark.restore();
    return text;
}

}  // namespace

void give_up(const char* target, const char* what, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n%s\n", target, what, text.c_str());
    std::abort();
}

void start_runtime() {
    runtime::init();
    roots::set_collector_on(true);
    const stack::Mark mark;
    {
        frames::Owner frame(&words::w::anon, frames::kTry);
        if (frame.run([] { boot_units::run(); })) give_up("fuzz", "the boot source failed", "");
        boot_units::leave_console();
    }
    mark.restore();
    memory::program_starts();
}

Cell* load_program(const char* target, const std::string& text) {
    Cell* code = stack::push(none::shared());
    try {
        lexer::transcode(reinterpret_cast<const uint8_t*>(text.data()), text.size(), {}, code);
    } catch (const Unwind&) {
        give_up(target, "the written program does not lex", text);
    }
    return code;
}

void run_guarded(const char* target, const std::string& text) {
    const stack::Mark mark;
    const uint32_t depth = frames::depth();
    const auto handler = hooks::g_events.interrupted;
    hooks::g_events.interrupted = end_overlong_run;
    g_run_started = cpu_seconds();
    const bool was_ticking = interrupt::set_ticking(true);
    {
        // What the run makes is held only by what the program keeps (nothing, once it ends).
        collector::FreshScope fresh;
        Cell* code = load_program(target, text);
        frames::Owner frame(&words::w::anon, frames::kTry);
        frame.run([code] { interp::do_block(code); });
    }
    interrupt::set_ticking(was_ticking);
    hooks::g_events.interrupted = handler;
    if (frames::depth() != depth) give_up(target, "the run left frames behind", text);
    mark.restore();
    collector::collect();
}

Outcome run_fresh(const char* target, const std::string& text, bool interrupted) {
    Outcome out;
    start_runtime();
    g_capture = &out.output;
    output::add(capture_value, capture);
    const auto handler = hooks::g_events.interrupted;
    g_interrupting = interrupted;
    if (interrupted) hooks::g_events.interrupted = serve_unseen;
    const uint32_t depth = frames::depth();
    {
        Cell* code = load_program(target, text);
        frames::Owner frame(&words::w::anon, frames::kTry);
        // The report is made while the frames the error left are still there.
        if (frame.run([code] { interp::do_block(code); })) {
            const Cell* error = cell::is(stack::top(), TypeId::Error) ? stack::top() : raised_value();
            out.report = report(stack::push(error));
        }
    }
    if (frames::depth() != depth) give_up(target, "the run left frames behind", text);
    g_capture = nullptr;
    g_interrupting = false;
    hooks::g_events.interrupted = handler;
    interrupt::g_due.store(false);
    runtime::exit();
    return out;
}

}  // namespace nuv::fuzz
