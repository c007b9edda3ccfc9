// Element access in compiled steps: `word/index`, `word/index/index...`, `pick word index` and
// `pick pick word index index` read, `word/index...: value` and `poke word index value` written,
// in place where the interpreter's own pick and poke would make no call, raise nothing and tell
// no watcher. Each answers "not here" otherwise, and the interpreter's expression (or call) runs.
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

// An index cell's integer: itself, or the integer its word holds (`local`: the word's slot
// when it is Local, else -1).
inline bool index_of(const Cell& at, int32_t local, const Cell* locals, int32_t* index) {
    const Cell* i = cell::is(&at, T::Integer) ? &at : slot_of(at, local, locals);
    if (!i || !cell::is(i, T::Integer)) return false;
    *index = cell::get_int(i);
    return true;
}

// A vector's or string's element made in the operand's own cell (the series pick makes it in
// one cell all picks share).
const Cell* unit_element(const Operand& o, const Cell* series, int32_t index);

// The series an Element operand's last index reads in, and that index in *index: the word's
// series, then for each deeper index the element the index before it picked, a block's cell.
// nullptr where the interpreter must read (a value on the way that is no block, vector or
// string, or no block where an index follows; an index out of range or not an integer).
// Valid until the next allocation. No allocation, no raise.
[[gnu::always_inline]] inline const Cell* container(const Operand& o, const Cell* locals, int32_t* index) {
    const Cell* series = slot_of(o.cell, o.index, locals);
    if (!series || !plain_series(cell::type_of(series)) || !index_of(o.field, o.index_local, locals, index))
        return nullptr;
    for (int32_t k = 0; k < o.deeper; k++) {
        if (!cell::is(series, T::Block)) return nullptr;
        const NodeId node = cell::node(series);
        const int64_t at = position(series, *index);
        if (at < 0 || at >= block::count(node)) return nullptr;
        series = block::raw_cells(node) + at;
        if (!plain_series(cell::type_of(series)) || !index_of(o.deeper_at[k].at, o.deeper_at[k].local, locals, index))
            return nullptr;
    }
    return series;
}

// The element a container's index names, as the interpreter's pick reads it.
inline const Cell* element_at(const Operand& o, const Cell* series, int32_t index) {
    if (!cell::is(series, T::Block)) return unit_element(o, series, index);
    const NodeId node = cell::node(series);
    const int64_t at = position(series, index);
    return at < 0 || at >= block::count(node) ? none::shared() : block::raw_cells(node) + at;
}

// An Element operand of deeper indexes read (see read).
[[gnu::noinline]] const Cell* read_deeper(const Operand& o, const Cell* locals);

// The element an Element operand reads, as the interpreter's pick (or path) reads it, or
// nullptr where the interpreter must (see container). `locals`: as pure steps take them (see
// pure::read). Valid until the next allocation. No allocation, no raise.
inline const Cell* read(const Operand& o, const Cell* locals) {
    if (o.deeper) [[unlikely]] return read_deeper(o, locals);
    const Cell* series = slot_of(o.cell, o.index, locals);
    int32_t index = 0;
    if (!series || !plain_series(cell::type_of(series)) || !index_of(o.field, o.index_local, locals, &index))
        return nullptr;
    return element_at(o, series, index);
}

// The stack cells a set-path's write may need, as the interpreter's path write pushes them:
// compiled code writes in place only where that much room is left.
inline constexpr int32_t kWriteCells = 8;

// The value at `value` written as set-path or poke step `s` writes it, when that needs no
// call, no raise and no barrier: a block or vector no unit covers and no object owns, reached
// as `s.left` reads (see container), the index in range, a value the vector stores as it
// stands; or a field of an object with no change-notice record. False, with nothing written,
// otherwise. `locals`: as pure steps take them.
bool write(const Step& s, const Cell* value, const Cell* locals);

// The value at `value` written to the field set-path step `s` names, as the interpreter's path
// write sets it: the cells that write pushes pushed, the field marked changed and the change
// notice sent, the path's cell left with the value. The field's slot is the one found last time
// when the word there still names it. False, with nothing done, when the word holds no object!
// or the field is missing, past the values or `self` (the interpreter's path then writes it or
// raises). May run code.
bool write_field(const Step& s, const Cell* value);

}  // namespace nuv::units::access
