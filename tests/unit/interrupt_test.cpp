// The way out of code that never ends: with the interrupt flag up, every loop's rounds and every
// function call reach the handler, interpreted and compiled (lazily and eagerly, and with every
// check after a call out failing). The handler here raises the flag again itself, so each check
// serves it and no test waits on the ticker. A handler that throws the console's halt ends the
// program at the catch that names the console, the stacks back where they were; one that raises
// reports the error at the loop; one that returns leaves every result as it was.
#include "runtime/interrupt.h"

#include <string>

#include "runtime/datatypes/string.h"
#include "runtime/evaluator/interp_parts.h"
#include "runtime/evaluator/units.h"
#include "runtime/hooks.h"
#include "tests/unit/eval_support.h"

namespace nuv::test {
namespace {

namespace P = interp::parts;

// What the handler does once it has been called `limit` times (0: never); before that it only
// counts and raises the flag again, so that the next check serves it too (unless the ticker is
// to raise it).
enum class Then : uint8_t { Halt, Raise, Nothing };

struct Handler {
    int32_t calls = 0;
    int32_t limit = 0;
    Then then = Then::Nothing;
    bool runs_code = false;  // every eighth call also makes `ir-twice` a new function
    bool raises = true;      // it raises the flag again (else the ticker does)
};
Handler g_handler;

void serve() {
    Handler& h = g_handler;
    h.calls++;
    if (h.runs_code && h.calls % 8 == 0) {
        // A new value for a word compiled code calls: the units that rest on it no longer hold.
        Cell* code = load_text("ir-twice: func [x] [x * 2]");
        interp::do_block(code);
    }
    if (h.limit == 0 || h.calls < h.limit) {
        if (h.raises) interrupt::request();
        return;
    }
    switch (h.then) {
    case Then::Nothing: return;
    case Then::Halt: {
        Cell* code = load_text("throw/name 'halt-request 'console");
        interp::do_block(code);
        return;
    }
    case Then::Raise: {
        Cell* text = string::make_at(stack::reserve(), 8);
        string::append_cstr(text, "halted");
        fire(Err::Message, text);
    }
    }
}

// The handler installed and the flag up for the scope's duration; the flag down and no handler
// after.
struct Served {
    explicit Served(int32_t limit, Then then, bool runs_code = false) {
        g_handler = Handler{0, limit, then, runs_code};
        hooks::g_events.interrupted = serve;
        interrupt::request();
    }
    ~Served() {
        interrupt::g_due.store(false);
        hooks::g_events.interrupted = nullptr;
    }
    Served(const Served&) = delete;
    Served& operator=(const Served&) = delete;
};

// A mode for the scope's duration, every unit forgotten on the way in and out.
struct ModeScope {
    units::Settings saved = units::settings();
    ModeScope(units::Mode mode, bool deopt_stress) {
        units::settings().mode = mode;
        units::settings().deopt_stress = deopt_stress;
        units::init();
    }
    ~ModeScope() {
        units::settings() = saved;
        units::init();
    }
    ModeScope(const ModeScope&) = delete;
    ModeScope& operator=(const ModeScope&) = delete;
};

struct Mode {
    const char* name;
    units::Mode mode;
    bool deopt_stress;
};
constexpr Mode kModes[] = {
    {"interp", units::Mode::Interp, false},
    {"lazy", units::Mode::Lazy, false},
    {"eager", units::Mode::Eager, false},
    {"eager, deopt stress", units::Mode::Eager, true},
};

// The code's value molded (or "error <id>"), and whether the stacks, the code position and the
// exit state are back where they were when it ends, whatever way it ends.
struct Outcome {
    std::string value;
    bool restored;
};
Outcome run_code(const std::string& source) {
    eval_environment();
    StackScope scope;
    Cell* code = load_text(source);
    const Cell* const top = stack::g_args.top;
    const Cell* const base = stack::g_args.base;
    const uint32_t depth = frames::depth();
    const Cell* const position = P::g_code;
    const uint32_t body_depth = P::g_body_depth;
    const uint32_t opaque_depth = P::g_opaque_depth;
    std::string out;
    {
        frames::Owner guard(&words::w::anon, frames::kTry);
        const auto kind = guard.run([&] { out = mold_value(*interp::do_block(code)); });
        if (kind) out = *kind == UnwindKind::Error ? "error " + std::string(err_word(raised().id)) : "unwind";
    }
    const bool restored = frames::depth() == depth && stack::g_args.base == base &&
                          stack::g_args.top <= top + 1 && P::g_code == position &&
                          P::g_body_depth == body_depth && P::g_opaque_depth == opaque_depth &&
                          !P::exit_pending();
    return Outcome{out, restored};
}

// Programs that end only by the handler: every loop the evaluator has, over bodies run by the
// interpreter and by compiled code (a pure body, a while whose blocks are computed from globals
// where they lie, a body that calls, a loop inside a function compiled on its second call), and
// calls with no loop at all.
constexpr const char* kEndless[] = {
    "forever []",
    "while [true] []",
    "until [false]",
    "loop 2000000000 []",
    "repeat i 2000000000 []",
    "x: 0 loop 2000000000 [x: x + 1]",
    "i: 0 n: 10 while [i < n] [i: i + 0]",
    "k: 0 while [k < 10] [k: k + 1 k: k - 1 append [] k]",
    "s: [1] foreach x s [append s x]",
    "s: [1] forall s [append s 1]",
    "s: [1] remove-each x s [append s 1 false]",
    "ir-g: func [n] [repeat i n [append copy [] i]] ir-g 2 ir-g 2000000000",
    "ir-f: func [n] [if n > 0 [ir-f n - 1 ir-f n - 1]] ir-f 30",
    "ir-f: func [n] [either n > 0 [(ir-f n - 1) + ir-f n - 1] [0]] ir-f 30",
    "ir-f: func [n] [0 + ir-f n] ir-f 1",
    "parse [] [while []]",
    "parse \"ab\" [while [(x: 1)]]",
};

TEST(Interrupt, AHaltEndsEveryEndlessProgramAtTheConsolesCatch) {
    constexpr int32_t kLimit = 40;
    for (const Mode& mode : kModes) {
        const ModeScope scope(mode.mode, mode.deopt_stress);
        for (const char* program : kEndless) {
            const std::string source =
                std::string("r: catch/name [") + program + "] 'console reduce [r 1 + 1]";
            const Served served(kLimit, Then::Halt);
            const Outcome got = run_code(source);
            EXPECT_EQ(got.value, "[halt-request 2]") << mode.name << ": " << program;
            EXPECT_EQ(g_handler.calls, kLimit) << mode.name << ": " << program;
            EXPECT_TRUE(got.restored) << mode.name << ": " << program;
            EXPECT_FALSE(interrupt::due()) << mode.name << ": " << program;
        }
    }
}

// A handler that goes on, and one that now and then sets a word the programs' compiled code
// calls to a new function that does the same (their units then hand the rest back to the
// interpreter): the programs give what they give without it, and the handler was reached.
TEST(Interrupt, AHandlerThatReturnsChangesNoResult) {
    struct Case {
        const char* program;
        const char* value;
    };
    constexpr Case kCases[] = {
        {"ir-fib: func [n] [either n < 2 [n] [(ir-fib n - 1) + ir-twice ir-fib n - 2]] ir-fib 8", "85"},
        {"r: 0 repeat i 40 [r: r + ir-twice i] r", "1640"},
        {"i: 0 s: 0 while [i < 40] [s: s + i i: i + 1] s", "780"},
        {"r: copy [] foreach x [1 2 3] [append r ir-twice x] r", "[2 4 6]"},
        {"ir-f: func [n] [loop n [if n = 3 [return n * 10]] n] reduce [ir-f 2 ir-f 3 ir-f 4]", "[2 30 4]"},
        {"n: 0 until [n: n + 1 n = 50]", "true"},
        {"r: 0 loop 10 [if r > 4 [break] r: r + 1] r", "5"},
        {"parse \"aaab\" [some [\"a\"] \"b\"]", "true"},
        {"x: 0 wait 0.06 x", "0"},
    };
    for (const Mode& mode : kModes) {
        const ModeScope scope(mode.mode, mode.deopt_stress);
        for (const Case& c : kCases) {
            for (const bool runs_code : {false, true}) {
                const Served served(0, Then::Nothing, runs_code);
                const Outcome got = run_code(std::string("ir-twice: func [x] [x * 2] ") + c.program);
                EXPECT_EQ(got.value, c.value) << mode.name << ": " << c.program;
                EXPECT_GT(g_handler.calls, 0) << mode.name << ": " << c.program;
                EXPECT_TRUE(got.restored) << mode.name << ": " << c.program;
            }
        }
    }
}

// An error the handler raises is the loop's, or the call's, at the place the check serves it:
// the same report in every mode.
TEST(Interrupt, AnErrorFromTheHandlerIsRaisedAtTheLoop) {
    struct Case {
        const char* program;
        const char* report;
    };
    constexpr Case kCases[] = {
        {"forever [x: 1]", "*** User Error: halted^/*** Where: forever^/*** Near : forever [x: 1]"},
        {"i: 0 n: 10 while [i < n] [i: i + 0]",
         "*** User Error: halted^/*** Where: while^/*** Near : while [i < n] [i: i + 0]"},
        {"ir-g: func [n] [repeat i n [append copy [] i]] ir-g 2 ir-g 1000",
         "*** User Error: halted^/*** Where: repeat^/*** Near : repeat i n [append copy [] i]^/"
         "*** Stack: ir-g"},
        {"ir-f: func [n] [if n > 0 [ir-f n - 1 ir-f n - 1]] ir-f 30",
         "*** User Error: halted^/*** Where: ir-f^/*** Near : ir-f n - 1 ir-f n - 1^/"
         "*** Stack: ir-f ir-f ir-f ir-f ir-f ir-f ir-f ir-f ir-f ir-f"},
    };
    for (const Mode& mode : kModes) {
        const ModeScope scope(mode.mode, mode.deopt_stress);
        for (const Case& c : kCases) {
            const Served served(10, Then::Raise);
            const Outcome got = run_code(std::string("form try/keep [") + c.program + "]");
            EXPECT_EQ(got.value, std::string("{") + c.report + "}") << mode.name << ": " << c.program;
            EXPECT_TRUE(got.restored) << mode.name << ": " << c.program;
        }
    }
}

// The interrupt served, compiled code goes on as it was going: the fused rounds of a while over
// globals, the rounds of a loop in a function's compiled body and recursive calls made by flat
// code take up their fast paths again, and nothing is handed back to the interpreter.
TEST(Interrupt, CompiledCodeTakesUpItsFastPathsAgain) {
    const ModeScope scope(units::Mode::Lazy, false);
    ASSERT_EQ(run_code("ir-g: func [n] [r: 0 repeat i n [r: r + length? append copy [] i] r] ir-g 2 "
                       "ir-f: func [n] [either n < 2 [n] [(ir-f n - 1) + ir-f n - 2]] ir-f 5")
                  .value,
              "5");
    using Counted = uint64_t (*)(const units::Counters&);
    struct Case {
        const char* program;
        const char* value;
        Counted counted;  // what compiled code did
        uint64_t count;
        bool fused;  // the while's fused rounds were begun again after a service
    };
    const Case cases[] = {
        // every round but the native's first: the condition's and the body's
        {"i: 0 n: 100000 while [i < n] [i: i + 1] i", "100000",
         [](const units::Counters& c) { return c.loop_rounds; }, 2 * 100000 - 1, true},
        {"ir-g 1000", "1000", [](const units::Counters& c) { return c.loop_rounds; }, 1000, false},
        // every call of ir-f 15 but the five served, which the interpreter's call makes
        {"ir-f 15", "610", [](const units::Counters& c) { return c.inline_bodies + c.frameless; }, 1973 - 5,
         false},
    };
    for (const Case& c : cases) {
        const units::Counters before = units::counters();
        const Served served(5, Then::Nothing);
        const Outcome got = run_code(c.program);
        const units::Counters& after = units::counters();
        EXPECT_EQ(got.value, c.value) << c.program;
        EXPECT_EQ(g_handler.calls, 5) << c.program;
        EXPECT_EQ(c.counted(after) - c.counted(before), c.count) << c.program;
        EXPECT_EQ(after.handed_back, before.handed_back) << c.program;
        EXPECT_EQ(after.fused_whiles - before.fused_whiles > 1, c.fused) << c.program;
    }
}

// wait sleeps in slices of the ticker's period, serving the interrupt between them, and a halt
// there ends it.
TEST(Interrupt, WaitServesTheInterruptBetweenItsSlices) {
    const Served served(3, Then::Halt);
    const Outcome got = run_code("catch/name [wait 100] 'console");
    EXPECT_EQ(got.value, "halt-request");
    EXPECT_EQ(g_handler.calls, 3);
    EXPECT_TRUE(got.restored);
}

// The handler's own code, with the flag up again, makes calls and loops: it is not entered
// again, and the flag is down once it returns.
TEST(Interrupt, TheHandlersOwnCodeDoesNotServeItAgain) {
    const Served served(0, Then::Nothing);
    hooks::g_events.interrupted = [] {
        g_handler.calls++;
        interrupt::request();
        Cell* code = load_text("r: 0 loop 3 [r: r + ir-twice 1]");
        interp::do_block(code);
    };
    const Outcome got = run_code("ir-twice: func [x] [x * 2] n: 0 loop 3 [n: n + ir-twice 1] n");
    EXPECT_EQ(got.value, "6");
    EXPECT_EQ(g_handler.calls, 1);
    EXPECT_FALSE(interrupt::due());
}

// The ticker raises the flag while it runs, so that a program that never ends reaches the
// handler without anyone raising it; stopped, it lowers the flag and says it was running.
TEST(Interrupt, TheTickerBringsAnEndlessLoopToTheHandler) {
    const Served served(3, Then::Halt);
    g_handler.raises = false;
    interrupt::g_due.store(false);
    ASSERT_FALSE(interrupt::set_ticking(true));
    const Outcome got = run_code("catch/name [forever []] 'console");
    EXPECT_TRUE(interrupt::set_ticking(false));
    EXPECT_EQ(got.value, "halt-request");
    EXPECT_EQ(g_handler.calls, 3);
    EXPECT_FALSE(interrupt::due());
    EXPECT_FALSE(interrupt::set_ticking(false));
}

}  // namespace
}  // namespace nuv::test
