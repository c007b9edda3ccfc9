// Element access in compiled steps: `word/index` and `pick word index` read, `word/index: value`
// written, in place where the interpreter's own pick and poke would make no call, raise nothing
// and tell no watcher. Each answers "not here" otherwise, and the interpreter's expression runs.
#include "runtime/datatypes/series.h"
#include "runtime/datatypes/vector.h"
#include "runtime/evaluator/units_internal.h"

namespace nuv::units::access {

namespace {

// The series kinds whose pick and poke by an integer are the series ones (and whose path with
// an integer is that pick or poke).
bool plain_series(T t) { return t == T::Block || t == T::Vector || t == T::String; }

// The 0-based position a pick index names (back from the head when negative), -1 for 0.
int64_t position(const Cell* series, int32_t index) {
    if (index == 0) return -1;
    return static_cast<int64_t>(cell::head(series)) + index - (index > 0 ? 1 : 0);
}

// The cell a word of an Element operand refers to: in the running call's values when it is
// Local there (`slot` >= 0) and the caller knows them, else where it needs no lookup.
const Cell* slot_of(const Cell& word, int32_t slot, const Cell* locals) {
    return slot >= 0 && locals ? locals + slot : context::plain_slot(&word);
}

// The operand's index: its integer constant, or the integer its word holds.
bool index_of(const Operand& o, const Cell* locals, int32_t* index) {
    const Cell* i = cell::is(&o.field, T::Integer) ? &o.field : slot_of(o.field, o.index_local, locals);
    if (!i || !cell::is(i, T::Integer)) return false;
    *index = cell::get_int(i);
    return true;
}

}  // namespace

const Cell* read(const Operand& o, const Cell* locals) {
    const Cell* series = slot_of(o.cell, o.index, locals);
    int32_t index = 0;
    if (!series || !plain_series(cell::type_of(series)) || !index_of(o, locals, &index)) return nullptr;
    if (cell::is(series, T::Block)) {
        const NodeId node = cell::node(series);
        const int64_t at = position(series, index);
        return at < 0 || at >= block::count(node) ? none::shared() : block::raw_cells(node) + at;
    }
    const Cell* got = series::pick(const_cast<Cell*>(series), index, nullptr);
    o.scratch = *got;  // a vector's or string's element is made in one cell all picks share
    return &o.scratch;
}

bool write(const Step& s, const Cell* value) {
    Cell* series = const_cast<Cell*>(context::plain_slot(&s.left.cell));
    int32_t index = 0;
    if (!series || !index_of(s.left, nullptr, &index)) return false;
    const T t = cell::type_of(series);
    if (t != T::Block && !(t == T::Vector && cell::type_of(value) == vector::elem_type(series))) return false;
    const NodeId node = cell::node(series);
    if (memory::buf(node)->flags & (watch::kWatched | memory::kOwned)) return false;
    const int64_t at = position(series, index);
    if (at < 0 || at >= series::buffer_length(series)) return false;
    Cell v = *value;
    if (t == T::Block) {
        block::write_cells(node)[at] = v;  // a block! has no index to keep in step
    } else {
        series::poke(series, index, &v, nullptr);
    }
    return true;
}

}  // namespace nuv::units::access
