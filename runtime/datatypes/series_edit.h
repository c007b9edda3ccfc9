// Editing over units, shared by the text types, binary! and vector!: room at the tail, the gap an
// edit opens, the splice that fills it with a repeated run, and the frames of insert, append and
// change with their owner notices. Each type supplies only where its units come from and how
// one is written. Unit indexes count from the buffer's offset, like heads.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "runtime/cell.h"
#include "runtime/datatypes/series.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/ownership.h"
#include "runtime/stack.h"
#include "runtime/support.h"
#include "runtime/words.h"

namespace nuv::series_edit {

// The most units a series holds, and the most bytes a binary! or vector! buffer holds.
inline constexpr int64_t kMaxUnits = 2147483647;

inline int32_t units_in(NodeId node) {
    const memory::SeriesBuf* b = memory::buf(node);
    return static_cast<int32_t>(b->used() >> series::unit_shift(b->unit()));
}
// The head as the actions use it: inside 0 .. the tail.
inline int32_t head_in(const Cell* series) {
    return std::clamp(cell::head(series), 0, units_in(cell::node(series)));
}

// Room for `bytes` more bytes at the tail: a full buffer grows to the larger of the need and
// twice its size. Returns the buffer to use. May allocate.
inline memory::SeriesBuf* room(NodeId node, size_t bytes) {
    memory::SeriesBuf* b = memory::buf(node);
    if (b->tail + bytes <= b->size) return b;
    const size_t size = std::max(size_t{2} * b->size, b->used() + bytes);
    return memory::expand_series(node, (size + 15) & ~size_t{15});
}
// room for a buffer of bytes or elements: more than kMaxUnits bytes in use raises internal
// no-memory, before anything changes.
inline memory::SeriesBuf* reserve(NodeId node, int64_t bytes) {
    if (static_cast<int64_t>(memory::buf(node)->used()) + bytes > kMaxUnits) fire(Err::NoMemory);
    return room(node, static_cast<size_t>(bytes));
}

// Replaces `replaced` units at `at` by a gap of `count` units, the units after them moving up or
// down, and sets the tail. More than kMaxUnits units raises internal no-memory, before anything
// changes. Returns the gap's address. May allocate.
inline uint8_t* open_gap(NodeId node, int32_t at, int32_t replaced, int64_t count) {
    memory::SeriesBuf* b = memory::buf(node);
    const int shift = series::unit_shift(b->unit());
    const size_t used = b->used();
    if (static_cast<int64_t>(used >> shift) - replaced + count > kMaxUnits) fire(Err::NoMemory);
    const size_t gap = static_cast<size_t>(at) << shift;
    const size_t cut = static_cast<size_t>(replaced) << shift;
    const size_t length = static_cast<size_t>(count) << shift;
    if (length > cut) b = room(node, length - cut);
    uint8_t* base = b->offset_ptr();
    if (length != cut) {
        std::memmove(base + gap + length, base + gap + cut, used - gap - cut);
        memory::counters().bytes_moved += used - gap - cut;
    }
    b->tail = b->offset + used - cut + length;
    return base + gap;
}

// The run of `*count` units from `*start` of `*node` that an edit of `target` is about to write:
// after an owner's handler has run (`heard`), which may have changed its source, it is cut to the
// units the source holds now; when it lies in the target's own buffer, which the edit moves, it is
// copied out first into a new buffer held on the argument stack as a cell of `type` (the caller
// restores the stack). May allocate.
inline void hold_run(NodeId target, TypeId type, bool heard, NodeId* node, int32_t* start,
                     int32_t* count) {
    if (heard) *count = std::clamp(units_in(*node) - *start, 0, *count);
    if (*node != target || *count <= 0) return;
    *node = memory::series_copy_range(target, static_cast<size_t>(*start),
                                      static_cast<size_t>(*count));
    *stack::reserve() = Cell{static_cast<uint32_t>(type), 0, *node, 0};
    *start = 0;
}

// Replaces `replaced` units at `at` by `dup` copies of `count` units: write(gap) stores the first
// copy without allocating, and the others repeat it. Returns the index after them.
template <class Write>
int32_t splice(NodeId target, int32_t at, int32_t replaced, int32_t count, int32_t dup,
               Write write) {
    const int64_t total = static_cast<int64_t>(count) * dup;
    uint8_t* gap = open_gap(target, at, replaced, total);
    if (count > 0) {
        write(gap);
        if (dup > 1) {
            const int shift = series::unit_shift(memory::buf(target)->unit());
            fill_pattern(gap, static_cast<size_t>(total) << shift,
                         static_cast<size_t>(count) << shift);
        }
    }
    return at + static_cast<int32_t>(total);
}

// insert and append: the owner hears of `count` units coming at the head, or at the tail with
// append, before and after; splice(at, 0, heard) writes them at that position and answers the
// index after them, which is returned. `heard` says that the first notice reached an owner, whose
// handler may have changed the series and the value: the position is then read again.
template <class Splice>
int32_t insert(Cell* series, const Cell* value, int64_t count, bool append, Splice splice) {
    const NodeId node = cell::node(series);
    const int32_t at = append ? units_in(node) : head_in(series);
    const int32_t n = static_cast<int32_t>(std::min(count, kMaxUnits));
    const bool heard =
        ownership::check(series, append ? words::w::append : words::w::insert, value, at, n);
    const int32_t now = !heard ? at : append ? units_in(node) : head_in(series);
    const int32_t end = splice(now, 0, heard);
    if (heard)
        ownership::check(series, append ? words::w::appended : words::w::inserted, value, at, n);
    return end;
}

// change: `written` units replace as many from the head, or the /part count (`part` -1: none),
// never more than there are up to the tail; the owner hears of it before and after;
// splice(at, replaced, heard) writes them at the head (read again when `heard`, as for insert)
// and answers the index after them, which is returned.
template <class Splice>
int32_t change(Cell* series, const Cell* value, int64_t written, int32_t part, Splice splice) {
    const NodeId node = cell::node(series);
    int32_t used = units_in(node);
    const int32_t at = std::clamp(cell::head(series), 0, used);
    const int32_t replaced = part < 0 ? static_cast<int32_t>(std::min<int64_t>(written, used - at))
                                      : std::min(part, used - at);
    const bool heard = ownership::check(series, words::w::change, value, at, replaced);
    int32_t now = at;
    if (heard) {
        used = units_in(node);
        now = std::clamp(cell::head(series), 0, used);
    }
    const int32_t end = splice(now, std::min(replaced, used - now), heard);
    if (heard) ownership::check(series, words::w::changed, value, at, replaced);
    return end;
}

}  // namespace nuv::series_edit
