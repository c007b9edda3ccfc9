// Element access in compiled steps: `word/index`, `word/index/index...`, `pick word index` and
// `pick pick word index index` read, `word/index...: value` and `poke word index value` written,
// in place where the interpreter's own pick and poke would make no call, raise nothing and tell
// no watcher. Each answers "not here" otherwise, and the interpreter's expression (or call) runs.
#pragma once
#include "runtime/evaluator/units_internal.h"

namespace nuv::units::access {

// The series kinds whose pick and poke by an integer are the series ones (and whose path with
// an integer is that pick or poke).
[[gnu::always_inline]] inline bool plain_series(T t) { return t == T::Block || t == T::Vector || t == T::String; }

// The 0-based position a pick index names (back from the head when negative), -1 for 0.
inline int64_t position(const Cell* series, int32_t index) {
    if (index == 0) return -1;
    return static_cast<int64_t>(cell::head(series)) + index - (index > 0 ? 1 : 0);
}

// The global context's values as one access reads them (it allocates nothing meanwhile), so
// that its global words are read where they lie with one look at the values series.
struct Globals {
    const Cell* values;
    uint32_t count;
    [[gnu::always_inline]] Globals() {
        memory::SeriesBuf* const buf = memory::buf(context::g_global_values);
        values = reinterpret_cast<const Cell*>(buf->offset_ptr());
        count = static_cast<uint32_t>(buf->used() / sizeof(Cell));
    }
};

// The cell a word of an Element operand refers to: in the running call's values when it is
// Local there (`slot` >= 0) and the caller knows them, a global where it lies, else where it
// needs no lookup.
[[gnu::always_inline]] inline const Cell* slot_of(const Cell& word, int32_t slot, const Cell* locals,
                                                  const Globals& g) {
    if (slot >= 0 && locals) return locals + slot;
    if (word.w1 == context::g_global_node && word.w1 != 0) return word.w3 < g.count ? g.values + word.w3 : nullptr;
    return context::plain_slot(&word);
}

// An index cell's integer: itself, or the integer its word holds (`local`: the word's slot
// when it is Local, else -1).
[[gnu::always_inline]] inline bool index_of(const Cell& at, int32_t local, const Cell* locals, const Globals& g,
                                            int32_t* index) {
    const Cell* i = cell::is(&at, T::Integer) ? &at : slot_of(at, local, locals, g);
    if (!i || !cell::is(i, T::Integer)) return false;
    *index = cell::get_int(i);
    return true;
}

// The cell of a block at pick index `index`, or nullptr out of its range.
[[gnu::always_inline]] inline const Cell* block_cell(const Cell* block, int32_t index) {
    memory::SeriesBuf* const buf = memory::buf(cell::node(block));
    const int64_t at = position(block, index);
    if (at < 0 || at >= static_cast<int64_t>(buf->used() / sizeof(Cell))) return nullptr;
    return reinterpret_cast<const Cell*>(buf->offset_ptr()) + at;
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
    const Globals g;
    const Cell* series = slot_of(o.cell, o.index, locals, g);
    if (!series || !plain_series(cell::type_of(series)) || !index_of(o.field, o.index_local, locals, g, index))
        return nullptr;
    for (int32_t k = 0; k < o.deeper; k++) {
        if (!cell::is(series, T::Block)) return nullptr;
        series = block_cell(series, *index);
        if (!series || !plain_series(cell::type_of(series)) ||
            !index_of(o.deeper_at[k].at, o.deeper_at[k].local, locals, g, index))
            return nullptr;
    }
    return series;
}

// The element a container's index names, as the interpreter's pick reads it.
[[gnu::always_inline]] inline const Cell* element_at(const Operand& o, const Cell* series, int32_t index) {
    if (!cell::is(series, T::Block)) [[unlikely]] return unit_element(o, series, index);
    const Cell* const at = block_cell(series, index);
    return at ? at : none::shared();
}

// The element at `i`, then `j`, of the block at `outer`, as container and element_at read it
// (any of the three nullptr: a word with no place), or nullptr where the interpreter must read.
[[gnu::always_inline]] inline const Cell* nested_element(const Operand& o, const Cell* outer, const Cell* i,
                                                         const Cell* j) {
    if (!outer || !i || !j || !cell::is(outer, T::Block) || !cell::is(i, T::Integer) || !cell::is(j, T::Integer))
        return nullptr;
    const Cell* const row = block_cell(outer, cell::get_int(i));
    if (!row) return nullptr;
    if (cell::is(row, T::Block)) [[likely]] {
        const Cell* const element = block_cell(row, cell::get_int(j));
        return element ? element : none::shared();
    }
    return plain_series(cell::type_of(row)) ? unit_element(o, row, cell::get_int(j)) : nullptr;
}

// The element at `i` of the series at `series`, as read reads an Element operand of one index
// (either nullptr: a word with no place), or nullptr where the interpreter must read.
[[gnu::always_inline]] inline const Cell* element_of(const Operand& o, const Cell* series, const Cell* i) {
    if (!series || !i || !plain_series(cell::type_of(series)) || !cell::is(i, T::Integer)) return nullptr;
    return element_at(o, series, cell::get_int(i));
}

// An Element operand of deeper indexes read (see read), out of line to keep the runners'
// loops small.
[[gnu::noinline]] const Cell* read_deeper(const Operand& o, const Cell* locals);

// The element an Element operand reads, as the interpreter's pick (or path) reads it, or
// nullptr where the interpreter must (see container). `locals`: as pure steps take them (see
// pure::read). Valid until the next allocation. No allocation, no raise.
[[gnu::always_inline]] inline const Cell* read(const Operand& o, const Cell* locals) {
    if (o.deeper) [[unlikely]] return read_deeper(o, locals);
    const Globals g;
    const Cell* const series = slot_of(o.cell, o.index, locals, g);
    int32_t index = 0;
    if (!series || !plain_series(cell::type_of(series)) || !index_of(o.field, o.index_local, locals, g, &index))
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
// otherwise. `locals`: as pure steps take them. write_other is its general reading, out of
// line: fields, deeper indexes, vectors.
bool write_other(const Step& s, const Cell* value, const Cell* locals);

// The value at `value` written to the cell of the block `series` at pick index `index`, as
// write writes a block's: through the one barrier once no unit covers the block (its flag
// checked here with the owners') and the index is in range; a block! has no index to keep in
// step. False, with nothing written, otherwise.
[[gnu::always_inline]] inline bool write_block(const Cell* series, int32_t index, const Cell* value) {
    const NodeId node = cell::node(series);
    memory::SeriesBuf* const buf = memory::buf(node);
    const int64_t at = position(series, index);
    if ((buf->flags & (watch::kWatched | memory::kOwned)) ||
        at < 0 || at >= static_cast<int64_t>(buf->used() / sizeof(Cell))) [[unlikely]]
        return false;
    block::write_cells(node)[at] = *value;
    return true;
}

[[gnu::always_inline]] inline bool write(const Step& s, const Cell* value, const Cell* locals) {
    if (s.field_target || s.left.deeper) [[unlikely]] return write_other(s, value, locals);
    const Globals g;
    const Operand& o = s.left;
    const Cell* const series = slot_of(o.cell, o.index, locals, g);
    int32_t index = 0;
    if (!series || !cell::is(series, T::Block) || !index_of(o.field, o.index_local, locals, g, &index)) [[unlikely]]
        return write_other(s, value, locals);
    return write_block(series, index, value);
}

// write for a poke or set-path of a block's element whose places a fused round found for its
// run: the series at `series`, then for a path of two indexes the row at index `i` of it, the
// element at index `j` (`i` alone for one index). False, with nothing written, where write
// would not write a block's cell so (the general path then writes or raises).
[[gnu::always_inline]] inline bool write_at(const Cell* series, const Cell* i, const Cell* j, const Cell* value) {
    if (!cell::is(series, T::Block) || !cell::is(i, T::Integer)) return false;
    if (j) {
        series = block_cell(series, cell::get_int(i));
        if (!series || !cell::is(series, T::Block) || !cell::is(j, T::Integer)) return false;
        i = j;
    }
    return write_block(series, cell::get_int(i), value);
}

// The value at `value` written to the field set-path step `s` names, as the interpreter's path
// write sets it: the cells that write pushes pushed, the field marked changed and the change
// notice sent, the path's cell left with the value. The field's slot is the one found last time
// when the word there still names it. False, with nothing done, when the word holds no object!
// or the field is missing, past the values or `self` (the interpreter's path then writes it or
// raises). May run code.
bool write_field(const Step& s, const Cell* value);

}  // namespace nuv::units::access
