// Compiled units: a block that runs more than once gets a unit, a tree of resolved steps over its
// cells (and over its literal parens and the literal branches of if, either and unless), which
// runs in place of the interpreter's walk. Units push the interpreter's frames, write its code
// positions and give the same values and errors; they rest on speculation about global words
// holding callables and on the block's cells, both guarded by the change epoch (watch.h), and
// hand the rest of a run back to the interpreter the moment either no longer holds. Units live
// on the C++ heap, keyed by block node, and hold node ids and cell copies only.
#pragma once
#include <cstdint>

#include "runtime/cell.h"
#include "runtime/collector.h"

namespace nuv::units {

// Interp: units are never made. Lazy: a block gets its unit on its second run (a method body an
// object copied for itself on its 16th). Eager: on its first, except a block read for its values
// (each_value), which waits for its second as in Lazy.
enum class Mode : uint8_t { Interp, Lazy, Eager };

struct Settings {
    Mode mode = Mode::Lazy;
    bool deopt_stress = false;  // every check after a call out fails: every hand-back runs
    bool verify = false;        // every trusted use compares the unit's series and slots; abort on a difference
    bool flat = true;           // units get flat code: calls, branches and parens run in one loop
};
// Read from NUV_EVAL (interp, lazy, eager), NUV_DEOPT_STRESS=1 and NUV_CODE_VERIFY=1 at start-up;
// C++ callers (tests, the differential fuzzer) may change them, to take effect from the next
// runtime start (init).
Settings& settings();
// Reads the settings (once per process) and forgets every unit (a runtime made again).
void init();

// Frees every unit (the runtime ends).
void release();

// A block whose unit holds and whose every expression is pure (it reads words and computes
// operators in place, or sets a word to such a value) run from `head` with nothing the
// interpreter would show (no frame, no code position): its value pushed. Answers -1 when done,
// else the index from which the block must run as usual (the expressions before it done; the
// stack as it was). No allocation.
int32_t run_pure(NodeId node, int32_t head, bool framed);
// A quick test before run_pure: false when the block has no unit that is all pure (a slot per
// node id modulo its size holds the last such block there). No allocation.
inline constexpr uint32_t kPureHints = 1024;
extern NodeId g_pure_hints[kPureHints];
inline bool may_be_pure(NodeId node) { return g_pure_hints[node % kPureHints] == node; }

// Whether units may run: the mode is not Interp, and no Paused stands.
extern bool g_on;

// While it stands no unit is made or run and no block's runs are counted, as in Interp: start-up
// runs the boot units, whose code runs once, interpreted, which costs less than building units
// for it. No allocation.
class Paused {
public:
    Paused() : was_(g_on) { g_on = false; }
    ~Paused() { g_on = was_; }
    Paused(const Paused&) = delete;
    Paused& operator=(const Paused&) = delete;

private:
    bool was_;
};

// A quick test before run: false when units are off or the block stays interpreted (a slot per
// node id modulo its size holds the last such block there). No allocation.
extern NodeId g_interpreted_hints[kPureHints];
inline bool may_run(NodeId node) { return g_on && g_interpreted_hints[node % kPureHints] != node; }

// Runs the block `node` from `head` (before its tail) with its unit, as the interpreter's block
// loop would: each expression's value pushed above the stack top (`sub`) or made the only cell
// of the current call, `fresh` released between expressions; answers false, having done
// nothing, when the block has no unit to run (the interpreter then runs it). May allocate;
// raises what the code raises.
bool run(NodeId node, int32_t head, bool sub, const collector::FreshScope& fresh);

// Runs the expressions of the block `node` from `head` (before its tail) with its unit, as
// reduce, any and all read them: each value is pushed, handed to `take` and dropped; the run
// ends after a value `take` answers false for. Answers the index from which the interpreter goes
// on: the index after the last expression run (the tail when every one ran), or `head` when the
// block has no unit to run. May allocate; raises what the code raises.
int32_t each_value(NodeId node, int32_t head, bool (*take)(Cell* value, void* data), void* data);

// The rest of the rounds of the loop native `id` (loop, while, until, forever) that the
// interpreter has called, its loop frame on top over its arguments: run by the compiled unit of
// the loop expression at the current code position, made when it is first asked for (after the
// native's first round, which made what the interpreter makes at a first run). `next` is the
// block to run next (0: the body, or while's condition; 1: while's body), `left` the rounds
// loop has still to make. Answers true when they ran: the loop frame popped and the native's
// value made, or an exit passing through the loop; false, having done nothing, when the
// expression is not that loop over literal blocks or its unit does not hold (the native then
// goes on itself). May allocate; raises what the rounds raise.
bool run_loop(int32_t id, int32_t next, int32_t left);

// Counters for tests.
struct Counters {
    uint64_t built;        // units made
    uint64_t runs;         // unit runs begun
    uint64_t handed_back;  // runs that gave the rest of their block to the interpreter
    uint64_t revalidated;  // epoch checks that re-validated a unit and went on
    uint64_t dropped;      // units dropped (a covered node died, or a unit went stale)
    uint64_t inline_bodies;  // function bodies flat code ran in its own loop
    uint64_t rebuilt;      // units built again once the callees they compute in place had specs
    uint64_t pure_misses;  // pure steps that needed the full path (and are not tried again)
    uint64_t full_steps;   // steps the tree runner took the full path of
    uint64_t frameless;    // leaf calls that ran with no frame written
    uint64_t element_writes;  // set-paths and pokes that wrote an element in place
    uint64_t loop_rounds;  // rounds of loops that flat code ran with no call of the loop native
    uint64_t refined;      // path calls whose refinements a unit found when it was built
    uint64_t global_ints;  // steps of pure blocks computed as a global integer and a constant
    uint64_t field_writes;   // set-paths that wrote an object's field with no path walk
    uint64_t field_lookups;  // of those, the ones that looked the field up by its name
    uint64_t member_calls;   // path calls of an object's member that the unit made
    uint64_t member_misses;  // of its member path calls, the ones the interpreter made: the path
                             // no longer reached the member the unit was built with
    uint64_t cases;        // case calls over literal blocks a unit runs itself (Kind::Case), when built
    uint64_t case_runs;    // runs of those with no call of the native
    uint64_t builtins;     // calls computed in place as pure steps (type predicates, to, any, all)
    uint64_t loop_entries;   // loops the interpreter called whose rounds their unit ran
    uint64_t any_runs;     // any and all calls whose blocks flat code ran with no call of the native
    uint64_t operated_in_frame;  // operators whose right operand was a full call, computed in place
    uint64_t type_tests;     // type predicates called over a computed value and answered in place
    uint64_t fused_whiles;   // runs of while's rounds over globals and locals with their checks made once a run
    uint64_t fused_loops;    // the same for runs of loop's and repeat's rounds
    uint64_t set_calls;      // set-words of a leaf call that set their word with no frame written
    uint64_t pure_loops;     // loops whose rounds, from some round to the last, were computed in place
    uint64_t refined_in_place;  // path calls with refinements whose every argument a unit made in place
    uint64_t fused_branches;  // branches of fused rounds taken with no frame written
    uint64_t set_infixes;    // set-words of an operator over a leaf call set with no frame written
    uint64_t frameless_rounds;  // loop rounds of one such set-word run with no round frame opened
    uint64_t action_calls;   // actions (pick, poke, append...) the units' code called
    uint64_t fused_exprs;    // values of fused rounds computed over parens of element reads (Fused::Kind::Expr)
    uint64_t direct_finds;   // find/same/skip calls made in place through the action's own entry
    uint64_t try_runs;       // try and try/all calls whose blocks flat code ran with no call of the native
    uint64_t quick_calls;    // calls whose one or two arguments a unit fetches with no loop, when built
    uint64_t words_ahead;    // looks a leaf made at a word after one of its steps, its loop or its if
    uint64_t refined_args;   // path calls with refinements of a native whose arguments flat code made
};
const Counters& counters();
// The bytes the units now kept hold on the C++ heap: their records and the room of the tables
// they keep. For tests; no allocation.
uint64_t held_bytes();

}  // namespace nuv::units
