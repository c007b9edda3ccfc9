// Element access in compiled code by counts: picks, path reads and path writes in a loop run in
// place, none of them by the interpreter's path or pick, and where they fail (out of range, a
// value the series does not store, a word holding no integer) they raise the interpreter's whole
// error.
#include <cstdint>
#include <string>

#include "runtime/evaluator/units.h"
#include "tests/unit/eval_support.h"

namespace nuv::test {
namespace {

std::string eval_in_mode(units::Mode mode, const std::string& code) {
    const units::Mode saved = units::settings().mode;
    units::settings().mode = mode;
    units::init();
    const std::string got = eval_text(code);
    units::settings().mode = saved;
    units::init();
    return got;
}

TEST(UnitsAccess, PicksAndPathsRunInPlace) {
    if (units::settings().mode != units::Mode::Lazy) GTEST_SKIP();
    eval_environment();
    for (int count : {10, 1000}) {
        const units::Counters start = units::counters();
        const std::string code =
            "ub: [1.5 2.5 3.5] uv: make vector! [integer! 32 3] us: \"abc\" s: 0.0 n: 0 loop " +
            std::to_string(count) +
            " [repeat k 3 [s: s + (pick ub k) + ub/2 ub/:k: s * 0.5 uv/:k: k n: n + uv/:k + first uv "
            "c: us/:k]] reduce [n c]";
        EXPECT_EQ(eval_text(code), "[" + std::to_string(9 * count) + " #\"c\"]") << count;
        const units::Counters& now = units::counters();
        // every write in place but the first run's (the body is compiled on its second run); no
        // read missed; the one step a round left to the interpreter is `repeat k 3`, whose
        // literal word argument the unit does not fetch
        EXPECT_GE(now.element_writes - start.element_writes, static_cast<uint64_t>(6 * count - 2)) << count;
        EXPECT_EQ(now.pure_misses - start.pure_misses, 0u) << count;
        EXPECT_LE(now.full_steps - start.full_steps, static_cast<uint64_t>(count)) << count;
        EXPECT_EQ(now.handed_back - start.handed_back, 0u) << count;
    }
}

// Picks of picks, paths of several steps and pokes in loops, at top level and in a function over
// its locals: every run after the first ones reads and writes them in place, with no call of
// pick or poke (the action calls made do not grow with the rounds) and no step the interpreter
// takes; the results are the interpreter's.
TEST(UnitsAccess, NestedReadsAndPokesMakeNoActionCall) {
    if (units::settings().mode != units::Mode::Lazy) GTEST_SKIP();
    eval_environment();
    uint64_t calls[2] = {};
    int run = 0;
    for (int count : {10, 1000}) {
        const std::string rounds = std::to_string(count);
        const std::string code =
            "um: [[1 2] [3 4]] uw: copy/deep um ur: copy [0 0 0] s: 0 "
            "uf: func [row n /local x] [repeat j n [x: j poke row j x * 2] row] "
            "loop " + rounds + " [repeat i 2 [repeat j 2 [s: s + (pick pick um i j) + um/:i/:j "
            "poke pick uw i j um/2/:j uw/:i/:j: s]]] "
            "loop " + rounds + " [uf ur 3] reduce [s uw ur]";
        const units::Counters start = units::counters();
        const std::string got = eval_text(code);
        const units::Counters& now = units::counters();
        EXPECT_EQ(got, eval_in_mode(units::Mode::Interp, code)) << count;
        EXPECT_EQ(now.pure_misses - start.pure_misses, 0u) << count;
        EXPECT_EQ(now.handed_back - start.handed_back, 0u) << count;
        // two writes a round of the first loop, three of the function's, but the first runs'
        EXPECT_GE(now.element_writes - start.element_writes, static_cast<uint64_t>(8 * count + 3 * count - 20)) << count;
        EXPECT_LE(now.full_steps - start.full_steps, 10u) << count;
        calls[run++] = now.action_calls - start.action_calls;
    }
    EXPECT_EQ(calls[1], calls[0]);
}

// Object fields set by set-paths in a loop: after the body's first compiled round each set is
// the unit's, with no look-up of the field by name; a plain object's with no hand-back, a
// reactor's alike, and a change that runs a reaction builds no unit of its own: the units built
// do not grow with the rounds.
TEST(UnitsAccess, FieldSetsRunWithNoWalk) {
    if (units::settings().mode != units::Mode::Lazy) GTEST_SKIP();
    eval_environment();
    for (int count : {10, 1000}) {
        const units::Counters start = units::counters();
        const std::string code = "uo: make object! [x: 0 y: 0] i: 0 loop " + std::to_string(count) +
                                 " [i: i + 1 uo/x: uo/x + 1 uo/y: i] reduce [uo/x uo/y]";
        EXPECT_EQ(eval_text(code), "[" + std::to_string(count) + " " + std::to_string(count) + "]") << count;
        const units::Counters& now = units::counters();
        EXPECT_GE(now.field_writes - start.field_writes, static_cast<uint64_t>(2 * count - 2)) << count;
        EXPECT_LE(now.field_lookups - start.field_lookups, 2u) << count;
        EXPECT_EQ(now.handed_back - start.handed_back, 0u) << count;
    }
    uint64_t built[3] = {};
    int run = 0;
    for (int count : {10, 100, 1000}) {
        const units::Counters start = units::counters();
        const std::string code =
            "clear-reactions us: reactor [x: 0] ud: reactor [y: 0] react [ud/y: us/x * 2] i: 0 loop " +
            std::to_string(count) + " [i: i + 1 us/x: i] ud/y";
        EXPECT_EQ(eval_text(code), std::to_string(2 * count)) << count;
        const units::Counters& now = units::counters();
        // the set of every round but the first (the body is compiled on its second run), and
        // the reaction's set of every change after its first two
        EXPECT_GE(now.field_writes - start.field_writes, static_cast<uint64_t>(2 * count - 3)) << count;
        EXPECT_LE(now.field_lookups - start.field_lookups, 2u) << count;
        built[run++] = now.built - start.built;
    }
    // (the first runs build the units the library's code keeps from then on)
    EXPECT_LE(built[2], built[1]);
    EXPECT_LT(built[2], 50u);
}

// Each row's function runs compiled on its first values and fails on its last: the error, as
// the console shows it (id, arguments, where, near, the stack), is the interpreter's.
TEST(UnitsAccess, FailuresRaiseTheInterpretersErrors) {
    struct Case {
        const char* function;
        const char* values;
    };
    const Case cases[] = {
        {"func [i] [ub/:i: 0.5]", "[1 2 3 4]"},
        {"func [i] [ub/:i: i * 2 ub]", "[1 2 0]"},
        {"func [i] [poke ub i 0.5]", "[1 2 -4]"},
        {"func [i] [uv/:i: 7]", "[1 2 3 -4]"},
        {"func [x] [uv/1: x]", "[1 2 1.5]"},
        {"func [x] [uv/2: x uv]", "[1 2 \"x\"]"},
        {"func [i] [us/:i: #\"z\" us]", "[1 2 5]"},
        {"func [i] [pick ub i]", "[1 2 \"a\" 3.5 #\"b\" 99]"},
        {"func [s] [pick s 1]", "[[1] \"a\" 5]"},
        {"func [s] [s/2 + 1]", "[[1 2] [3 4] none]"},
        {"func [i] [ub/:i * 2]", "[1 2 5]"},
        {"func [i] [uv/:i + 1]", "[1 2 none]"},
        {"func [v] [uo/x: v]", "[1 2 3 4]"},
        {"func [v] [uo/q: v]", "[1 2]"},
        {"func [v] [uo/self: v]", "[1 2]"},
        {"func [v] [up/x: v up/x]", "[1 2 3]"},
        {"func [v] [up/y: v]", "[1 2]"},
        {"func [v] [if v = 3 [up: 5] up/x: v]", "[1 2 3]"},
        {"func [i] [pick pick um i 2]", "[1 2 3 \"a\"]"},
        {"func [j] [um/2/:j]", "[1 2 3 0]"},
        {"func [i] [um/:i/1 * 2]", "[1 2 3]"},
        {"func [j] [um/1/:j: j * 10 um]", "[1 2 3]"},
        {"func [j] [poke pick um 2 j j + 0.5 um]", "[1 2 -3]"},
        {"func [x] [poke uv 3 x]", "[1 2 1.5 \"x\"]"},
        {"func [x] [um/1/2: x uv/2: x um/2/:x: x]", "[1 2 3]"},
        {"func [x] [poke ul 1 x]", "[abc usd]"},
    };
    for (const Case& c : cases) {
        const std::string code = std::string("ub: copy [1.5 2.5 3.5] uv: make vector! [integer! 32 3] us: copy \"abc\" ") +
                                 "uo: make object! [x: 0 on-change*: func [w old new] [if new = 3 [1 / 0]]] " +
                                 "up: make object! [x: 0] um: copy/deep [[1 2] [3 4]] " +
                                 "ul: system/locale/currencies/list " +
                                 "uf: " + c.function + " r: copy [] foreach v " + c.values +
                                 " [loop 2 [e: try/keep [uf v]] append r either error? e [form e] [mold/all :e]] r";
        const std::string want = eval_in_mode(units::Mode::Interp, code);
        EXPECT_EQ(eval_in_mode(units::Mode::Lazy, code), want) << c.function;
        EXPECT_EQ(eval_in_mode(units::Mode::Eager, code), want) << c.function;
    }
}

}  // namespace
}  // namespace nuv::test
