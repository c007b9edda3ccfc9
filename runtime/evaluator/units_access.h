// Element access in compiled steps: `word/index` and `pick word index` read, `word/index: value`
// written, in place where the interpreter's own pick and poke would make no call, raise nothing
// and tell no watcher. Each answers "not here" otherwise, and the interpreter's expression runs.
#pragma once
#include "runtime/evaluator/units_internal.h"

namespace nuv::units::access {

// The series kinds whose pick and poke by an integer are the series ones (and whose path with
// an integer is that pick or poke).
inline bool plain_series(T t) { return t == T::Block || t == T::Vector || t == T::String; }

// The 0-based position a pick index names (back from the head when negative), -1 for 0.
inline int64_t position(const Cell* series, int32_t index) {
    if (index == 0) return -1;
    return static_cast<int64_t>(cell::head(series)) + index - (index > 0 ? 1 : 0);
}

// The cell a word of an Element operand refers to: in the running call's values when it is
// Local there (`slot` >= 0) and the caller knows them, else where it needs no lookup.
inline const Cell* slot_of(const Cell& word, int32_t slot, const Cell* locals) {
    return slot >= 0 && locals ? locals + slot : context::plain_slot(&word);
}

// The operand's index: its integer constant, or the integer its word holds.
inline bool index_of(const Operand& o, const Cell* locals, int32_t* index) {
    const Cell* i = cell::is(&o.field, T::Integer) ? &o.field : slot_of(o.field, o.index_local, locals);
    if (!i || !cell::is(i, T::Integer)) return false;
    *index = cell::get_int(i);
    return true;
}

// A vector's or string's element made in the operand's own cell (the series pick makes it in
// one cell all picks share).
const Cell* unit_element(const Operand& o, const Cell* series, int32_t index);

// The element an Element operand reads, as the interpreter's pick reads it, or nullptr where
// the interpreter must (a word that does not hold a block, vector or string, an index that is
// not an integer). `locals`: as pure steps take them (see pure::read). Valid until the next
// allocation. No allocation, no raise.
inline const Cell* read(const Operand& o, const Cell* locals) {
    const Cell* series = slot_of(o.cell, o.index, locals);
    int32_t index = 0;
    if (!series || !plain_series(cell::type_of(series)) || !index_of(o, locals, &index)) return nullptr;
    if (!cell::is(series, T::Block)) return unit_element(o, series, index);
    const NodeId node = cell::node(series);
    const int64_t at = position(series, index);
    return at < 0 || at >= block::count(node) ? none::shared() : block::raw_cells(node) + at;
}

// The stack cells a set-path's write may need, as the interpreter's path write pushes them:
// compiled code writes in place only where that much room is left.
inline constexpr int32_t kWriteCells = 8;

// The value at `value` written as set-path step `s` writes it, when that needs no call, no
// raise and no barrier: a block or vector no unit covers and no object owns, the index in
// range, a value the vector stores as it stands; or a field of an object with no change-notice
// record. False, with nothing written, otherwise.
bool write(const Step& s, const Cell* value);

// The value at `value` written to the field set-path step `s` names, as the interpreter's path
// write sets it: the cells that write pushes pushed, the field marked changed and the change
// notice sent, the path's cell left with the value. The field's slot is the one found last time
// when the word there still names it. False, with nothing done, when the word holds no object!
// or the field is missing, past the values or `self` (the interpreter's path then writes it or
// raises). May run code.
bool write_field(const Step& s, const Cell* value);

}  // namespace nuv::units::access
