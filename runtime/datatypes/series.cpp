// series!: the actions every series shares, over raw units. Each modifying action tells the
// series' owner before and after the change; a before-notice that reached an owner may have run
// code, so positions are re-read and clamped after it. hash! blocks keep their index in step
// through the hash table operations.
#include "runtime/datatypes/series.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "runtime/datatypes/character.h"
#include "runtime/datatypes/datatype.h"
#include "runtime/datatypes/hash_block.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/unset.h"
#include "runtime/datatypes/vector.h"
#include "runtime/datatypes/word.h"
#include "runtime/errors.h"
#include "runtime/hash.h"
#include "runtime/hashtable.h"
#include "runtime/memory.h"
#include "runtime/ownership.h"
#include "runtime/random.h"
#include "runtime/stack.h"
#include "runtime/unicode.h"
#include "runtime/watch.h"
#include "runtime/words.h"

namespace nuv::series {

namespace {

using memory::SeriesBuf;

// A series buffer seen in units; valid until the next allocation.
struct Units {
    SeriesBuf* b;
    uint32_t unit;
    // Log2 of the unit, so unit index i is byte i << shift: with 4-byte units, unit 3 starts 12
    // bytes past the offset.
    int shift;
    // Units in use, the used bytes shifted down; the head plays no part.
    int32_t len;
    // Counts from offset_ptr, so positions are relative to the series' offset, not to the buffer's
    // start.
    uint8_t* at(int32_t i) const { return b->offset_ptr() + (static_cast<size_t>(i) << shift); }
    size_t bytes(int32_t n) const { return static_cast<size_t>(n) << shift; }
};

// Recomputed after any step that can reallocate or resize the buffer, since Units holds a raw
// pointer and a length.
inline Units view(NodeId node) {
    SeriesBuf* b = memory::buf(node);
    const uint32_t unit = b->unit();
    const int shift = unit_shift(unit);
    return {b, unit, shift, static_cast<int32_t>(b->used() >> shift)};
}
Units view_of(const Cell* s) { return view(cell::node(s)); }

// The head clamped to 0 .. len.
int32_t clamped_head(const Cell* s, int32_t len) {
    return std::clamp(cell::head(s), 0, len);
}

using hash_block::index_of;

// The hash! index after `count` cells left the block at `at`.
void hash_removed(NodeId table, int32_t at, int32_t count) {
    // A table of 0 means the block has no hash index; the removed cells are replaced by none.
    if (table && count > 0) hashtable::cells_replaced(table, at, count, 0);
}

// The value that pick gives for a non-block unit lands here; valid until the next pick.
Cell g_picked{};

// The unit at `pos` as a value: the cell itself for block types, else g_picked.
Cell* unit_value(const Cell* s, const Units& v, int32_t pos) {
    const TypeId t = cell::type_of(s);
    // Cell-sized units are block cells, answered in place as a pointer into the buffer.
    if (v.unit == sizeof(Cell)) return reinterpret_cast<Cell*>(v.at(pos));
    // A vector decodes its element by its element type, a binary gives its byte as an integer!,
    // any other type gives a char! read at the unit width.
    if (t == TypeId::Vector) vector::read_elem(v.at(pos), v.unit, vector::elem_type(s), &g_picked);
    else if (t == TypeId::Binary) integer::set(&g_picked, *v.at(pos));
    else character::set(&g_picked, string::get_char(v.at(pos), v.unit));
    return &g_picked;
}

// The 0-based unit position of a 1-based pick index (negative: back from the head), or -1 when
// the index is 0 or the position lies outside the units.
int32_t pick_position(const Cell* s, int32_t index, int32_t len) {
    // Head 2: index 1 gives 2, index -1 gives 1; with len 3, index 5 gives 6, which is past the
    // units, so -1; the sum is taken in 64 bits so it cannot overflow.
    if (index == 0) return -1;
    const int64_t pos = static_cast<int64_t>(cell::head(s)) + index - (index > 0 ? 1 : 0);
    return pos < 0 || pos >= len ? -1 : static_cast<int32_t>(pos);
}

[[noreturn]] void bad_part(const Cell* part) {
    fire(Err::InvalidRefineArg, &words::w::part, part);
}

void swap_units(uint8_t* a, uint8_t* b, size_t bytes) { std::swap_ranges(a, a + bytes, b); }

// Two series whose units can move between them: both block types, both text types, or both of
// one binary or vector kind with equal units.
bool is_unit_series(TypeId t) {
    return is_any_block(t) || is_any_string(t) || t == TypeId::Binary || t == TypeId::Vector;
}

// Text types may differ in unit, since insert_units widens the target; binary and vector need the
// same type and equal units.
bool same_family(const Cell* a, const Cell* b) {
    const TypeId ta = cell::type_of(a), tb = cell::type_of(b);
    if (is_any_block(ta)) return is_any_block(tb);
    if (is_any_string(ta)) return is_any_string(tb);
    return ta == tb && (ta == TypeId::Binary || ta == TypeId::Vector) &&
           view_of(a).unit == view_of(b).unit;
}

}  // namespace

namespace {

// Copies n bytes, from one to two words' worth, as its first and last word (which may overlap).
template <class Word>
inline void copy_two_words(uint8_t* to, const uint8_t* from, size_t n) {
    // Valid for n from one to two words: the first and last word together cover every byte, as 0-7
    // and 3-10 for n 11 with 8-byte words; both are read before either is written.
    Word first, last;
    std::memcpy(&first, from, sizeof(Word));
    std::memcpy(&last, from + n - sizeof(Word), sizeof(Word));
    std::memcpy(to, &first, sizeof(Word));
    std::memcpy(to + n - sizeof(Word), &last, sizeof(Word));
}

// Copies n bytes between buffers that do not overlap: up to 16 of them without a call, as the
// short parts of a text mostly are.
inline void copy_bytes(uint8_t* to, const uint8_t* from, size_t n) {
    if (n > 16) std::memcpy(to, from, n);
    else if (n >= 8) copy_two_words<uint64_t>(to, from, n);
    else if (n >= 4) copy_two_words<uint32_t>(to, from, n);
    else for (size_t i = 0; i < n; i++) to[i] = from[i];
}

}  // namespace

NodeId copy_units(NodeId source, int32_t start, int32_t count, int32_t least) {
    constexpr uint32_t kNotCopied = memory::kLocationBits | memory::kOwned | memory::kOwner |
                                    memory::kMark | watch::kWatched | memory::kBootCode;
    constexpr uint32_t kShape = memory::kUnitMask | memory::kInUse | memory::kAllocated;
    const uint32_t flags = memory::buf(source)->flags;
    const uint32_t unit = flags & memory::kUnitMask;
    // No room asked for and no flag to carry: the copy shares the empty buffer of its unit.
    if (count == 0 && least == 0 && !(flags & ~(kNotCopied | kShape))) return memory::alloc_empty(unit);
    const NodeId fresh = memory::alloc_series_holding(static_cast<size_t>(count), static_cast<size_t>(least), unit);
    const Units from = view(source);
    SeriesBuf* to = memory::buf(fresh);
    copy_bytes(to->data(), from.at(start), from.bytes(count));
    // The source's flags minus the per-buffer ones, the fresh buffer's own location bits, and
    // marked allocated.
    to->flags = (from.b->flags & ~kNotCopied) | (to->flags & memory::kLocationBits) |
                memory::kAllocated;
    // The copy starts at the buffer's data with its count units in use, whatever the source's
    // offset was.
    to->offset = 0;
    to->tail = from.bytes(count);
    return fresh;
}

namespace {

// Inserts `count` units of `source` from `from` into `target` at unit `at` (two buffers of one
// family); a text target is widened first when the source's unit is wider.
void insert_units(NodeId target, int32_t at, NodeId source, int32_t from, int32_t count) {
    const uint32_t su = memory::buf(source)->unit();
    // Widened before the view is taken, so sizes below use the final unit; at must lie within
    // 0..len.
    if (memory::buf(target)->unit() < su) unicode::widen(target, su);
    watch::series_written(target);
    Units t = view(target);
    const size_t need = t.b->tail + t.bytes(count);
    if (need > t.b->size) {
        // Grows to the larger of the bytes needed beyond the offset or twice the old size, then
        // views again because the buffer may have moved.
        memory::expand_series(target, std::max(need - t.b->offset, size_t{2} * t.b->size));
        t = view(target);
    }
    // Opens a gap of count units at at by shifting the rest up; the moved bytes are counted.
    std::memmove(t.at(at + count), t.at(at), t.bytes(t.len - at));
    memory::counters().bytes_moved += t.bytes(t.len - at);
    const Units s = view(source);
    // copy_chars takes both unit widths, so a narrower source can be written into a widened
    // target.
    string::copy_chars(t.at(at), t.unit, s.at(from), s.unit, count);
    t.b->tail += t.bytes(count);
}

// Removes `count` units at `at` (within the units).
void delete_units(NodeId node, int32_t at, int32_t count) {
    watch::series_written(node);
    Units v = view(node);
    // Closes the gap by shifting the tail down; at + count must not pass len.
    std::memmove(v.at(at), v.at(at + count), v.bytes(v.len - at - count));
    memory::counters().bytes_moved += v.bytes(v.len - at - count);
    v.b->tail -= v.bytes(count);
}

[[noreturn]] void fire_move_bad(const Cell* origin, const Cell* target) {
    Cell a, b;
    datatype::set(&a, cell::type_of(origin));
    datatype::set(&b, cell::type_of(target));
    fire(Err::MoveBad, &a, &b);
}

// Compares resolved symbols, so two SymIds that resolve alike count as the same field.
bool is_field(SymId field, SymId name) { return symbol::resolve(field) == symbol::resolve(name); }

bool is_plain_word(const Cell* c) {
    const TypeId t = cell::type_of(c);
    return t == TypeId::Word || t == TypeId::SetWord || t == TypeId::LitWord ||
           t == TypeId::GetWord;
}

}  // namespace

// ---- Shared operations ----

bool is_at_tail(const Cell* series) { return cell::head(series) >= view_of(series).len; }

// Units from the offset to the tail, ignoring the head.
int32_t buffer_length(const Cell* series) { return view_of(series).len; }

// A head past the tail is pulled back to the tail and stored: head 7 with len 5 becomes 5 and
// answers 0, or 5 from the start; a negative head answers the whole length.
int32_t length(Cell* series, bool from_start) {
    const int32_t len = view_of(series).len;
    const int32_t head = cell::head(series);
    if (head > len) {
        cell::set_head(series, len);
        return from_start ? len : 0;
    }
    if (from_start) return len;
    return head < 0 ? len : len - head;
}

// Moves only when the target is not past the tail, and answers whether it reaches or passes the
// tail: head 4, len 5, n 2 leaves the head at 4 and answers true.
bool move_head(Cell* series, int32_t n) {
    const int64_t to = static_cast<int64_t>(cell::head(series)) + n;
    const int32_t len = view_of(series).len;
    if (to <= len) cell::set_head(series, static_cast<int32_t>(to));
    return to >= len;
}

void skip_index(bool at) {
    Cell* s = stack::arg(0);
    const Cell* n = stack::arg(1);
    if (!cell::is(n, TypeId::Integer)) fire(Err::InvalidArg, n);
    const int64_t by = integer::get(n);
    // at is 1-based for positive counts only: head 2, at 3 gives 4, skip 3 gives 5; the sum is
    // clamped to 0..len in 64 bits before narrowing.
    const int64_t k = at && by > 0 ? 1 : 0;
    const int64_t to = static_cast<int64_t>(cell::head(s)) + by - k;
    cell::set_head(s, static_cast<int32_t>(std::clamp<int64_t>(to, 0, view_of(s).len)));
}

// A limit in another position of the same series counts units between the clamped heads, negative
// when it lies before: series head 2 and limit head 5 give 3.
int32_t part_limit(const Cell* series, const Cell* part) {
    if (cell::is(part, TypeId::Integer)) return integer::get(part);
    if (cell::type_of(part) == cell::type_of(series) && cell::node(part) == cell::node(series)) {
        const int32_t len = view_of(series).len;
        return clamped_head(part, len) - clamped_head(series, len);
    }
    bad_part(part);
}

// ---- Navigation ----

void at() { skip_index(true); }
void skip() { skip_index(false); }
void head() { cell::set_head(stack::arg(0), 0); }
void tail() { cell::set_head(stack::arg(0), view_of(stack::arg(0)).len); }
void next() { move_head(stack::arg(0), 1); }
void back() {
    Cell* s = stack::arg(0);
    // Steps back only from 1 or more, so the head never goes negative.
    if (cell::head(s) >= 1) cell::set_head(s, cell::head(s) - 1);
}
void is_head() { logic::set(stack::arg(0), cell::head(stack::arg(0)) == 0); }
void is_tail() { logic::set(stack::arg(0), is_at_tail(stack::arg(0))); }
int32_t index_answer(int32_t head) {
    // head + 1 would overflow at INT32_MAX, so that is raised instead.
    if (head == INT32_MAX) fire(Err::Overflow);
    return head + 1;
}

void is_index() { integer::set(stack::arg(0), index_answer(cell::head(stack::arg(0)))); }
// Counts from the head, through length's clamping of a head past the tail.
int32_t is_length(Cell* value) { return length(value, false); }

// ---- Reading and writing by index ----

const Cell* pick(Cell* series, int32_t index, Cell*) {
    const Units v = view_of(series);
    const int32_t pos = pick_position(series, index, v.len);
    // A position outside the units answers the shared none.
    return pos < 0 ? none::shared() : unit_value(series, v, pos);
}

Cell* poke(Cell* series, int32_t index, Cell* value, Cell*) {
    const TypeId t = cell::type_of(series);
    int32_t pos = pick_position(series, index, view_of(series).len);
    if (pos < 0) fire_int(Err::OutOfRange, index);
    if (t == TypeId::Vector) vector::check_class(series, value);
    const bool text = is_any_string(t);
    if (text && !cell::is(value, TypeId::Char)) fire(Err::InvalidArg, value);
    if (t == TypeId::Binary && !cell::is(value, TypeId::Integer) && !cell::is(value, TypeId::Char))
        fire(Err::InvalidArg, value);
    // The value is held by value across the notice, and the position is checked again after it,
    // since the notice may run code that changes the value or shortens the series.
    const Cell v = *value;
    const bool owned = ownership::check(series, words::w::poke, &v, pos, 1);
    if (owned && pos >= view_of(series).len) fire_int(Err::OutOfRange, index);
    const NodeId node = cell::node(series);
    if (text) {
        string::write_char(node, pos, character::get(&v));
    } else if (t == TypeId::Binary) {
        *view(node).at(pos) = static_cast<uint8_t>(v.w2);
    } else if (t == TypeId::Vector) {
        const Units u = view(node);
        vector::set_elem(u.at(pos), &v, u.unit);
    } else {
        watch::series_written(node);
        *reinterpret_cast<Cell*>(view(node).at(pos)) = v;
        // Writing a block cell leaves its hash index stale until rewritten is told.
        hash_block::rewritten(series, pos, 1);
    }
    if (owned) ownership::check(series, words::w::poked, &v, pos, 1);
    return value;
}

// ---- Removing ----

void clear(Cell* series) {
    const int32_t len = view_of(series).len;
    // A negative head clears from 0; a head at or past the tail changes nothing and sends no
    // notice.
    const int32_t head = std::max(cell::head(series), 0);
    if (head >= len) return;
    ownership::check(series, words::w::clear, nullptr, head, len - head);
    const Units v = view_of(series);
    if (head < v.len) {
        watch::series_written(cell::node(series));
        // Truncates by setting the tail at head, after the notice and on a fresh view, so no units
        // are moved.
        v.b->tail = v.b->offset + v.bytes(head);
        hash_removed(index_of(series), head, v.len - head);
    }
    ownership::check(series, words::w::cleared, nullptr, head, len - head);
}

Cell* remove(Cell* series, Cell* part, Cell* key) {
    // A count below 1 leaves the series unchanged and answers it.
    int32_t count = part ? part_limit(series, part) : 1;
    if (count < 1) return series;
    int32_t start = clamped_head(series, view_of(series).len);
    if (key) {
        // Searches a pushed copy so find can move the copy's head without touching the argument;
        // the mark pops it on both paths.
        stack::Mark mark;
        Cell* probe = stack::push(series);
        auto find = lookup<&ActionRow::find>(series, ActionId::Find);
        const Cell* found = find(probe, key, nullptr, false, true, false, false, nullptr, nullptr,
                                 false, false, false, false);
        if (cell::is(found, TypeId::None)) {
            mark.restore();
            return none::shared();
        }
        start = cell::head(found);
        mark.restore();
        // One more than the part, so the found unit and the units after it are removed.
        count++;
    }
    int32_t len = view_of(series).len;
    if (start >= len) return series;
    // Clamped to the units left after start, then again after the notice, whose code may have
    // shortened the series.
    count = std::min(count, len - start);
    const bool owned = ownership::check(series, words::w::remove, nullptr, start, count);
    if (owned) {
        len = view_of(series).len;
        if (start >= len) return series;
        count = std::min(count, len - start);
    }
    delete_units(cell::node(series), start, count);
    hash_removed(index_of(series), start, count);
    if (owned) ownership::check(series, words::w::removed, nullptr, start, count);
    return series;
}

// ---- Reordering ----

Cell* reverse(Cell* series, Cell* part, Cell* skip) {
    const int32_t len = view_of(series).len;
    if (cell::head(series) >= len) return series;
    const int32_t head = std::max(cell::head(series), 0);
    int32_t count = len - head;
    if (part) {
        count = std::min(part_limit(series, part), count);
        if (count < 1) return series;
    }
    int32_t size = 1;
    if (skip) {
        if (!cell::is(skip, TypeId::Integer)) fire(Err::InvalidRefineArg, &words::w::skip, skip);
        size = integer::get(skip);
        // A skip equal to the count reverses nothing; checked before the range checks, so it
        // answers even for sizes the checks would refuse.
        if (size == count) return series;
        if (size < 1) fire(Err::OutOfRange, skip);
        if (count < size || count % size != 0) fire(Err::InvalidRefineArg, &words::w::skip, skip);
    }
    const bool owned = ownership::check(series, words::w::reverse, nullptr, head, count);
    const Units v = view_of(series);
    // After the notice the count is clamped to what is left from the head and rounded down to
    // whole records.
    if (owned) count = std::min(count, std::max(v.len - head, 0)) / size * size;
    watch::series_written(cell::node(series));
    // Swaps records of size units from both ends: head 0, len 6, skip 2 swaps units 0-1 with 4-5
    // and leaves 2-3.
    for (int32_t i = head, j = head + count - size; i < j; i += size, j -= size)
        swap_units(v.at(i), v.at(j), v.bytes(size));
    hash_block::rewritten(series, head, count);
    if (owned) ownership::check(series, words::w::reversed, nullptr, head, count);
    return series;
}

Cell* random(Cell* value, bool seed, bool secure, bool only) {
    Units v = view_of(value);
    const int32_t head = clamped_head(value, v.len);
    int32_t n = v.len - head;
    if (seed) {
        // Seeds the generator from a hash of the bytes from the head, and answers unset!.
        random::mt_seed(hash::murmur3(v.at(head), v.bytes(n)));
        unset::set(value);
        return value;
    }
    if (only) {
        if (n == 0) {
            none::set(value);
            return value;
        }
        // The draw is used as 1-based, so 1 picks the head.
        const int32_t pos = head + random::random_in_range(secure, n) - 1;
        *value = *unit_value(value, view_of(value), pos);
        return value;
    }
    const bool owned = ownership::check(value, words::w::random, nullptr, head, n);
    v = view_of(value);
    if (owned) n = std::max(v.len - head, 0);
    watch::series_written(cell::node(value));
    // Each step swaps the unit at pos with one drawn from the left units after it, itself
    // included; a draw of 1 leaves it in place.
    for (int32_t pos = head, left = n; left > 0; pos++, left--) {
        const int32_t k = random::random_in_range(secure, left);
        if (k > 1) swap_units(v.at(pos), v.at(pos + k - 1), v.bytes(1));
    }
    // Units moved anywhere, so the whole hash index is rebuilt.
    if (NodeId table = index_of(value)) hashtable::rebuild(table);
    if (owned) ownership::check(value, words::w::randomized, nullptr, head, n);
    return value;
}

void move(Cell* origin, Cell* target, Cell* part) {
    int32_t len = view_of(origin).len;
    if (cell::head(origin) >= len) return;
    const int32_t from = std::max(cell::head(origin), 0);
    int32_t count = part ? part_limit(origin, part) : 1;
    if (count < 1) return;
    // The count is clamped first so every notice and bound below sees the real range.
    count = std::min(count, len - from);
    if (!is_unit_series(cell::type_of(target))) fire_move_bad(origin, target);
    const NodeId onode = cell::node(origin), tnode = cell::node(target);

    if (onode == tnode) {
        // The moved units end up starting at the target's position.
        const int32_t to = clamped_head(target, len);
        // Trace for len 5, from 1, count 2, to 3: to + count is 5, so the move goes ahead and the
        // rotation puts old units 1-2 at 3-4; a to of 4 would run past the tail and is ignored.
        if (to == from || (to > from && to + count > len)) return;
        const bool owned = ownership::check(origin, words::w::move, nullptr, from, count);
        // The notice may have shortened the buffer, so the range is checked again.
        if (owned && std::max(to, from) + count > view(onode).len) return;
        watch::series_written(onode);
        const Units v = view(onode);
        if (to > from) std::rotate(v.at(from), v.at(from + count), v.at(to + count));
        else std::rotate(v.at(to), v.at(from), v.at(from + count));
        if (NodeId table = index_of(origin))
            hashtable::block_move(table, to > from ? to + count : to, from, count);
        if (owned) ownership::check(origin, words::w::moved, nullptr, from, count);
        return;
    }

    if (!same_family(origin, target)) fire_move_bad(origin, target);
    // Both cells are held by value: inserting into the target may move any buffer.
    const Cell o = *origin, t = *target;
    const bool owned_o = ownership::check(&o, words::w::move, nullptr, from, count);
    const bool owned_t =
        ownership::check(&t, words::w::move, nullptr, clamped_head(&t, view(tnode).len), count);
    // Notices for both series came first, so the origin's length and the target's head are read
    // again before any units move.
    len = view(onode).len;
    if (from >= len) return;
    count = std::min(count, len - from);
    const int32_t to = clamped_head(&t, view(tnode).len);
    // Inserts before deleting, so the units are still in the origin while they are copied.
    insert_units(tnode, to, onode, from, count);
    delete_units(onode, from, count);
    hash_removed(index_of(&o), from, count);
    // The target's index gains count cells at to, replacing none.
    if (NodeId table = index_of(&t)) hashtable::cells_replaced(table, to, 0, count);
    if (owned_o) ownership::check(&o, words::w::moved, nullptr, from, count);
    if (owned_t) ownership::check(&t, words::w::moved, nullptr, to, count);
}

// ---- Copying ----

Cell* copy(Cell* series, Cell* result, Cell* part, bool, Cell*) {
    const int32_t len = view_of(series).len;
    const int32_t head = cell::head(series) < 0 ? 0 : cell::head(series);
    int64_t start = head;
    int64_t count = head > len ? 0 : len - head;
    if (part) {
        if (cell::is(part, TypeId::Pair)) {
            const int64_t x = static_cast<int32_t>(part->w2), y = static_cast<int32_t>(part->w3);
            // A pair x by y is two 1-based positions from the head: head 0 and 2x5 copy from 1 for
            // 3 units; y below x copies nothing.
            start = std::max<int64_t>(head + x - (x < 0 ? 0 : 1), 0);
            count = y < x ? 0 : y - x;
        } else {
            count = part_limit(series, part);
        }
    }
    // A negative count copies backwards from the start: head 4 and part -2 copy units 2-3; going
    // past 0 copies from 0 up to the head.
    if (count < 0) {
        count = -count;
        start -= count;
        if (start < 0) {
            start = 0;
            count = head;
        }
    }
    // Start and count are clamped into the units last, so the copy never reads past the tail.
    if (start > len) start = len;
    if (start + count > len) count = len - start;

    const Cell source = *series;
    const NodeId fresh =
        copy_units(cell::node(&source), static_cast<int32_t>(start), static_cast<int32_t>(count));
    const TypeId t = cell::type_of(&source);
    *result = Cell{static_cast<uint32_t>(t) | (source.header & cell::kNewLine), 0, fresh,
                   t == TypeId::Vector ? source.w3 : 0};
    return result;
}

Cell* take(Cell* series, Cell* part, bool, bool last) {
    // Held by value, as the argument cell is overwritten with the result.
    const Cell source = *series;
    const NodeId node = cell::node(&source);
    int32_t len = view(node).len;
    const int32_t head = std::max(cell::head(&source), 0);
    // Nothing at or past the head answers none.
    if (head >= len) {
        none::set(series);
        return series;
    }
    const int32_t available = len - head;
    int32_t start = head;
    int32_t count = 1;
    if (part) {
        if (cell::is(part, TypeId::Integer)) {
            count = integer::get(part);
        } else {
            part_limit(&source, part);  // raises for a limit of another series
            const int32_t at = clamped_head(part, len);
            // With last, a limit at position p takes from p to the tail; otherwise it takes from
            // the head up to p.
            count = last ? len - at : std::max(at - head, 0);
        }
        if (count < 0 && !last) {
            count = count < -head ? head : -count;  // -count overflows for the smallest integer
            start = head - count;
        } else {
            // Clamped to what is left from the head, at least 1 with last, which then takes from
            // the tail end: len 5, head 1, part 3 with last gives start 2, count 3.
            count = std::min(std::max(count, last ? 1 : 0), available);
            if (last) start = len - count;
        }
        // A count that ends at 0 takes the one unit at the head instead.
        if (count == 0) {
            count = 1;
            start = head;
        }
    } else if (last) {
        // Without a part, last takes the final unit.
        start = len - 1;
    }

    const bool owned = ownership::check(&source, words::w::take, nullptr, start, count);
    if (owned) {
        len = view(node).len;
        if (start >= len) {
            none::set(series);
            return series;
        }
        count = std::min(count, len - start);
    }
    const NodeId fresh = copy_units(node, start, count);
    // Copied before deleting, since the copy reads the units the delete removes.
    delete_units(node, start, count);
    hash_removed(index_of(&source), start, count);
    const TypeId t = cell::type_of(&source);
    *series = Cell{static_cast<uint32_t>(t), 0, fresh, t == TypeId::Vector ? source.w3 : 0};
    if (t == TypeId::Hash) {
        // A taken hash! gets its own index built over the fresh block, stored in word 3.
        const NodeId index = hashtable::make(count, series, hashtable::Kind::Hash, 0);
        series->w3 = index;
    }
    if (owned) ownership::check(&source, words::w::taken, nullptr, start, count);
    return series;
}

// ---- Ownership fields ----

void reflect(Cell* value, SymId field) {
    // Only the owned field is known; any other raises not-done.
    if (!is_field(field, words::sym::owned)) fire(Err::NotDone);
    const Cell* entry = ownership::owner_of(value);
    // Answers the cell after the owner's entry, or none when the series has no owner.
    stack::set_last(entry ? entry + 1 : none::shared());
}

Cell* modify(Cell* target, Cell* field, Cell* value, bool) {
    // A field other than the owned word leaves the series as it is and answers the value.
    if (!word::is_any_word_type(cell::type_of(field)) ||
        !is_field(word::symbol_of(field), words::sym::owned))
        return value;
    if (cell::is(value, TypeId::None)) {
        // none removes the series' owner.
        ownership::unbind(target);
        return value;
    }
    // The owner and its field word are the block's first two values.
    if (!cell::is(value, TypeId::Block)) fire(Err::InvalidArg, value);
    const Units v = view_of(value);
    const int32_t head = clamped_head(value, v.len);
    if (v.len - head < 2) fire(Err::InvalidArg, value);
    const Cell* pair = reinterpret_cast<const Cell*>(v.at(head));
    // The first value must be an object! and the second one of the four plain word types, or the
    // value is refused.
    if (!cell::is(pair, TypeId::Object) || !is_plain_word(pair + 1)) fire(Err::InvalidArg, value);
    ownership::bind(target, pair, pair + 1);
    return value;
}

// No parent: every slot named here is the type's own, and every unnamed slot is not supported.
constexpr TypeRecord kRecord{
    .id = TypeId::Series,
    .parent = TypeId::Invalid,
    .name = "series!",
    .random = series::random,
    .reflect = series::reflect,
    .at = series::at,
    .back = series::back,
    .clear = series::clear,
    .copy = series::copy,
    .head = series::head,
    .head_q = series::is_head,
    .index_q = series::is_index,
    .length_q = series::is_length,
    .move = series::move,
    .next = series::next,
    .pick = series::pick,
    .poke = series::poke,
    .remove = series::remove,
    .reverse = series::reverse,
    .skip = series::skip,
    .tail = series::tail,
    .tail_q = series::is_tail,
    .take = series::take,
    .modify = series::modify,
};

// Has to run before any type with series! as its parent registers.
void init() { registry::register_type(kRecord); }

}  // namespace nuv::series
