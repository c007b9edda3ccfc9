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

// A read of an Expr op, its places found once a run: a place's value, or the element of a
// series by one index (in[0] the series, in[1] the index) or by two (in[0..2]: `m/:i/:j`,
// `pick pick m i j`), read every round as access::read reads it.
// (Read, Term and Expr are set as they are found, never made blank: a run of a few rounds
// must not pay for clearing them.)
struct Read {
    const Cell* in[3];
    const Operand* o;  // an element's operand (its cell holds a vector's or a string's element)
    int8_t indexes;
};

// An operand of an Expr op: a read, or a paren of a read or of one operator over two reads
// (`step`: the paren's step; nullptr for a read alone).
struct Term {
    Read left, right;
    const Step* step;
};

// The value of an Expr op: one operator over two terms (`s + (a/:i/:k * b/:k/:j)`,
// `(pick r j) + (x * pick b j)`), or one term alone.
struct Expr {
    Term t[2];
};

// A block whose steps a run of while computes with their operands' places found once a run:
// globals where they lie and the running call's locals (their bounds and the globals' watches
// checked once), constants as they stand. A branch (if, either, unless of a pure condition over
// literal blocks of one such step each) is followed by its blocks' steps.
struct Fused {
    enum class Kind : uint8_t {
        IntAdd,   // a local or global integer plus (or minus) an integer constant (`add`)
        Int,      // a local or global integer under an integer constant: pure::local_int
        Operate,  // one operator over two places: pure::operate
        Copy,     // a place's plain value
        Value,    // any other pure value: pure::value
        Poke,     // a block's element written (`poke b i x`, `b/:i: x`, `poke pick m i j x`)
        Modulo,   // one operator over a place and a paren of `//` over two places (`(x // d)`)
        Nested,   // one operator over a place and `pick pick m i j` (`m/:i/:j`), m, i, j places
        Paren,    // one operator over a place and a paren of another operator over two places
        Expr,     // an Expr's value: terms of element reads and places (`expr`)
        Branch,   // the branch, its blocks' steps after it (`size`: theirs)
    };
    struct Op {
        Kind kind;
        bool global_int = false;  // IntAdd or Int over a global (counted as the general rounds count it)
        int32_t add = 0;
        int32_t at = 0;           // its step in the block (Branch's: its blocks' steps are not)
        int32_t size[2] = {};     // Branch: the steps of its first and second block
        const Step* v = nullptr;  // the value step (Branch: the condition)
        const Cell* a = nullptr;  // the places it reads
        const Cell* b = nullptr;
        const Cell* in[3] = {};   // Nested: the places of m, i and j; Paren: of the paren's two;
                                  // Poke: of the series and its one or two indexes (in[2] or nullptr)
        Cell* slot = nullptr;     // the place a set-word writes, or nullptr
        const Call* call = nullptr;  // Branch: its call and what its condition takes
        uint64_t takes = 0;
        const Expr* expr = nullptr;  // Expr (Poke: its value's, or nullptr)
    };
    static constexpr int32_t kMaxSteps = 8;
    Op steps[kMaxSteps];
    int32_t count = 0;
    bool branches = false;
    Expr exprs[kMaxSteps];
    int32_t expr_count = 0;
    // The places of the words after its steps' expressions (Step::check_after), none an op when
    // the run begins, and none a place its steps write: they stay so for the run.
    static constexpr int32_t kMaxAfters = 4 * kMaxSteps;
    const Cell* after[kMaxAfters];
    int32_t afters = 0;
    // The word after an expression, when the step has one: false when it is an op now or is
    // read by a lookup (or too many are kept).
    bool keep_after(const Step& s) {
        if (!s.check_after) return true;
        const Cell* const slot = context::plain_slot(&s.after);
        if (!slot || cell::is(slot, T::Op) || afters == kMaxAfters) return false;
        after[afters++] = slot;
        return true;
    }
    // No step writes the place of a word after an expression.
    bool afters_kept() const {
        for (int32_t k = 0; k < count; k++)
            for (int32_t j = 0; j < afters; j++)
                if (steps[k].slot == after[j]) return false;
        return true;
    }
};

// The places a fused run reads and writes: the global values and the running call's locals.
struct Places {
    const Globals& g;
    Cell* locals;       // nullptr when the unit's local context has no running call
    size_t local_count;

    // Operand o's place for the run, or nullptr when it has none (o needs a lookup).
    const Cell* read(const Operand& o) const {
        if (o.src == Src::Const) return &o.cell;
        if (o.src == Src::Global) return g.slot(o.index);
        return local(o.src == Src::Local ? o.index : -1);
    }
    // The place of the local at slot `index` (-1: none).
    const Cell* local(int32_t index) const {
        return index >= 0 && locals && static_cast<size_t>(index) < local_count ? locals + index : nullptr;
    }
    // The place of a word of an Element operand (`local`: its slot when it is Local, else -1),
    // or of the integer standing there; nullptr when it is neither a local nor a global.
    const Cell* word(const Cell& w, int32_t local_index) const {
        if (cell::is(&w, T::Integer)) return &w;
        if (local_index >= 0) return local(local_index);
        return w.w1 == context::g_global_node && w.w1 != 0 ? g.slot(static_cast<int32_t>(w.w3)) : nullptr;
    }
    // The places an operand that is no place reads, found once a run into in[0..2]: the three
    // words of `pick pick m i j` (Nested), or the two sides of a paren of one operator (Paren).
    // None when it is neither, or a word of it has no place.
    Fused::Kind inner(const Operand& o, const Cell** in) const {
        if (o.src == Src::Element && o.deeper == 1) {
            in[0] = word(o.cell, o.index);
            in[1] = word(o.field, o.index_local);
            in[2] = word(o.deeper_at[0].at, o.deeper_at[0].local);
            return in[0] && in[1] && in[2] ? Fused::Kind::Nested : Fused::Kind::Value;
        }
        if (o.src == Src::Paren && o.one && o.step->pure) {
            in[0] = read(o.step->left);
            in[1] = read(o.step->right);
            if (!in[0] || !in[1]) return Fused::Kind::Value;
            return o.step->fast == P::Fast::Modulo ? Fused::Kind::Modulo : Fused::Kind::Paren;
        }
        return Fused::Kind::Value;
    }
    // The places of an Expr's read of operand o into *r: a place, or an element by one or two
    // indexes whose words all have places; false when it is neither.
    bool read_of(const Operand& o, Read* r) const {
        if (o.src != Src::Element) {
            r->indexes = 0;
            r->in[0] = read(o);
            return r->in[0] != nullptr;
        }
        if (o.deeper > 1) return false;
        r->o = &o;
        r->indexes = static_cast<int8_t>(1 + o.deeper);
        r->in[0] = word(o.cell, o.index);
        r->in[1] = word(o.field, o.index_local);
        r->in[2] = o.deeper ? word(o.deeper_at[0].at, o.deeper_at[0].local) : nullptr;
        return r->in[0] && r->in[1] && (!o.deeper || r->in[2]);
    }
    // The places of an Expr's term of operand o into *t (the words after its paren's step
    // kept in *f); false when it is no such term.
    bool term_of(const Operand& o, Fused* f, Term* t) const {
        t->step = nullptr;
        if (o.src != Src::Paren) return read_of(o, &t->left);
        const Step* const s = o.step;
        if (!s || !s->pure || s->form == Form::Chain || !f->keep_after(*s)) return false;
        t->step = s;
        return read_of(s->left, &t->left) && (s->form == Form::Value || read_of(s->right, &t->right));
    }
    // Pure value step v as an Expr, kept in *f: the Expr, or nullptr when it is none.
    const Expr* expr(const Step& v, Fused* f) const {
        if (!v.pure || v.form == Form::Chain || f->expr_count == Fused::kMaxSteps) return nullptr;
        Expr& e = f->exprs[f->expr_count];
        if (!term_of(v.left, f, &e.t[0]) || (v.form == Form::One && !term_of(v.right, f, &e.t[1]))) return nullptr;
        f->expr_count++;
        return &e;
    }
    // The place set-word `s` writes with no barrier: a local, or a global no unit watches.
    Cell* write(const Step& s) const {
        if (s.left.src == Src::Local) return const_cast<Cell*>(read(s.left));
        if (s.left.src != Src::Global || watch::slot_watched(s.left.index)) return nullptr;
        return g.slot(s.left.index);
    }
};

// A poke or set-path step of a block's element by one or two indexes (set_element) as a
// Poke op into *op, the places of its series, indexes and value found; false when it does not
// fuse (a field, deeper indexes, a word with no place).
inline bool fuse_poke(const Unit& u, const Step& s, const Places& p, Fused* f, Fused::Op* op) {
    const Operand& o = s.left;
    if (s.field_target || o.deeper > 1 || s.written < 0) return false;
    const Step& v = u.steps[s.written];
    if (!v.pure || !f->keep_after(s) || !f->keep_after(v)) return false;
    op->kind = Fused::Kind::Poke;
    op->v = &v;
    op->slot = nullptr;
    op->b = nullptr;
    op->in[0] = p.word(o.cell, o.index);
    op->in[1] = p.word(o.field, o.index_local);
    op->in[2] = o.deeper ? p.word(o.deeper_at[0].at, o.deeper_at[0].local) : nullptr;
    // the value written: a place's, an Expr's, or any other pure value computed by pure::value
    op->a = v.form == Form::Value ? p.read(v.left) : nullptr;
    op->expr = op->a ? nullptr : p.expr(v, f);
    return op->in[0] && op->in[1] && (!o.deeper || op->in[2]);
}

// Value step v of op *op as an Expr op where it is one; else op stays a Value op. True.
inline bool expr_op(const Step& v, const Places& p, Fused* f, Fused::Op* op) {
    op->expr = p.expr(v, f);
    if (op->expr) op->kind = Fused::Kind::Expr;
    return true;
}

// Step k of a block as a fused op (`at` its index in its block) into *op; false when it does
// not fuse.
inline bool fuse_value(const Unit& u, const Step& s, const Places& p, Fused* f, Fused::Op* op) {
    constexpr uint64_t kInteger = uint64_t{1} << static_cast<uint32_t>(T::Integer);
    const bool set = s.kind == Kind::SetWord;
    if (!set && s.set_element) return fuse_poke(u, s, p, f, op);
    if (set && s.ops_count != 0) return false;
    const Step& v = set ? u.steps[s.child] : s;
    if (!v.pure || (!set && s.set_element) || !f->keep_after(s) || (set && !f->keep_after(v))) return false;
    op->v = &v;
    op->slot = nullptr;
    if (set && !(op->slot = p.write(s))) return false;
    op->kind = Fused::Kind::Value;
    op->a = op->b = nullptr;
    if (v.form == Form::Chain) return true;
    // An operand with no place of its own (an element, a paren) is read by an Expr where it
    // can be, else (a field, a lookup, ...) by pure::value.
    op->a = p.read(v.left);
    if (!op->a) return expr_op(v, p, f, op);
    if (v.form == Form::Value) {
        op->kind = Fused::Kind::Copy;
        return true;
    }
    op->b = p.read(v.right);
    if (!op->b) {
        op->kind = p.inner(v.right, op->in);
        return op->kind != Fused::Kind::Value || expr_op(v, p, f, op);
    }
    const bool int_const = v.right.src == Src::Const && cell::is(&v.right.cell, T::Integer) &&
                           (v.left_types & kInteger) && (v.right_types & kInteger);
    op->kind = int_const ? Fused::Kind::Int : Fused::Kind::Operate;
    op->global_int = int_const && v.left.src == Src::Global;
    const int32_t k = int_const ? cell::get_int(&v.right.cell) : 0;
    if (int_const && (v.fast == P::Fast::Add || (v.fast == P::Fast::Subtract && k != INT32_MIN))) {
        op->kind = Fused::Kind::IntAdd;
        op->add = v.fast == P::Fast::Add ? k : -k;
    }
    return true;
}

// Whether each step of the sequence fuses (fuse_value, and branches whose blocks are one such
// step each), its ops then in *f: their runs need no bounds check and no barrier as long as the
// values stay where they are and the epoch does not move, which no such step can make happen.
inline bool fuses(const Unit& u, const Sequence& seq, const Places& p, Fused* f) {
    const auto n = static_cast<int32_t>(seq.steps.size());
    if (n == 0) return false;
    int32_t count = 0;
    for (int32_t k = 0; k < n; k++) {
        if (count == Fused::kMaxSteps) return false;
        const Step& s = u.steps[seq.steps[k]];
        Fused::Op& op = f->steps[count++];
        op.at = k;
        if (s.kind != Kind::Branch) {
            if (!fuse_value(u, s, p, f, &op)) return false;
            continue;
        }
        const Call& c = u.calls[s.child];
        if (!c.pure_branch || !c.compiled || !c.frame_header || s.ops_count != 0 || s.check_after ||
            c.block_ahead)
            return false;
        op.kind = Fused::Kind::Branch;
        op.call = &c;
        op.v = c.condition;
        op.takes = u.args[c.args_from].takes;
        f->branches = true;
        for (int32_t b = 0; b + 1 < c.arg_count; b++) {
            const Sequence& block = u.sequences[c.branches[b]];
            if (block.steps.size() != 1 || count == Fused::kMaxSteps) return false;
            Fused::Op& inner = f->steps[count++];
            inner.at = k;
            if (u.steps[block.steps[0]].kind == Kind::Branch || !fuse_value(u, u.steps[block.steps[0]], p, f, &inner))
                return false;
            op.size[b] = 1;
        }
    }
    f->count = count;
    return f->afters_kept();
}

// Whether value `a` of a value step's lone operand (of step s) may be taken as it stands, as
// pure::value takes it: a constant, or a value of a plain type.
[[gnu::always_inline]] inline bool takes_as_is(const Step& s, const Cell* a) {
    return s.left.src == Src::Const || P::is_plain(cell::type_of(a));
}

// The value of an Expr's read, as access::read reads it, or nullptr where it needs the general
// path.
[[gnu::always_inline]] inline const Cell* read_value(const Read& r) {
    if (r.indexes == 0) return r.in[0];
    if (r.indexes == 2) return access::nested_element(*r.o, r.in[0], r.in[1], r.in[2]);
    return access::element_of(*r.o, r.in[0], r.in[1]);
}

// The value of an Expr's term (a paren's made in `made`), as pure::value computes the paren's
// step, or nullptr where it needs the general path.
[[gnu::always_inline]] inline const Cell* term_value(const Term& t, Cell* made) {
    const Cell* const a = read_value(t.left);
    if (!t.step || !a) return a;
    const Step& s = *t.step;
    if (s.form == Form::Value) return takes_as_is(s, a) ? a : nullptr;
    return pure::operate(s.fast, s.left_types, s.right_types, a, read_value(t.right), made) ? made : nullptr;
}

// An Expr op's value (of value step v) into `out` (its word not set yet), as pure::value computes
// it; false when it needs the general path.
[[gnu::noinline]] inline bool fused_expr(const Step& v, const Expr& e, Cell* out) {
    Cell made[2];
    const Cell* const a = term_value(e.t[0], &made[0]);
    if (!a) return false;
    if (v.form == Form::Value) {
        if (!takes_as_is(v, a)) return false;
        *out = *a;
    } else if (!pure::operate(v.fast, v.left_types, v.right_types, a, term_value(e.t[1], &made[1]), out)) {
        return false;
    }
    g_counters.fused_exprs++;
    return true;
}

// A Nested, Paren or Expr op's value into `out` (its word not set yet); false when it needs the
// general path.
[[gnu::noinline]] inline bool fused_inner(const Fused::Op& op, Cell* out) {
    const Step& v = *op.v;
    if (op.kind == Fused::Kind::Expr) return fused_expr(v, *op.expr, out);
    if (op.kind == Fused::Kind::Nested) {
        const Cell* const element = access::nested_element(v.right, op.in[0], op.in[1], op.in[2]);
        return element && pure::operate(v.fast, v.left_types, v.right_types, op.a, element, out);
    }
    const Step& inner = *v.right.step;
    Cell made;
    return pure::operate(inner.fast, inner.left_types, inner.right_types, op.in[0], op.in[1], &made) &&
           pure::operate(v.fast, v.left_types, v.right_types, op.a, &made, out);
}

// A Modulo op's value into `out` (its word not set yet): the paren's `//` of two floats straight
// to their remainder, any other pair as a Paren op's; false when it needs the general path.
[[gnu::noinline]] inline bool fused_modulo(const Fused::Op& op, Cell* out) {
    const Step& v = *op.v;
    const Step& inner = *v.right.step;
    constexpr uint64_t kFloat = uint64_t{1} << static_cast<uint32_t>(T::Float);
    Cell made;
    if (cell::is(op.in[0], T::Float) && cell::is(op.in[1], T::Float) && (inner.left_types & inner.right_types & kFloat)) {
        made = *op.in[0];
        if (!P::modulo_floats(&made, op.in[1])) return false;
    } else if (!pure::operate(inner.fast, inner.left_types, inner.right_types, op.in[0], op.in[1], &made)) {
        return false;
    }
    return pure::operate(v.fast, v.left_types, v.right_types, op.a, &made, out);
}

// A Poke op's value into `out` and written to its element, as pure::set_element writes it;
// false, with only `out` written, when it needs the general path.
[[gnu::always_inline]] inline bool fused_poke(Unit& u, const Fused::Op& op, Cell* out, Cell* locals) {
    if (op.a) {
        if (!takes_as_is(*op.v, op.a)) return false;
        *out = *op.a;
    } else if (op.expr) {
        if (!fused_expr(*op.v, *op.expr, out)) return false;
    } else if (!pure::value_apart(u, *op.v, out, locals)) {
        return false;
    }
    if (!access::write_at(op.in[0], op.in[1], op.in[2], out)) [[unlikely]] return false;
    g_counters.element_writes++;
    return true;
}

// A fused op's value into `out`, and its word set; false, with only `out` written, when it
// needs the general path.
[[gnu::always_inline]] inline bool fused_value(Unit& u, const Fused::Op& op, Cell* out, Cell* locals) {
    int32_t sum = 0;
    if (op.kind == Fused::Kind::IntAdd && cell::is(op.a, T::Integer) &&
        !__builtin_add_overflow(cell::get_int(op.a), op.add, &sum)) [[likely]] {
        *out = *op.a;
        cell::set_int(out, sum);
        g_counters.global_ints += op.global_int;
    } else if (op.kind == Fused::Kind::Int && cell::is(op.a, T::Integer) && pure::local_int(*op.v, op.a, out)) {
        g_counters.global_ints += op.global_int;
    } else if (op.kind <= Fused::Kind::Operate) {  // (an Int of another value, or an overflow)
        if (!pure::operate(op.v->fast, op.v->left_types, op.v->right_types, op.a, op.b, out)) return false;
    } else if (op.kind == Fused::Kind::Copy) {
        if (!takes_as_is(*op.v, op.a)) return false;
        *out = *op.a;
    } else if (op.kind == Fused::Kind::Nested || op.kind == Fused::Kind::Paren || op.kind == Fused::Kind::Expr) {
        if (!fused_inner(op, out)) return false;
    } else if (op.kind == Fused::Kind::Poke) {
        return fused_poke(u, op, out, locals);
    } else if (op.kind == Fused::Kind::Modulo) {
        if (!fused_modulo(op, out)) return false;
    } else if (!pure::value_apart(u, *op.v, out, locals)) {
        return false;
    }
    if (op.slot) *op.slot = *out;
    return true;
}

// A fused block run once, its value in `out` (as units::run_pure makes it); -1 when it ran
// through, else the step of the block from which the general path goes on (the ones before
// it done, nothing of it). `Branches`: whether the block may hold a branch.
template <bool Branches>
[[gnu::always_inline]] inline int32_t fused_block(Unit& u, const Fused& f, Cell* out, Cell* locals) {
    const int32_t count = f.count;
    if constexpr (!Branches) {
        for (int32_t k = 0; k < count; k++)
            if (!fused_value(u, f.steps[k], out, locals)) [[unlikely]] return f.steps[k].at;
        return -1;
    }
    for (int32_t k = 0; k < count;) {
        const Fused::Op& op = f.steps[k];
        if (op.kind != Fused::Kind::Branch) [[likely]] {
            if (!fused_value(u, op, out, locals)) [[unlikely]] return op.at;
            k++;
            continue;
        }
        // The condition and the chosen block's one step computed with no frame: nothing between
        // the frame's push and its pop could read it.
        bool on = false;
        if (!pure::chooses_first(u, *op.call, *op.v, locals, op.takes, out, &on)) [[unlikely]] return op.at;
        const int32_t next = k + 1 + op.size[0] + op.size[1];
        if (on || op.size[1]) {
            if (!fused_value(u, f.steps[on ? k + 1 : k + 1 + op.size[0]], out, locals)) [[unlikely]] return op.at;
        } else {
            *out = *none::shared();
        }
        g_counters.fused_branches++;
        k = next;
    }
    return -1;
}

// The rounds of while whose condition and body both fuse (blocks[0], blocks[1]), from block
// *next (0: the condition, 1: the body), each block's value made in `out` (the loop frame's only
// cell, the top above it), as units::run_pure computes a block: true when the condition ends the
// loop; false when step *from of block *next needs the general path (the steps before it done,
// the top at `out`), or when the interrupt is due after a condition that holds (the body next,
// from its first step).
template <bool Branches>
[[gnu::always_inline]] inline bool while_rounds(Unit& u, const Fused* blocks, Cell* locals, Cell* out,
                                                int32_t* next, int32_t* from) {
    int32_t b = *next;
    for (;;) {
        const int32_t missed = fused_block<Branches>(u, blocks[b], out, locals);
        if (missed >= 0) [[unlikely]] {
            stack::g_args.top = out;
            *next = b;
            *from = missed;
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
