// Runs of blocks of pure steps (a pure block's run, a pure loop's rounds): the steps computed in
// place with nothing shown, the commonest forms over globals read where the globals lie.
// A header because the runs inline them in their round loops: included by units.cpp (a pure
// block's run) and units_flat_loops.cpp (a loop's pure rounds).
#pragma once
#include "runtime/evaluator/units_pure.h"
#include "runtime/interrupt.h"

namespace nuv::units {

namespace {

namespace rounds {

// The global context's values as a run of a block of pure steps reads them: no pure step
// allocates, so they stay where they are for the run.
struct Globals {
    Cell* values;
    size_t count;
    Globals() {
        memory::SeriesBuf* const buf = memory::buf(context::g_global_values);
        values = reinterpret_cast<Cell*>(buf->offset_ptr());
        count = buf->used() / sizeof(Cell);
    }
    [[gnu::always_inline]] Cell* slot(int32_t index) const {
        return static_cast<size_t>(index) < count ? values + index : nullptr;
    }
};

// The value of a step computed from globals where they lie (Step::global_form), of value step
// `v`, over the global `a` (and `b`, its second global) into `out`, as pure::value computes it.
[[gnu::always_inline]] inline bool global_value(const Step& s, const Step& v, const Cell* a, const Cell* b, Cell* out) {
    if (s.global_form == GlobalForm::Int) {
        if (!cell::is(a, T::Integer) || !pure::local_int(v, a, out)) return false;
        g_counters.global_ints++;
        return true;
    }
    return pure::operate(v.fast, v.left_types, v.right_types, a, b, out);
}

// A step computed from globals where they lie (Step::global_form): `g op k` of a global integer
// and an integer constant (a count, a step, a test), `g op h` of two globals (`i < n`), or a
// set-word of either (`i: i + 1`, `s: s + i`), computed into `out` (and the word set) as
// pure::value and pure::set_word compute it; false, with only `out` written, when it is not one
// or needs their general path.
[[gnu::always_inline]] inline bool global_step(const Unit& u, const Step& s, Cell* out, const Globals& g) {
    if (s.global_form == GlobalForm::None) return false;
    const Step& v = s.global_set ? u.steps[s.child] : s;
    if (!v.pure) return false;
    const Cell* const a = g.slot(v.left.index);
    if (!a || !global_value(s, v, a, s.global_form == GlobalForm::Int ? nullptr : g.slot(v.right.index), out))
        return false;
    if (s.global_set) {
        Cell* slot = nullptr;
        if (s.left.src == Src::Global) {
            slot = g.slot(s.left.index);
            if (slot) watch::slot_written(s.left.index);
        } else {
            slot = pure::write_slot(s, nullptr);
        }
        if (!slot) return false;
        *slot = *out;
    }
    return true;
}

// A block whose steps a run computes from globals where they lie (global_step) with the
// globals' bounds and watches checked once: each step with its value step, in order.
struct Fused {
    struct Pair {
        const Step* s;
        const Step* v;
    };
    static constexpr int32_t kMaxSteps = 8;
    Pair steps[kMaxSteps];
    int32_t count = 0;
};

// Whether each step of the sequence is computed from globals where they lie with its globals
// within `g`'s values, setting only globals no unit watches, its steps then in *f: its runs
// need no bounds check and no barrier (fused_step) as long as the values stay where they are
// and the epoch does not move, which no such step can make happen.
inline bool fuses(const Unit& u, const Sequence& seq, const Globals& g, Fused* f) {
    const auto n = static_cast<int32_t>(seq.steps.size());
    if (!seq.all_pure || n == 0 || n > Fused::kMaxSteps) return false;
    for (int32_t k = 0; k < n; k++) {
        const Step& s = u.steps[seq.steps[k]];
        if (s.global_form == GlobalForm::None) return false;
        const Step& v = s.global_set ? u.steps[s.child] : s;
        if (!v.pure || !g.slot(v.left.index) || (s.global_form == GlobalForm::Pair && !g.slot(v.right.index)))
            return false;
        f->steps[k] = {&s, &v};
        if (!s.global_set) continue;
        if (s.left.src != Src::Global || !g.slot(s.left.index) || watch::slot_watched(s.left.index)) return false;
    }
    f->count = n;
    return true;
}

// global_step for step `p` of a block that fuses, over the global values `values`.
[[gnu::always_inline]] inline bool fused_step(const Fused::Pair& p, Cell* out, Cell* values) {
    const Step& s = *p.s;
    const Step& v = *p.v;
    if (!global_value(s, v, values + v.left.index, values + v.right.index, out)) return false;
    if (s.global_set) values[s.left.index] = *out;
    return true;
}

// The rounds of while whose condition and body both fuse (blocks[0], blocks[1]), from block
// *next (0: the condition, 1: the body), each block's value made in `out` (the loop frame's only
// cell, the top above it), as units::run_pure computes a block: true when the condition ends the
// loop; false when step *from of block *next needs the general path (the steps before it done,
// the top at `out`), or when the interrupt is due after a condition that holds (the body next,
// from its first step).
[[gnu::always_inline]] inline bool while_rounds(const Fused* blocks, Cell* values, Cell* out, int32_t* next,
                                                int32_t* from) {
    int32_t b = *next;
    for (;;) {
        const Fused& f = blocks[b];
        for (int32_t k = 0; k < f.count; k++) {
            if (fused_step(f.steps[k], out, values)) [[likely]] continue;
            stack::g_args.top = out;
            *next = b;
            *from = k;
            return false;
        }
        g_counters.loop_rounds++;
        if (b == 0) {
            if (!truth::holds_strict(out)) return true;
            if (interrupt::due()) [[unlikely]] {
                *next = 1;
                *from = 0;
                return false;
            }
        }
        b ^= 1;
    }
}

// The steps of an all-pure sequence computed in place, each value into `out` (the last one
// left there), from step `from` (the ones before it done): -1 when every one was, else the
// step that needs the full path, the steps before it done (see units::pure_sequence).
[[gnu::always_inline]] inline int32_t sequence(Unit& u, const Sequence& seq, Cell* out, Cell* locals,
                                               int32_t from = 0) {
    const auto n = static_cast<int32_t>(seq.steps.size());
    const Globals globals;
    for (int32_t k = from; k < n; k++) {
        const Step& s = u.steps[seq.steps[k]];
        if (global_step(u, s, out, globals)) [[likely]] continue;
        const bool done = s.kind == Kind::SetWord ? pure::set_word(u, s, out, locals)
                          : s.set_element         ? pure::set_element(u, s, out, locals)
                                                  : pure::value(u, s, out, locals);
        if (!done) {
            const Step& value = s.kind == Kind::SetWord ? u.steps[s.child] : s.written >= 0 ? u.steps[s.written] : s;
            // it missed: the block is run as usual from now on
            if (!value.pure || (s.written >= 0 && !s.set_element)) seq.all_pure = false;
            return k;
        }
    }
    return -1;
}

}  // namespace rounds

}  // namespace

}  // namespace nuv::units
