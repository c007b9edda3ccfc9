// string!: text cells and buffers, the text writers every form and mold uses, comparisons,
// string! form and mold, and the registration record of every string! slot. Raw unit pointers
// are taken after the last allocation of a step and used at once; loops that append re-read
// their source by index.
#include "runtime/datatypes/string.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <type_traits>
#include <vector>

#include "runtime/case_fold.h"
#include "runtime/collector.h"
#include "runtime/datatypes/bitset.h"
#include "runtime/errors.h"
#include "runtime/float_text.h"
#include "runtime/stack.h"
#include "runtime/unicode.h"

namespace nuv::string {

using memory::SeriesBuf;

namespace {

// Rounds a byte count up to the next multiple of 16, e.g. 17 gives 32 and 32 stays 32; the growth
// paths below use it for the new buffer size.
constexpr size_t round16(size_t n) { return (n + 15) & ~size_t{15}; }

// The type id of the parse engine's slice cell, which keeps a length in word 3.
constexpr uint32_t kSliceType = 56;

// Every text reader and writer here goes through this check. A unit other than 1, 2 or 4 ends in
// fatal with code 101 rather than reading the buffer with a wrong stride.
uint32_t checked_unit(const SeriesBuf* b) {
    uint32_t unit = b->unit();
    if (unit != 1 && unit != 2 && unit != 4) fatal("invalid text unit", 101);
    return unit;
}

// Units in use from the buffer's offset.
inline size_t units_of(const SeriesBuf* b, uint32_t unit) { return b->used() >> unit_shift(unit); }

// The head index clamped to 0..tail.
int32_t clamped_head(const Cell* str, const SeriesBuf* b, uint32_t unit) {
    // Example: with 5 units in use, a head of 9 gives 5 and a head of -2 gives 0. The cell itself
    // is not changed.
    int32_t head = cell::head(str);
    int32_t total = static_cast<int32_t>(units_of(b, unit));
    if (head > total) return total;
    return head < 0 ? 0 : head;
}

// Widens the buffer so that cp fits; unit 1 keeps 0-255 (Latin-1), unit 2 keeps 0-0xFFFF.
SeriesBuf* fit(NodeId node, char32_t cp) {
    // The caller must use the returned buffer, because widening can replace the one it held. A
    // code point that already fits the current unit leaves the buffer as it is.
    SeriesBuf* b = memory::buf(node);
    uint32_t unit = checked_unit(b);
    uint32_t need = unicode::unit_for(cp);
    return need > unit ? unicode::widen(node, need) : b;
}

// Unlike series::is_any_string, this also accepts the parse engine's slice cell, tested on the raw
// header bits because it has no TypeId of its own here.
bool is_any_string(const Cell* v) {
    switch (cell::type_of(v)) {
    case TypeId::String:
    case TypeId::File:
    case TypeId::Url:
    case TypeId::Email:
    case TypeId::Ref:
    case TypeId::Tag: return true;
    default: return (v->header & cell::kTypeMask) == kSliceType;
    }
}

// Any operation that meets a symbol! operand ends here with not-done.
[[noreturn]] void symbols_not_done() { fire(Err::NotDone); }

// Case-insensitive matching in this file compares upper-case forms, so 'a' and 'A' both become
// 'A'.
inline char32_t fold(char32_t cp) { return case_fold::to_upper(cp); }

// The escape written after "^" for a control character or 34/94 (0: none). 30 is written in
// hexadecimal and 127 as "^~" by mold_char itself.
consteval std::array<char, 95> build_escapes() {
    // The table is indexed by code point 0..94, and mold_char reads it only under kEscapeControls.
    // Entries left at 0 mean no "^" escape.
    std::array<char, 95> t{};
    t[0] = '@';
    // Control codes 1..26 become their letters, e.g. 1 gives "^A" and 26 gives "^Z".
    for (int c = 1; c <= 26; c++) t[c] = static_cast<char>('A' + c - 1);
    // These run after the loop, so tab and line feed get "^-" and "^/" instead of the letters the
    // loop gave them.
    t[9] = '-';
    t[10] = '/';
    t[27] = '[';
    t[28] = '\\';
    t[29] = ']';
    t[31] = '_';
    t['"'] = '"';
    t['^'] = '^';
    return t;
}
constexpr auto kEscapes = build_escapes();

// Upper-case digits, so hex escapes read like "^(1E)".
constexpr char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

// ---- Makers ----

Cell* make_at(Cell* cell, size_t bytes) {
    // The cell reads as unset! while alloc_series runs and becomes string! only once w2 holds the
    // new node. A request of 0 bytes still allocates 1, with unit 1, head 0 and no conversion
    // cache in w3.
    cell::set_header(cell, TypeId::Unset);
    NodeId node = memory::alloc_series(bytes ? bytes : 1, 1, 0);
    cell->w1 = 0;
    cell->w2 = node;
    cell->w3 = 0;
    cell::set_header(cell, TypeId::String);
    return cell;
}

Cell* make_at_unit(Cell* cell, size_t units, uint32_t unit) {
    // The same as make_at, but the size is counted in units of the given width.
    if (unit != 1 && unit != 2 && unit != 4) fatal("invalid text unit", 101);
    cell::set_header(cell, TypeId::Unset);
    NodeId node = memory::alloc_series(units ? units : 1, unit, 0);
    cell->w1 = 0;
    cell->w2 = node;
    cell->w3 = 0;
    cell::set_header(cell, TypeId::String);
    return cell;
}

Cell* push(const Cell* str) { return stack::push(str); }

// With no cell given, the result goes into a slot reserved on the argument stack. The cell is set
// to unset! before decoding, so it never reads as a string! with a stale node.
Cell* load(const uint8_t* text, size_t size, Cell* cell, int32_t encoding) {
    if (!cell) cell = stack::reserve();
    *cell = Cell{static_cast<uint32_t>(TypeId::Unset), 0, 0, 0};
    NodeId node;
    switch (encoding) {
    case kUtf8: {
        size_t rest = 0;
        node = unicode::load_utf8(text, size, 0, &rest, false);
        // rest is the number of trailing bytes that form an incomplete UTF-8 sequence. Any such
        // bytes raise invalid UTF-8 naming exactly those bytes.
        if (rest) unicode::fire_invalid_utf8(text + size - rest, rest);  // cut-off last sequence
        break;
    }
    case kUtf8Lenient: node = unicode::decode_utf8_lenient(text, size); break;
    // The size is halved into UTF-16 units, so an odd final byte is not decoded.
    case kUtf16le:
        node = unicode::load_utf16le(reinterpret_cast<const char16_t*>(text), size / 2, nullptr,
                                     false);
        break;
    // Any other encoding number raises no-codec carrying that number.
    default: fire_int(Err::NoCodec, encoding);
    }
    cell->w2 = node;
    cell::set_header(cell, TypeId::String);
    return cell;
}

// The new string! lives in a reserved stack slot, which the caller is left to release.
Cell* load_new(const uint8_t* text, size_t size, int32_t encoding) {
    return load(text, size, nullptr, encoding);
}

// The mark is restored only after the decoded cell is copied into the block's new tail slot. The
// returned cell is inside the block's buffer.
Cell* load_at(const uint8_t* text, size_t size, Cell* block, int32_t encoding) {
    stack::Mark mark;
    Cell* fresh = load(text, size, nullptr, encoding);  // kept on the stack while allocating
    Cell* slot = memory::series_alloc_tail(cell::node(block));
    *slot = *fresh;
    mark.restore();
    return slot;
}

// ---- Readers ----

int32_t length(const Cell* str) {
    // A head at or past the tail gives 0, and a negative head counts from unit 0. Example: 5 units
    // with head 7 gives 0.
    const SeriesBuf* b = memory::buf_of(str);
    uint32_t unit = checked_unit(b);
    return static_cast<int32_t>(units_of(b, unit)) - clamped_head(str, b, unit);
}

// Counts all units in use and ignores the head.
int32_t length_abs(const Cell* str) {
    const SeriesBuf* b = memory::buf_of(str);
    return static_cast<int32_t>(units_of(b, checked_unit(b)));
}

// Unlike head_ptr, this writes the clamp back into the cell when the head lies past the tail. A
// negative head is left stored as it is.
uint8_t* rs_head(Cell* str) {
    SeriesBuf* b = memory::buf_of(str);
    uint32_t unit = checked_unit(b);
    int32_t total = static_cast<int32_t>(units_of(b, unit));
    if (cell::head(str) > total) cell::set_head(str, total);
    return const_cast<uint8_t*>(head_ptr(str));
}

const uint8_t* head_ptr(const Cell* str) {
    SeriesBuf* b = memory::buf_of(str);
    uint32_t unit = checked_unit(b);
    return b->offset_ptr() + (static_cast<size_t>(clamped_head(str, b, unit)) << unit_shift(unit));
}

bool at_tail(const Cell* str) { return length(str) <= 0; }

// The head is used raw and the index is not checked, so callers keep head plus index inside the
// units. Example: head 2 and index 1 read unit 3.
char32_t char_at(const Cell* str, int32_t index) {
    SeriesBuf* b = memory::buf_of(str);
    uint32_t unit = checked_unit(b);
    size_t at = static_cast<size_t>(cell::head(str) + index) << unit_shift(unit);
    return get_char(b->offset_ptr() + at, unit);
}

// The answer is a 0-based offset from the head, or -1 when the code point is absent. The match is
// exact, with no case folding.
int32_t find_codepoint(const Cell* str, char32_t cp) {
    uint32_t unit = unit_of(str);
    const uint8_t* p = head_ptr(str);
    for (int32_t i = 0, n = length(str); i < n; i++, p += unit)
        if (get_char(p, unit) == cp) return i;
    return -1;
}

// Only every step-th unit from the head is tested, e.g. step 2 tests offsets 0, 2, 4. A step below
// 1 counts as 1. Without case_sensitive, both sides are folded.
bool has_codepoint(const Cell* str, char32_t cp, int32_t step, bool case_sensitive) {
    uint32_t unit = unit_of(str);
    if (step < 1) step = 1;
    const uint8_t* const head = head_ptr(str);
    const char32_t want = case_sensitive ? cp : fold(cp);
    for (int64_t i = 0, n = length(str); i < n; i += step) {
        char32_t c = get_char(head + static_cast<size_t>(i) * unit, unit);
        if ((case_sensitive ? c : fold(c)) == want) return true;
    }
    return false;
}

// Each byte of text is taken as a Latin-1 code point, so a unit above 0xFF never matches. An empty
// text matches anything, and a text longer than the rest of the series fails.
bool starts_with_cstr(const Cell* str, const char* text) {
    uint32_t unit = unit_of(str);
    const uint8_t* p = head_ptr(str);
    int32_t n = length(str);
    for (int32_t i = 0; text[i]; i++, p += unit) {
        if (i >= n) return false;
        char32_t c = get_char(p, unit);
        if (c > 0xFF || c != static_cast<uint8_t>(text[i])) return false;
    }
    return true;
}

// ---- Buffer writers ----

void copy_chars(uint8_t* dest, uint32_t tu, const uint8_t* src, uint32_t su, int32_t count) {
    // tu and su are the target and source unit widths. Equal widths copy the bytes straight;
    // otherwise each code point is read and rewritten at the target width.
    if (su == tu) {
        std::memcpy(dest, src, static_cast<size_t>(count) * tu);
        return;
    }
    for (size_t i = 0; i < static_cast<size_t>(count); i++)
        put_char(dest + i * tu, tu, get_char(src + i * su, su));
}

// The buffer is fitted before the unit is read, so the new code point is written at the possibly
// widened width. The buffer is fetched again because growing the tail can move it.
SeriesBuf* append_char(NodeId node, char32_t cp) {
    SeriesBuf* b = fit(node, cp);
    uint32_t unit = b->unit();
    put_char(memory::series_alloc_tail_bytes(node, unit), unit, cp);
    return memory::buf(node);
}

// The code point is written in place and the tail does not move, so the index is expected to lie
// inside the used units.
SeriesBuf* write_char(NodeId node, int32_t index, char32_t cp) {
    SeriesBuf* b = fit(node, cp);
    uint32_t unit = b->unit();
    put_char(b->offset_ptr() + (static_cast<size_t>(index) << unit_shift(unit)), unit, cp);
    return b;
}

// The index may lie past the tail. Units between the old tail and the index become spaces, and the
// tail moves to index+1. Example: with 3 units, poking index 5 makes units 3 and 4 spaces and
// leaves 6 units.
SeriesBuf* poke_char(NodeId node, int32_t index, char32_t cp) {
    SeriesBuf* b = fit(node, cp);
    uint32_t unit = b->unit();
    const int shift = unit_shift(unit);
    const size_t end = (static_cast<size_t>(index) + 1) << shift;  // bytes from the offset
    if (b->offset + end > b->size) b = memory::expand_series(node, round16(2 * end));
    size_t count = units_of(b, unit);
    uint8_t* base = b->offset_ptr();
    if (static_cast<size_t>(index) >= count) {
        for (size_t i = count; i < static_cast<size_t>(index); i++)
            put_char(base + (i << shift), unit, U' ');
        b->tail = b->offset + end;
    }
    put_char(base + (static_cast<size_t>(index) << shift), unit, cp);
    return b;
}

// The buffer grows by at least one unit when full. Every unit from the index to the tail then
// shifts up one place before the code point is stored.
SeriesBuf* insert_char(NodeId node, int32_t index, char32_t cp) {
    SeriesBuf* b = fit(node, cp);
    uint32_t unit = b->unit();
    if (b->tail + unit > b->size) b = memory::expand_series(node, round16(size_t{2} * b->size + unit));
    uint8_t* at = b->offset_ptr() + (static_cast<size_t>(index) << unit_shift(unit));
    std::memmove(at + unit, at, static_cast<size_t>(b->tail_ptr() - at));
    put_char(at, unit, cp);
    b->tail += unit;
    return b;
}

// This only shortens. When units is at or above the current count, or the end would fall outside
// the buffer, nothing changes.
void trim_min(NodeId node, size_t units) {
    SeriesBuf* b = memory::buf(node);
    size_t bytes = units << unit_shift(checked_unit(b));
    if (bytes < b->used() && b->offset + bytes <= b->size) b->tail = b->offset + bytes;
}

// ---- Cell writers ----

void remove_units(Cell* str, int32_t index, int32_t count) {
    // An index outside 0..tail-1, or a count of 0 or less, does nothing. The count is capped at
    // the rest, e.g. 10 units, index 8, count 5 removes 2.
    SeriesBuf* b = memory::buf_of(str);
    uint32_t unit = checked_unit(b);
    int32_t total = static_cast<int32_t>(units_of(b, unit));
    if (index < 0 || index >= total || count <= 0) return;
    if (count > total - index) count = total - index;
    const int shift = unit_shift(unit);
    uint8_t* at = b->offset_ptr() + (static_cast<size_t>(index) << shift);
    uint8_t* from = at + (static_cast<size_t>(count) << shift);
    std::memmove(at, from, static_cast<size_t>(b->tail_ptr() - from));
    b->tail -= static_cast<size_t>(count) << shift;
}

// The byte count becomes units at the source's width and is capped at the length from the source
// head. The units are first copied out as code points, because insert_char may widen or move the
// target buffer.
void move_units(Cell* source, Cell* target, size_t bytes) {
    const uint32_t unit = unit_of(source);
    int32_t count = static_cast<int32_t>(bytes >> unit_shift(unit));
    if (count > length(source)) count = length(source);
    if (count <= 0) return;
    std::vector<char32_t> moved(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; i++) moved[static_cast<size_t>(i)] = char_at(source, i);
    const int32_t from = cell::head(source);
    int32_t at = cell::head(target);
    if (cell::node(source) == cell::node(target) && at >= from) {
        // One buffer: take the units out first, then put them back where the target's head
        // now points.
        remove_units(source, from, count);
        // Removing units ahead of the target shifts it down. Example: from 2, count 3, target 7
        // puts them at 4. A target inside the removed run puts them at from.
        at = at >= from + count ? at - count : from;
        for (int32_t i = 0; i < count; i++)
        insert_char(cell::node(target), at + i, moved[static_cast<size_t>(i)]);
        return;
    }
    for (int32_t i = 0; i < count; i++)
        insert_char(cell::node(target), at + i, moved[static_cast<size_t>(i)]);
    // Here the target is in another buffer or lies before the source in this one. Inserting before
    // the source pushes it up by count, so the removal starts at from+count in that case.
    remove_units(source, cell::node(source) == cell::node(target) ? from + count : from, count);
}

void concatenate(Cell* target, Cell* source, int32_t part, int32_t offset, bool keep_source,
                 Concat mode) {
    if (cell::is(target, TypeId::Symbol) || cell::is(source, TypeId::Symbol)) symbols_not_done();
    const NodeId tnode = cell::node(target);
    const NodeId snode = cell::node(source);
    uint32_t tu = checked_unit(memory::buf(tnode));
    uint32_t su = checked_unit(memory::buf(snode));
    // The narrower side is widened to match. With keep_source, the source buffer is not widened,
    // and copy_chars converts each unit instead.
    if (tu < su) {
        unicode::widen(tnode, su);
        tu = su;
    } else if (tu > su && !keep_source) {
        unicode::widen(snode, tu);
        su = tu;
    }
    // One buffer has one unit, so the source width is set equal to the target's.
    if (tnode == snode) su = tu;

    // A part of -1, or one at or above the length, takes everything from the source head.
    int32_t count = length(source);
    if (part >= 0 && part < count) count = part;
    if (count <= 0) return;
    const int32_t shead = cell::head(source) < 0 ? 0 : cell::head(source);
    const int tshift = unit_shift(tu);
    const size_t copy_bytes = static_cast<size_t>(count) << tshift;

    SeriesBuf* tb = memory::buf(tnode);
    const size_t used = tb->used();
    // Append writes at the tail; Insert and Overwrite write at offset units from the buffer start,
    // clamped to the tail. Example: 10 units in use, Overwrite at 8 with 5 units gives a tail of
    // 13.
    size_t at = mode == Concat::Append ? used : static_cast<size_t>(offset) << tshift;
    if (at > used) at = used;
    size_t needed = mode == Concat::Overwrite ? std::max(used, at + copy_bytes) : used + copy_bytes;
    // One buffer: the source range would move under the shift or the growth, so copy it out.
    std::vector<uint8_t> own;
    // The copy is taken before any move or growth, and it uses the target width, which was set
    // equal to the source's above.
    if (tnode == snode) {
        const uint8_t* s = tb->offset_ptr() + (static_cast<size_t>(shead) << tshift);
        own.assign(s, s + copy_bytes);
    }
    // Space is measured from the offset. A shortfall grows the buffer to twice the need, rounded
    // to 16.
    if (tb->size - tb->offset < needed) tb = memory::expand_series(tnode, round16(2 * needed));

    uint8_t* base = tb->offset_ptr();
    if (mode == Concat::Insert) std::memmove(base + at + copy_bytes, base + at, used - at);
    // The source pointer is read only after the growth, so it points into the buffers as they now
    // stand.
    const uint8_t* src = own.empty() ? memory::buf(snode)->offset_ptr() +
                                           (static_cast<size_t>(shead) << unit_shift(su))
                                     : own.data();
    copy_chars(base + at, tu, src, su, count);
    if (mode == Concat::Overwrite)
        tb->tail = tb->offset + std::max(used, at + copy_bytes);
    else
        tb->tail = tb->offset + used + copy_bytes;
}

// Each byte becomes one code point, as in Latin-1. Unit-1 text takes the bytes as they are; wider
// units are written one byte per unit.
void append_bytes(Cell* str, const uint8_t* bytes, size_t count) {
    if (count == 0) return;
    const NodeId node = cell::node(str);
    uint32_t unit = checked_unit(memory::buf(node));
    uint8_t* p = memory::series_alloc_tail_bytes(node, count * unit);
    if (unit == 1) {
        std::memcpy(p, bytes, count);
        return;
    }
    for (size_t i = 0; i < count; i++, p += unit) put_char(p, unit, bytes[i]);
}

void append_cstr(Cell* str, const char* text) {
    append_bytes(str, reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

// The budget falls by the bytes appended and may go negative; the caller decides what an exhausted
// budget means.
int32_t emit(Cell* buffer, const char* text, int32_t budget) {
    size_t n = std::strlen(text);
    append_bytes(buffer, reinterpret_cast<const uint8_t*>(text), n);
    return budget - static_cast<int32_t>(n);
}

// This empties the string and sets the unit bits to 1, so later writes start narrow and widen as
// needed.
void reset(Cell* str) {
    const NodeId node = cell::node(str);
    cell::set_head(str, 0);
    SeriesBuf* b = memory::own_buffer(node);  // may allocate: `str` is not read again
    b->offset = 0;
    b->tail = 0;
    b->flags = (b->flags & ~memory::kUnitMask) | 1;
}

// The in-place result is B, gap, A. Example: A="ab", gap="-", B="xyz": reversing all gives
// "zyx-ba", and the three part reversals give "xyz-ab".
void swap_regions(uint8_t* a, size_t a_len, uint8_t* b, size_t b_len, size_t gap) {
    (void)b;  // the second region starts right after the gap: a + a_len + gap
    uint8_t* end = a + a_len + gap + b_len;
    std::reverse(a, end);  // now reversed(B) reversed(gap) reversed(A)
    std::reverse(a, a + b_len);
    std::reverse(a + b_len, a + b_len + gap);
    std::reverse(a + b_len + gap, end);
}

// ---- Text conversions ----

const char* byte_to_hex(uint8_t byte) {
    // The answer lives in one static buffer, so the next call overwrites it. Example: 0x3F gives
    // "3F".
    static char buffer[3];
    buffer[0] = kHexDigits[byte >> 4];
    buffer[1] = kHexDigits[byte & 15];
    buffer[2] = 0;
    return buffer;
}

// All eight digits of the 32-bit pattern are written, so -1 gives "FFFFFFFF". trim skips leading
// zeros, so 0x1F gives "1F", and 0 gives "00". The buffer is static, as in byte_to_hex.
const char* int_to_hex(int32_t value, bool trim) {
    static char buffer[9];
    uint32_t v = static_cast<uint32_t>(value);
    for (int i = 7; i >= 0; i--, v >>= 4) buffer[i] = kHexDigits[v & 15];
    buffer[8] = 0;
    if (!trim) return buffer;
    if (value == 0) return "00";
    const char* p = buffer;
    while (*p == '0') p++;
    return p;
}

// A negative length is read as an empty range.
double scan_number(const uint8_t* text, int32_t start, int32_t length) {
    const char* from = reinterpret_cast<const char*>(text) + start;
    return float_text::decimal_to_float(from, from + std::max(length, 0));
}

// ---- Comparisons ----

namespace {

// first_difference uses countr_zero of x^y to find the first differing byte in address order. That
// holds only when the eight bytes load little-endian.
static_assert(std::endian::native == std::endian::little, "the unit scan reads bytes in order");

// The order of two code points that differ: -1 or 1, by their upper-case forms when fold_case;
// 0 when those are the same.
inline int32_t order_of(char32_t ca, char32_t cb, bool fold_case) {
    // Callers pass only code points that already differ. Without folding, the raw values decide;
    // with folding, 'a' and 'A' give 0 and the scan goes on.
    if (fold_case) {
        ca = fold(ca);
        cb = fold(cb);
        if (ca == cb) return 0;
    }
    return ca < cb ? -1 : 1;
}

// The index of the first unit from `from` below n that differs between a and b, both of U
// units, or n. Eight bytes at a time: equal runs are passed over without reading characters.
template <typename U>
int32_t first_difference(const uint8_t* a, const uint8_t* b, int32_t from, int32_t n) {
    // i and end are byte offsets. Example with 16-bit units: a lowest differing bit in byte 5 of
    // the word at i=8 gives unit (8+5)>>1 = 6.
    constexpr int kShift = std::countr_zero(sizeof(U));
    size_t i = static_cast<size_t>(from) << kShift;
    const size_t end = static_cast<size_t>(n) << kShift;
    for (; i + 8 <= end; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) return static_cast<int32_t>((i + (std::countr_zero(x ^ y) >> 3)) >> kShift);
    }
    for (; i < end; i++)
        if (a[i] != b[i]) return static_cast<int32_t>(i >> kShift);
    return n;
}

template <typename U>
inline char32_t unit_at(const uint8_t* p, int32_t i) {
    U v;
    std::memcpy(&v, p + static_cast<size_t>(i) * sizeof(U), sizeof(U));
    return static_cast<char32_t>(v);
}

// The order of the first n units of a and b (units A and B): equal code points are passed over
// and only a pair that differs is folded, so case folding costs nothing on equal runs.
template <typename A, typename B>
int32_t compare_units(const uint8_t* a, const uint8_t* b, int32_t n, bool fold_case) {
    // With equal widths, the scan jumps from one raw difference to the next. A pair that folds
    // equal resumes at i+1. Mixed widths compare unit by unit.
    if constexpr (std::is_same_v<A, B>) {
        for (int32_t i = 0; (i = first_difference<A>(a, b, i, n)) < n; i++)
            if (int32_t r = order_of(unit_at<A>(a, i), unit_at<A>(b, i), fold_case)) return r;
    } else {
        for (int32_t i = 0; i < n; i++) {
            const char32_t ca = unit_at<A>(a, i), cb = unit_at<B>(b, i);
            if (ca != cb)
                if (int32_t r = order_of(ca, cb, fold_case)) return r;
        }
    }
    return 0;
}

using CompareUnits = int32_t (*)(const uint8_t*, const uint8_t*, int32_t, bool);

// By the unit shifts of the two texts (units of 1, 2 and 4 bytes).
constexpr CompareUnits kCompareUnits[3][3] = {
    {compare_units<uint8_t, uint8_t>, compare_units<uint8_t, uint16_t>,
     compare_units<uint8_t, uint32_t>},
    {compare_units<uint16_t, uint8_t>, compare_units<uint16_t, uint16_t>,
     compare_units<uint16_t, uint32_t>},
    {compare_units<uint32_t, uint8_t>, compare_units<uint32_t, uint16_t>,
     compare_units<uint32_t, uint32_t>},
};

}  // namespace

// shift is 0, 1 or 2, which indexes kCompareUnits and kPrefixKeys directly. The length counts from
// the clamped head.
HeadUnits units_from_head(const Cell* str) {
    SeriesBuf* b = memory::buf_of(str);
    const uint32_t unit = checked_unit(b);
    const int shift = unit_shift(unit);
    const int32_t head = clamped_head(str, b, unit);
    return {b->offset_ptr() + (static_cast<size_t>(head) << shift),
            static_cast<int32_t>(units_of(b, unit)) - head, shift};
}

// Same answers only 0 or -1, by node and head. Equality ops at the same node and head return 0
// without reading any units.
int32_t compare_raw(const Cell* a, const Cell* b, CompareOp op, bool prefix) {
    const bool same = cell::node(a) == cell::node(b) && cell::head(a) == cell::head(b);
    if (op == CompareOp::Same) return same ? 0 : -1;
    const bool equality = op == CompareOp::Equal || op == CompareOp::NotEqual ||
                          op == CompareOp::StrictEqual || op == CompareOp::FindEqual;
    if (same && equality) return 0;
    if (cell::is(a, TypeId::Symbol) || cell::is(b, TypeId::Symbol)) symbols_not_done();

    const HeadUnits ra = units_from_head(a), rb = units_from_head(b);
    const int32_t la = ra.length;
    int32_t lb = rb.length;
    // For a slice cell, a non-negative w3 replaces b's length from head to tail.
    if ((b->header & cell::kTypeMask) == kSliceType && static_cast<int32_t>(b->w3) >= 0)
        lb = static_cast<int32_t>(b->w3);
    // Unequal lengths settle an equality op, or any op with an empty side, without reading units.
    // Example: "abc" against "ab" gives 1.
    if (!prefix && la != lb && (equality || la == 0 || lb == 0)) return la < lb ? -1 : 1;
    // Only StrictEqual and SortStrict compare case-sensitively.
    const bool fold_case = op != CompareOp::StrictEqual && op != CompareOp::SortStrict;
    if (int32_t r = kCompareUnits[ra.shift][rb.shift](ra.at, rb.at, std::min(la, lb), fold_case))
        return r;
    // With prefix, 0 means b matches the start of a. Example: "Hello" against "he" with folding
    // gives 0, while a shorter a gives -1.
    if (prefix) return la < lb ? -1 : 0;
    return la == lb ? 0 : (la < lb ? -1 : 1);
}

// The answer is 1 when equal, 0 when different, and -1 when undecided: either text is not unit 1,
// or a folding comparison meets a differing byte at or above 0x80.
int narrow_same(const Cell* a, const Cell* b, bool case_) {
    SeriesBuf* ba = memory::buf_of(a);
    SeriesBuf* bb = memory::buf_of(b);
    if (ba->unit() != 1 || bb->unit() != 1) return -1;
    const int32_t ha = clamped_head(a, ba, 1), hb = clamped_head(b, bb, 1);
    const int32_t n = static_cast<int32_t>(ba->used()) - ha;
    if (n != static_cast<int32_t>(bb->used()) - hb) return 0;
    const uint8_t* pa = ba->offset_ptr() + ha;
    const uint8_t* pb = bb->offset_ptr() + hb;
    for (int32_t i = 0; (i = first_difference<uint8_t>(pa, pb, i, n)) < n; i++) {
        const uint32_t x = pa[i], y = pb[i];
        if (case_) return 0;
        if ((x | y) >= 0x80) return -1;
        // ASCII letters fold to upper case; no other ASCII character folds to another
        if ((x | 0x20) != (y | 0x20) || (x | 0x20) - 'a' >= 26) return 0;
    }
    return 1;
}

// case_ true means no folding; the shifts must be 0..2.
bool same_units(const uint8_t* a, int shift_a, const uint8_t* b, int shift_b, int32_t n, bool case_) {
    return order_units(a, shift_a, b, shift_b, n, case_) == 0;
}

int32_t order_units(const uint8_t* a, int shift_a, const uint8_t* b, int shift_b, int32_t n,
                    bool case_) {
    return kCompareUnits[shift_a][shift_b](a, b, n, !case_);
}

namespace {

// The narrowest key field that holds cp.
int field_bits(char32_t cp) {
    // Examples: 0x41 gives 8, 0x20AC gives 16, and 0x1F600 gives 21.
    return cp <= 0xFF ? 8 : cp <= 0xFFFF ? 16 : cp <= 0x1FFFFF ? 21 : 32;
}

template <typename U, int Bits>
int prefix_key_of(const uint8_t* at, int32_t length, bool fold_case, uint64_t key[2]) {
    constexpr int kPerWord = 64 / Bits;
    constexpr char32_t kWidest = Bits == 32 ? 0xFFFFFFFF : (char32_t{1} << Bits) - 1;
    const int32_t fields = std::min(length, 2 * kPerWord);
    key[0] = key[1] = 0;
    for (int32_t i = 0; i < fields; i++) {
        char32_t cp = unit_at<U>(at, i);
        if (fold_case) cp = fold(cp);
        if (cp > kWidest) return field_bits(cp);
        key[i / kPerWord] |= static_cast<uint64_t>(cp) << (64 - Bits * (i % kPerWord + 1));
    }
    return 0;
}

// The same for one-byte units in one-byte fields: sixteen units at once, their ASCII letters
// folded eight at a time; a text with other characters to fold takes the general way.
int prefix_key_bytes(const uint8_t* at, int32_t length, bool fold_case, uint64_t key[2]) {
    // Only the first 16 bytes are loaded, the rest staying zero. Any byte at or above 0x80 under
    // folding goes to the general path, which may answer 16 for a fold above 0xFF.
    constexpr uint64_t kOnes = 0x0101010101010101;
    constexpr uint64_t kHigh = kOnes * 0x80;
    uint64_t words[2] = {0, 0};
    std::memcpy(words, at, static_cast<size_t>(std::min(length, 16)));
    if (fold_case && ((words[0] | words[1]) & kHigh))
        return prefix_key_of<uint8_t, 8>(at, length, fold_case, key);
    for (int w = 0; w < 2; w++) {
        uint64_t v = words[w];
        if (fold_case) {  // every byte below 0x80: the sums below carry into no other byte
            const uint64_t from_a = v + kOnes * (0x80 - 'a');
            const uint64_t past_z = v + kOnes * (0x80 - 'z' - 1);
            // Example 'q' (0x71): 0x71+0x1F sets the high bit, 0x71+0x05 does not, so the marked
            // 0x80 shifts to 0x20 and clears it, giving 'Q'.
            v ^= (from_a & ~past_z & kHigh) >> 2;  // a-z lose their 0x20 bit
        }
        // The byte swap puts the first text byte in the top byte, the same layout
        // prefix_key_of<uint8_t, 8> builds.
        key[w] = __builtin_bswap64(v);
    }
    return 0;
}

using PrefixKey = int (*)(const uint8_t*, int32_t, bool, uint64_t[2]);

// By unit shift and field width (8, 16, 21, 32).
template <typename U>
constexpr PrefixKey kPrefixKeysOf[4] = {prefix_key_of<U, 8>, prefix_key_of<U, 16>,
                                        prefix_key_of<U, 21>, prefix_key_of<U, 32>};
// One-byte text in 8-bit fields takes the eight-bytes-at-a-time path; the other widths use the
// general template.
template <>
constexpr PrefixKey kPrefixKeysOf<uint8_t>[4] = {prefix_key_bytes, prefix_key_of<uint8_t, 16>,
                                                 prefix_key_of<uint8_t, 21>,
                                                 prefix_key_of<uint8_t, 32>};
// The first index is the unit shift and the second the field width.
constexpr const PrefixKey* kPrefixKeys[3] = {kPrefixKeysOf<uint8_t>, kPrefixKeysOf<uint16_t>,
                                             kPrefixKeysOf<uint32_t>};

}  // namespace

int prefix_key(const HeadUnits& text, bool case_, int bits, uint64_t key[2]) {
    // Any bits value other than 8, 16 or 21 selects 32-bit fields. case_ true disables folding.
    const int width = bits == 8 ? 0 : bits == 16 ? 1 : bits == 21 ? 2 : 3;
    return kPrefixKeys[text.shift][width](text.at, text.length, !case_, key);
}

// The text from the head needs '<', then the tag's n units, then '>'. Example: a 3-unit tag needs
// at least 5 units, with '>' at offset 4.
bool tag_brackets(const Cell* str, const Cell* tag) {
    const int32_t n = length(tag);
    if (length(str) < n + 2) return false;
    return char_at(str, 0) == U'<' && char_at(str, n + 1) == U'>';
}

// A tag! is matched inside the brackets as a prefix from head+1. Other strings are matched as
// prefixes, a char! against the first unit (folded unless StrictEqual), and any other type gives
// false.
bool match_head(const Cell* str, const Cell* value, CompareOp op) {
    if (cell::is(value, TypeId::Tag)) {
        if (!tag_brackets(str, value)) return false;
        Cell inner = *str;
        cell::set_head(&inner, cell::head(str) + 1);
        return compare_raw(&inner, value, op, true) == 0;
    }
    if (is_any_string(value)) return compare_raw(str, value, op, true) == 0;
    if (cell::is(value, TypeId::Char)) {
        if (at_tail(str)) return false;
        char32_t c = char_at(str, 0);
        char32_t want = static_cast<char32_t>(cell::get_int(value));
        if (op != CompareOp::StrictEqual) {
            c = fold(c);
            want = fold(want);
        }
        return c == want;
    }
    return false;
}

bool bitset_has(const Cell* bitset, char32_t cp) { return bitset::has(bitset, cp); }

// At the tail the answer is false; otherwise only the first unit from the head is tested against
// the bitset.
bool compare_head(const Cell* str, const Cell* bitset) {
    if (at_tail(str)) return false;
    return bitset_has(bitset, char_at(str, 0));
}

// ---- Form and mold ----

void scan_units(const uint8_t* start, const uint8_t* end, uint32_t unit, int32_t* quotes,
                int32_t* lines) {
    // The counters are added to, not reset, so callers start them at zero.
    for (const uint8_t* p = start; p < end; p += unit) {
        char32_t c = get_char(p, unit);
        if (c == U'"') ++*quotes;
        else if (c == U'\n') ++*lines;
    }
}

// The depth rises on "{" and falls on "}", and true comes at the first "}" that brings it back to
// zero. Example: "{a{b}}" goes 1, 2, 1, 0. A "}" before any "{" drives the depth negative and
// never answers true.
bool brace_closes(const uint8_t* p, const uint8_t* end, uint32_t unit) {
    int32_t depth = 0;
    for (; p < end; p += unit) {
        char32_t c = get_char(p, unit);
        if (c == U'{') {
            depth++;
        } else if (c == U'}') {
            if (--depth == 0) return true;
        }
    }
    return false;
}

namespace {

// The unit index of the first "{" in [p, end) without a matching "}" (brace_closes false), or
// the range's length when every "{" closes. One pass from the end: each "{" takes the nearest
// unclaimed "}" after it, which pairs the braces as the forward depth count does.
int32_t first_unclosed_brace(const uint8_t* p, const uint8_t* end, uint32_t unit) {
    // Example "{}{": from the end, the "{" at 2 finds no closer and becomes first, and the "}" at
    // 1 is taken by the "{" at 0, so the answer is 2.
    const int32_t n = static_cast<int32_t>((end - p) / unit);
    int32_t first = n;
    int32_t closers = 0;
    for (int32_t i = n - 1; i >= 0; i--) {
        const char32_t c = get_char(p + static_cast<size_t>(i) * unit, unit);
        if (c == U'}') {
            closers++;
        } else if (c == U'{') {
            if (closers > 0) closers--;
            else first = i;
        }
    }
    return first;
}

}  // namespace

void mold_char(Cell* buffer, char32_t cp, int escape_mode, bool all) {
    const NodeId out = cell::node(buffer);
    // A surrogate has no UTF-8 spelling the lexer reads back: only its escape round-trips.
    const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    // These take the hex form, trimmed by int_to_hex, so 30 gives "^(1E)". With all, every code
    // point above 127 does too, e.g. 0xE9 gives "^(E9)". This test runs before the table.
    if (cp == 30 || (cp >= 128 && cp <= 159) || surrogate || (all && cp > 127)) {
        append_cstr(buffer, "^(");
        append_cstr(buffer, int_to_hex(static_cast<int32_t>(cp), true));
        append_char(out, U')');
        return;
    }
    if (escape_mode == kEscapeControls) {
        if (cp < kEscapes.size() && kEscapes[cp]) {
            append_char(out, U'^');
            append_char(out, static_cast<char32_t>(kEscapes[cp]));
            return;
        }
        if (cp == 127) {
            append_cstr(buffer, "^~");
            return;
        }
    }
    append_char(out, cp);
}

// keep_source leaves the value's own buffer at its width. The budget falls by the value's length
// from its head.
int32_t form(Cell* value, Cell* buffer, Cell* part, int32_t budget) {
    const int32_t len = length(value);
    const int32_t limit = part ? cell::get_int(part) : -1;
    concatenate(buffer, value, limit, 0, true, Concat::Append);
    return budget - len;
}

// With part, only min(budget, length) units are molded, or none when the budget is negative. The
// choice of braces looks at the whole length.
int32_t mold(Cell* value, Cell* buffer, bool, bool all, bool, Cell* part, int32_t budget,
             int32_t) {
    const int32_t len = length(value);
    int32_t n = len;
    if (part) n = budget < 0 ? 0 : std::min(budget, len);
    const uint32_t unit = unit_of(value);
    const uint8_t* head = head_ptr(value);
    const uint8_t* end = head + (static_cast<size_t>(n) << unit_shift(unit));
    int32_t quotes = 0, lines = 0;
    scan_units(head, end, unit, &quotes, &lines);
    // Braces are used for 3 or more line feeds, any double quote, or 50 or more units. Example:
    // the text say "hi" is molded in braces.
    const bool braces = lines >= 3 || quotes > 0 || len >= 50;
    // From this index on every "{" is escaped (the first one without a matching "}").
    const int32_t unclosed = braces ? first_unclosed_brace(head, end, unit) : n;
    const NodeId out = cell::node(buffer);
    append_char(out, braces ? U'{' : U'"');
    int32_t depth = 0;
    for (int32_t i = 0; i < n; i++) {
        const char32_t c = char_at(value, i);  // by index: appending may move the buffer
        // In quoted form, mold_char escapes '"' and '^' through the table along with the controls.
        if (!braces) {
            mold_char(buffer, c, kEscapeControls, all);
            continue;
        }
        switch (c) {
        case U'{': {
            if (i < unclosed) {
                depth++;
                append_char(out, U'{');
            } else {
                append_cstr(buffer, "^{");
            }
            break;
        }
        case U'}':
            if (depth > 0) {
                depth--;
                append_char(out, U'}');
            } else {
                append_cstr(buffer, "^}");
            }
            break;
        case U'"': append_char(out, U'"'); break;
        case U'^': append_cstr(buffer, "^^"); break;
        default: mold_char(buffer, c, kEscapeControls, all);
        }
    }
    append_char(out, braces ? U'}' : U'"');
    // The 2 counts the opening and closing delimiter.
    return budget - n - 2;
}

// ---- For tests ----

std::string to_std_utf8(const Cell* str) {
    // Each code point from the head is encoded to UTF-8 on its own, with no check on it.
    std::string text;
    const uint32_t unit = unit_of(str);
    const uint8_t* p = head_ptr(str);
    uint8_t bytes[4];
    for (int32_t i = 0, n = length(str); i < n; i++, p += unit) {
        int k = unicode::utf8_encode_char(get_char(p, unit), bytes);
        text.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(k));
    }
    return text;
}

// w3, when not zero, names a second node, the conversion cache, which must be marked too so it
// survives a collection.
void mark(const Cell* value) {
    collector::mark_bytes(cell::node(value));
    if (value->w3) collector::mark_bytes(value->w3);  // the conversion cache, when there is one
}

// ---- Registration ----

// The actions live in string_actions.cpp.
constexpr TypeRecord kRecord{
    .id = TypeId::String,
    .parent = TypeId::Series,
    .name = "string!",
    .make = string::make,
    .to = string::to,
    .form = string::form,
    .mold = string::mold,
    .path_access = string::path_access,
    .compare = string::compare,
    .append = string::insert,
    .change = string::change,
    .find = string::find,
    .insert = string::insert,
    .select = string::select,
    .sort = string::sort,
    .swap = string::swap,
    .take = string::take,
    .trim = string::trim,
    .mark = mark,
};

// The slots named in kRecord become the string! entries in the registry.
void init() { registry::register_type(kRecord); }

}  // namespace nuv::string
