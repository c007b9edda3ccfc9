// Pure steps and leaf calls: what both runners compute in place, with no frame and no code
// position. A header because each runner's loop inlines them: included through units_tree.h by
// every file that runs units (units.cpp, units_tree.cpp, the flat runner's files, units_refine.cpp,
// units_case.cpp) and by units_rounds.h.
#pragma once
#include "runtime/datatypes/integer.h"
#include "runtime/evaluator/units_access.h"
#include "runtime/evaluator/units_internal.h"
#include "runtime/interrupt.h"

namespace nuv::units {

namespace {

// ---- Pure steps ----

// A pure step computes with no call, no frame and no code position: nothing can observe it.
// Each answers false, having done nothing observable, when a value needs the full path; a step
// that misses once is the interpreter's expression from then on. `locals`: the values of the
// unit's local context in the running call when the caller knows them, else nullptr.
namespace pure {

// The global context's value slot, or nullptr past its values.
[[gnu::always_inline]] inline const Cell* global_slot(int32_t index) {
    memory::SeriesBuf* values = memory::buf(context::g_global_values);
    if (static_cast<size_t>(index) >= values->used() / sizeof(Cell)) return nullptr;
    return reinterpret_cast<const Cell*>(values->offset_ptr()) + index;
}

// A field operand's value cell, as the interpreter's quick way reads `object/word`, or nullptr.
inline const Cell* field(const Operand& o) {
    const Cell* object = context::plain_slot(&o.cell);
    if (!object || !cell::is(object, T::Object)) return nullptr;
    const Cell* value = object::read_field(object, &o.field, &o.hint);
    if (!cell::is(&o.inner, T::Word) || !value) return value;
    if (!cell::is(value, T::Object)) return nullptr;
    return object::read_field(value, &o.inner, &o.inner_hint);
}

// A Paren or Builtin operand's value (see paren, builtin).
const Cell* computed(const Operand& o, const Cell* locals);

// An operand read with no call: a constant, a local where the locals are known, a global.
[[gnu::always_inline]] inline const Cell* direct(const Operand& o, const Cell* locals) {
    if (o.src == Src::Const) return &o.cell;
    if (o.src == Src::Local) return locals ? locals + o.index : nullptr;
    return o.src == Src::Global ? global_slot(o.index) : nullptr;
}

[[gnu::always_inline]] inline bool operate(P::Fast fast, uint64_t left_types, uint64_t right_types, const Cell* a,
                                           const Cell* b, Cell* out);

// A paren of one operator over two operands read directly (`(x // 7.0)`, `(i % k)`): its value
// computed in the reading step, made in the operand's own cell. Anything else, or a value the
// operator does not compute, goes the paren's whole way, which counts the miss.
[[gnu::always_inline]] inline const Cell* paren_one(const Operand& o, const Cell* locals) {
    const Step& s = *o.step;
    if (s.pure) [[likely]] {
        const Cell* const a = direct(s.left, locals);
        const Cell* const b = direct(s.right, locals);
        if (a && b && operate(s.fast, s.left_types, s.right_types, a, b, &o.scratch)) return &o.scratch;
    }
    return computed(o, locals);
}

// The reads of read past a constant, a known local and a global, each out of line, so that the
// runners' loops, which read operands in many places, stay small and keep their registers.
[[gnu::noinline]] inline const Cell* read_element(const Operand& o, const Cell* locals) {
    return access::read(o, locals);
}
[[gnu::noinline]] inline const Cell* read_paren(const Operand& o, const Cell* locals) {
    return o.one ? paren_one(o, locals) : computed(o, locals);
}
// A word of a speculated context (a library, system/reactivity) reads the value it read last
// while the epoch holds: every write into such a context moves it.
[[gnu::noinline]] inline const Cell* read_other(const Operand& o) {
    if (o.types.epoch == watch::g_epoch && o.src == Src::Word) return &o.scratch;
    if (o.src == Src::Field) [[unlikely]] return field(o);
    if (o.src == Src::Self) [[unlikely]] return context::owner(o.cell.w1);
    const Cell* const slot = context::plain_slot(&o.cell);
    if (slot && (context::cell_of(o.cell.w1)->header & context::kSpeculated)) {
        o.scratch = *slot;
        o.types.epoch = watch::g_epoch;
    }
    return slot;
}

// The operand's value cell, or nullptr when reading it needs a lookup.
[[gnu::always_inline]] inline const Cell* read(const Operand& o, const Cell* locals) {
    if (o.src == Src::Const) return &o.cell;
    if (o.src == Src::Local && locals) return locals + o.index;
    if (o.src == Src::Global) return global_slot(o.index);
    if (o.src == Src::Element) return read_element(o, locals);
    if (o.src >= Src::Paren) return read_paren(o, locals);  // (the last ones)
    return read_other(o);
}

[[gnu::always_inline]] inline bool compare_ints(P::Fast fast, int32_t i, int32_t j);

// The call's result over `a` as P::compute writes it: sums, differences and products, and the
// remainder and the comparisons of two integers, computed here; anything else (a comparison of
// floats, chars or none, modulo, a float remainder) by P::compute out of line, which keeps the
// runners' loops small.
[[gnu::noinline]] inline bool compute_other(P::Fast fast, Cell* a, const Cell* b) { return P::compute(fast, a, b); }
[[gnu::always_inline]] inline bool compute_cells(P::Fast fast, Cell* a, const Cell* b) {
    switch (fast) {
    case P::Fast::Add: return fast::arith_numbers<true>(ArithOp::Add, a, b, a);
    case P::Fast::Subtract: return fast::arith_numbers<true>(ArithOp::Subtract, a, b, a);
    case P::Fast::Multiply: return fast::arith_numbers<true>(ArithOp::Multiply, a, b, a);
    case P::Fast::Remainder:
        if (cell::is(a, T::Integer) && cell::is(b, T::Integer)) return P::remainder_numbers(a, b);
        break;
    default: break;
    }
    if (P::is_comparison(fast) && cell::is(a, T::Integer) && cell::is(b, T::Integer)) {
        cell::put(a, static_cast<uint32_t>(T::Logic), compare_ints(fast, cell::get_int(a), cell::get_int(b)) ? 1 : 0,
                  a->w2, a->w3);
        return true;
    }
    return compute_other(fast, a, b);
}

// a op b into `out` (a copied there first) when both are numbers of types the operator computes
// and the result needs no call.
[[gnu::always_inline]] inline bool operate(P::Fast fast, uint64_t left_types, uint64_t right_types, const Cell* a,
                                           const Cell* b, Cell* out) {
    const auto lt = static_cast<uint32_t>(cell::type_of(a));
    if (lt >= 64 || !((left_types >> lt) & 1) || !b) return false;
    const auto rt = static_cast<uint32_t>(cell::type_of(b));
    if (rt >= 64 || !((right_types >> rt) & 1)) return false;
    *out = *a;
    return compute_cells(fast, out, b);
}

// The word after an expression does not refer to an operator now (read with no lookup).
inline bool no_operator(const Cell& word) {
    const Cell* slot = context::plain_slot(&word);
    return slot && !cell::is(slot, T::Op);
}
// Whether step s's word after it holds no operator now: a word the unit speculates on cannot
// come to hold one while the unit's epoch holds, else it is read.
inline bool no_operator_next(const Unit& u, const Step& s) {
    return (s.after_speculated && u.epoch == watch::g_epoch) || no_operator(s.after);
}
// The same for a step a leaf makes (see value), counted. (Its own copy out of line: no_operator
// stays as the flat runner's code inlines it.)
template <bool kHeld>
[[gnu::noinline]] bool no_operator_ahead(const Cell& word) {
    g_counters.words_ahead++;
    const Cell* slot = context::plain_slot(&word);
    return slot && !cell::is(slot, T::Op);
}

// A unit whose block is left with nothing but the interpreter's expressions costs more than
// the interpreter's own walk: the block stays interpreted from its next run on.
inline void forsake_if_generic(Unit& u) {
    if (u.flat) return;
    for (const int32_t k : u.sequences[0].steps)
        if (u.steps[k].kind != Kind::Generic) return;
    u.forsaken = true;
    u.dead = true;
    u.epoch = 0;
}

[[gnu::noinline]] inline bool missed(Unit& u, const Step& s) {
    s.pure = false;
    s.kind = Kind::Generic;
    g_counters.pure_misses++;
    forsake_if_generic(u);
    return false;
}

// The step's value into `out`, as the interpreter computes it when it makes no call.
// A LocalInt step over an integer local `a`: its result into `out` as compute gives it; false
// when the general reading must decide (an overflow).
// The comparison `fast` of two integers.
[[gnu::always_inline]] inline bool compare_ints(P::Fast fast, int32_t i, int32_t j) {
    switch (fast) {
    case P::Fast::Equal: return i == j;
    case P::Fast::NotEqual: return i != j;
    case P::Fast::Lesser: return i < j;
    case P::Fast::Greater: return i > j;
    case P::Fast::LesserOrEqual: return i <= j;
    default: return i >= j;
    }
}

[[gnu::always_inline]] inline bool local_int(const Step& s, const Cell* a, Cell* out) {
    const int32_t i = cell::get_int(a);
    const int32_t j = cell::get_int(&s.right.cell);
    int32_t v = 0;
    switch (s.fast) {
    case P::Fast::Add:
        if (__builtin_add_overflow(i, j, &v)) return false;
        *out = *a;
        cell::set_int(out, v);
        return true;
    case P::Fast::Subtract:
        if (__builtin_sub_overflow(i, j, &v)) return false;
        *out = *a;
        cell::set_int(out, v);
        return true;
    case P::Fast::Multiply:
        if (__builtin_mul_overflow(i, j, &v)) return false;
        *out = *a;
        cell::set_int(out, v);
        return true;
    case P::Fast::Modulo: *out = *a; return P::modulo_numbers(out, &s.right.cell);
    case P::Fast::Remainder:
        if (j == 0 || (i == INT32_MIN && j == -1)) return false;
        *out = *a;
        cell::set_int(out, i % j);
        return true;
    case P::Fast::Divide:  // an exact quotient; the general reading makes the others
        if (j == 0 || (i == INT32_MIN && j == -1) || i % j != 0) return false;
        *out = *a;
        cell::set_int(out, i / j);
        return true;
    case P::Fast::None: return false;
    default: break;
    }
    cell::put(out, static_cast<uint32_t>(T::Logic), compare_ints(s.fast, i, j) ? 1 : 0, a->w2, a->w3);
    return true;
}

// kHeld: made by a leaf of a held unit, where a word after the step that the unit speculates on
// needs no look (see Step::held_shape).
template <bool kHeld = false>
[[gnu::always_inline]] inline bool value(Unit& u, const Step& s, Cell* out, const Cell* locals) {
    if (!s.pure) return false;
    const Shape shape = kHeld ? s.held_shape : s.shape;
    if (shape != Shape::Any && locals) {
        const Cell* const a = locals + s.left.index;
        if (shape == Shape::Local) {
            if (P::is_plain(cell::type_of(a))) [[likely]] {
                *out = *a;
                return true;
            }
        } else if (cell::is(a, T::Integer) && local_int(s, a, out)) [[likely]] {
            return true;
        }
    }
    const Cell* left = read(s.left, locals);
    if (!left) return missed(u, s);
    switch (s.form) {
    case Form::Value:
        if (s.left.src != Src::Const && !P::is_plain(cell::type_of(left))) return missed(u, s);
        *out = *left;
        break;
    case Form::One:
        if (!operate(s.fast, s.left_types, s.right_types, left, read(s.right, locals), out)) return missed(u, s);
        break;
    case Form::Chain: {
        const PureOp* op = u.pure_ops.data() + s.pure_from;
        for (const PureOp* const end = op + s.ops_count; op != end; op++, left = out)
            if (!operate(op->fast, op->left, op->right_types, left, read(op->right, locals), out)) return missed(u, s);
        break;
    }
    }
    if constexpr (kHeld) return (!s.check_after || s.after_speculated || no_operator_ahead<true>(s.after)) || missed(u, s);
    return (!s.check_after || no_operator(s.after)) || missed(u, s);
}

// An argument of step s made in place into `out` as `kind` says, a pure one reading the running
// call's `locals`; false when it needs the full path (a pure step that missed, a word after it
// that now holds an operator, a word with no plain value). No allocation, no type check.
[[gnu::always_inline]] inline bool fetched(Unit& u, FetchKind kind, const Step& s, Cell* out, const Cell* locals) {
    if (kind == FetchKind::Const) {
        *out = s.cell;
        return true;
    }
    if (kind <= FetchKind::Pure) return value(u, s, out, locals);
    if (s.check_after && !no_operator_next(u, s)) return false;
    if (kind == FetchKind::LitWord) {
        *out = s.cell;
        cell::set_type(out, T::Word);
        return true;
    }
    const Cell* const slot = context::plain_slot(&s.cell);
    if (!slot) return false;
    *out = *slot;
    return true;
}

// value out of line, for a loop's rare general steps beside the ones it computes itself.
[[gnu::noinline]] inline bool value_apart(Unit& u, const Step& s, Cell* out, const Cell* locals) {
    return value(u, s, out, locals);
}

// A paren operand's value: its one pure step's, made in the operand's own cell (nullptr when
// the step misses, which makes it the interpreter's).
[[gnu::always_inline]] inline const Cell* paren(const Operand& o, const Cell* locals) {
    return value(*o.unit, *o.step, &o.scratch, locals) ? &o.scratch : nullptr;
}

// The comparison a fast operator computes into *code; false for the arithmetic ones.
inline bool comparison(P::Fast fast, CompareOp* code) {
    switch (fast) {
    case P::Fast::Equal: *code = CompareOp::Equal; return true;
    case P::Fast::NotEqual: *code = CompareOp::NotEqual; return true;
    case P::Fast::Lesser: *code = CompareOp::Lesser; return true;
    case P::Fast::Greater: *code = CompareOp::Greater; return true;
    case P::Fast::LesserOrEqual: *code = CompareOp::LesserOrEqual; return true;
    case P::Fast::GreaterOrEqual: *code = CompareOp::GreaterOrEqual; return true;
    default: return false;
    }
}

// The truth of a condition step (the truth if, unless and either test; a pure value is never
// unset) of a type `takes` has, with no logic! made when it is one comparison (else its value
// is left in `scratch`, a free cell).
template <bool kHeld = false>
[[gnu::always_inline]] inline bool truth(Unit& u, const Step& s, const Cell* locals, uint64_t takes, Cell* scratch,
                                         bool* on) {
    constexpr uint64_t kLogic = uint64_t{1} << static_cast<uint32_t>(T::Logic);
    if ((kHeld ? s.held_shape : s.shape) == Shape::LocalInt && locals && s.pure && (takes & kLogic)) {
        const Cell* const a = locals + s.left.index;
        if (cell::is(a, T::Integer) && P::is_comparison(s.fast)) [[likely]] {
            *on = compare_ints(s.fast, cell::get_int(a), cell::get_int(&s.right.cell));
            return true;
        }
    }
    CompareOp code = CompareOp::Equal;
    if (s.form == Form::One && s.pure && (!s.check_after || (kHeld && s.after_speculated)) && comparison(s.fast, &code)) {
        const Cell* a = read(s.left, locals);
        const Cell* b = read(s.right, locals);
        if (a && b && ((takes >> static_cast<uint32_t>(T::Logic)) & 1)) {
            const auto lt = static_cast<uint32_t>(cell::type_of(a));
            const auto rt = static_cast<uint32_t>(cell::type_of(b));
            if (lt < 64 && ((s.left_types >> lt) & 1) && rt < 64 && ((s.right_types >> rt) & 1) &&
                fast::compare_numbers<true>(code, a, b, on))
                return true;
        }
    }
    if (!value<kHeld>(u, s, scratch, locals)) return false;
    const auto id = static_cast<uint32_t>(cell::type_of(scratch));
    if (id >= 64 || !((takes >> id) & 1)) return false;
    *on = truth::holds(scratch);
    return true;
}

// Whether the pure condition `s` of branch call `c` chooses the first block: its truth, turned
// over for unless. False when the condition needs the full path.
template <bool kHeld = false>
[[gnu::always_inline]] inline bool chooses_first(Unit& u, const Call& c, const Step& s, const Cell* locals,
                                                 uint64_t takes, Cell* scratch, bool* on) {
    if (!truth<kHeld>(u, s, locals, takes, scratch, on)) return false;
    *on = *on != ((c.flags & P::kNegated) != 0);
    return true;
}

// Whether the typeset the type word of a type predicate's spec (`word`) holds now takes the
// value's type: false when the word holds no typeset. A global word's typeset is kept in `kept`.
[[gnu::noinline]] inline bool types_take(const Cell& word, const Cell* value, KeptTypes& kept) {
    const bool global = word.w1 == context::g_global_node && word.w1 != 0;
    const Cell* const types = global ? global_slot(static_cast<int32_t>(word.w3)) : context::plain_slot(&word);
    if (!types || !cell::is(types, T::Typeset)) return false;
    if (global) {
        watch::watch_slot(static_cast<int32_t>(word.w3));
        kept.mask = typeset::low_mask(types);
        kept.epoch = watch::g_epoch;
    }
    return typeset::has(types, cell::type_of(value));
}

// A type predicate's answer for `value`, made in its place, as the routine gives it when the
// type word of its spec (`word`) holds a typeset that takes the value's type; false, with nothing
// done, otherwise (the routine raises, or reads the word as something else). The typeset is read
// once while the epoch holds.
inline bool type_test(const Cell& word, T tested, Cell* value, KeptTypes& kept) {
    const auto id = static_cast<uint32_t>(cell::type_of(value));
    if (kept.epoch == watch::g_epoch && id < 64) [[likely]] {
        if (!((kept.mask >> id) & 1)) return false;
    } else if (!types_take(word, value, kept)) {
        return false;
    }
    logic::set(value, cell::type_of(value) == tested);
    return true;
}

// type_test out of line, for the callers that keep their own code small.
[[gnu::noinline]] inline bool type_tested(const Cell& word, T tested, Cell* value, KeptTypes& kept) {
    return type_test(word, tested, value, kept);
}

// The frames and argument cells a builtin's call takes at most (any and all: their own frame
// and their block's, then a type predicate's or to's): where fewer are left the call is made,
// and raises stack-overflow where it would.
inline constexpr ptrdiff_t kBuiltinFrames = 3;
inline constexpr int32_t kBuiltinCells = 16;

// A Builtin operand's value, as its call gives it, made in the operand's own cell (or the
// shared none); nullptr when the call must be made (an argument that misses, or a value the
// call does more with), which makes the step the interpreter's.
inline const Cell* builtin(const Operand& o, const Cell* locals) {
    if (frames::g_frames.end - frames::g_frames.top < kBuiltinFrames ||
        stack::g_args.top + kBuiltinCells >= stack::g_args.end) [[unlikely]]
        return nullptr;
    Unit& u = *o.unit;
    const Arg* const args = u.args.data() + o.call->args_from;
    Cell* const out = &o.scratch;
    const Cell* made = nullptr;
    switch (o.builtin) {
    case Builtin::TypeTest: {
        const Step& arg = *args[0].s;
        if (arg.kind == Kind::GetWord) {
            const Cell* const got = read(arg.left, locals);
            if (!got) return nullptr;
            *out = *got;
        } else if (!value(u, arg, out, locals)) {
            return nullptr;
        }
        // The routine checks its argument against the typeset its spec's type word holds now.
        if (!type_test(o.field, static_cast<T>(o.index), out, o.types)) return nullptr;
        made = out;
        break;
    }
    case Builtin::ToInteger:
        if (!value(u, *args[0].s, out, locals) || !cell::is(out, T::Datatype) ||
            out->w1 != static_cast<uint32_t>(T::Integer) || !value(u, *args[1].s, out, locals) ||
            (!cell::is(out, T::Char) && !cell::is(out, T::Integer)))
            return nullptr;
        *out = Cell{static_cast<uint32_t>(T::Integer), 0, out->w2, 0};
        made = out;
        break;
    case Builtin::Any:
    case Builtin::All: {
        const bool any = o.builtin == Builtin::Any;
        made = any || o.seq->steps.empty() ? none::shared() : out;
        for (const int32_t k : o.seq->steps) {
            if (!value(u, u.steps[k], out, locals)) return nullptr;
            if (truth::is_true(out) != any) continue;
            made = any ? out : none::shared();
            break;
        }
        break;
    }
    case Builtin::None: return nullptr;
    }
    g_counters.builtins++;
    return made;
}

[[gnu::noinline]] inline const Cell* computed(const Operand& o, const Cell* locals) {
    return o.src == Src::Paren ? paren(o, locals) : builtin(o, locals);
}

// The slot a set-word step writes, reported to the watch, or nullptr when the write needs the
// full path.
[[gnu::always_inline]] inline Cell* write_slot(const Step& s, Cell* locals) {
    if (s.left.src == Src::Local && locals) return locals + s.left.index;
    if (s.left.src == Src::Global) {
        Cell* const slot = const_cast<Cell*>(global_slot(s.left.index));
        if (slot) watch::slot_written(s.left.index);
        return slot;
    }
    return context::plain_write_slot(&s.cell);
}

// The values of a function context in its running call, or nullptr (none, or not running).
inline Cell* values_of(NodeId ctx) {
    if (!ctx) return nullptr;
    const Cell* c = context::cell_of(ctx);
    return c->w2 && (c->header & context::kValuesOnStack) ? stack::g_args.bottom + (c->w2 - 1) : nullptr;
}

// A set-word's pure value into `out` and written to its word (kHeld: see value).
template <bool kHeld = false>
[[gnu::always_inline]] inline bool set_word(Unit& u, const Step& s, Cell* out, Cell* locals) {
    if constexpr (kHeld) {
        if (s.check_after && !s.after_speculated && !no_operator_ahead<true>(s.after)) return false;
    } else if (s.check_after && !no_operator_next(u, s)) {
        return false;
    }
    if (!value<kHeld>(u, u.steps[s.child], out, locals)) return false;
    Cell* const slot = write_slot(s, locals);
    if (!slot) return false;
    *slot = *out;
    return true;
}

// A set-path's or poke's pure value into `out` and written to its element in place
// (access::write); false, with nothing written, when the interpreter must run it, which it
// then does from now on. The caller knows the frame and the cells the write pushes fit.
[[gnu::always_inline]] inline bool set_element(Unit& u, const Step& s, Cell* out, const Cell* locals) {
    if (s.check_after && !no_operator_next(u, s)) return false;
    if (!value(u, u.steps[s.written], out, locals) || !access::write(s, out, locals)) [[unlikely]] {
        s.set_element = false;
        return false;
    }
    (s.field_target ? g_counters.field_writes : g_counters.element_writes)++;
    return true;
}

// The value of `return` (a pure value of a type it takes) or `exit` (unset) into `out`; false
// when the call must be made.
template <bool kHeld = false>
[[gnu::always_inline]] inline bool exit_value(Unit& u, const Call& c, Cell* out, const Cell* locals) {
    if (!(c.flags & P::kExitWithValue)) {
        *out = *unset::shared();
        return true;
    }
    const Arg& a = u.args[c.args_from];
    if (!value<kHeld>(u, u.steps[a.step], out, locals)) return false;
    const auto id = static_cast<uint32_t>(cell::type_of(out));
    return id < 64 && ((a.takes >> id) & 1);
}

// Whether the word after argument `a` (Arg::after) holds no operator now. (Out of line: the
// short path is inlined where the flat runner's registers are dear.)
[[gnu::noinline]] inline bool no_operator_after(const Arg& a, const Cell* locals) {
    const Cell* const w = a.after >= 0 && locals ? locals + a.after : context::plain_slot(&a.s->after);
    return w && !cell::is(w, T::Op);
}

// Argument `a` of a kind other than General into `out` (see ArgKind), checked against what it
// takes; false when the general reading must make it (a value of another type, an overflow),
// with `out` written at most. The local kinds need the running call's `locals`.
[[gnu::always_inline]] inline bool quick_argument(const Arg& a, const Cell* locals, Cell* out) {
    // (tested in the order of their frequency in calls: a count or index computed from a
    // local first; no jump table)
    if (a.after != Arg::kNoWordAfter && !no_operator_after(a, locals)) [[unlikely]] return false;
    const Cell* v = nullptr;
    if (a.kind == ArgKind::LocalAdd || a.kind == ArgKind::LocalSub) {
        const Cell* const local = locals + a.local;
        int32_t made = 0;
        if (!cell::is(local, T::Integer) ||
            (a.kind == ArgKind::LocalAdd ? __builtin_add_overflow(cell::get_int(local), a.constant, &made)
                                         : __builtin_sub_overflow(cell::get_int(local), a.constant, &made)))
            [[unlikely]]
            return false;
        *out = *local;
        cell::set_int(out, made);
        return true;
    }
    if (a.kind == ArgKind::Const) {
        *out = a.s->cell;
        return true;
    }
    if (a.kind == ArgKind::Local) {
        v = locals + a.local;
    } else {  // (Global: quick_args holds no General)
        v = global_slot(a.s->left.index);
        if (!v) return false;
    }
    if (!P::is_plain(cell::type_of(v))) [[unlikely]] return false;
    *out = *v;
    const auto id = static_cast<uint32_t>(cell::type_of(out));
    return id < 64 && ((a.takes >> id) & 1);
}

// The leading arguments of a call whose arguments are all pure, pushed and checked; false (the
// stack as it was) when one needs the full path, which raises expect-arg where one is not taken.
// Without the room check: the caller knows the cells fit. One or two arguments of the short
// kinds (quick_args) are fetched with no loop; one that misses leaves them all to the loop.
[[gnu::always_inline]] inline bool arguments_in_room(Unit& u, const Call& c, const Cell* locals) {
    Cell* out = stack::g_args.top;
    if (c.quick_args > (locals ? 0 : Call::kQuickLocalArgs)) [[likely]] {
        const Arg* const a = c.arg_at;
        if (quick_argument(a[0], locals, out) && (c.arg_count == 1 || quick_argument(a[1], locals, out + 1)))
            [[likely]] {
            stack::g_args.top = out + c.arg_count;
            return true;
        }
    }
    const Arg* a = u.args.data() + c.args_from;
    for (const Arg* const end = a + c.arg_count; a != end; a++, out++) {
        if (a->checked) {  // a constant the argument takes, pushed as it stands
            *out = a->s->cell;
            continue;
        }
        if (a->int_step && locals) {
            const Cell* const local = locals + a->s->left.index;
            if (cell::is(local, T::Integer) && local_int(*a->s, local, out)) [[likely]] continue;
        } else if (a->global_step) {
            const Cell* const g = global_slot(a->s->left.index);
            if (g && P::is_plain(cell::type_of(g))) [[likely]] {
                *out = *g;
                const auto id = static_cast<uint32_t>(cell::type_of(out));
                if (id >= 64 || !((a->takes >> id) & 1)) return false;
                continue;
            }
        }
        if (!value(u, *a->s, out, locals)) return false;
        const auto id = static_cast<uint32_t>(cell::type_of(out));
        if (id >= 64 || !((a->takes >> id) & 1)) return false;
    }
    stack::g_args.top = out;
    return true;
}
[[gnu::always_inline]] inline bool arguments(Unit& u, const Call& c, const Cell* locals) {
    if (stack::g_args.top + c.arg_count + 1 >= stack::g_args.end) return false;
    return arguments_in_room(u, c, locals);
}

}  // namespace pure

// ---- Leaf calls ----

// A call of a function whose body, for the values it gets, reaches no observation point between
// its frame's push and pop (a leaf: the body computes in place, or picks a branch that does, or
// returns such a value) writes no frame, no code position and no body record: nothing can read
// them. It still needs the room the interpreter's pushes take: where the frames or the argument
// stack are short, the call is made in full and raises stack-overflow where the interpreter
// does. A leaf that cannot finish in place (a value of another type, a branch that calls out)
// has written nothing the full call does not write again: the call is then made in full, its
// frame whole from the start.
namespace leaf {

// The frames a leaf's call pushes at most (the function's, if's or either's, return's; or the
// function's, the loop native's with its loop's and round's, if's or either's, return's) and the
// argument cells above the function's own.
constexpr ptrdiff_t kFrames = 6;
constexpr int32_t kCells = 10;

// The unit of a function body when it holds: its epoch matches and it covers the block from
// its head.
inline Unit* held_unit(const Cell& block) {
    Unit* const u = entry_of(cell::node(&block)).unit;
    if (u && u->epoch == watch::g_epoch && u->head == cell::head(&block)) [[likely]] return u;
    return nullptr;
}
[[gnu::noinline]] inline Unit* find_body_unit(const Call& c) {
    Unit* const u = held_unit(c.body);
    if (u) {
        c.body_unit = u;
        c.body_gen = g_dropped;
    }
    return u;
}
// The same for function call `c`'s body, kept in the call while it stays alive.
[[gnu::always_inline]] inline Unit* held_unit(const Call& c) {
    Unit* const u = c.body_unit;
    if (c.body_gen == g_dropped && u->epoch == watch::g_epoch) [[likely]] return u;
    return find_body_unit(c);
}

// The cells a function's frame holds above its arguments base: one per word of its context.
inline int32_t frame_cells(const Call& c) { return c.frame_words; }

// The arguments and the locals of the call may be pushed before its frame: the frames and
// cells a leaf's run of it takes fit, so that the frame's push would not overflow and call
// need not look again (else the full call pushes them under its frame and raises where the
// interpreter raises).
inline bool fits(const Call& c) {
    return frames::g_frames.end - frames::g_frames.top >= kFrames &&
           stack::g_args.top + frame_cells(c) + kCells < stack::g_args.end;
}

// The cells a function's frame holds after its leading arguments: each refinement false
// with its arguments none, then /local false and the locals none.
// They are copied in one piece from the call's own copy of them; where they would not fit, they
// are pushed one by one, which raises the overflow where the interpreter raises it.
[[gnu::noinline]] inline void make_locals(const Call& c, int32_t words) {
    const Cell off = *logic::shared(false);
    const Cell nothing = *none::shared();
    c.frame_rest.clear();
    for (int32_t k = 2 * c.arg_count; k < c.total; k += 2)
        c.frame_rest.push_back(cell::is(&c.spec[k], T::Refinement) ? off : nothing);
    const int32_t entries = c.total / 2;
    for (int32_t k = entries; k < words; k++) c.frame_rest.push_back(k == entries ? off : nothing);
}
// (A function's few locals are copied cell by cell, with no call of memcpy.)
[[gnu::noinline]] inline void push_locals(const Call& c) {
    const auto n = static_cast<size_t>(c.rest_cells);
    if (n == 0) return;
    if (c.frame_rest.size() != n) [[unlikely]] make_locals(c, frame_cells(c));
    Cell* const top = stack::g_args.top;
    if (static_cast<size_t>(stack::g_args.end - top) <= n) [[unlikely]] {
        for (const Cell& cell : c.frame_rest) stack::push(&cell);
        return;
    }
    const Cell* const from = c.frame_rest.data();
    switch (n) {
    case 4: top[3] = from[3]; [[fallthrough]];
    case 3: top[2] = from[2]; [[fallthrough]];
    case 2: top[1] = from[1]; [[fallthrough]];
    case 1: top[0] = from[0]; break;
    default: std::memcpy(static_cast<void*>(top), from, n * sizeof(Cell)); break;
    }
    stack::g_args.top = top + n;
}

// The leading arguments of function call `c`, all pure, and its locals pushed above its callee
// cell as its frame will hold them, before the frame: false, with only the callee cell pushed,
// where a leaf's frames or cells would not fit (see fits) or an argument needs the full path.
// (FramesKnown: the caller has made sure of the leaf's frames.)
template <bool FramesKnown = false>
[[gnu::always_inline]] inline bool push_cells(Unit& u, const Call& c, const Cell* locals) {
    if (!FramesKnown && frames::g_frames.end - frames::g_frames.top < kFrames) return false;
    const int32_t words = frame_cells(c);
    if (stack::g_args.top + words + kCells >= stack::g_args.end) return false;
    if (!pure::arguments_in_room(u, c, locals)) return false;
    if (!c.bare) [[unlikely]] push_locals(c);
    return true;
}

// A round of a leaf loop body (see loop_body): true when its exit, or the exit its branch
// chooses, ends the body with its value in `out`; else *made is whether the round was made
// with no exit (false: the call must be made in full).
[[gnu::always_inline]] inline bool round_exit(Unit& u, const Cell* locals, Cell* out, bool* made) {
    const Unit::LeafPlan& p = u.plan;
    *made = false;
    if (p.exit) return pure::exit_value<true>(u, *p.exit, out, locals);
    const Call& c = *p.branch;
    bool on = false;
    if (!c.compiled || !pure::chooses_first<true>(u, c, *p.condition, locals, p.takes, out, &on)) return false;
    const Call* const exit = p.chosen_exit[on ? 0 : 1];
    if (!on && !(c.flags & P::kTwoWay)) {
        *made = true;
        return false;
    }
    if (exit) return pure::exit_value<true>(u, *exit, out, locals);
    return false;
}

// Whether the word after the body's loop or if (see LeafPlan::ahead) holds no operator; a word
// of the function's own is one of its call's cells.
[[gnu::noinline]] inline bool no_operator_ahead(Unit& u, const Cell* locals) {
    const Cell& w = *u.plan.ahead;
    g_counters.words_ahead++;
    const Cell* const v = w.w1 == u.local_ctx && u.local_ctx && static_cast<int32_t>(w.w3) >= 0
                              ? locals + w.w3
                              : context::plain_slot(&w);
    return v && !cell::is(v, T::Op);
}

// The body's end after its loop with no exit, or its if whose condition is false: the pure
// step or exit after it; false when there is none.
inline bool tail(Unit& u, const Cell* locals, Cell* out) {
    const Unit::LeafPlan& p = u.plan;
    if (p.tail_exit) return pure::exit_value(u, *p.tail_exit, out, locals);
    return p.tail && pure::value(u, *p.tail, out, locals);
}

// The set-words of `sets` made over the leaf's cells; false when one needs the full path.
[[gnu::always_inline]] inline bool set_locals(Unit& u, const std::vector<const Step*>& sets, Cell* cells, Cell* out) {
    if (sets.empty()) [[likely]] return true;
    for (const Step* s : sets)
        if (!pure::set_word<true>(u, *s, out, cells)) return false;
    return true;
}

// The slot repeat's word is set in for the rounds: a local of the call's cells, a global's value
// slot read directly (the watch told of the write once, before the first: a watched slot's
// write moves the epoch as the native's writes do), else the plain write's slot (an object's
// field with no change handler), or nullptr where the native's write must be made.
[[gnu::always_inline]] inline Cell* repeat_slot(const Unit& u, const Cell& word, Cell* cells) {
    if (word.w1 == u.local_ctx && u.local_ctx) return cells + word.w3;
    if (word.w1 == context::g_global_node && word.w1 != 0) [[likely]] {
        const auto index = static_cast<int32_t>(word.w3);
        Cell* const slot = const_cast<Cell*>(pure::global_slot(index));
        if (slot) watch::slot_written(index);
        return slot;
    }
    return context::plain_write_slot(&word);
}

// The rounds of a body that is repeat, or forever whose rounds set locals: the word set as the
// native sets it and the round's set-words made, until a round ends the body (a count that is
// no integer, a word with no plain slot, a round that is not one exit or if's false condition,
// or an interrupt due, is left to the full call, which makes them again). With no exit,
// repeat's pure step or exit after it ends the body.
[[gnu::always_inline]] inline bool rounds(Unit& u, Cell* cells, Cell* out) {
    const Unit::LeafPlan& p = u.plan;
    if (!set_locals(u, p.before, cells, out)) return false;
    bool made = false;
    if (!p.repeat_word) {
        for (;;) {
            if (!set_locals(u, p.each, cells, out)) return false;
            if (round_exit(u, cells, out, &made)) return true;
            if (!made || interrupt::due()) return false;
        }
    }
    if (!pure::value<true>(u, *p.loop_enter, out, cells) || !cell::is(out, T::Integer)) return false;
    const int32_t count = integer::get(out);
    if (count >= 1) {
        Cell* const slot = repeat_slot(u, p.repeat_word->cell, cells);
        if (!slot) return false;
        for (int32_t k = 1; k <= count; k++) {
            integer::set(slot, k);
            if (!set_locals(u, p.each, cells, out)) return false;
            if (round_exit(u, cells, out, &made)) return true;
            if (!made || interrupt::due()) return false;
        }
    }
    return tail(u, cells, out);
}

// rounds over the call's cells `locals`, the locals it writes put back when the call is to be
// made in full.
[[gnu::noinline]] inline bool rounds_kept(Unit& u, const Cell* locals, Cell* out) {
    const Unit::LeafPlan& p = u.plan;
    Cell* const cells = const_cast<Cell*>(locals);
    Cell kept[Unit::LeafPlan::kWritten];
    for (int32_t k = 0; k < p.written_count; k++) kept[k] = cells[p.written[k]];
    if (rounds(u, cells, out)) return true;
    for (int32_t k = 0; k < p.written_count; k++) cells[p.written[k]] = kept[k];
    return false;
}

// body for a body that is one loop: its first round made when loop's count is an integer of at
// least one or while's condition is logic true (anything else is left to the full call), and
// only a return or exit in that round ends the body. The word ahead of the loop, if any, is
// looked at first.
[[gnu::noinline]] inline bool loop_body(Unit& u, const Cell* locals, Cell* out) {
    const Unit::LeafPlan& p = u.plan;
    if (p.ahead && !no_operator_ahead(u, locals)) return false;
    // (rounds that write none of the call's cells have none to put back)
    if (p.written_count) return rounds_kept(u, locals, out);
    if (p.repeat_word) return rounds(u, const_cast<Cell*>(locals), out);
    if (p.loop_enter) {
        if (!pure::value<true>(u, *p.loop_enter, out, locals)) return false;
        const bool enters = p.loop_native == static_cast<int32_t>(natives::NativeId::Loop)
                                ? cell::is(out, T::Integer) && cell::get_int(out) >= 1
                                : cell::is(out, T::Logic) && logic::get(out);
        if (!enters) return false;
    }
    bool made = false;
    return round_exit(u, locals, out, &made);
}

// The body of `u` run as a leaf over its call's values `locals` (the context is the unit's
// local one): its result in `out`. False, having written only `out`, when the call must be
// made in full; `*decided` is then whether the body's first branch chooses its first block, when
// that was computed (0 or 1; else it stays -1): the body's branch op may take it as it stands.
[[gnu::always_inline]] inline bool body(Unit& u, const Cell* locals, Cell* out, int32_t* decided) {
    const Unit::LeafPlan& p = u.plan;
    using K = Unit::LeafPlan::Kind;
    // (the two commonest kinds tested first)
    if (p.kind == K::Value) return pure::value(u, *p.value, out, locals);
    if (p.kind != K::Branch) {
        switch (p.kind) {
        case K::Exit: return pure::exit_value(u, *p.exit, out, locals);
        case K::BranchAhead:
            if (!no_operator_ahead(u, locals)) [[unlikely]] return false;
            break;
        case K::Loop: return loop_body(u, locals, out);
        default: return false;  // (None)
        }
    }
    const Call& c = *p.branch;
    bool on = false;
    if (!c.compiled || !pure::chooses_first(u, c, *p.condition, locals, p.takes, out, &on)) return false;
    *decided = on ? 1 : 0;
    if (!on && !(c.flags & P::kTwoWay)) {
        if (p.tail || p.tail_exit) return tail(u, locals, out);
        *out = *none::shared();
        return p.alone;
    }
    const int32_t k = on ? 0 : 1;
    if (p.chosen_value[k]) return pure::value(u, *p.chosen_value[k], out, locals);
    return p.chosen_exit[k] && pure::exit_value(u, *p.chosen_exit[k], out, locals);
}

// The call of function `c` whose arguments and locals are pushed above the callee cell at
// `mark` where they fit (push_cells, or fits before the push), its body's unit `callee`
// holding, made as a leaf when that may run as one: its result at `mark`, the top after it.
// False, with the stack as it was, when the call must be made in full (`*decided`: see body).
[[gnu::always_inline]] inline bool call(Unit& callee, const Call& c, Cell* mark, int32_t* decided) {
    // (a body with no plan fails in body)
    if (callee.local_ctx != c.ctx) return false;
    Cell* const out = stack::g_args.top;
    if (!body(callee, mark + 1, out, decided)) return false;
    *mark = *out;
    stack::g_args.top = mark + 1;
    g_counters.frameless++;
    return true;
}

}  // namespace leaf

}  // namespace

}  // namespace nuv::units
