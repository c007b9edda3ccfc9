// Compiled units by counts: when a block gets its unit, that a loop runs its body's unit without
// making another or handing back, that a change a unit rests on (a redefined operator, a block
// changed while it runs) hands the rest back and gives the interpreter's result, and that a
// collection drops the units of blocks that died.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "library/reactivity.h"
#include "runtime/collector.h"
#include "runtime/evaluator/interpreter.h"
#include "runtime/evaluator/units.h"
#include "runtime/memory.h"
#include "runtime/watch.h"
#include "tests/unit/eval_support.h"

namespace nuv::test {
namespace {

struct Delta {
    units::Counters start = units::counters();
    uint64_t built() const { return units::counters().built - start.built; }
    uint64_t runs() const { return units::counters().runs - start.runs; }
    uint64_t handed_back() const { return units::counters().handed_back - start.handed_back; }
    uint64_t dropped() const { return units::counters().dropped - start.dropped; }
    uint64_t inline_bodies() const { return units::counters().inline_bodies - start.inline_bodies; }
    uint64_t rebuilt() const { return units::counters().rebuilt - start.rebuilt; }
    uint64_t pure_misses() const { return units::counters().pure_misses - start.pure_misses; }
    uint64_t full_steps() const { return units::counters().full_steps - start.full_steps; }
    uint64_t frameless() const { return units::counters().frameless - start.frameless; }
    uint64_t loop_rounds() const { return units::counters().loop_rounds - start.loop_rounds; }
    uint64_t refined() const { return units::counters().refined - start.refined; }
    uint64_t global_ints() const { return units::counters().global_ints - start.global_ints; }
    uint64_t member_calls() const { return units::counters().member_calls - start.member_calls; }
    uint64_t member_misses() const { return units::counters().member_misses - start.member_misses; }
    uint64_t case_runs() const { return units::counters().case_runs - start.case_runs; }
    uint64_t builtins() const { return units::counters().builtins - start.builtins; }
    uint64_t loop_entries() const { return units::counters().loop_entries - start.loop_entries; }
    uint64_t any_runs() const { return units::counters().any_runs - start.any_runs; }
    uint64_t direct_finds() const { return units::counters().direct_finds - start.direct_finds; }
    uint64_t try_runs() const { return units::counters().try_runs - start.try_runs; }
    uint64_t operated_in_frame() const { return units::counters().operated_in_frame - start.operated_in_frame; }
    uint64_t type_tests() const { return units::counters().type_tests - start.type_tests; }
    uint64_t fused_whiles() const { return units::counters().fused_whiles - start.fused_whiles; }
    uint64_t set_calls() const { return units::counters().set_calls - start.set_calls; }
    uint64_t pure_loops() const { return units::counters().pure_loops - start.pure_loops; }
    uint64_t refined_args() const { return units::counters().refined_args - start.refined_args; }
    uint64_t refined_in_place() const { return units::counters().refined_in_place - start.refined_in_place; }
    uint64_t fused_branches() const { return units::counters().fused_branches - start.fused_branches; }
    uint64_t set_infixes() const { return units::counters().set_infixes - start.set_infixes; }
    uint64_t element_writes() const { return units::counters().element_writes - start.element_writes; }
    uint64_t frameless_rounds() const { return units::counters().frameless_rounds - start.frameless_rounds; }
    uint64_t fused_loops() const { return units::counters().fused_loops - start.fused_loops; }
    uint64_t fused_exprs() const { return units::counters().fused_exprs - start.fused_exprs; }
    uint64_t quick_calls() const { return units::counters().quick_calls - start.quick_calls; }
    uint64_t words_ahead() const { return units::counters().words_ahead - start.words_ahead; }
    uint64_t lookups = interp::refinement_lookups();
    uint64_t looked_up() const { return interp::refinement_lookups() - lookups; }
};

// These tests run in the default (lazy) mode: a block gets its unit on its second run.
bool lazy() { return units::settings().mode == units::Mode::Lazy; }
bool gc_stress() {
    const char* v = std::getenv("NUV_GC_STRESS");
    return v && std::string(v) == "1";
}

// A mode for the scope's duration, every unit forgotten on the way in and out.
struct ModeScope {
    units::Mode saved = units::settings().mode;
    explicit ModeScope(units::Mode mode) {
        units::settings().mode = mode;
        units::init();
    }
    ~ModeScope() {
        units::settings().mode = saved;
        units::init();
    }
    ModeScope(const ModeScope&) = delete;
    ModeScope& operator=(const ModeScope&) = delete;
};

std::string eval_in(units::Mode mode, const std::string& code) {
    ModeScope scope(mode);
    return eval_text(code);
}

// The code gives the interpreter's answer `want` in lazy and eager mode, and eager under
// deopt stress.
void expect_every_mode_gives(const std::string& code, const std::string& want) {
    EXPECT_EQ(eval_in(units::Mode::Lazy, code), want);
    EXPECT_EQ(eval_in(units::Mode::Eager, code), want);
    units::settings().deopt_stress = true;
    EXPECT_EQ(eval_in(units::Mode::Eager, code), want);
    units::settings().deopt_stress = false;
}

TEST(Units, ABlockGetsItsUnitOnItsSecondRun) {
    if (!lazy()) GTEST_SKIP();
    eval_environment();
    ASSERT_EQ(eval_text("units-b: [1 + 2] true"), "true");
    Delta d;
    EXPECT_EQ(eval_text("do units-b"), "3");
    EXPECT_EQ(d.built(), 0u);
    EXPECT_EQ(eval_text("do units-b"), "3");
    EXPECT_EQ(d.built(), 1u);
    EXPECT_EQ(d.runs(), 1u);
}

// One unit for the loop (its body inline) and one for the function's body, whatever the count;
// every round after the first runs the function compiled and none hands back.
TEST(Units, ALoopRunsItsBodyCompiled) {
    if (!lazy()) GTEST_SKIP();
    ASSERT_EQ(eval_text("units-f: func [x] [either x < 3 [x] [x * 2]] true"), "true");
    for (int count : {10, 1000}) {
        Delta d;
        const std::string code = "r: 0 loop " + std::to_string(count) + " [r: r + units-f 5] r";
        EXPECT_EQ(eval_text(code), std::to_string(10 * count)) << count;
        EXPECT_LE(d.built(), 3u) << count;  // the loop, the function's body, the outer block
        // a call of the function that computes in place runs its body's unit as a leaf
        EXPECT_GE(d.runs() + d.frameless(), static_cast<uint64_t>(count - 1)) << count;
        EXPECT_EQ(d.loop_entries(), 1u) << count;
        EXPECT_EQ(d.handed_back(), 0u) << count;
    }
}

// A call alone in a paren whose body is no leaf runs that body in its caller's loop with no
// hand-back at any depth, and a throw from the deepest call passing every paren leaves the next
// run as the first.
TEST(Units, AParenOfAFullCallRunsItsBodyInline) {
    if (!lazy()) GTEST_SKIP();
    eval_environment();
    ASSERT_EQ(eval_text("units-pd: func [n] [either n < 1 [0] [(units-pd n - 1) + 1]] "
                        "units-pt: func [n] [either n < 1 [throw 7] [(units-pt n - 1) + 1]] "
                        "units-pd 2 catch [units-pt 2] true"),
              "true");
    Delta d;
    EXPECT_EQ(eval_text("units-pd 300"), "300");
    EXPECT_GE(d.inline_bodies(), 299u);
    EXPECT_EQ(d.handed_back(), 0u);
    EXPECT_EQ(eval_text("catch [units-pt 300]"), "7");
    Delta again;
    EXPECT_EQ(eval_text("units-pd 300"), "300");
    EXPECT_GE(again.inline_bodies(), 299u);
    EXPECT_EQ(d.handed_back(), 0u);
}

// A callee that redefines the operator its caller applies next: the caller's unit no longer
// holds after the call, hands the rest of the expression back, and the new operator is used, as
// the interpreter would. The next run builds a new unit.
// A recursive function whose calls sit in parens and operators runs every call after the
// first ones in its caller's loop, handing nothing back, also where its body is one branch whose
// chosen block holds several expressions; a redefinition deep inside the recursion hands back
// each caller in turn and gives the interpreter's result.
TEST(Units, RecursionRunsInOneLoop) {
    if (!lazy()) GTEST_SKIP();
    eval_environment();
    struct Row {
        const char* define;
        const char* call;
        const char* redefined;  // a program that redefines a function the recursion calls
        const char* then;
    };
    const Row rows[] = {
        {"units-fib: func [n] [either n < 2 [n] [(units-fib n - 1) + units-fib n - 2]]", "units-fib",
         "units-g: func [n] [either n < 1 [units-g: func [n] [100] 0] [(units-g n - 1) + 1]] units-g 3 units-g 3",
         "100"},
        {"units-bs: func [n /local x] [either n < 2 [n] [x: n * 2 x: x + 1 (units-bs n - 1) + units-bs n - 2]]",
         "units-bs",
         "units-bt: func [x] [x] units-bh: func [n] [either n < 2 [n] [if n = 4 [units-bt: func [x] [x * 10]] "
         "(units-bh n - 1) + units-bt n - 2]] units-bh 7",
         "151"},
    };
    for (const Row& row : rows) {
        ASSERT_EQ(eval_text(std::string(row.define) + " " + row.call + " 2 true"), "true") << row.call;
        Delta d;
        EXPECT_EQ(eval_text(std::string(row.call) + " 15"), "610") << row.call;
        // of 1,973 calls 987 are leaves, and the outermost runs its own unit
        EXPECT_GE(d.inline_bodies(), 985u) << row.call;
        EXPECT_GT(d.inline_bodies() + d.frameless(), 1900u) << row.call;
        EXPECT_EQ(d.handed_back(), 0u) << row.call;
        Delta again;
        EXPECT_EQ(eval_text(row.redefined), row.then) << row.call;
        EXPECT_GT(again.handed_back(), 0u) << row.call;
    }
}

TEST(Units, ARedefinitionMidExpressionIsSeenAtTheNextStep) {
    if (!lazy()) GTEST_SKIP();
    ASSERT_EQ(eval_text("units-plus: :+ units-g: func [] [set '+ :- 10] true"), "true");
    Delta d;
    EXPECT_EQ(eval_text("r: copy [] loop 3 [append r 100 + units-g + 1 set '+ :units-plus] r"),
              "[109 109 109]");
    EXPECT_EQ(eval_text("r: copy [] units-h: [append r 100 + units-g + 1 set '+ :units-plus] "
                        "loop 3 [do units-h] r"),
              "[109 109 109]");
    EXPECT_GE(d.handed_back(), 1u);
    EXPECT_GE(d.dropped(), 1u);
    EXPECT_EQ(eval_text("1 + 1"), "2");
    // A set-word of the word a later call names: the value set is what the call reads, in
    // every mode (set in place, and set to a function's result).
    const char* const code =
        "units-f: func [x] [x + 1] units-one: func [] [1] "
        "units-k: func [] [units-f: 5 units-f 1] units-m: func [] [units-f: units-one units-f 2] "
        "r: copy [] loop 3 [append r units-k append r units-m units-f: func [x] [x + 1]] r";
    for (const units::Mode mode : {units::Mode::Interp, units::Mode::Lazy, units::Mode::Eager})
        EXPECT_EQ(eval_in(mode, code), "[1 2 1 2 1 2]");
}

// A block that appends to itself while it runs: the interpreter reads the new cells, so the
// compiled run must hand back and read them too.
TEST(Units, ABlockThatGrowsWhileItRunsIsReadAsItStands) {
    if (!lazy()) GTEST_SKIP();
    Delta d;
    EXPECT_EQ(eval_text("k: 0 units-c: [k: k + 1 if k = 2 [append units-c [k: k + 100]]] "
                        "loop 2 [do units-c] k"),
              "102");
    EXPECT_GE(d.built(), 1u);
    EXPECT_GE(d.runs(), 1u);
    EXPECT_GE(d.handed_back(), 1u);
}

// A word added to a function's context after its callers' units were built: a call pushes one
// cell for it from then on, which the body reads as the interpreter's frame holds it (false,
// in /local's place), in every mode. A unit that pushed the frame it counted when built would
// leave the body reading past its frame.
TEST(Units, AWordAddedToACalleesContextIsInItsNextFrame) {
    for (const units::Mode mode : {units::Mode::Interp, units::Mode::Lazy, units::Mode::Eager}) {
        SCOPED_TRACE(static_cast<int>(mode));  // Interp, Lazy, Eager
        ModeScope scope(mode);
        ASSERT_EQ(eval_text("units-extra: none units-grow: func [x] [x + either logic? :units-extra [10] [1]] "
                            "units-sum: func [/local r] [r: 0 loop 4 [r: r + units-grow 1] r] "
                            "units-sum units-sum"),
                  "8");
        const Cell* const slot = context::global_slot(symbol::make_cstr("units-grow"));
        ASSERT_NE(slot, nullptr);
        const Cell fn = *slot;  // (adding the word may allocate)
        const NodeId ctx = function::context_of(&fn);
        const Cell word{static_cast<uint32_t>(TypeId::Word), 0, symbol::make_cstr("units-extra"), 0};
        context::find_or_add(ctx, &word);
        Cell body = function::body_of(&fn);
        context::bind_block(&body, ctx, false);
        Delta d;
        EXPECT_EQ(eval_text("units-sum"), "44");
        EXPECT_EQ(eval_text("units-sum"), "44");
        if (mode != units::Mode::Interp) {
            EXPECT_GE(d.dropped(), 1u);
        }
    }
}

// Building a unit makes nothing the interpreter would not have made by then: a callee named in
// a branch never taken keeps no compiled spec (the interpreter makes one at the first call), so
// the memory figures are the same in every mode.
TEST(Units, BuildingMakesNoCalleeSpec) {
    if (!lazy()) GTEST_SKIP();
    ASSERT_EQ(eval_text("units-g: func [a b c] [a] units-k: func [x] [either x > 100 [units-g 1 2 3] [x]] "
                        "loop 3 [units-k 1]"),
              "1");
    Delta d;
    EXPECT_EQ(eval_text("units-k 2"), "2");
    const Cell* g = context::global_slot(symbol::make_cstr("units-g"));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(interp::compiled_spec_made(g), 0u);
    EXPECT_EQ(eval_text("units-k 200"), "1");  // the first call makes it
    EXPECT_NE(interp::compiled_spec_made(context::global_slot(symbol::make_cstr("units-g"))), 0u);
}

// A `//` of a float is computed in place where the interpreter has modulo's call plan and runs
// modulo's body where it has not (an expression a unit's pure step handed back after an integer
// overflowed into a float): the body's run leaves no compiled spec behind, so the memory grows
// alike in both modes. The first run is the interpreter's too, for what any first run makes.
TEST(Units, AModuloOfAFloatGrowsTheMemoryAlikeInEveryMode) {
    const units::Mode modes[] = {units::Mode::Interp, units::Mode::Interp, units::Mode::Eager};
    int64_t grown[3] = {};
    for (int k = 0; k < 3; k++) {
        ModeScope scope(modes[k]);
        const std::string f = "units-mf" + std::to_string(k);
        ASSERT_EQ(eval_text(f + ": func [n /local lv x] [lv: 2147483640 while [lv < n] [lv: lv + 1 x: lv // 2 = 0] lv] "
                                "true"),
                  "true");
        const int64_t before = std::stoll(eval_text("recycle"));
        EXPECT_EQ(eval_text(f + " 2147483650.0"), "2147483650.0") << k;
        grown[k] = std::stoll(eval_text("recycle")) - before;
    }
    EXPECT_EQ(grown[1], grown[2]);
}

// A unit made before its operators have run (their callees have no compiled spec yet, which the
// first call makes) computes them in place once they have one: it is built again, once per spec
// that arrives, so a recursion or a loop made on its first run runs as one made on its second.
// The operators are new callables (an op shares its source's spec), which nothing has called yet.
TEST(Units, AUnitMadeBeforeItsOperatorsRanIsBuiltAgainOnceTheyHaveSpecs) {
    if (!lazy()) GTEST_SKIP();
    const std::string lesser = "make op! make native! [[a b] 28] ";
    const std::string add = "make op! make action! [[a [number!] b [number!]] 11] ";
    ASSERT_EQ(eval_text("units-lt: " + lesser + "units-sub: make op! make action! [[a [number!] b [number!]] 18] " +
                        "units-add: " + add + "units-lt2: " + lesser + "units-add2: " + add + "true"),
              "true");
    ModeScope eager(units::Mode::Eager);
    Delta d;
    EXPECT_EQ(eval_text("units-e: func [n] [either n units-lt 2 [n] [(units-e n units-sub 1) units-add "
                        "units-e n units-sub 2]] units-e 15"),
              "610");
    EXPECT_GT(d.inline_bodies() + d.frameless(), 1900u);  // of 1,973 calls
    EXPECT_LE(d.rebuilt(), 3u);
    EXPECT_EQ(d.handed_back(), 0u);
    for (int count : {10, 1000}) {
        Delta loop;
        const std::string code = "i: 0 while [i units-lt2 " + std::to_string(count) + "] [i: i units-add2 1] i";
        EXPECT_EQ(eval_text(code), std::to_string(count)) << count;
        EXPECT_LE(loop.full_steps(), 6u) << count;
    }
}

// A pure step whose values the in-place operators do not compute (money! amounts) is the
// interpreter's expression from then on: one miss, not one a round, and a block left with
// nothing else stays interpreted (no unit runs it any more).
TEST(Units, APureStepThatMissedIsNotTriedAgain) {
    if (!lazy()) GTEST_SKIP();
    for (int count : {10, 1000}) {
        Delta d;
        const std::string code = "s: $0 loop " + std::to_string(count) + " [s: s + $1] s";
        EXPECT_EQ(eval_text(code), "$" + std::to_string(count) + ".00") << count;
        EXPECT_LE(d.pure_misses(), 1u) << count;
        EXPECT_LE(d.runs(), 1u) << count;
    }
}


// Two words compared by `=` or `<>` compute in place: a loop over them misses no pure step, and
// the operator calls made (the first runs') do not grow with the rounds.
TEST(Units, WordEqualitiesComputeInPlace) {
    if (!lazy()) GTEST_SKIP();
    uint64_t made[2] = {};
    int run = 0;
    for (int count : {10, 1000}) {
        Delta d;
        const uint64_t calls = interp::operator_calls();
        const std::string code = "we-f: func [w k /local n] [n: 0 loop k [if w = 'go [n: n + 1] if w <> 'Go [n: n - 1]] n] "
                                 "we-f 'GO " + std::to_string(count);
        EXPECT_EQ(eval_text(code), std::to_string(count)) << count;
        EXPECT_EQ(d.pure_misses(), 0u) << count;
        made[run++] = interp::operator_calls() - calls;
    }
    EXPECT_EQ(made[1], made[0]);
}

// A call whose body computes in place (one pure expression, `return` of one, a branch that
// picks one, forever or until whose first round returns one, or repeat whose rounds may) writes
// no frame; a call that reaches an observation point (here, a call out of its body) writes its
// frame. Each counts its leaves only: a recursion's inner calls are whole.
TEST(Units, OnlyLeafCallsSkipTheirFrames) {
    if (!lazy()) GTEST_SKIP();
    struct Case {
        const char* define;
        const char* run;
        const char* value;
        uint64_t frameless;
    };
    const Case cases[] = {
        {"leaf-fib: func [n] [either n < 2 [n] [(leaf-fib n - 1) + (leaf-fib n - 2)]]", "leaf-fib 15", "610", 987},
        {"leaf-ret: func [n] [if n < 2 [return n] (leaf-ret n - 1) + (leaf-ret n - 2)]", "leaf-ret 15", "610", 987},
        // a loop's body gets its unit on its second round: the first round's call is whole
        {"leaf-step: func [x] [x + 1]", "n: 0 loop 100 [n: leaf-step n] n", "100", 99},
        {"leaf-back: func [x] [return x * 2]", "n: 1 loop 10 [n: leaf-back n] n", "1024", 9},
        {"leaf-if: func [x] [if x > 5 [x]]", "r: copy [] repeat i 8 [append r leaf-if i] r",
         "[none none none none none 6 7 8]", 7},
        // the inner calls are leaves, the outer ones not
        {"leaf-out: func [x] [either x > 0 [leaf-step x] [x]]", "n: 0 loop 100 [n: n + leaf-out 1] n", "200", 100},
        // a paren holding the call alone, the paren's value then an operator's left operand
        {"leaf-par: func [x] [(leaf-step x) * 2]", "n: 0 loop 10 [n: leaf-par n] n", "2046", 10},
        // a leaf as an operator's right operand, alone and in a paren: the operator is computed
        // with no frame of its own; where it cannot compute, it is called under its frame
        {"leaf-rop: func [x] [x * leaf-step x]", "n: 1 loop 4 [n: leaf-rop n] n", "1806", 4},
        {"leaf-rpp: func [x] [x + (leaf-step x)]", "n: 0 loop 10 [n: leaf-rpp n] n", "1023", 10},
        {"leaf-rfl: func [x] [x / leaf-step x]", "n: 1 loop 3 [n: leaf-rfl n] n", "0.25", 3},
        // the loop's frames go unwritten too; a round that does more than return is whole
        {"leaf-fev: func [x] [forever [return x + 1]]", "n: 0 loop 10 [n: leaf-fev n] n", "10", 9},
        {"leaf-unt: func [x] [until [return x * 2]]", "n: 1 loop 10 [n: leaf-unt n] n", "1024", 9},
        {"leaf-fvs: func [x] [forever [x: x + 1 return x]]", "n: 0 loop 10 [n: leaf-fvs n] n", "10", 0},
        {"leaf-rfv: func [x] [x + leaf-fev x]", "n: 0 loop 4 [n: leaf-rfv n] n", "15", 4},
        // a first round that branches to a return, under forever, loop of a count and while of
        // a condition: the calls whose round returns are leaves, the others whole
        {"leaf-fif: func [x] [forever [if x > 0 [return x + 1]]]", "n: 1 loop 10 [n: leaf-fif n] n", "11", 9},
        {"leaf-lop: func [x k] [loop k [if x > 3 [return x]] 0]",
         "r: copy [] foreach [v k] [4 1 5 0 2 3 6 2] [append r leaf-lop v k] r", "[4 0 0 6]", 0},
        {"leaf-lp1: func [x k] [loop k [either x > 3 [return x] [x: x + 1]]]",
         "r: copy [] foreach [v k] [5 0 4 1 2 3 6 2.5] [append r leaf-lp1 v k] r", "[none 4 4 6]", 1},
        {"leaf-whl: func [x] [while [x > 2] [return x * 2]]", "r: copy [] foreach v [3 1 4 5] [append r leaf-whl v] r",
         "[6 unset 8 10]", 2},
        // repeat's rounds made in the leaf until one returns, the step after it the value when
        // none does; a round that may go on with a value of its own is whole
        {"leaf-rpt: func [x] [repeat i 3 [if i = x [return i * 10]] 0]",
         "r: copy [] foreach v [2 1 5 3 0] [append r leaf-rpt v] r", "[20 10 0 30 0]", 4},
        {"leaf-rpl: func [x /local j] [repeat j 4 [if j * j > x [return j]] -1]",
         "r: copy [] foreach v [3 20 8] [append r leaf-rpl v] r", "[2 -1 3]", 2},
        {"leaf-rpe: func [x] [repeat i 3 [either i = x [return i] [i]] 0]",
         "r: copy [] foreach v [2 1 5] [append r leaf-rpe v] r", "[2 1 0]", 1},
        // if whose false condition goes on to a return or a value; forever and repeat whose
        // rounds, and the body before them, set the function's locals
        {"leaf-nb: func [x k] [if x >= k [return x] return x + 1]", "n: 0 loop 10 [n: leaf-nb n 6] n", "6", 9},
        {"leaf-nv: func [x] [if x > 3 [return x * 10] x - 1]", "r: copy [] foreach v [1 5 2] [append r leaf-nv v] r",
         "[0 50 1]", 2},
        {"leaf-nw: func [x] [if x > 3 [return x * 10] x - 1]", "r: copy [] foreach v [1 2 2 2] [append r leaf-nw v] r",
         "[0 1 1 1]", 3},
        {"leaf-nx: func [x] [if x > 3 [return x * 10] x - 1]", "r: copy [] foreach v [1 5 5 5] [append r leaf-nx v] r",
         "[0 50 50 50]", 3},
        {"leaf-na: func [x /local k] [k: x forever [k: k + 1 if k > x [return k]]]", "n: 0 loop 10 [n: leaf-na n] n",
         "10", 9},
        {"leaf-ns: func [x /local s] [s: 0 repeat i x [s: s + i if s > 10 [return s]] s]",
         "r: copy [] foreach v [2 5 9] [append r leaf-ns v] r", "[3 15 15]", 2},
        // repeat's word a global some compiled call rests on (it holds the function rw-g calls
        // until a leaf's rounds set it): the write is seen there; an object's field, with a
        // handler that refuses the change, with a reaction, and with neither; a word set in
        // the round
        {"rw-g: func [] [rw-i] rw-f: func [x k] [repeat rw-i k [if k = x [return x * 10]] 0]",
         "set 'rw-i func [] [100] r: copy [] loop 3 [append r rw-g] foreach k [0 0 2] [append r rw-f 2 k] "
         "append r rw-g r",
         "[100 100 100 0 0 20 1]", 2},
        {"rp-o: make object! [i: 0 f: func [x] [repeat i 3 [if i = x [return i]] 0] on-change*: func [w o n] "
         "[if w = 'i [set-quiet w :o cause-error 'script 'protected []]]] rp-f: :rp-o/f",
         "r: copy [] foreach v [2 1] [e: try [rp-f v] append r reduce [e/id rp-o/i]] r",
         "[protected 0 protected 0]", 0},
        {"rr-s: reactor [i: 0 f: func [x] [repeat i 3 [if i = x [return i]] 0]] rr-d: make object! [y: 0] "
         "react [rr-d/y: rr-s/i * 2] rr-f: :rr-s/f",
         "r: copy [] foreach v [2 5] [append r rr-f v append r rr-d/y] r", "[2 4 0 6]", 0},
        {"ro-o: make object! [i: 0 f: func [x] [repeat i 3 [if i = x [return i]] 0]] ro-f: :ro-o/f",
         "r: copy [] foreach v [2 7] [append r ro-f v append r ro-o/i] r", "[2 2 0 3]", 1},
        {"rs-f: func [x /local i] [repeat i 3 [i: i * 2 if i = x [return i]] 0] "
         "rs-g: func [x] [repeat rs-i 3 [rs-i: rs-i * 2 if rs-i = x [return rs-i]] 0]",
         "r: copy [] foreach v [2 4 6 5] [append r rs-f v append r rs-g v] r", "[2 2 4 4 6 6 0 0]", 3},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(eval_text(std::string(c.define) + " " + c.run + " true"), "true") << c.run;
        Delta d;
        EXPECT_EQ(eval_text(c.run), c.value) << c.run;
        // A collection (every allocation, under NUV_GC_STRESS) leaves the callee's unit to be
        // checked again by its next full run: fewer leaves, never more.
        if (gc_stress()) {
            EXPECT_LE(d.frameless(), c.frameless) << c.run;
        } else {
            EXPECT_EQ(d.frameless(), c.frameless) << c.run;
        }
        EXPECT_EQ(eval_in(units::Mode::Interp, std::string(c.define) + " " + c.run), c.value) << c.run;
    }
}

// The deepest recursion ends in stack-overflow at the same depth whether its last calls skip
// their frames or not: a leaf call is made in full where the frames it would push do not fit.
// Each level takes three frames, so the recursion starts under none, one and two more frames
// (`do` calls), for its leaf to meet the limit with each number of frames left.
TEST(Units, StackOverflowComesAtTheSameDepthWithLeafCalls) {
    if (!lazy()) GTEST_SKIP();
    // The last call a leaf alone, then a leaf as an operator's right operand, whose frame
    // the leaf's try leaves unwritten.
    for (const char* const last : {"[ov-leaf n]", "[n + ov-leaf 0]", "[ov-fev n]", "[n + ov-fev 0]"})
    for (int pad = 0; pad < 3; pad++) {
        const std::string define =
            std::string("ov-leaf: func [x] [either x < 0 [0] [x]] ov-fev: func [x] [forever [return x]] "
                        "ov-deep: func [n lim] [either n < lim [1 + ov-deep n + 1 lim] ") + last + "] "
            "ov-at: func [lim] [e: try [ov-deep 0 lim] either error? e [e/id] [e]] ";
        const auto at = [pad](int32_t lim) {
            std::string code;
            for (int k = 0; k < pad; k++) code += "do [";
            return code + "ov-at " + std::to_string(lim) + std::string(pad, ']');
        };
        // The first limit that overflows, found in the interpreter.
        int32_t low = 1;
        int32_t high = 20000;
        {
            ModeScope interp(units::Mode::Interp);
            ASSERT_EQ(eval_text(define + at(10)), "20");
            ASSERT_EQ(eval_text(at(high)), "stack-overflow");
            while (high - low > 1) {
                const int32_t mid = (low + high) / 2;
                (eval_text(at(mid)) == "stack-overflow" ? high : low) = mid;
            }
        }
        for (const units::Mode mode : {units::Mode::Lazy, units::Mode::Eager}) {
            ModeScope scope(mode);
            Delta d;
            ASSERT_EQ(eval_text(define + "loop 3 [" + at(10) + "]"), "20");
            EXPECT_EQ(eval_text(at(low)), std::to_string(2 * low)) << pad << " " << low;
            EXPECT_EQ(eval_text(at(high)), "stack-overflow") << pad << " " << high;
            EXPECT_GT(d.frameless(), 0u);
        }
    }
}

// A loop in a compiled body runs its rounds in the body's own flat code, and an exit from inside
// it (return, break, continue, from a branch or the block itself) is a jump: no call of the
// loop native, no step left to the tree runner or the interpreter, no unwinding thrown.
TEST(Units, ExitsFromACompiledLoopAreJumps) {
    if (!lazy()) GTEST_SKIP();
    struct Case {
        const char* function;  // units-x, called with 1
        const char* wanted;
        uint64_t rounds;
    };
    for (const Case& c : {
             Case{"units-x: func [x] [forever [return x + 1]]", "2", 1},
             {"units-x: func [x] [n: 0 forever [n: n + 1 if n = 3 [return x + n]]]", "4", 3},
             {"units-x: func [x] [n: 0 while [n < 9] [n: n + 1 if n = 4 [break]] n]", "4", 8},
             {"units-x: func [x] [n: 0 loop 5 [n: n + 1 if n < 5 [continue] n: n * 10] n]", "50", 5},
             {"units-x: func [x] [until [x: x + 1 if x > 3 [break] false] x]", "4", 3},
             {"units-x: func [x] [loop 2 [loop 3 [x: x + 1 break]] x]", "3", 4},
             // repeat and foreach, each round's word (words) set as the native sets them
             {"units-x: func [x] [n: 0 repeat i 10 [n: n + i] n]", "55", 10},
             {"units-x: func [x] [repeat i 10 [if i = 4 [return i + x]]]", "5", 4},
             {"units-x: func [x] [n: 0 repeat i 6 [if odd? i [continue] n: n + i] n]", "12", 6},
             {"units-x: func [x] [foreach y [1 2 3] [x: x + y] x]", "7", 3},
             {"units-x: func [x] [foreach [k v] #[a: 1 b: 2] [x: x + v] x]", "4", 2},
             {"units-x: func [x] [foreach y [5 6 7] [if y = 6 [break] x: x + y] x]", "6", 2},
         }) {
        ASSERT_EQ(eval_text(std::string(c.function) + " units-x 1 units-x 1"), c.wanted) << c.function;
        Delta d;
        const uint64_t thrown = frames::exits_thrown();
        EXPECT_EQ(eval_text("units-x 1"), c.wanted) << c.function;
        EXPECT_EQ(d.loop_rounds(), c.rounds) << c.function;
        EXPECT_EQ(d.handed_back(), 0u) << c.function;
        EXPECT_EQ(d.full_steps(), 0u) << c.function;
        EXPECT_EQ(d.built(), 0u) << c.function;
        EXPECT_EQ(frames::exits_thrown(), thrown) << c.function;
    }
}

// Recursion through loops that compiled code runs overflows at the interpreter's depth: the
// loop's frames are pushed as the native pushes them.
TEST(Units, StackOverflowComesAtTheSameDepthThroughCompiledLoops) {
    if (!lazy()) GTEST_SKIP();
    const std::string define =
        "ov-loop: func [n lim] [either n < lim [forever [return 1 + ov-loop n + 1 lim]] [n]] "
        "ov-at: func [lim] [e: try [ov-loop 0 lim] either error? e [e/id] [e]] ";
    int32_t low = 1;
    int32_t high = 20000;
    {
        ModeScope interp(units::Mode::Interp);
        ASSERT_EQ(eval_text(define + "ov-at 10"), "20");
        ASSERT_EQ(eval_text("ov-at " + std::to_string(high)), "stack-overflow");
        while (high - low > 1) {
            const int32_t mid = (low + high) / 2;
            (eval_text("ov-at " + std::to_string(mid)) == "stack-overflow" ? high : low) = mid;
        }
    }
    for (const units::Mode mode : {units::Mode::Lazy, units::Mode::Eager}) {
        ModeScope scope(mode);
        Delta d;
        ASSERT_EQ(eval_text(define + "loop 3 [ov-at 10]"), "20");
        EXPECT_EQ(eval_text("ov-at " + std::to_string(low)), std::to_string(2 * low)) << low;
        EXPECT_EQ(eval_text("ov-at " + std::to_string(high)), "stack-overflow") << high;
        EXPECT_GT(d.loop_rounds(), 0u);
    }
}

// A leaf call that cannot finish in place (an operand of a type its operator does not compute,
// which raises) is made in full: its frame is whole when the error is raised, so the report
// names the same calls and place as the interpreter's.
TEST(Units, ALeafThatRaisesHasItsFrameWhole) {
    if (!lazy()) GTEST_SKIP();
    // The second calls the leaf alone in a paren, which is open when the error is raised.
    // The third and fourth call it as an operator's right operand, whose frame is pushed
    // and the operator called when the leaf fails, or when the operator cannot compute
    // (rf's leaf then ended: the error is the operator's).
    struct Case {
        const char* call;
        const char* stack;
    };
    for (const Case c : {Case{"rf x", "Stack: rg rf"}, Case{"(rf x) + 0", "Stack: rg rf"},
                         Case{"0 + rf x", "Stack: rg rf"}, Case{"x + (rf 5)", "Where: +^/*** Near : x + (rf 5)^/*** Stack: rg}"}}) {
        const std::string code = std::string("rf: func [x] [either x > 10 [x + 1] [x]] rg: func [x] [") + c.call +
                                 "] loop 3 [rg 1] e: try/keep [rg \"a\"] s: form e "
                                 "r: copy [] loop 3 [append r rf 2147483647 append r rf 5] append/only r s r";
        const std::string want = eval_in(units::Mode::Interp, code);
        EXPECT_NE(want.find(c.stack), std::string::npos) << want;
        EXPECT_NE(want.find("2147483648.0"), std::string::npos) << want;
        EXPECT_EQ(eval_in(units::Mode::Lazy, code), want);
        EXPECT_EQ(eval_in(units::Mode::Eager, code), want);
    }
}

// if and either whose condition is a call run the chosen branch inline; whatever ends the run
// early (every check failing under deopt stress, a condition of no value) gives the
// interpreter's values, errors and reports.
TEST(Units, ABranchOnACallsValueRunsAsTheInterpreterRuns) {
    if (!lazy()) GTEST_SKIP();
    const std::string code =
        "cb-f: func [x] [x > 2] cb-g: func [x /local r] [either r: find [1 3 5] x [index? r] [0]] "
        "cb-h: func [x] [if cb-f x [x * 10]] cb-u: func [] [either print \"\" [1] [2]] "
        "r: copy [] repeat i 4 [append r cb-g i append r cb-h i append r either empty? r [0] [length? r]] "
        "append r form try/keep [cb-u] r";
    const std::string want = eval_in(units::Mode::Interp, code);
    EXPECT_NE(want.find("[1 none 2 0 none 5 2 30 8 0 40 11"), std::string::npos) << want;
    EXPECT_NE(want.find("did not return a value^/*** Where: either"), std::string::npos) << want;
    expect_every_mode_gives(code, want);
}

// A library function's call of its routine (bound in a holder of its own, out of the global
// context), an operator made from a routine and one made from a function with locals run in
// flat code: the same answers and reports as the interpreter's, no step of the function's body
// left to the tree runner, and once the holder's word is set to something else the function
// calls that.
TEST(Units, ARoutineCallRunsInFlatCodeAsAnyCall) {
    if (!lazy()) GTEST_SKIP();
    const std::string code =
        "rt-w: first next find body-of :modulo quote r: rt-saved: get rt-w "
        "r: copy [] repeat i 6 [append r modulo i * 7 - 20 4 append r i << 2] "
        "append r form try/keep [modulo 5 0] append r form try/keep [1 << \"a\"] "
        "rt-op: make op! func [a b /local t] [t: a * b t + 1] repeat i 3 [append r 2 rt-op (i + 1)] "
        "append r form try/keep [rt-fn: func [] [1 rt-op \"x\"] rt-fn] "
        "set rt-w func [a b] [a * 100] repeat i 3 [append r modulo i 4] "
        "set rt-w :rt-saved repeat i 3 [append r modulo i 4] r";
    const std::string want = eval_in(units::Mode::Interp, code);
    EXPECT_NE(want.find("[3 4 2 8 1 12 0 16 3 20 2 24 "), std::string::npos) << want;
    EXPECT_NE(want.find("{*** Script Error: << does not allow string! for its bits argument^/*** Where: <<"),
              std::string::npos) << want;
    EXPECT_NE(want.find("} 5 7 9 {*** Script Error: * does not allow string! for its value2 argument^/"
                        "*** Where: *^/*** Near : t: a * b t + 1^/*** Stack: rt-fn}"),
              std::string::npos) << want;
    EXPECT_NE(want.find("} 100 200 300 1 2 3]"), std::string::npos) << want;
    expect_every_mode_gives(code, want);

    ModeScope scope(units::Mode::Lazy);
    ASSERT_EQ(eval_text("rt-n: 0 repeat i 10 [rt-n: rt-n + (i << 1) + modulo i 7] rt-n"), "137");
    Delta d;
    EXPECT_EQ(eval_text("rt-n: 0 repeat i 1000 [rt-n: rt-n + (i << 1) + modulo i 7] rt-n"), "1004003");
    EXPECT_LE(d.full_steps(), 4u);
}

// A block that reduce, any or all reads again runs its unit, each value taken as the
// interpreter takes it: the same values, errors and reports, any and all stopping at the same
// value, also where the unit stops holding part way (a call in the block redefines the function
// the next expression calls).
TEST(Units, AReducedBlockRunsItsUnit) {
    if (!lazy()) GTEST_SKIP();
    const std::string code =
        "rd-n: 0 rd-p: func [a] [a * 10] "
        "rd-redef: func [] [rd-n: rd-n + 1 if rd-n = 3 [rd-p: func [a b] [a + b]] rd-n] "
        "rd-b: [rd-redef rd-p 1 2] r: copy [] loop 4 [append/only r reduce rd-b] "
        "rd-x: 5 loop 3 [append/only r reduce [rd-x + 1 'rd-x \"s\" length? \"abc\" (rd-x * 2)]] "
        "loop 3 [append r form try/keep [reduce [1 + 2 rd-x / 0 3]]] "
        "loop 3 [append r any [none rd-x > 9 rd-x + 1 rd-x / 0] append r any [none false] "
        "append r all [rd-x rd-x > 1 'w] append r all [rd-x none rd-x / 0]] "
        "loop 4 [append r any [rd-x = 9 rd-p 1 2]] "
        "append r form try/keep [loop 3 [any [none rd-x / 0]]] r";
    const std::string want = eval_in(units::Mode::Interp, code);
    EXPECT_NE(want.find("[[1 10 2] [2 10 2] [3 3] [4 3] [6 rd-x \"s\" 3 10] [6 rd-x \"s\" 3 10] "),
              std::string::npos) << want;
    EXPECT_NE(want.find("{*** Math Error: attempt to divide by zero^/*** Where: /^/*** Near : rd-x / 0 3"),
              std::string::npos) << want;
    EXPECT_NE(want.find("} 6 none w none 6 none w none 6 none w none 3 3 3 3 {*** Math Error"), std::string::npos)
        << want;
    expect_every_mode_gives(code, want);

    ModeScope scope(units::Mode::Lazy);
    ASSERT_EQ(eval_text("rd-c: [rd-x + 1 length? \"ab\" rd-x] reduce rd-c reduce rd-c"), "[6 2 5]");
    Delta d;
    EXPECT_EQ(eval_text("loop 100 [reduce rd-c]"), "[6 2 5]");
    EXPECT_GE(d.runs(), 99u);  // the reduced block's: the loop's rounds are its own unit's code
    EXPECT_EQ(d.full_steps(), 100u);  // length? alone: the rest is pure
    Delta a;
    EXPECT_EQ(eval_text("loop 100 [all [rd-x any [none rd-x + 1]]]"), "6");
    EXPECT_GE(a.any_runs(), 99u);  // all's block, its steps run by the loop's flat code
    EXPECT_GE(a.builtins(), 90u);  // any's, computed in place in all's block
}

// An error raised by an operator after a paren that stands in a set-word's value, in a native's
// argument or in a branch in one is reported near the whole expression, as the interpreter's.
TEST(Units, AnErrorAfterANestedParenIsReportedAtItsExpression) {
    if (!lazy()) GTEST_SKIP();
    const std::string code =
        "nest-a: func [] [h: (1 > 0) / 2] nest-b: func [] [append [] (1 > 0) / 2] "
        "nest-c: func [x] [append [] if x [(1 > 0) / 2]] "
        "r: copy [] loop 3 [append r form try/keep [nest-a] append r form try/keep [nest-b] "
        "append r form try/keep [nest-c true]] r";
    const std::string want = eval_in(units::Mode::Interp, code);
    EXPECT_NE(want.find("Near : h: (1 > 0) / 2"), std::string::npos) << want;
    EXPECT_NE(want.find("Near : append [] (1 > 0) / 2"), std::string::npos) << want;
    EXPECT_EQ(eval_in(units::Mode::Lazy, code), want);
    EXPECT_EQ(eval_in(units::Mode::Eager, code), want);
}

// A leaf whose expression reads an object's field reads it at each call: a new value is seen,
// and a field of another type or a word no longer holding an object makes the call in full,
// which raises the interpreter's error.
TEST(Units, ALeafReadingAFieldReadsItEachCall) {
    if (!lazy()) GTEST_SKIP();
    const std::string code =
        "fo: make object! [x: 5] ff: func [n] [n + fo/x] fp: func [n] [(ff n) * 2] "
        "fg: func [n] [either n < fo/x [n] [fo/x]] "
        "r: copy [] loop 3 [append r fp 1 append r fg 3 append r fg 9] "
        "fo/x: 100 loop 2 [append r fp 1 append r fg 3] "
        "fo/x: \"s\" e: try/keep [fp 1] append r form e "
        "fo: 7 e: try/keep [fp 1] append r form e e: try [fg 1] append r e/id r";
    const std::string want = eval_in(units::Mode::Interp, code);
    EXPECT_EQ(want,
              "[12 3 5 12 3 5 12 3 5 202 3 202 3 "
              "{*** Script Error: + does not allow string! for its value2 argument^/*** Where: +^/"
              "*** Near : n + fo/x^/*** Stack: fp ff} "
              "{*** Script Error: fo returned a integer! value, so fo/x could not be accessed^/*** Where: +^/"
              "*** Near : n + fo/x^/*** Stack: fp ff} bad-path-type]");
    EXPECT_EQ(eval_in(units::Mode::Lazy, code), want);
    EXPECT_EQ(eval_in(units::Mode::Eager, code), want);
}

// A block that its runs rebind (an object's spec) makes its units go stale until it stays
// interpreted; from then on its rebinding moves the epoch no more, so the loop around it keeps
// its unit without checking it again.
TEST(Units, ABlockLeftToTheInterpreterIsNoLongerWatched) {
    if (!lazy() || gc_stress()) GTEST_SKIP();  // a collection moves the epoch too
    ASSERT_EQ(eval_text("watch-b: make block! 300 true"), "true");
    Delta d;
    EXPECT_EQ(eval_text("repeat i 300 [append watch-b make object! [x: i y: i * 2]] watch-b/300/y"), "600");
    EXPECT_LT(units::counters().revalidated - d.start.revalidated, 20u);
}

// A collection drops the unit of a block that died (its node id may be reused).
TEST(Units, ACollectionDropsTheUnitsOfDeadBlocks) {
    if (!lazy()) GTEST_SKIP();
    ASSERT_EQ(eval_text("units-d: copy [1 + 2] do units-d do units-d true"), "true");
    Delta d;
    EXPECT_EQ(eval_text("units-d: none recycle true"), "true");
    EXPECT_GE(d.dropped(), 1u);
}

// Path calls with refinements (a native's, an action's, a function's, with and without their
// arguments, in any order) find their refinements once, when the unit is built: the loop's
// rounds after the first look none up by name.
TEST(Units, ARefinementCallSiteIsResolvedOnce) {
    if (!lazy()) GTEST_SKIP();
    ASSERT_EQ(eval_text("rf-s: \"abcdef\" rf-b: [a 1 b 2 c 3] "
                        "rf-f: func [x /by k /plus p] [either by [x * k + any [p 0]] [x]] true"),
              "true");
    Delta d;
    const std::string code = "r: 0 loop 200 [r: r + (length? copy/part rf-s 2) + (length? find/skip rf-b 'b 2) "
                             "+ (rf-f/plus/by 1 10 3) + (rf-f/by 2 5) + length? find/same/last rf-b 'c] r";
    EXPECT_EQ(eval_text(code), "6200");  // 2 + 4 + 13 + 10 + 2 a round
    EXPECT_EQ(d.refined(), 5u);
    EXPECT_EQ(d.looked_up(), 7u);  // the first round's, which the interpreter runs
    EXPECT_EQ(d.handed_back(), 0u);
    EXPECT_EQ(d.refined_in_place(), 5u * 199);  // every argument is a constant or a word
    expect_every_mode_gives(code, "6200");
}

// A refinement call site makes its arguments in place where each is a pure value its spec
// takes; one that is not (a call, a value of a type the spec refuses) takes the full path, whose
// error is the interpreter's.
TEST(Units, ARefinementCallSiteMakesPureArgumentsInPlace) {
    if (!lazy()) GTEST_SKIP();
    ASSERT_EQ(eval_text("rp-f: func [a /x b [integer!] /y c] [reduce [a x b y c]] "
                        "rp-g: func [n /local k] [k: n * 2 rp-f/y/x n k + 1 k] true"),
              "true");
    Delta d;
    EXPECT_EQ(eval_text("r: none loop 100 [r: rp-g 3] r"), "[3 true 6 true 7]");
    EXPECT_EQ(d.refined_in_place(), 99u);
    Delta full;
    EXPECT_EQ(eval_text("r: none loop 100 [r: rp-f/x 1 length? \"ab\"] r"), "[1 true 2 false none]");
    EXPECT_EQ(full.refined_in_place(), 0u);
    EXPECT_EQ(eval_text("v: \"s\" r: none loop 3 [r: try [rp-f/x 1 v]] reduce [r/id r/arg1 r/arg2 r/arg3]"),
              "[expect-arg rp-f string! b]");
}

// find/same/skip made in place calls the action's own entry, in either order of its
// refinements; its answers, the scan it counts and its errors are the table entry's.
TEST(Units, FindSameSkipMadeInPlaceCallsTheActionsOwnEntry) {
    if (!lazy()) GTEST_SKIP();
    ASSERT_EQ(eval_text("fs-o: make object! [a: 1] fs-p: make object! [a: 1] "
                        "fs-b: reduce [fs-p 1 fs-o 2 fs-o 3] fs-n: 2 true"),
              "true");
    struct Case {
        const char* code;
        const char* result;
        uint64_t direct;
    };
    const Case cases[] = {
        {"r: none loop 100 [r: index? find/same/skip fs-b fs-o 2] r", "3", 99},
        {"r: none loop 100 [r: index? find/skip/same fs-b fs-o fs-n] r", "3", 99},
        {"r: none loop 100 [r: find/same/skip fs-b fs-o 3] r", "none", 99},
        {"r: none loop 100 [r: find/same/skip next fs-b 4 2] r", "none", 0},  // an argument is a call
        {"r: none loop 3 [r: try [find/same/skip fs-b fs-o 0]] reduce [r/id r/arg1]", "[out-of-range 0]", 2},
        {"r: none loop 3 [r: find/same/skip none fs-o 2] r", "none", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Delta d;
        EXPECT_EQ(eval_text(c.code), c.result);
        EXPECT_EQ(d.direct_finds(), c.direct);
        expect_every_mode_gives(c.code, c.result);
    }
    // The scan is counted as the table entry counts it: the second record matches.
    Delta d;
    const uint64_t scanned = block::counters().scanned;
    EXPECT_EQ(eval_text("loop 3 [find/same/skip fs-b fs-o 2] true"), "true");
    EXPECT_EQ(block::counters().scanned - scanned, 6u);
    EXPECT_EQ(d.direct_finds(), 2u);
}

// A function's path call made in place takes its frame from the call site's own copy, its
// refinements on: each kind of argument (a local, a local computed, a global, a lit-word, a
// get-word, a constant) in its slot, the other refinements off, the locals none at every call;
// a local holding a function takes the full path, which calls it, and so do the rounds after it
// (the local's reading missed).
TEST(Units, AFunctionsPathCallMadeInPlaceTakesItsSitesFrame) {
    if (!lazy()) GTEST_SKIP();
    ASSERT_EQ(eval_text("rs-f: func [a /p b /q /s c d /local e f] [e: reduce [a p b q s c d e f] f: 9 e] "
                        "rs-w: 5 rs-g: func [n /local k] [k: n * 2 rs-f/s/p n k + 1 'k :k] "
                        "rs-h: func [n] [rs-f/q/p rs-w n] rs-l: func [n /local g] [g: :n rs-f/p 1 g] true"),
              "true");
    struct Case {
        const char* code;
        const char* result;
        uint64_t in_place;
    };
    const Case cases[] = {
        {"r: none repeat i 100 [r: rs-g i] r", "[100 true 200 false true 201 k none none]", 99},
        {"r: none repeat i 100 [r: rs-h i] r", "[5 true 100 true false none none none none]", 99},
        {"r: copy [] foreach v reduce [1 2 3 does [7] 4] [append r last rs-l :v] r", "[none none none none none]", 2},
        {"r: copy [] foreach v reduce [1 2 3 does [7] 4] [append r third rs-l :v] r", "[1 2 3 7 4]", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Delta d;
        EXPECT_EQ(eval_text(c.code), c.result);
        EXPECT_EQ(d.refined_in_place(), c.in_place);
        expect_every_mode_gives(c.code, c.result);
    }
}

// A get-word or lit-word argument followed by a word is made in place while that word is no
// operator; once it is one, the interpreter reads the operator's expression, in every mode.
TEST(Units, AWordArgumentBeforeAWordIsMadeInPlaceWhileThatWordIsNoOperator) {
    if (!lazy()) GTEST_SKIP();
    ASSERT_EQ(eval_text("rq-f: func [a /x b] [reduce [a x b]] rq-w: 2 "
                        "rq-h: func [k] [rq-f/x :k rq-w 4 5] rq-l: func [k] [rq-f/x 'k rq-w] true"),
              "true");
    Delta d;
    EXPECT_EQ(eval_text("r: none loop 100 [r: rq-h 3] r"), "5");
    EXPECT_EQ(eval_text("r: none loop 100 [r: rq-l 3] r"), "[k true 2]");
    EXPECT_EQ(d.refined_in_place(), 2u * 99);
    ASSERT_EQ(eval_text("rq-w: make op! func [a b] [reduce [a b]] true"), "true");
    Delta op;
    EXPECT_EQ(eval_text("r: none loop 100 [r: rq-h 3] r"), "[[3 4] true 5]");
    EXPECT_EQ(eval_text("r: none loop 3 [r: try [rq-l 3]] r/id"), "no-arg");
    EXPECT_EQ(op.refined_in_place(), 0u);
    expect_every_mode_gives("rq-h 3", "[[3 4] true 5]");
    ASSERT_EQ(eval_text("rq-w: 2 true"), "true");
    expect_every_mode_gives("reduce [rq-h 3 rq-l 3]", "[5 [k true 2]]");
}

// A call of one or two arguments of the common kinds (a constant, a local, a global, a local plus
// or minus an integer, a word after one looked at) has them fetched with no loop: its unit says
// so when it is built, and the leaf calls run with no frame. A product or a third argument keeps
// the loop. An operator is a call of its right operand: `n - 1` is one such call too, and so is
// qa-2's `x + k`, whose unit is made again once qa-f is redefined. The counts are set against a
// body with no such call, which leaves what the loop itself builds.
TEST(Units, ACallOfOneOrTwoArgumentsOfTheCommonKindsFetchesThemWithNoLoop) {
    if (!lazy()) GTEST_SKIP();
    ASSERT_EQ(eval_text("qa-1: func [x] [x] qa-2: func [x k] [x + k] qa-3: func [a b c] [a] qa-g: 4 "
                        "loop 3 [qa-1 1 qa-2 1 2 qa-3 1 2 3] true"),
              "true");
    struct Row {
        const char* define;  // qa-f of one argument, calling qa-1, qa-2 or qa-3
        const char* result;  // of qa-f 5
        uint64_t quick;      // its call sites and operators whose arguments are fetched with no loop
    };
    const Row rows[] = {
        {"qa-f: func [n] [qa-3 n n n]", "5", 0},
        {"qa-f: func [n] [qa-1 n - 1]", "4", 2},
        {"qa-f: func [n /local t] [t: 2 qa-2 t n + 1]", "8", 3},
        {"qa-f: func [n] [(qa-1 qa-g) + qa-2 n 1]", "10", 3},
        {"qa-f: func [n /local d o] [d: 1 o: 2 qa-2 n - 1 d + 1 o]", "2", 4},
        {"qa-f: func [n] [qa-2 n * 2 1]", "11", 2},
    };
    uint64_t loop_own = 0;
    for (const Row& row : rows) {
        ASSERT_EQ(eval_text(std::string(row.define) + " true"), "true") << row.define;
        Delta d;
        EXPECT_EQ(eval_text("r: none loop 100 [r: qa-f 5] r"), row.result) << row.define;
        if (row.quick == 0) loop_own = d.quick_calls();
        EXPECT_EQ(d.quick_calls() - loop_own, row.quick) << row.define;
        EXPECT_GE(d.frameless(), 98u) << row.define;
        expect_every_mode_gives("qa-f 5", row.result);
    }
}

// A refinement call site rests on what its head word holds: the function redefined with another
// spec (its refinement moved, its result changed), from inside the loop that calls it, makes
// the unit stale; the rest of the round is the interpreter's, and the next unit finds the new
// function's refinements.
TEST(Units, ARefinementCallSiteIsRebuiltAfterItsFunctionChanges) {
    if (!lazy()) GTEST_SKIP();
    ASSERT_EQ(eval_text("rf-g: func [x /r y] [x + y] rf-n: 0 true"), "true");
    const std::string code =
        "out: 0 loop 20 [rf-n: rf-n + 1 out: out + rf-g/r 1 2 "
        "if rf-n = 3 [rf-g: func [x /q z /r y] [either z [0] [x * 10 + y]]]] out";
    Delta d;
    EXPECT_EQ(eval_text(code), "213");  // 3 rounds of 3, then 17 of 12
    EXPECT_EQ(d.refined(), 2u);  // before the change and after it
    // the round the interpreter runs: the first (after the change the loop's rounds go back to
    // the native, whose body's unit is built at once: the body ran once already)
    EXPECT_EQ(d.looked_up(), 1u);
    expect_every_mode_gives("rf-n: 0 rf-g: func [x /r y] [x + y] " + code, "213");
}

// In eager mode a block run as code gets its unit on its first run, a block read for its values
// (reduce, and so rejoin) on its second, as in the default mode: data read once is never compiled.
TEST(Units, EagerModeCompilesNoDataReadOnce) {
    if (!lazy()) GTEST_SKIP();
    ModeScope eager(units::Mode::Eager);
    ASSERT_EQ(eval_text("rj-b: make block! 2000 repeat i 2000 [append rj-b form i] rj-c: [1 + 2] "
                        "loop 2 [rejoin [\"a\" 1]] true"),
              "true");
    Delta d;
    EXPECT_EQ(eval_text("length? rejoin rj-b"), "6893");
    const uint64_t text = d.built();
    EXPECT_EQ(text, 1u);  // the text's own block, and no other
    Delta again;
    EXPECT_EQ(eval_text("do rj-c"), "3");
    EXPECT_EQ(again.built(), text + 1);
    Delta twice;
    EXPECT_EQ(eval_text("reduce rj-c"), "[3]");
    EXPECT_EQ(twice.built(), text);
    Delta second;
    EXPECT_EQ(eval_text("rj-d: [4 + 5] reduce rj-d reduce rj-d"), "[9]");
    EXPECT_EQ(second.built(), text + 1);
}

// Comparisons of characters (with characters, with integers, an equality with none) and `//`
// of two integers are computed in place: the interpreter calls no operator for them, and
// compiled code has no pure step miss, no step of its own left to the interpreter and no
// hand-back.
TEST(Units, CharacterComparisonsAndModuloComputeInPlace) {
    // A collection forgets the call plans and moves the epoch: both then call.
    if (!lazy() || gc_stress()) GTEST_SKIP();
    const std::string define =
        "cmp-f: func [c n] [reduce [c < #\"0\" c = #\"+\" #\"*\" <> c c >= 48 n // 7 n // -7 = 3 c = none]] ";
    const std::string call = "cmp-f #\"a\" 10";
    const std::string wanted = "[false false true true 3 true false]";
    {
        ModeScope interp(units::Mode::Interp);
        ASSERT_EQ(eval_text(define + call), wanted);
        const uint64_t calls = interp::operator_calls();
        EXPECT_EQ(eval_text(call), wanted);
        EXPECT_EQ(interp::operator_calls(), calls);
    }
    ASSERT_EQ(eval_text(define + call + " " + call), wanted);
    Delta d;
    const uint64_t calls = interp::operator_calls();
    EXPECT_EQ(eval_text(call), wanted);
    EXPECT_EQ(interp::operator_calls(), calls);
    EXPECT_EQ(d.pure_misses(), 0u);
    EXPECT_EQ(d.full_steps(), 0u);
    EXPECT_EQ(d.handed_back(), 0u);
    EXPECT_EQ(d.built(), 0u);
}

// `//` by 0 and at the integer limit gives modulo's answers and errors, computed in place or
// called, and a `//` made anew is called from the next run on.
TEST(Units, ModuloInPlaceKeepsModulosAnswersAndErrors) {
    if (!lazy()) GTEST_SKIP();
    expect_every_mode_gives(
        "mod-f: func [a b] [a // b] r: copy [] foreach [a b] [7 3 -7 3 -2147483648 -1 -2147483648 2147483647 "
        "5 -2147483648 7 0] [append r either error? e: try [mod-f a b] [e/id] [e]] r",
        "[1 2 0 2147483646 5 zero-divide]");
    expect_every_mode_gives(
        "mod-g: func [a] [a // 3] r: copy [] old: :// loop 2 [append r mod-g 7] "
        "set '// make op! func [a b] [a * b] append r mod-g 7 set '// :old append r mod-g 7 r",
        "[1 1 21 1]");
}

// A paren of `//` or `%` over floats and locals inside a loop's round is computed by the step
// that reads it: no operator is called, no pure step misses and no step is left to the
// interpreter, however many rounds run.
TEST(Units, AParenOfOneOperatorIsComputedInTheStep) {
    if (!lazy() || gc_stress()) GTEST_SKIP();
    const std::string define =
        "pm-f: func [n d /local s x] [s: 0.0 x: 0.5 loop n [s: s + (x // d) + (x % d) x: x + 1.0] s] ";
    ASSERT_EQ(eval_text(define + "pm-f 3 7.0 pm-f 3 7.0"), "9.0");
    for (const auto& [rounds, wanted] : {std::pair{"100", "690.0"}, std::pair{"1000", "6994.0"}}) {
        Delta d;
        const uint64_t calls = interp::operator_calls();
        EXPECT_EQ(eval_text(std::string("pm-f ") + rounds + " 7.0"), wanted) << rounds;
        EXPECT_EQ(interp::operator_calls(), calls) << rounds;
        EXPECT_EQ(d.pure_misses(), 0u) << rounds;
        EXPECT_LE(d.full_steps(), 2u) << rounds;  // the call itself, not its rounds
    }
}

// A block of pure steps computes a global integer under an integer constant (`i: i + 1`) in
// place each round it runs, and leaves it to the general reading once the global holds another
// type or the result leaves the integers.
TEST(Units, AGlobalIntegerStepIsComputedInPlace) {
    if (!lazy()) GTEST_SKIP();
    struct Case {
        const char* code;
        const char* wanted;
        uint64_t in_place;  // at least
        uint64_t at_most;
    };
    for (const Case& c : {
             Case{"gi-i: 0 gi-n: 0 while [gi-i < 100] [gi-i: gi-i + 1 gi-n: gi-n + 2] gi-n", "200", 280, 303},
             // (the condition by a word: a loop over literal blocks runs in its own unit)
             {"gi-c: [gi-i < 100] gi-i: 0 while gi-c [gi-i: gi-i + 1 if gi-i = 50 [gi-i: 50.5]] gi-i", "100.5", 45, 50},
             {"gi-i: 2147483640 loop 10 [gi-i: gi-i + 1] gi-i", "2147483650.0", 4, 7},
         }) {
        Delta d;
        EXPECT_EQ(eval_text(c.code), c.wanted) << c.code;
        EXPECT_GE(d.global_ints(), c.in_place) << c.code;
        EXPECT_LE(d.global_ints(), c.at_most) << c.code;
    }
}

// case over a literal block runs in its caller's unit, and any, all, type predicates and `to
// integer!` over pure steps compute in place: no call of their natives, no operator call and
// no hand-back. A re-set case, any or none? is seen at once.
TEST(Units, CaseAnyAndTypeTestsRunInTheUnit) {
    if (!lazy() || gc_stress()) GTEST_SKIP();
    const std::string define =
        "ch-f: func [c /local v] [v: 0 forever [case [c = #\"+\" [v: v + 1 c: #\"-\"] c = #\"-\" [v: v + 10 "
        "c: none] true [return v]]]] "
        "ch-g: func [c] [if any [none? c c < #\"0\" c > #\"9\"] [return 0] (to integer! c) - 47] "
        "ch-h: func [c] [all [char? c c >= #\"a\" to integer! c]] ch-k: func [c] [case [c = 1 ['one] true ['other]]] ";
    const std::string call =
        "reduce [ch-f #\"+\" ch-f #\"?\" ch-g #\"5\" ch-g none ch-g #\"a\" ch-h #\"b\" ch-h 5 ch-k 1 ch-k 2]";
    const std::string wanted = "[11 0 6 0 0 98 none one other]";
    expect_every_mode_gives(define + call, wanted);
    ASSERT_EQ(eval_text(define + call + " " + call), wanted);
    Delta d;
    const uint64_t calls = interp::operator_calls();
    EXPECT_EQ(eval_text(call), wanted);
    EXPECT_EQ(d.case_runs(), 6u);  // ch-f's three rounds and one, ch-k's two
    EXPECT_GE(d.builtins(), 5u);
    EXPECT_EQ(interp::operator_calls(), calls);
    EXPECT_EQ(d.pure_misses(), 0u);
    EXPECT_EQ(d.handed_back(), 0u);
    EXPECT_EQ(d.built(), 0u);
    // Each re-set word is read at the next call, and set back.
    EXPECT_EQ(eval_text("ch-case: :case case: func [b] [42] r: ch-k 1 case: :ch-case r"), "42");
    EXPECT_EQ(eval_text("ch-any: :any any: func [b] [true] r: ch-g #\"5\" any: :ch-any r"), "0");
    EXPECT_EQ(eval_text("ch-none: :none? none?: func [v] [true] r: ch-g #\"5\" none?: :ch-none r"), "0");
    EXPECT_EQ(eval_text("ch-to: :to to: func [t v] [100] r: ch-g #\"5\" to: :ch-to r"), "53");
    EXPECT_EQ(eval_text(call), wanted);
}

// A change of a reactive field runs its relation in a wave of library code that changes nothing
// compiled code rests on: once the first changes have built the units, more changes move the
// epoch only by the collections they cause, and hand nothing back.
TEST(Units, ChangesOfAReactiveFieldMoveNoEpoch) {
    if (!lazy()) GTEST_SKIP();
    ASSERT_EQ(eval_text("units-src: reactor [x: 0] units-dst: reactor [y: 0] "
                        "react [units-dst/y: units-src/x * 2] "
                        "units-change: func [n] [loop n [units-src/x: units-src/x + 1]] units-change 3 "
                        "units-dst/y"),
              "6");
    int changes = 3;
    for (int count : {10, 1000}) {
        changes += count;
        Delta d;
        const uint64_t epoch = watch::g_epoch;
        const uint64_t collections = collector::stats().collections;
        EXPECT_EQ(eval_text("units-change " + std::to_string(count) + " units-dst/y"),
                  std::to_string(2 * changes))
            << count;
        EXPECT_EQ(watch::g_epoch - epoch, collector::stats().collections - collections) << count;
        if (!gc_stress()) {
            EXPECT_EQ(d.handed_back(), 0u) << count;
        }
    }
}

// unless is a branch as if is: a function whose only step is an unless over a comparison runs
// as a leaf, with no frame and no call of the native, and gives the interpreter's values in
// every mode.
TEST(Units, AnUnlessOverAComparisonRunsAsALeaf) {
    if (!lazy()) GTEST_SKIP();
    const std::string code =
        "ub-f: func [n] [unless n < 2 [n]] ub-n: 0 repeat i 1000 [if ub-f i // 5 [ub-n: ub-n + 1]] ub-n";
    const std::string want = eval_in(units::Mode::Interp, code);
    EXPECT_EQ(want, "600");
    expect_every_mode_gives(code, want);
    ModeScope scope(units::Mode::Lazy);
    Delta d;
    ASSERT_EQ(eval_text(code), "600");
    EXPECT_GE(d.frameless(), 990u);
    EXPECT_EQ(d.handed_back(), 0u);
}

// `self` in an object's function is read in place: once the function's loop is built, its
// rounds make no step the interpreter's.
TEST(Units, SelfInAnObjectsFunctionIsReadInPlace) {
    if (!lazy()) GTEST_SKIP();
    ASSERT_EQ(eval_text("sf-o: make object! [f: func [k /local r] [loop k [r: self] r]] same? sf-o sf-o/f 3"), "true");
    Delta d;
    EXPECT_EQ(eval_text("same? sf-o sf-o/f 1000"), "true");
    EXPECT_EQ(d.pure_misses(), 0u);
    EXPECT_LT(d.full_steps(), 10u);
}

// Once the first changes have built the units, a change builds none, looks no refinement up by
// name (check's calls through system/reactivity's members are compiled), and allocates no
// series: the wave's queue record goes into the queue's room with no block made for it. 1000
// changes allocate what 20 do (the code's own text).
TEST(Units, AReactiveChangeBuildsNoUnitAndAllocatesNoSeries) {
    if (!lazy()) GTEST_SKIP();
    ASSERT_EQ(eval_text("rc-src: reactor [x: 0] rc-dst: reactor [y: 0] "
                        "react [rc-dst/y: rc-src/x * 2] "
                        "rc-change: func [n] [loop n [rc-src/x: rc-src/x + 1]] rc-change 3 rc-dst/y"),
              "6");
    uint64_t made[2] = {};
    int changes = 3;
    int k = 0;
    for (int count : {20, 1000}) {
        changes += count;
        Delta d;
        const uint64_t allocations = memory::counters().allocations;
        const uint64_t shapes = reactivity::shape_checks();
        const uint64_t collections = collector::stats().collections;
        const uint64_t direct = reactivity::direct_checks();
        EXPECT_EQ(eval_text("rc-change " + std::to_string(count) + " rc-dst/y"), std::to_string(2 * changes));
        made[k++] = memory::counters().allocations - allocations;
        if (count < 1000) continue;
        EXPECT_EQ(d.built(), 0u);
        EXPECT_EQ(d.looked_up(), 0u);
        EXPECT_EQ(d.member_misses(), 0u);
        // the source's change calls check/only straight from its notice, with no path call (the
        // calls inside check are of words of system/reactivity, whose callables units speculate
        // on); the target's change finds no relation, and its handler is not called
        EXPECT_EQ(reactivity::direct_checks() - direct, 1000u);
        EXPECT_EQ(d.member_calls(), 0u);
        // the handlers' bodies were looked at when the last collection moved the epoch, or before
        EXPECT_LE(reactivity::shape_checks() - shapes, 2 * (collector::stats().collections - collections));
        if (!gc_stress()) {
            EXPECT_EQ(d.handed_back(), 0u);
        }
    }
    if (!gc_stress()) {
        EXPECT_EQ(made[1], made[0]);
    }
}

// A path call through objects' members (and a head word holding an object's own function) finds
// its member and refinements once: later rounds look nothing up by name. The member replaced,
// from inside the loop, or the path reaching another object, is seen at the next round: the
// interpreter makes that call and the unit is built again with the new member.
TEST(Units, AMemberPathCallIsResolvedOnceAndRebuiltWhenItsMemberChanges) {
    if (!lazy()) GTEST_SKIP();
    ASSERT_EQ(eval_text("mp-o: make object! [in: make object! [f: func [x /by k] [either by [x * k] [x]]]] "
                        "mp-p: make object! [g: func [x /twice] [either twice [x + x] [x]] "
                        "h: func [n /local s] [s: 0 loop n [s: s + g/twice 1] s]] true"),
              "true");
    Delta d;
    EXPECT_EQ(eval_text("r: 0 loop 100 [r: r + mp-o/in/f/by 2 3] r"), "600");
    EXPECT_EQ(eval_text("mp-p/h 100"), "200");
    EXPECT_EQ(d.looked_up(), 2u);  // each site's first round, which the interpreter runs
    EXPECT_EQ(d.member_calls(), 198u);
    EXPECT_EQ(d.member_misses(), 0u);
    EXPECT_EQ(d.handed_back(), 0u);

    Delta e;
    const std::string code =
        "mp-n: 0 r: 0 loop 10 [mp-n: mp-n + 1 r: r + mp-o/in/f/by 2 3 "
        "if mp-n = 4 [mp-o/in/f: func [x /by k] [either by [x - k] [x]]] "
        "if mp-n = 7 [mp-o/in: make object! [f: func [x /by k] [0]]]] r";
    EXPECT_EQ(eval_text(code), "21");  // 4 rounds of 6, 3 of -1, 3 of 0
    // Each change is met in the loop's own unit, which then hands a round to the native and
    // takes the rest built again with the new member, as the native takes its rounds from its
    // start. Under collector stress the replaced member dies at once, and the unit with it:
    // the next is built anew rather than again.
    if (!gc_stress()) {
        EXPECT_EQ(e.member_misses(), 3u);
        EXPECT_EQ(e.rebuilt(), 2u);
    }
    expect_every_mode_gives("mp-o/in: make object! [f: func [x /by k] [either by [x * k] [x]]] " + code, "21");
}

// A loop that the interpreter calls (in a block that runs once: a script's top level, a body's
// first run) runs its rounds after the first in its expression's unit (flat code, or in place
// where its blocks are all pure): one entry into that unit, no unit run nor call of the loop
// native per round. A break or a return out of it, and an error inside it, end it as the
// native's own rounds end it, with the same report.
TEST(Units, ALoopTheInterpreterCallsRunsItsRoundsInFlatCode) {
    if (!lazy()) GTEST_SKIP();
    struct Case {
        const char* code;
        const char* wanted;
        uint64_t rounds;  // rounds of the loop's blocks the unit ran (while: the condition's and the body's)
    };
    for (const Case& c : {
             Case{"tl-n: 0 tl-s: 0 while [tl-n < 1000] [tl-s: tl-s + tl-n tl-n: tl-n + 1] tl-s", "499500", 1999},
             {"tl-n: 0 loop 1000 [tl-n: tl-n + 2] tl-n", "2000", 999},
             {"tl-n: 0 until [tl-n: tl-n + 1 tl-n = 50]", "true", 49},
             {"tl-n: 0 forever [tl-n: tl-n + 1 if tl-n = 70 [break/return tl-n * 2]]", "140", 69},
             {"tl-f: func [] [tl-n: 0 forever [tl-n: tl-n + 1 if tl-n = 9 [return tl-n + 1]]] tl-f", "10", 8},
             {"tl-n: 0 loop 30 [tl-n: tl-n + 1 if tl-n > 0 [tl-n: tl-n + 1]] tl-n", "60", 29},
             // repeat and foreach, each round's word (words) set as the native sets them
             {"tl-n: 0 foreach tl-x [1 2 3 4 5 6 7 8 9 10] [tl-n: tl-n + tl-x] tl-n", "55", 9},
             {"tl-n: 0 foreach [tl-k tl-v] #[a: 1 b: 2 c: 3] [tl-n: tl-n + tl-v] tl-n", "6", 2},
             {"tl-r: copy \"\" foreach tl-c \"abcd\" [append tl-r uppercase tl-c] tl-r", "\"ABCD\"", 3},
             {"tl-n: 0 repeat tl-i 100 [tl-n: tl-n + tl-i] tl-n", "5050", 99},
             {"tl-n: 0 repeat tl-i 100 [if tl-i > 40 [break/return tl-n] tl-n: tl-n + tl-i]", "820", 40},
             {"tl-n: 0 foreach tl-x [1 2 3 4 5] [if odd? tl-x [continue] tl-n: tl-n + tl-x] tl-n", "6", 4},
             // a count that is a quotient, computed in place as the other operators are
             {"tl-n: 0 tl-m: 20 loop tl-m / 4 [tl-n: tl-n + 3] tl-n", "15", 4},
         }) {
        eval_environment();
        Delta d;
        EXPECT_EQ(eval_text(c.code), c.wanted) << c.code;
        EXPECT_EQ(d.loop_entries(), 1u) << c.code;
        EXPECT_EQ(d.loop_rounds(), c.rounds) << c.code;
        EXPECT_EQ(d.runs(), 0u) << c.code;
        EXPECT_EQ(d.handed_back(), 0u) << c.code;
    }
    const std::string error =
        "tl-g: func [] [tl-n: 0 while [tl-n < 5] [tl-n: tl-n + 1 if tl-n = 3 [tl-n / 0]]] "
        "form try/keep [tl-g]";
    const std::string want = eval_in(units::Mode::Interp, error);
    EXPECT_NE(want.find("attempt to divide by zero^/*** Where: /^/*** Near : tl-n / 0^/*** Stack: tl-g"),
              std::string::npos)
        << want;
    Delta d;
    EXPECT_EQ(eval_text(error), want);
    EXPECT_EQ(d.loop_entries(), 1u);
    expect_every_mode_gives(error, want);
}

// A type predicate over a get-word of an argument or a local computes in place wherever its value
// goes (a branch's condition, a call's argument), whatever the word holds: no call of the
// routine, no miss, no hand-back. A re-set predicate is seen at once.
TEST(Units, ATypeTestOfAGetWordRunsInTheUnit) {
    if (!lazy() || gc_stress()) GTEST_SKIP();
    const std::string define =
        "tg-f: func [v /local w] [w: :v either block? :v [1] [either error? :w [2] [if set-word? :v [3]]]] "
        "tg-g: func [v] [not error? :v] ";
    const std::string call =
        "reduce [tg-f [a] tg-f try [1 / 0] tg-f first [x:] tg-f 5 tg-f :append tg-g 5 tg-g try [1 / 0]]";
    const std::string wanted = "[1 2 3 none none true false]";
    expect_every_mode_gives(define + call, wanted);
    ASSERT_EQ(eval_text(define + call + " " + call), wanted);
    Delta d;
    EXPECT_EQ(eval_text(call), wanted);
    EXPECT_EQ(d.builtins(), 14u);  // tg-f's 1, 2, 3, 3 and 3 tests, tg-g's 1 and 1
    EXPECT_EQ(d.pure_misses(), 0u);
    EXPECT_EQ(d.handed_back(), 0u);
    EXPECT_EQ(eval_text("tg-bq: :block? block?: func [v] [42] r: tg-f 5 block?: :tg-bq r"), "1");
    EXPECT_EQ(eval_text(call), wanted);
}

// any and all whose blocks call natives, actions and functions run those steps in their
// caller's flat code under the frames the natives push: no call of the native, no hand-back and
// no step of the tree runner. A re-set any is seen at once.
TEST(Units, AnyAndAllOverCallsRunInFlatCode) {
    if (!lazy() || gc_stress()) GTEST_SKIP();
    const std::string define =
        "aa-m: make map! [] put aa-m \"a\" 1 aa-h: func [x] [x > 1] "
        "aa-f: func [w] [1 + any [select aa-m w 0]] aa-g: func [w] [all [select aa-m w aa-h 2]] "
        "aa-k: func [w] [any [aa-h 0 length? w]] "
        "aa-t: func [/local r] [r: copy [] append r aa-f \"a\" append r aa-g \"a\" append r aa-k \"a\" "
        "append r aa-f \"b\" append r aa-g \"b\" append r aa-k \"b\" r] "
        // the same calls, their bodies without any and all
        "aa-x: func [w] [w] aa-u: func [/local r] [r: copy [] append r aa-x \"a\" append r aa-x \"a\" "
        "append r aa-x \"a\" append r aa-x \"b\" append r aa-x \"b\" append r aa-x \"b\" r] ";
    const std::string wanted = "[2 true 1 1 none 1]";
    expect_every_mode_gives(define + "aa-t", wanted);
    ASSERT_EQ(eval_text(define + "aa-u aa-u aa-t aa-t"), wanted);
    Delta twin;
    eval_text("aa-u");
    const uint64_t twin_steps = twin.full_steps();
    Delta d;
    EXPECT_EQ(eval_text("aa-t"), wanted);
    EXPECT_EQ(d.any_runs(), 6u);
    EXPECT_EQ(d.handed_back(), 0u);
    EXPECT_EQ(d.full_steps(), twin_steps);
    EXPECT_EQ(d.built(), 0u);
    EXPECT_EQ(eval_text("aa-any: :any any: func [b] [42] r: aa-f \"a\" any: :aa-any r"), "43");
    EXPECT_EQ(eval_text("aa-t"), wanted);
}

// try and try/all over a literal block run its steps in their caller's flat code under the
// frames the native pushes, whether the block ends, raises, or (under try/all) throws: no call of
// the native, no hand-back and no more steps of the tree runner than a paren in its place takes.
// A set-word of one before a word the unit speculates on is flat code too. A re-set try is seen
// at once.
TEST(Units, TryOverALiteralBlockRunsInFlatCode) {
    if (!lazy() || gc_stress()) GTEST_SKIP();
    const std::string define =
        "ty-h: func [x] [x * 2] "
        "ty-f: func [x] [try [ty-h x]] "
        "ty-g: func [x] [e: try/all [if x = 3 [throw 7] 1 + ty-h x] append [] 1 either error? e [e/id] [e]] "
        "ty-t: func [vs /local r] [r: copy [] foreach v vs [e: ty-f v append r either error? e [e/id] [e] "
        "append r ty-g v] r] "
        // the same calls, a paren where each try stands
        "ty-f2: func [x] [(ty-h x)] "
        "ty-g2: func [x] [e: (if x = 3 [throw 7] 1 + ty-h x) append [] 1 either error? e [e/id] [e]] "
        "ty-u: func [vs /local r] [r: copy [] foreach v vs [e: ty-f2 v append r either error? e [e/id] [e] "
        "append r ty-g2 v] r] ";
    const std::string wanted = "[2 3 expect-arg expect-arg 6 throw]";
    expect_every_mode_gives(define + "ty-t [1 \"a\" 3]", wanted);
    ASSERT_EQ(eval_text(define + "ty-u [1 2] ty-u [1 2] ty-t [1 2] ty-t [1 2]"), "[2 3 4 5]");
    Delta twin;
    eval_text("ty-u [1 2 4]");
    const uint64_t twin_steps = twin.full_steps();
    Delta d;
    EXPECT_EQ(eval_text("ty-t [1 2 4]"), "[2 3 4 5 8 9]");
    EXPECT_EQ(d.try_runs(), 6u);
    EXPECT_EQ(d.handed_back(), 0u);
    EXPECT_LE(d.full_steps(), twin_steps);  // (a paren of calls is not all flat code)
    EXPECT_EQ(d.built(), 0u);
    // an error and a throw end the block, caught as the native catches them
    Delta e;
    EXPECT_EQ(eval_text("ty-t [1 \"a\" 3]"), wanted);
    EXPECT_EQ(e.try_runs(), 6u);
    EXPECT_EQ(e.built(), 0u);
    EXPECT_EQ(eval_text("ty-try: :try try: func [b] [42] r: ty-f 1 try: :ty-try r"), "42");
    EXPECT_EQ(eval_text("ty-t [1 \"a\" 3]"), wanted);
}

// A set-word of an inline or refined call, and a refined call alone, followed by a word the unit
// speculates on, and a get-word as a branch, run in flat code: no step of the tree runner, the
// refined calls' arguments made in place, nothing handed back.
TEST(Units, ACallBeforeAWordTheUnitSpeculatesOnRunsInFlatCode) {
    if (!lazy() || gc_stress()) GTEST_SKIP();
    const std::string define =
        "cw-g: func [x /d] [x + 1] cw-h: func [x] [x * 2] "
        "cw-f: func [x /local v w] [v: cw-g/d x cw-h x w: cw-h v cw-h w cw-g/d w cw-h 1 either v > 2 [:w] [:v] cw-r: reduce [v w]] "
        "cw-t: func [n] [repeat i n [cw-f i]] ";
    ASSERT_EQ(eval_text(define + "cw-t 2 cw-t 2 cw-r"), "[3 6]");
    Delta d;
    eval_text("cw-t 3");
    EXPECT_EQ(d.full_steps(), 0u);
    EXPECT_EQ(d.refined_in_place(), 6u);
    EXPECT_EQ(d.handed_back(), 0u);
    EXPECT_EQ(d.built(), 0u);
    EXPECT_EQ(eval_text("cw-r"), "[4 8]");
}

// try and try/all over the block a word holds run it as the native runs it, with no call of the
// native (nor of a refined call's general path), whether the block ends or raises; a word that
// holds no block is the native's, which raises its error.
TEST(Units, TryOverAWordsBlockRunsWithNoCallOfTheNative) {
    if (!lazy() || gc_stress()) GTEST_SKIP();
    const std::string define =
        "tw-f: func [b] [try b] "
        "tw-g: func [b /local e] [e: try/all b either error? :e [e/id] [:e]] "
        "tw-t: func [vs /local r] [r: copy [] foreach v vs [x: v append r tw-f [x + 1] append r tw-g [x * 2]] r] ";
    expect_every_mode_gives(define + "reduce [tw-t [1 3] tw-g [1 / 0] tw-g [x + \"a\"]]", "[[2 2 4 6] zero-divide expect-arg]");
    ASSERT_EQ(eval_text(define + "tw-t [1 2] tw-t [1 2]"), "[2 2 3 4]");
    Delta d;
    EXPECT_EQ(eval_text("tw-t [1 2 3]"), "[2 2 3 4 4 6]");
    EXPECT_EQ(d.try_runs(), 6u);
    EXPECT_EQ(d.refined_in_place(), 0u);
    EXPECT_EQ(d.handed_back(), 0u);
    EXPECT_EQ(d.built(), 0u);
    Delta e;
    EXPECT_EQ(eval_text("tw-g [1 / 0]"), "zero-divide");
    EXPECT_EQ(e.try_runs(), 1u);
    EXPECT_EQ(eval_text("e: try [tw-g 5] reduce [e/id e/arg1 e/arg2 e/arg3 e/where]"),
              "[expect-arg try integer! block try]");
}

// An operator whose right operand is a call that is no leaf computes in place once the call
// is done, under the frame it pushed for the call: no call of the operator's native, no
// hand-back. A value it does not compute (a decimal limit, none) goes to the native as before.
TEST(Units, AnOperatorAfterAFullCallComputesInPlace) {
    if (!lazy()) GTEST_SKIP();
    const std::string define = "oc-g: func [x k] [either k < 1 [x] [1 + oc-g x k - 1]] ";
    const struct {
        const char* call;
        const char* want;
        uint64_t in_place;  // of the k - 1 calls that are no leaf
    } cases[] = {
        {"oc-g 0 100", "100", 99},
        {"oc-g 2147483600 100", "2147483700.0", 99},  // past the integer limit
        {"oc-g 1.5 10", "11.5", 9},
        {"oc-g none 3", "expect-arg", 0},
    };
    ASSERT_EQ(eval_text(define + "oc-g 0 100 oc-g 0 100"), "100");
    for (const auto& c : cases) {
        Delta d;
        EXPECT_EQ(eval_text(std::string("r: try [") + c.call + "] either error? r [r/id] [r]"), c.want) << c.call;
        EXPECT_EQ(d.operated_in_frame(), c.in_place) << c.call;
        EXPECT_EQ(d.handed_back(), 0u) << c.call;
    }
    expect_every_mode_gives(define + "oc-g 0 100", "100");
}

// A type predicate over a value that a call, a paren or an operator makes is answered by the unit
// once the value is there: no call of the routine. Where its spec's type word no longer takes the
// value, the routine is called and raises as it always did.
TEST(Units, ATypeTestOfAComputedValueMakesNoRoutineCall) {
    if (!lazy() || gc_stress()) GTEST_SKIP();
    const std::string define =
        "tc-f: func [b] [reduce [block? first b error? set/any 'r try/all [first b] "
        "integer? (length? b) string? pick next b 1 logic? 1 < length? b]] ";
    const std::string call = "tc-f [[a] \"s\"]";
    const std::string wanted = "[true false true true true]";
    expect_every_mode_gives(define + call, wanted);
    ASSERT_EQ(eval_text(define + call + " " + call), wanted);
    Delta d;
    EXPECT_EQ(eval_text(call), wanted);
    EXPECT_EQ(d.type_tests(), 5u);
    EXPECT_EQ(d.handed_back(), 0u);
    EXPECT_EQ(eval_text("tc-t: :any-type! any-type!: make typeset! [integer!] e: try [tc-f [[a]]] "
                        "any-type!: :tc-t reduce [e/id e/arg1 e/arg2]"),
              "[expect-arg block? block!]");
    EXPECT_EQ(eval_text(call), wanted);
}

// A while over globals whose blocks are steps over globals makes the rounds its unit runs with
// the globals' checks made once a run, counted as the general rounds count them; a step that
// leaves that form (an overflow) goes on by the general rounds, and a loop that sets a global
// some unit speculates on, or whose body is longer than a fused block, takes the general rounds
// from the start.
TEST(Units, AWhileOverGlobalsChecksTheGlobalsOnceARun) {
    if (!lazy()) GTEST_SKIP();
    struct Case {
        const char* code;
        const char* wanted;
        uint64_t fused;   // runs of fused rounds
        uint64_t rounds;  // rounds of the loop's blocks the unit ran (the condition's and the body's)
    };
    for (const Case& c : {
             Case{"fw-n: 0 fw-s: 0.0 while [fw-n < 1000] [fw-s: fw-s + fw-n fw-n: fw-n + 1] fw-s", "499500.0", 1, 1999},
             {"fw-i: 0 fw-n: 10 while [fw-i < fw-n] [fw-i: fw-i + 3] fw-i", "12", 1, 7},
             {"fw-n: 2147483640 fw-m: 2147483650.0 while [fw-n < fw-m] [fw-n: fw-n + 1] fw-n", "2147483650.0", 1, 19},
             {"fw-g: does [fw-f 1] fw-f: :negate fw-g fw-g fw-f: 0 while [fw-f < 50] [fw-f: fw-f + 1] fw-f", "50", 0, 99},
             // more steps than a fused block holds
             {"fw-i: 0 fw-a: 0 while [fw-i < 100] [fw-a: fw-a + 1 fw-a: fw-a + 1 fw-a: fw-a + 1 fw-a: fw-a + 1 "
              "fw-a: fw-a + 1 fw-a: fw-a + 1 fw-a: fw-a + 1 fw-a: fw-a + 1 fw-i: fw-i + 1] fw-a",
              "800", 0, 199},
         }) {
        eval_environment();
        Delta d;
        EXPECT_EQ(eval_text(c.code), c.wanted) << c.code;
        EXPECT_EQ(d.fused_whiles(), c.fused) << c.code;
        EXPECT_EQ(d.loop_rounds(), c.rounds) << c.code;
        EXPECT_EQ(d.handed_back(), 0u) << c.code;
    }
}

// A set-word of a function call that runs as a leaf writes no frame and sets its word in place,
// a global or a local, also before a local word (which could come to hold an operator); a callee
// that is no leaf makes the set-word push its frame as before.
TEST(Units, ASetWordOfALeafCallWritesNoFrame) {
    if (!lazy() || gc_stress()) GTEST_SKIP();
    const std::string define =
        "sw-f: func [x] [x + 1] sw-r: func [x] [forever [x: x + 1 return x]] "
        "sw-l: func [n /local m] [m: 0 loop n [m: sw-f m] m] "
        "sw-b: func [n /local a b] [b: 0 loop n [a: sw-f b b: sw-f a b] b] ";
    ASSERT_EQ(eval_text(define + "sw-l 2 sw-b 2 sw-b 2 sw-g: 0 loop 2 [sw-g: sw-f sw-g]"), "2");
    const struct {
        const char* run;
        const char* want;
        uint64_t set_calls;
    } cases[] = {
        {"sw-l 100", "100", 100},
        {"sw-b 100", "200", 200},
        {"loop 100 [sw-g: sw-f sw-g]", "102", 99},  // the native makes the first round
        {"sw-n: 0 loop 100 [sw-n: sw-r sw-n]", "100", 0},
    };
    for (const auto& c : cases) {
        Delta d;
        EXPECT_EQ(eval_text(c.run), c.want) << c.run;
        EXPECT_EQ(d.set_calls(), c.set_calls) << c.run;
        EXPECT_EQ(d.handed_back(), 0u) << c.run;
    }
}

// A block compiled on its first run takes the paths of one compiled on its second, with the
// same counts: a `while` over globals or over a function's locals fuses its rounds and
// computes them in place, and a loop calls the functions its own block has just defined
// (their specs made by their first call, a forever's by its own) with no frame from its second
// round on.
TEST(Units, EagerModeTakesTheFastPathsOnTheFirstRun) {
    if (!lazy()) GTEST_SKIP();
    struct Case {
        const char* code;
        const char* wanted;
        uint64_t fused;       // runs of fused rounds
        uint64_t pure_loops;  // loops ended by rounds computed in place
        uint64_t frameless[2];  // leaf calls, lazy and eager (a lazy callee's body has its unit
                                // from its second call, the loop's unit from the second round)
    };
    for (const Case& c : {
             Case{"ef-n: 0 ef-s: 0.0 while [ef-n < 1000] [ef-s: ef-s + ef-n ef-n: ef-n + 1] ef-s", "499500.0", 1, 1, {0, 0}},
             {"ef-f: func [n /local i s] [i: 0 s: 0 while [i < n] [s: s + i i: i + 1] s] ef-f 100", "4950", 1, 1, {0, 0}},
             {"ef-f: func [x] [x + 1] ef-n: 0 loop 100 [ef-n: ef-f ef-n] ef-n", "100", 0, 0, {98, 99}},
             {"ef-f: func [x] [x + 1] ef-n: 0 loop 100 [ef-n: 1 + ef-f ef-n] ef-n", "200", 0, 0, {98, 99}},
             {"ef-f: func [x] [forever [return x + 1]] ef-n: 0 loop 100 [ef-n: ef-f ef-n] ef-n", "100", 0, 0, {98, 99}},
         }) {
        for (const units::Mode mode : {units::Mode::Lazy, units::Mode::Eager}) {
            eval_environment();
            Delta d;
            EXPECT_EQ(eval_in(mode, c.code), c.wanted) << c.code;
            EXPECT_EQ(d.fused_whiles(), c.fused) << c.code;
            EXPECT_EQ(d.pure_loops(), c.pure_loops) << c.code;
            EXPECT_EQ(d.frameless(), c.frameless[mode == units::Mode::Eager]) << c.code;
        }
    }
}

// A while over a function's locals whose body branches (either, if) makes its rounds with the
// locals' places found once a run and each branch taken with no frame; a set-word of an operator
// over a leaf call sets its word with no frame, over locals or globals, and a loop whose round is
// that set-word alone opens no round frame, as does one whose round is a branch of a pure
// condition; a callee that is no leaf makes the set-word push its frame as before.
TEST(Units, FusedRoundsTakeLocalsAndBranchesAndALeafCallInAnExpressionWritesNoFrame) {
    if (!lazy() || gc_stress()) GTEST_SKIP();
    const std::string define =
        "fb-t: func [n /local i s c] [i: 0 s: 0 c: 0 while [i < n] [either i // 3 = 0 [s: s + i] [c: c + 1] "
        "i: i + 1 if i = n [c: c * 10]] reduce [s c]] "
        "fb-s: func [x] [x + 1] fb-r: func [x] [forever [x: x + 1 return x]] "
        "fb-l: func [n /local t] [t: 0 loop n [t: 1 + fb-s t] t] "
        "fb-q: func [n] [repeat i 3 [if i = n [return i * 10]] n: n 0] "
        "fb-k: func [n] [repeat i 3 [if i = n [return i * 10]] 0] ";
    ASSERT_EQ(eval_text(define + "fb-t 3 fb-t 3 fb-l 2 fb-q 2 fb-q 2 fb-k 2 fb-k 2 fb-g: 0 loop 2 [fb-g: 1 + fb-s fb-g]"),
              "4");
    const struct {
        const char* run;
        const char* want;
        uint64_t fused;     // runs of fused rounds
        uint64_t branches;  // branches they took
        uint64_t set_infixes;
        uint64_t frameless_rounds;  // rounds made with no round frame
    } cases[] = {
        {"fb-t 30", "[135 200]", 1, 60, 0, 0},
        {"fb-l 100", "200", 0, 0, 100, 100},
        // the native makes the first round, the unit the second in a frame
        {"loop 100 [fb-g: 1 + fb-s fb-g]", "204", 0, 0, 99, 98},
        {"fb-n: 0 loop 100 [fb-n: 1 + fb-r fb-n]", "200", 0, 0, 0, 0},
        // a round that is one branch: its condition decided with no frame, and the chosen return
        // made as return's jump
        // (the first round's call is the interpreter's: its body's return is not jumped to)
        {"fb-w: 0 loop 4 [fb-w: fb-w + fb-q 2] fb-w", "80", 0, 0, 0, 7},
        {"fb-q 5", "0", 0, 0, 0, 3},
        // a function that is repeat over such a round and a value is a leaf: the set-word of
        // its call sets its word with no frame
        {"fb-w: 0 loop 4 [fb-w: fb-w + fb-k 2] fb-w", "80", 0, 0, 3, 3},
        // a field whose change calls out is set under the round's frame
        {"fb-c: 0 fb-o: make object! [v: 0 on-change*: func [w o n] [fb-c: fb-c + 1] run: func [] [loop 5 [v: 1 + "
         "fb-s v]]] fb-o/run fb-o/run reduce [fb-o/v fb-c]",
         "[20 10]", 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        Delta d;
        EXPECT_EQ(eval_text(c.run), c.want) << c.run;
        EXPECT_EQ(d.fused_whiles(), c.fused) << c.run;
        EXPECT_EQ(d.fused_branches(), c.branches) << c.run;
        EXPECT_EQ(d.set_infixes(), c.set_infixes) << c.run;
        EXPECT_EQ(d.frameless_rounds(), c.frameless_rounds) << c.run;
        EXPECT_EQ(d.handed_back(), 0u) << c.run;
    }
}

// A loop whose count comes from a call (`repeat j length? row`) computes its pure rounds in place
// wherever it runs: the interpreter's call hands them to the loop's unit, and the flat code of a
// loop around it fetches the count as a native's argument and opens the loop itself. Every poke
// writes its element in place and nothing is handed back.
TEST(Units, ALoopWithACountFromACallComputesItsRoundsInPlace) {
    if (!lazy()) GTEST_SKIP();
    struct Case {
        const char* code;
        const char* wanted;
        uint64_t pure_loops;      // each run of a loop of pure rounds, the interpreter's first included
        uint64_t element_writes;  // all but the one of the round the native makes itself
    };
    for (const Case& c : {
             Case{"lc-f: func [row n /local j x] [loop n [repeat j length? row [x: j poke row j x]] row] "
                  "lc-s: 0 foreach v lc-f append/dup copy [] 0 50 4 [lc-s: lc-s + v] lc-s",
                  "1275", 5, 199},
             {"lc-g: func [g /local t r c] [t: 0 repeat r length? g [repeat c length? pick g r [t: t + g/:r/:c]] t] "
              "lc-g [[1 2 3] [4 5 6] [7 8 9]]",
              "45", 3, 0},
             {"lc-h: func [b /local s] [s: 0 loop 3 [foreach x copy b [s: s + x]] s] lc-h [1 2 3 4]", "30", 3, 0},
         }) {
        eval_environment();
        Delta d;
        EXPECT_EQ(eval_text(c.code), c.wanted) << c.code;
        EXPECT_EQ(d.pure_loops(), c.pure_loops) << c.code;
        EXPECT_EQ(d.element_writes(), c.element_writes) << c.code;
        EXPECT_EQ(d.handed_back(), 0u) << c.code;
        expect_every_mode_gives(c.code, c.wanted);
    }
}

// A poke or set-path of a block's element in the rounds of loop, repeat or while is a step of
// their fused rounds: a run of 100 rounds over locals or globals, by one index or two, writes
// every element in place once its rounds fuse (the rounds a native makes itself excepted); one
// whose row is a vector misses in the fused step and is written by the general path. So is a
// paren of arithmetic over element reads, and a poke of such a value: from the round whose
// block is compiled on, the fused step computes every round's value.
TEST(Units, APokeOrAParenOfReadsInARoundIsAFusedStep) {
    if (!lazy() || gc_stress()) GTEST_SKIP();
    struct Case {
        const char* code;
        const char* wanted;
        uint64_t fused_loops;     // runs of fused counted rounds
        uint64_t element_writes;  // the elements written in place
        uint64_t fused_exprs = 0;  // values computed over parens of element reads
    };
    for (const Case& c : {
             Case{"pk-f: func [b n /local j x] [repeat j n [x: j * 2 poke b j x] b] pk-f copy [0 0] 2 "
                  "pk-s: 0 foreach v pk-f append/dup copy [] 0 100 100 [pk-s: pk-s + v] pk-s",
                  "10100", 2, 101},
             Case{"pk-b: append/dup copy [] 0 100 loop 2 [repeat pk-i 100 [poke pk-b pk-i pk-i]] pk-s: 0 "
                  "foreach v pk-b [pk-s: pk-s + v] pk-s",
                  "5050", 2, 199},
             Case{"pk-m: reduce [append/dup copy [] 0 50 append/dup copy [] 0 50] pk-g: func [m /local i] "
                  "[repeat i 2 [repeat j 50 [poke pick m i j i + j]] m] pk-g pk-m pk-g pk-m pk-s: 0 "
                  "foreach r pk-m [foreach v r [pk-s: pk-s + v]] pk-s",
                  "2700", 4, 199, 199},
             Case{"pk-p: func [b n /local i] [i: 0 loop n [i: i + 1 b/:i: i] b] pk-p copy [0] 1 "
                  "pk-s: 0 foreach v pk-p append/dup copy [] 0 100 100 [pk-s: pk-s + v] pk-s",
                  "5050", 1, 100},
             Case{"pk-v: func [m] [repeat j 50 [poke pick m 1 j j]] pk-w: reduce [make vector! [integer! 32 50]] "
                  "pk-v pk-w pk-v pk-w pk-w/1/50",
                  "50", 2, 99},
             Case{"px-f: func [a b /local s k] [s: 0 repeat k 3 [s: s + (a/1/:k * b/:k/1)] s] "
                  "px-r: 0 loop 3 [px-r: px-r + px-f [[1 2 3]] [[4] [5] [6]]] px-r",
                  "96", 3, 0, 8},
             Case{"px-g: func [row brow x /local j] [repeat j length? row [poke row j (pick row j) + "
                  "(x * pick brow j)] row] px-t: 0 loop 3 [foreach v px-g copy [1 1 1 1] [1 2 3 4] 2 [px-t: px-t + v]] px-t",
                  "72", 3, 11, 11},
             Case{"px-m: [[1 2] [3 4]] px-s: 0 loop 3 [repeat i 2 [repeat j 2 [px-s: px-s + (px-m/:i/:j * px-m/:j/:i)]]] "
                  "px-s",
                  "87", 6, 0, 11},
         }) {
        eval_environment();
        Delta d;
        EXPECT_EQ(eval_text(c.code), c.wanted) << c.code;
        EXPECT_EQ(d.fused_loops(), c.fused_loops) << c.code;
        EXPECT_EQ(d.element_writes(), c.element_writes) << c.code;
        EXPECT_EQ(d.fused_exprs(), c.fused_exprs) << c.code;
        EXPECT_EQ(d.pure_misses(), 0u) << c.code;
        expect_every_mode_gives(c.code, c.wanted);
    }
}

// A block compiled on its first run computes its float `//` in place from that run on, as one
// compiled on its second: the library's modulo is not called, so its body gets no units. The
// same loop with `*` builds as many.
TEST(Units, AFloatModuloCompiledOnItsFirstRunCallsNoLibraryFunction) {
    if (!lazy() || gc_stress()) GTEST_SKIP();
    uint64_t built[2] = {};
    const char* const ops[] = {"//", "*"};
    for (int k = 0; k < 2; k++) {
        ModeScope scope(units::Mode::Eager);
        Delta d;
        EXPECT_EQ(eval_text(std::string("fm-s: 0.0 foreach fm-x [1.5 2.5 3.5] [fm-s: fm-s + (fm-x ") + ops[k] +
                            " 2.0)] fm-s"),
                  k == 0 ? "3.5" : "15.0");
        built[k] = d.built();
    }
    EXPECT_EQ(built[0], built[1]);
}

// A unit holds its tables at their size: a block one expression longer holds the same few bytes
// more whatever its length (tables grown by doubling would jump at each power of two).
TEST(Units, AUnitHoldsItsTablesAtTheirSize) {
    if (!lazy()) GTEST_SKIP();
    ASSERT_EQ(eval_text("hb-a: 0 true"), "true");
    std::vector<uint64_t> bytes;
    for (int k = 4; k <= 12; k++) {
        std::string body;
        for (int i = 0; i < k; i++) body += " hb-a: hb-a + 1";
        const std::string name = "hb-" + std::to_string(k);
        ASSERT_EQ(eval_text(name + ": [" + body + "] do " + name + " true"), "true");
        const uint64_t before = units::held_bytes();
        Delta d;
        ASSERT_EQ(eval_text("do " + name + " true"), "true");
        ASSERT_EQ(d.built(), 1u) << k;
        bytes.push_back(units::held_bytes() - before);
    }
    for (size_t i = 1; i < bytes.size(); i++) EXPECT_EQ(bytes[i] - bytes[i - 1], bytes[1] - bytes[0]) << i + 4;
}

// A method each of many objects copied for itself gets no unit from the few runs objects made in
// numbers give it: 200 objects whose method runs twice each build no unit, and their units hold
// less than ten such methods' would; a copy that runs on gets its unit on its 16th run, and the
// prototype's own method (no copy) on its second. (Each call is code run once, which gets no
// unit of its own.)
TEST(Units, CopiedMethodsWaitForTheirSixteenthRun) {
    if (!lazy()) GTEST_SKIP();
    ASSERT_EQ(eval_text("cm-proto: make object! [n: 0 bump: func [k] [n: n + k either n > 1000 [0] [n]]] "
                        "cm-objs: make block! 200 loop 200 [append cm-objs make cm-proto []] "
                        "cm-one: first cm-objs true"),
              "true");
    const uint64_t before = units::held_bytes();
    Delta d;
    for (int run = 1; run <= 2; run++)
        for (int i = 1; i <= 200; i++)
            ASSERT_EQ(eval_text("cm-o: pick cm-objs " + std::to_string(i) + " cm-o/bump 1"), std::to_string(run)) << i;
    EXPECT_EQ(d.built(), 0u);
    const uint64_t two_runs = units::held_bytes() - before;
    for (int run = 3; run < 16; run++) ASSERT_EQ(eval_text("cm-one/bump 1"), std::to_string(run)) << run;
    EXPECT_EQ(d.built(), 0u);
    const uint64_t one_copy = units::held_bytes();
    ASSERT_EQ(eval_text("cm-one/bump 1"), "16");
    EXPECT_EQ(d.built(), 1u);
    EXPECT_LT(two_runs, 10 * (units::held_bytes() - one_copy));
    Delta p;
    ASSERT_EQ(eval_text("cm-proto/bump 1"), "1");
    ASSERT_EQ(eval_text("cm-proto/bump 1"), "2");
    EXPECT_EQ(p.built(), 1u);
}

// A body for third_run_flat and the last value its run of 3 answers.
struct FlatCase {
    const char* body;
    const char* want;
};

// After `define` and two runs of `run 2`, the run of `run 3` answers `want` all in flat code:
// no step left to the tree runner, none handed back, no unit built, and three refined calls
// counted by `made`.
void third_run_flat(const std::string& define, const std::string& run, const char* body, const char* want,
                    uint64_t (Delta::*made)() const) {
    eval_text(define + run + " 2 " + run + " 2");
    Delta d;
    EXPECT_EQ(eval_text(run + " 3"), want) << body;
    EXPECT_EQ(d.full_steps(), 0u) << body;
    EXPECT_EQ((d.*made)(), 3u) << body;
    EXPECT_EQ(d.handed_back(), 0u) << body;
    EXPECT_EQ(d.built(), 0u) << body;
}

// A body whose only call is a path call with refinements runs in flat code however the call
// stands: alone, before a constant or a set-word, or as a set-word's value before a local or at
// the body's end.
TEST(Units, ABodyWhoseOnlyCallIsARefinedCallRunsInFlatCode) {
    if (!lazy() || gc_stress()) GTEST_SKIP();
    const FlatCase cases[] = {
        {"[rf-g/d x]", "4"},
        {"[rf-g/d x 7]", "7"},
        {"[v: rf-g/d x]", "4"},
        {"[v: rf-g/d x 1 v]", "4"},
        {"[v: rf-g/d x v]", "4"},
        {"[rf-g/d x v: 2]", "2"},
        {"[v: copy/part \"abcd\" x]", "\"abc\""},
        {"[copy/part \"abcd\" x 1]", "1"},
    };
    for (const auto& c : cases) {
        const std::string define = std::string("rf-g: func [x /d] [either d [x + 1] [x]] rf-f: func [x /local v] ") +
                                   c.body + " rf-t: func [n] [repeat i n [rf-f i]] ";
        third_run_flat(define, "rf-t", c.body, c.want, &Delta::refined_in_place);
    }
}

// A native's path call with refinements, an argument of which is a call (or any code of its
// own), runs in flat code: each argument made by its ops, the native called with its
// refinements' places, no step left to the tree runner.
TEST(Units, ARefinedNativeWhoseArgumentIsACallRunsInFlatCode) {
    if (!lazy() || gc_stress()) GTEST_SKIP();
    const FlatCase cases[] = {
        {"[set/any 'v try/all code v]", "4"},
        {"[either error? set/any 'v try/all code [0] [:v]]", "4"},
        {"[set/any 'v try/all [x + 1] v]", "4"},
        {"[copy/part form x * 10 1]", "\"3\""},
        {"[v: copy/part skip \"abcdef\" x 2]", "\"de\""},
        {"[find/skip/last reduce [x 1 x] x 2]", "[3]"},
    };
    for (const auto& c : cases) {
        const std::string define = std::string("ra-f: func [x /local v code] [code: [x + 1] ") + (c.body + 1) +
                                   " ra-t: func [n] [repeat i n [ra-f i]] ";
        third_run_flat(define, "ra-t", c.body, c.want, &Delta::refined_args);
    }
}

// A leaf whose steps or if end before a word the unit speculates on (a function, a native such as
// return) runs without looking at that word: it cannot come to hold an operator while the held
// unit's leaf runs (units.nuv has the rows where it comes to hold one between calls).
TEST(Units, ALeafLooksAtNoWordAheadThatItsUnitSpeculatesOn) {
    if (!lazy() || gc_stress()) GTEST_SKIP();
    eval_text("wa-g: :if "
              "wa-f: func [x /local k] [k: x forever [k: k + 1 wa-g k > x [return k]]] "
              "wa-b: func [x lim] [if x >= lim [return x] return x + 1] "
              "wa-t: func [n /local v w] [v: 0 w: 0 loop n [v: wa-f v w: wa-b w n] v + w]");
    ASSERT_EQ(eval_text("wa-t 2 wa-t 2"), "4");
    Delta d;
    EXPECT_EQ(eval_text("wa-t 100"), "200");
    EXPECT_EQ(d.frameless(), 200u);
    EXPECT_EQ(d.words_ahead(), 0u);
    EXPECT_EQ(d.handed_back(), 0u);
}

}  // namespace
}  // namespace nuv::test
