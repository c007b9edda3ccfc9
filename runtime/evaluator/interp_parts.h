// The interpreter's pieces that compiled units share: the code stack and its current position,
// the pending-exit state, the machine-stack guard, and the interpreter's own steps that a unit
// hands the rest of its work to. For the evaluator's own files (and their tests) only: the
// interpreter's walk, the units' runners (through units_internal.h), tracing and the natives
// that run code (natives_eval.cpp, the rest through native_support.h), each of which inlines
// these on its path.
#pragma once
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "runtime/boot_code.h"
#include "runtime/cell.h"
#include "runtime/collector.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/float.h"
#include "runtime/datatypes/word.h"
#include "runtime/frames.h"
#include "runtime/interrupt.h"
#include "runtime/stack.h"
#include "runtime/datatypes/native.h"
#include "runtime/errors.h"
#include "runtime/evaluator/actions_table.h"
#include "runtime/evaluator/fast_paths.h"
#include "runtime/evaluator/natives_table.h"
#include "runtime/types.h"

namespace nuv::interp::parts {

// ---- Code positions ----

// The current code cell (the top of the code stack): the innermost block run and the index of
// the expression being run. Error reports read it as `near`. Word 3 is 1 while the block is boot
// code (boot_code.h), 0 otherwise: the frames such code pushes have no interpreter flag.
extern Cell* g_code;
struct CodeStack {
    Cell* base;
    Cell* end;
};
extern CodeStack g_codes;
void grow_codes();

// A position in the block of the current code cell (or in a block run inline with it, which is
// boot code when that is). The cell is a block already.
inline void set_code(NodeId node, int32_t i) {
    g_code->w1 = static_cast<uint32_t>(i);
    g_code->w2 = node;
}

// Pushes the code cell of a run of block `node` from `index`; `boot` is 1 when the block is boot
// code.
inline void push_code(NodeId node, int32_t index, uint32_t boot) {
    if (g_code + 1 == g_codes.end) [[unlikely]] grow_codes();
    ++g_code;
    cell::put(g_code, static_cast<uint32_t>(TypeId::Block), static_cast<uint32_t>(index), node, boot);
}
inline void push_code(NodeId node, int32_t index) { push_code(node, index, boot_code::is_marked(node) ? 1 : 0); }

// The interpreter flag of the frames the current code pushes: none for boot code.
inline uint32_t frame_flag() { return g_code->w3 ? 0 : frames::kInterpFlag; }

// A block run's own code cell, on top of the code stack for the run's duration, every exit
// included; it starts at the block's head.
struct CodeScope {
    CodeScope(NodeId node, int32_t index) { push_code(node, index); }
    CodeScope(NodeId node, int32_t index, uint32_t boot) { push_code(node, index, boot); }
    ~CodeScope() { --g_code; }
    CodeScope(const CodeScope&) = delete;
    CodeScope& operator=(const CodeScope&) = delete;
};

// ---- The machine stack ----

extern uintptr_t g_stack_floor;  // below this machine-stack address, stack-overflow
[[gnu::always_inline]] inline bool machine_stack_low() {
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < g_stack_floor;
}
inline void check_machine_stack() {
    if (machine_stack_low()) [[unlikely]]
        fire(Err::StackOverflow);
}

// ---- Pending exits ----

extern uint32_t g_exit_target;  // depth of the frame a pending exit ends; 0: none
extern Cell* g_exit_value;      // its value (a root-block cell)
extern UnwindKind g_exit_kind;  // its kind: Return or Exit for a body, Break or Continue for a loop
extern uint32_t g_body_depth;   // frame depth of the innermost function body being run
extern uint32_t g_opaque_depth; // frame depth of the innermost call that ignores pending exits
inline bool exit_pending() { return g_exit_target != 0; }

// The depth of the function body an exit from code at frame depth `from` ends, when only code
// that honours a pending exit lies between them (no other body, no call that ignores pending
// exits); 0 when the exit must be thrown instead. No allocation.
inline uint32_t pending_exit_target(uint32_t from) {
    const uint32_t target = g_body_depth;
    if (target == 0 || target <= g_opaque_depth) return 0;
    for (uint32_t d = from; d > target; d--)
        if (frames::has_body_flag(frames::at_depth(d))) return 0;
    return target;
}

// Records an exit of `kind` for the frame at depth `target`, leaving `value`.
inline void record_pending(uint32_t target, UnwindKind kind, const Cell& value) {
    g_exit_target = target;
    g_exit_kind = kind;
    *g_exit_value = value;
}

// Throws the pending exit, which is then no longer pending, as its exit native would have.
[[noreturn]] void throw_pending();

// The depth of the loop frame a break or continue from code at frame depth `from` ends, when
// only code that honours a pending exit lies between them (no function body, catcher or call
// that ignores pending exits); 0 when it must be thrown instead. No allocation.
inline uint32_t pending_break_target(uint32_t from) {
    for (uint32_t d = from; d > g_opaque_depth; d--) {
        const frames::Frame* f = frames::at_depth(d);
        switch (frames::kind_of(f)) {
        case frames::Kind::Loop: return d;
        case frames::Kind::Try:
        case frames::Kind::TryAll:
        case frames::Kind::Catch: return 0;
        default:
            if (frames::has_body_flag(f)) return 0;
        }
    }
    return 0;
}

// A set-word's write: the word (a stable cell, the next cell holding the value) set in its
// context, directly where that needs no lookup or notice. May allocate.
inline void set_word(Cell* target) {
    Cell* slot = context::plain_write_slot(target);
    if (slot) {
        *slot = *(target + 1);
    } else {
        word::set(target, target + 1);
    }
}

// Sets a watermark for the call's duration, whatever way it ends.
struct DepthScope {
    uint32_t* mark;
    uint32_t saved;
    DepthScope(uint32_t* m, uint32_t depth) : mark(m), saved(*m) { *m = depth; }
    ~DepthScope() { *mark = saved; }
    DepthScope(const DepthScope&) = delete;
    DepthScope& operator=(const DepthScope&) = delete;
};

// ---- Evaluation ----

// Native flags (see the interpreter's native traits).
inline constexpr uint8_t kPassesExit = 1;
inline constexpr uint8_t kExitWithValue = 2;
inline constexpr uint8_t kExitNoValue = 4;
inline constexpr uint8_t kBranch = 8;
inline constexpr uint8_t kTwoWay = 16;
inline constexpr uint8_t kBreakExit = 32;
inline constexpr uint8_t kContinueExit = 64;
inline constexpr uint8_t kNegated = 128;
uint8_t native_flags(int32_t index);

// The calls whose result the evaluator computes itself for integer! and float! operands, with
// the same result the callee gives; anything else (other types, an integer overflow, a float
// equality, which is tolerant) goes to the callee.
// Modulo: `//` of two numbers (the library's modulo, an operator); Remainder: `%`.
enum class Fast : uint8_t {
    None, Add, Subtract, Multiply, Equal, NotEqual, Lesser, Greater, LesserOrEqual, GreaterOrEqual, Modulo, Divide,
    Remainder
};
inline bool is_comparison(Fast op) { return op >= Fast::Equal && op <= Fast::GreaterOrEqual; }

// The types an operator computed here takes on either side (ids below 64): numbers; for the
// comparisons characters too (ordered by code point, an integer among them), and for the
// equalities none (equal to no number or character) and word! (two words equal by name).
constexpr uint64_t type_bit(TypeId t) { return uint64_t{1} << static_cast<uint32_t>(t); }
constexpr uint64_t computed_types(Fast op) {
    const uint64_t numbers = type_bit(TypeId::Integer) | type_bit(TypeId::Float);
    switch (op) {
    case Fast::None: return 0;
    case Fast::Equal:
    case Fast::NotEqual: return numbers | type_bit(TypeId::Char) | type_bit(TypeId::None) | type_bit(TypeId::Word);
    case Fast::Lesser:
    case Fast::Greater:
    case Fast::LesserOrEqual:
    case Fast::GreaterOrEqual: return numbers | type_bit(TypeId::Char);
    default: return numbers;
    }
}

// The frames and argument cells the library's modulo takes at most for two numbers: where
// fewer are left its call is made, and raises stack-overflow where it would.
inline constexpr ptrdiff_t kModuloFrames = 4;
inline constexpr int32_t kModuloCells = 32;

// An integer! or float! operand as a double (exact for every integer); false for another type.
[[gnu::always_inline]] inline bool number_of(const Cell* c, double* d) {
    if (cell::is(c, TypeId::Integer)) {
        *d = cell::get_int(c);
        return true;
    }
    if (!cell::is(c, TypeId::Float)) return false;
    *d = cell::get_double(c);
    return true;
}

// The float! `d` written over `a`, whose header flags it keeps, as a float action writes it.
[[gnu::always_inline]] inline void put_float(Cell* a, double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    cell::put(a, (a->header & ~cell::kTypeMask) | static_cast<uint32_t>(TypeId::Float), 0, static_cast<uint32_t>(bits),
              static_cast<uint32_t>(bits >> 32));
}

// Whether floating::almost_equal(a, b) may hold: false only where the two lie further apart than
// its ten steps can reach (more than 1e-14 of the larger, and more than the epsilon), which saves
// the call where the answer is plainly no.
[[gnu::always_inline]] inline bool tolerantly_equal(double a, double b) {
    const double d = std::fabs(a - b);
    // (d is NaN where a or b is, and the test then fails before the larger is taken: so the plain
    // comparison takes it as fmax would, with no call)
    const double larger = std::fabs(a) < std::fabs(b) ? std::fabs(b) : std::fabs(a);
    if (d >= floating::kEpsilon && d > 1e-14 * larger) return false;
    return floating::almost_equal(a, b);
}

// The float action's remainder of x by y, where both are finite and y is not 0. A remainder is
// exact at any width and fits a double, so the long double one is the same value; on this
// machine it is one partial-remainder instruction where the double one is a loop over bits.
[[gnu::always_inline]] inline double exact_remainder(double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y) || y == 0) [[unlikely]]
        return floating::do_op(x, y, ArithOp::Remainder);
#if defined(__x86_64__) || defined(__i386__)
    // The instruction the library's fmodl repeats, in place: each round reduces the exponent
    // difference by up to 63, until the status word says the remainder is complete.
    long double r = x;
    asm("1:\n\tfprem\n\tfnstsw %%ax\n\ttestw $0x400, %%ax\n\tjnz 1b"
        : "+t"(r)
        : "u"(static_cast<long double>(y))
        : "ax", "cc");
    return static_cast<double>(r);
#else
    return static_cast<double>(fmodl(x, y));
#endif
}

// Whether the library's modulo may make its call here: false where fewer frames or argument
// cells are left than it takes (its call is then made, and raises stack-overflow where it would).
[[gnu::always_inline]] inline bool modulo_fits() {
    return frames::g_frames.end - frames::g_frames.top >= kModuloFrames &&
           stack::g_args.top + kModuloCells < stack::g_args.end;
}

// x // y of two doubles written over `a` as the library's modulo answers it, in double
// precision, each comparison as tolerant as its `=`: r is x's remainder by y's magnitude moved
// up from below 0, then moved down by that magnitude where only rounding keeps it apart from it
// and it is past its half; a remainder negligible beside x or y is the integer 0.
// Where r lies plainly apart from 0 and from the magnitude (by 2^-40 of |x| + |y| and by 2^-50),
// each comparison differs by more than 2^-40 of its larger side and by more than the epsilon
// whatever the rounding of its sums, far past what a tolerant `=` takes for equal: none is made.
[[gnu::always_inline]] inline void modulo_doubles(Cell* a, double x, double y) {
    const double m = std::fabs(y);  // the least integer's magnitude too, as a float
    double r = exact_remainder(x, m);
    if (r < 0) r = r + m;
    const double size = std::fabs(x + 0.0);
    const double apart = (size + m) * 0x1p-40 + 0x1p-50;  // (NaN or infinite: no answer here)
    if (r > apart && m - r > apart) [[likely]] {
        put_float(a, r);
        return;
    }
    if (r + r - m > 0 && tolerantly_equal(size + r, size + m)) r = r - m;  // (the cheap test first)
    if (tolerantly_equal(x - r, x) || tolerantly_equal(r + y, y)) {
        *a = Cell{static_cast<uint32_t>(TypeId::Integer), 0, 0, 0};
        return;
    }
    put_float(a, r);
}

// a // b over two numbers written over `a` as the library's modulo answers it. Two integers: the
// remainder of a divided by b's magnitude, from 0 up; any other pair modulo_doubles. False, with
// nothing written, for another pair, for two integers with b 0 (modulo's own arithmetic raises)
// and where the call's frames would not fit.
[[gnu::always_inline]] inline bool modulo_numbers(Cell* a, const Cell* b) {
    double x, y;
    if (!number_of(a, &x) || !number_of(b, &y)) return false;
    const bool integers = cell::is(a, TypeId::Integer) && cell::is(b, TypeId::Integer);
    if (integers && y == 0) return false;
    if (!modulo_fits()) [[unlikely]]
        return false;
    if (integers) {
        const int64_t m = cell::get_int(b) < 0 ? -int64_t{cell::get_int(b)} : int64_t{cell::get_int(b)};
        const int64_t r = cell::get_int(a) % m;
        *a = Cell{static_cast<uint32_t>(TypeId::Integer), 0, static_cast<uint32_t>(r < 0 ? r + m : r), 0};
        return true;
    }
    *a = Cell{static_cast<uint32_t>(TypeId::Float), 0, 0, 0};
    modulo_doubles(a, x, y);
    return true;
}

// modulo_numbers of two float! cells, out of line (the runners' loops stay small).
[[gnu::noinline]] inline bool modulo_floats(Cell* a, const Cell* b) {
    if (!modulo_fits()) [[unlikely]]
        return false;
    const double x = cell::get_double(a);
    *a = Cell{static_cast<uint32_t>(TypeId::Float), 0, 0, 0};
    modulo_doubles(a, x, cell::get_double(b));
    return true;
}

// a % b over two numbers written over `a` as the remainder action writes it: two integers on
// 32 bits (b 0 and the least integer by -1 raise there), any other pair the float! remainder.
[[gnu::always_inline]] inline bool remainder_numbers(Cell* a, const Cell* b) {
    if (cell::is(a, TypeId::Integer) && cell::is(b, TypeId::Integer)) {
        const int32_t i = cell::get_int(a);
        const int32_t j = cell::get_int(b);
        if (j == 0 || (i == INT32_MIN && j == -1)) return false;
        cell::set_int(a, i % j);
        return true;
    }
    double x, y;
    if (!number_of(a, &x) || !number_of(b, &y)) return false;
    put_float(a, exact_remainder(x, y));
    return true;
}

// The call's result written over `a` (its first argument) as the callee writes it; false, with
// nothing written, when the callee must decide. Any mix of integer! and float! operands is
// computed here.
// A comparison's logic! written over `a` (which keeps its other words); false when the callee
// must decide.
[[gnu::always_inline]] inline bool compute_logic(CompareOp code, Cell* a, const Cell* b) {
    bool truth = false;
    if (!fast::compare_numbers<true>(code, a, b, &truth)) return false;
    cell::put(a, static_cast<uint32_t>(TypeId::Logic), truth ? 1 : 0, a->w2, a->w3);
    return true;
}

[[gnu::always_inline]] inline bool compute(Fast op, Cell* a, const Cell* b) {
    constexpr bool kMixed = true;
    switch (op) {
    case Fast::None: return false;
    case Fast::Add: return fast::arith_numbers<kMixed>(ArithOp::Add, a, b, a);
    case Fast::Subtract: return fast::arith_numbers<kMixed>(ArithOp::Subtract, a, b, a);
    case Fast::Multiply: return fast::arith_numbers<kMixed>(ArithOp::Multiply, a, b, a);
    case Fast::Equal: return compute_logic(CompareOp::Equal, a, b);
    case Fast::NotEqual: return compute_logic(CompareOp::NotEqual, a, b);
    case Fast::Lesser: return compute_logic(CompareOp::Lesser, a, b);
    case Fast::Greater: return compute_logic(CompareOp::Greater, a, b);
    case Fast::LesserOrEqual: return compute_logic(CompareOp::LesserOrEqual, a, b);
    case Fast::GreaterOrEqual: return compute_logic(CompareOp::GreaterOrEqual, a, b);
    case Fast::Modulo: return modulo_numbers(a, b);
    case Fast::Divide: return fast::arith_numbers<kMixed>(ArithOp::Divide, a, b, a);
    case Fast::Remainder: return remainder_numbers(a, b);
    }
    return false;
}
// The computed call of a native (by its table index) or an action (by its number), or None.
Fast native_fast(int32_t index);
Fast action_fast(int32_t index);
// The computed call of a function (Modulo for the library's modulo), or None.
Fast function_fast(const Cell* function);

// What evaluation does with a value by its type: Inert values are pushed as they stand (met
// in code), Plain ones are pushed as they stand when a word refers to them.
struct TypeTable {
    bool inert[256]{};
    bool plain[256]{};
};
consteval TypeTable make_type_table() {
    TypeTable t;
    for (int k = 0; k < 256; k++) t.inert[k] = t.plain[k] = true;
    for (TypeId active : {TypeId::Word, TypeId::Paren, TypeId::SetWord, TypeId::GetWord, TypeId::LitWord, TypeId::Native, TypeId::Action,
                     TypeId::Function, TypeId::Routine, TypeId::Op, TypeId::Path, TypeId::LitPath, TypeId::SetPath, TypeId::GetPath,
                     TypeId::Issue})
        t.inert[static_cast<int>(active)] = false;
    for (TypeId active : {TypeId::Unset, TypeId::LitWord, TypeId::Native, TypeId::Action, TypeId::Function, TypeId::Routine, TypeId::Op})
        t.plain[static_cast<int>(active)] = false;
    return t;
}
constexpr TypeTable kTypes = make_type_table();

// What evaluation does with a value a word refers to: false for unset, lit-word and the
// callables (the word's expression is then the interpreter's).
inline bool is_plain(TypeId type) { return kTypes.plain[static_cast<uint8_t>(type)]; }
// What evaluation does with a value met in code: true when it is pushed as it stands.
inline bool is_inert(TypeId type) { return kTypes.inert[static_cast<uint8_t>(type)]; }

// One expression of block `node` from cell i, untraced: its value pushed (prefix: no operators
// after it). Answers the index after it.
int32_t expression(NodeId node, int32_t i, bool prefix);
// The operators from cell i applied, strictly left to right, to the value at `mark` (the top).
int32_t operators(NodeId node, int32_t i, Cell* mark);
// Fetches one argument along entry `entry` of the compiled spec, as the interpreter does (its
// mode, its type check; an infix operator's right operand takes no operator); the value is
// pushed. Answers the next index.
int32_t fetch_one(NodeId node, int32_t i, NodeId compiled, int32_t entry, const Cell* name, bool infix);
[[noreturn]] void fire_arg_type(NodeId compiled, int32_t entry, const Cell* name, TypeId got);
// The refinements a call's spec may have (more raise limit-hit when it is called).
inline constexpr int32_t kMaxRefinements = 64;
// A call's refinement positions when it uses none (each -1).
inline constexpr std::array<int32_t, kMaxRefinements> kNoRefinements = [] {
    std::array<int32_t, kMaxRefinements> none{};
    none.fill(-1);
    return none;
}();
// The entry of the refinement whose resolved symbol is `want` among `count` cells of a spec
// (a word and a typeset an entry), with in *ordinal the number of refinements before it; -1
// when the spec has none of that name.
int32_t refinement_entry(const Cell* spec, int32_t count, SymId want, int32_t* ordinal);
// The refinements a path call's `path` names from its element `from` on, with their arguments
// fetched from cell i of `node` as the interpreter fetches them once the mandatory arguments are
// there: for a native or action, refinements[k] set to the stack position of refinement k's
// first argument (each -1 before); for a function, each refinement's slot turned on and its
// arguments fetched into theirs. Raises the interpreter's errors (no-refine, dup-refine,
// bad-refine, an argument's). Answers the next index; a pending exit ends it early.
int32_t native_refinements(NodeId node, int32_t i, NodeId compiled, const Cell* name, const Cell* path,
                           int32_t from, int32_t* refinements);
int32_t function_refinements(NodeId node, int32_t i, NodeId compiled, const Cell* name, const Cell* path,
                             int32_t from);
// The interpreter's block loop from cell i (before the tail), untraced: each expression's value
// pushed (`sub`) or made the only cell of the current call, `fresh` released between them.
void expressions(NodeId node, int32_t i, bool sub, const collector::FreshScope& fresh);

// A function's body run over the arguments of the top frame (of context `ctx`): `run` evaluates
// it, leaving its value last pushed; the result lands in arguments[0]. return and exit aimed at
// the frame end here, thrown or pending; `epilog` runs at every end that is not an error. The
// interrupt is served first, with the call's frame and arguments in place.
template <class Run, class Epilog>
[[gnu::always_inline]] inline void run_body_with(NodeId ctx, Run&& run, Epilog&& epilog) {
    interrupt::check();
    frames::set_body_flag(frames::top(), true);
    context::enter_call(ctx, stack::arg(0));
    const uint32_t depth = frames::depth();
    DepthScope in_body(&g_body_depth, depth);
    try {
        run();
        *stack::arg(0) = *stack::top();
    } catch (const Unwind& u) {
        if (u.target != depth || (u.kind != UnwindKind::Return && u.kind != UnwindKind::Exit)) throw;
        epilog();
        return;
    }
    if (g_exit_target == depth) [[unlikely]] {
        g_exit_target = 0;
        *stack::arg(0) = *g_exit_value;
        stack::keep_one();
    }
    epilog();
}
// A native or action call with its arguments in place under its frame (exits recorded, a
// branch chosen, as the interpreter calls it), no result computed in place.
void call_native(TypeId type, uint8_t flags, natives::Entry native_entry, actions::Entry action_entry,
                 const int32_t* refinements);
// The block run in the top frame, its value in arguments[0] (the interpreter's branch run).
void run_in_frame(const Cell* block);

}  // namespace nuv::interp::parts
