// Runs of blocks of pure steps (a pure block's run, a pure loop's rounds): the steps computed in
// place with nothing shown, the commonest forms over globals read where the globals lie.
// Inline in the runs that use them.
#pragma once
#include "runtime/evaluator/units_pure.h"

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
    if (!a) return false;
    if (s.global_form == GlobalForm::Int) {
        if (!cell::is(a, T::Integer) || !pure::local_int(v, a, out)) return false;
    } else if (!pure::operate(v.fast, v.left_types, v.right_types, a, g.slot(v.right.index), out)) {
        return false;
    }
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
    if (s.global_form == GlobalForm::Int) g_counters.global_ints++;
    return true;
}

// The steps of an all-pure sequence computed in place, each value into `out` (the last one
// left there): -1 when every one was, else the step that needs the full path, the steps before
// it done (see units::pure_sequence).
[[gnu::always_inline]] inline int32_t sequence(Unit& u, const Sequence& seq, Cell* out, Cell* locals) {
    const auto n = static_cast<int32_t>(seq.steps.size());
    const Globals globals;
    for (int32_t k = 0; k < n; k++) {
        const Step& s = u.steps[seq.steps[k]];
        if (global_step(u, s, out, globals)) [[likely]] continue;
        const bool done = s.kind == Kind::SetWord ? pure::set_word(u, s, out, locals)
                          : s.set_element         ? pure::set_element(u, s, out, locals)
                                                  : pure::value(u, s, out, locals);
        if (!done) {
            const Step& value = s.kind == Kind::SetWord || s.element_target ? u.steps[s.child] : s;
            // it missed: the block is run as usual from now on
            if (!value.pure || (s.element_target && !s.set_element)) seq.all_pure = false;
            return k;
        }
    }
    return -1;
}

}  // namespace rounds

}  // namespace

}  // namespace nuv::units
