// binary!: storage helpers, the bytes a value contributes, the text form, comparison, insertion
// and change, trim and the bitwise actions. Positions are byte indexes from the buffer's
// `offset`; raw pointers are taken after an action's last allocation. Every modifying action
// tells the binary's owner before and after the change.
#include "runtime/datatypes/binary.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "runtime/collector.h"
#include "runtime/cycles.h"
#include "runtime/datatypes/base_codecs.h"
#include "runtime/datatypes/bitset.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/character.h"
#include "runtime/datatypes/image.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/series.h"
#include "runtime/datatypes/series_edit.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/tuple.h"
#include "runtime/datatypes/word.h"
#include "runtime/errors.h"
#include "runtime/ownership.h"
#include "runtime/stack.h"
#include "runtime/support.h"
#include "runtime/unicode.h"
#include "runtime/words.h"

namespace nuv::binary {

using memory::SeriesBuf;
using ownership::Notice;

namespace {

using T = TypeId;

using series_edit::head_in;
using series_edit::kMaxUnits;
using series_edit::reserve;
// One digit per nibble; mold writes binaries in upper-case hex.
constexpr char kHexUpper[] = "0123456789ABCDEF";
// A binary of this many bytes or more molds over lines of kLineBytes bytes.
constexpr int32_t kLinesFrom = 31;
// 32 bytes make 64 digits, which is the size of mold's per-line text array.
constexpr int32_t kLineBytes = 32;

// The byte count from the buffer's offset to its tail, ignoring any head.
int32_t used_of(NodeId node) { return static_cast<int32_t>(memory::buf(node)->used()); }

bool is_text(T t) { return series::is_any_string(t); }
bool is_block_like(T t) { return t == T::Block || t == T::Paren || t == T::Hash; }

// Raises with a local copy of the value as the error's argument.
[[noreturn]] void fire_value(Err id, const Cell* value) {
    Cell copy = *value;
    fire(id, &copy);
}

// Appends `count` bytes of the node's buffer from byte `start` to the binary.
void append_from(Cell* out, NodeId node, int32_t start, int64_t count) {
    // Nothing happens for a zero or negative count. The source pointer is read after reserve,
    // which may move buffers, including the source when it is the same node as out.
    if (count <= 0) return;
    SeriesBuf* b = reserve(cell::node(out), count);
    std::memcpy(b->tail_ptr(), memory::buf(node)->offset_ptr() + start, static_cast<size_t>(count));
    b->tail += static_cast<size_t>(count);
}

// The byte an integer! writes: -128..255, the negative ones as their low 8 bits.
uint8_t integer_byte(const Cell* value) {
    // For example, -1 gives 255, 200 gives 200, and -129 or 256 raise invalid-arg.
    const int32_t v = cell::get_int(value);
    if (v < -128 || v > 255) fire_value(Err::InvalidArg, value);
    return static_cast<uint8_t>(v);
}

// The UTF-8 of a text from its head, at most `cap` bytes (a sequence may be cut at the cap),
// appended to `out` (nullptr: counted only). The text cell must not lie in a series buffer.
int64_t text_bytes(Cell* out, const Cell* text, int64_t cap) {
    // The size is measured from the text's units first, then capped. With a null out or a zero
    // size, only the count is returned. For example, "é" needs 2 bytes; with cap 1 only its first
    // byte is written.
    const uint32_t unit = string::unit_of(text);
    const uint8_t* p = string::head_ptr(text);
    const size_t size =
        unicode::utf8_size_of_units(p, p + static_cast<size_t>(string::length(text)) * unit, unit);
    const int64_t n = std::min<int64_t>(static_cast<int64_t>(size), cap);
    if (!out || n == 0) return n;
    SeriesBuf* b = reserve(cell::node(out), n);
    unicode::string_write_utf8_bounded(text, b->tail_ptr(), static_cast<size_t>(n), -1, false);
    b->tail += static_cast<size_t>(n);
    return n;
}

// Returns the count even when nothing is written, so callers that pass a null out still get the
// size.
int64_t small_bytes(Cell* out, const uint8_t* bytes, int64_t count) {
    if (out && count > 0) append_bytes(out, bytes, static_cast<size_t>(count));
    return count;
}

// What an insert or change writes: `count` bytes of a buffer from `start`, or with node 0 the
// inline bytes.
struct Bytes {
    // Node 0 means the bytes are in inline_bytes, which holds up to one UTF-8 character of 4
    // bytes.
    NodeId node = 0;
    int32_t start = 0;
    int32_t count = 0;
    uint8_t inline_bytes[4]{};
};

// The value's bytes, at most `limit` (-1: all). Values other than a char, an integer or a
// binary are gathered into a scratch binary pushed on the argument stack: the caller restores
// the stack afterwards.
Bytes bytes_of(const Cell* value, int32_t limit, Mode mode) {
    // A negative limit allows up to kMaxUnits bytes.
    const int64_t cap = limit < 0 ? kMaxUnits : limit;
    Bytes b;
    switch (cell::type_of(value)) {
    case T::Integer:
        b.inline_bytes[0] = integer_byte(value);
        // A limit of 0 yields a count of 0, though the byte is still range-checked.
        b.count = static_cast<int32_t>(std::min<int64_t>(1, cap));
        return b;
    case T::Char: {
        const int n = unicode::utf8_encode_char(character::get(value), b.inline_bytes);
        b.count = static_cast<int32_t>(std::min<int64_t>(n, cap));
        return b;
    }
    case T::Binary:
        b.node = cell::node(value);
        b.start = head_in(value);
        b.count = static_cast<int32_t>(std::min<int64_t>(rs_length(value), cap));
        return b;
    default: {
        // The scratch binary stays on the argument stack, which keeps it alive through later
        // allocations. Its bytes start at 0, and every gathered byte is counted.
        Cell* scratch = make_at(stack::reserve(), 16);
        value_to_bytes(scratch, value, cap, mode);
        b.node = cell::node(scratch);
        b.count = used_of(b.node);
        return b;
    }
    }
}

// Replaces `replaced` bytes at `at` of the series' buffer by `dup` copies of the bytes, as their
// source holds them now when an owner's handler has run (`heard`). Returns the index just after
// the written bytes. A size beyond 32 bits raises internal no-memory.
int32_t splice(Cell* series, int32_t at, int32_t replaced, Bytes bytes, int32_t dup, bool heard) {
    // hold_run receives the source's node, start and count by address, so it may rewrite them
    // after an owner's handler has run. The source pointer is taken inside the fill callback, once
    // the gap exists, because opening the gap may move buffers.
    const NodeId target = cell::node(series);
    if (bytes.node)
        series_edit::hold_run(target, T::Binary, heard, &bytes.node, &bytes.start, &bytes.count);
    return series_edit::splice(target, at, replaced, bytes.count, dup, [&](uint8_t* gap) {
        const uint8_t* from =
            bytes.node ? memory::buf(bytes.node)->offset_ptr() + bytes.start : bytes.inline_bytes;
        std::memcpy(gap, from, static_cast<size_t>(bytes.count));
    });
}


// and~, or~ and xor~ over the bytes from the two heads; the longer operand's rest is copied
// (or~, xor~) or becomes zero bytes (and~).
void bitwise(ArithOp op) {
    // The result replaces argument 0.
    Cell* a = stack::arg(0);
    const Cell* b = stack::arg(1);
    if (!cell::is(b, T::Binary)) fire_value(Err::InvalidArg, b);
    const int32_t la = rs_length(a);
    const int32_t lb = rs_length(b);
    const int32_t n = std::max(la, lb);
    // The result is allocated at full size first; raw pointers into a, b and the result are only
    // taken after it.
    Cell* out = make_at(stack::reserve(), static_cast<size_t>(n));
    // No allocation from here on.
    uint8_t* w = memory::buf_of(out)->offset_ptr();
    const uint8_t* pa = rs_head(a);
    const uint8_t* pb = rs_head(b);
    const int32_t common = std::min(la, lb);
    for (int32_t i = 0; i < common; i++) {
        switch (op) {
        case ArithOp::And: w[i] = pa[i] & pb[i]; break;
        case ArithOp::Or: w[i] = pa[i] | pb[i]; break;
        default: w[i] = pa[i] ^ pb[i]; break;
        }
    }
    // With equal lengths n minus common is 0, and the tail step writes nothing. Example: a #{FF00}
    // with b #{0F} gives #{0F00} for and~, #{FF00} for or~ and #{F000} for xor~.
    const uint8_t* rest = la > lb ? pa : pb;
    if (op == ArithOp::And) std::memset(w + common, 0, static_cast<size_t>(n - common));
    else std::memcpy(w + common, rest + common, static_cast<size_t>(n - common));
    // The result is fresh, so its offset is its start; advancing the tail by n makes all n bytes
    // part of it.
    memory::buf_of(out)->tail += static_cast<size_t>(n);
    *a = *out;
}

// A binary's bytes hold no references, so only its buffer is marked.
void mark(const Cell* value) { collector::mark_bytes(cell::node(value)); }

}  // namespace

// ---- Makers ----

Cell* make_at(Cell* cell, size_t size) {
    // The cell holds no binary while the allocation runs, since an allocation may collect. A size
    // of 0 still reserves one byte, and the head starts at 0.
    cell::set_header(cell, T::Unset);
    const NodeId node = memory::alloc_series(size ? size : 1, 1, 0);
    *cell = Cell{static_cast<uint32_t>(T::Binary), 0, node, 0};
    return cell;
}

// With a null cell the binary is made on the argument stack. The tail is set to exactly length
// bytes past the offset.
Cell* load(const uint8_t* bytes, size_t length, Cell* cell) {
    if (!cell) cell = stack::reserve();
    make_at(cell, length);
    SeriesBuf* b = memory::buf_of(cell);
    if (length) std::memcpy(b->offset_ptr(), bytes, length);
    b->tail = b->offset + length;
    return cell;
}

// The new binary is rooted on the argument stack until it is appended, and then the stack is
// restored. The returned cell lies in the block's buffer.
Cell* make_in_block(Cell* block, size_t size) {
    stack::Mark mark;
    const Cell* fresh = make_at(stack::reserve(), size);
    Cell* cell = block::append_cell(block, fresh);
    mark.restore();
    return cell;
}

// ---- Readers ----

int32_t rs_length(const Cell* bin) { return used_of(cell::node(bin)) - head_in(bin); }

const uint8_t* rs_head(const Cell* bin) {
    return memory::buf_of(bin)->offset_ptr() + head_in(bin);
}

const uint8_t* rs_tail(const Cell* bin) { return memory::buf_of(bin)->tail_ptr(); }

bool rs_is_tail(const Cell* bin) { return rs_length(bin) == 0; }

// The index counts from the buffer's offset, not from the value's head.
uint8_t byte_at(const Cell* bin, int32_t index) {
    return memory::buf_of(bin)->offset_ptr()[index];
}

// The head is clamped to 0..used. With head 2 and 5 bytes, skipping 10 gives 5 and skipping -7
// gives 0.
void rs_skip(Cell* bin, int32_t n) {
    const int64_t at = static_cast<int64_t>(head_in(bin)) + n;
    cell::set_head(bin, static_cast<int32_t>(std::clamp<int64_t>(at, 0, used_of(cell::node(bin)))));
}

// Cuts the series at the head; bytes before the head stay.
void rs_clear(Cell* bin) {
    SeriesBuf* b = memory::buf_of(bin);
    b->tail = b->offset + static_cast<size_t>(head_in(bin));
}

// ---- Writers ----

void append_bytes(Cell* bin, const uint8_t* bytes, size_t length) {
    // Writes through the buffer that reserve returns, since reserving may move it.
    if (length == 0) return;
    SeriesBuf* b = reserve(cell::node(bin), static_cast<int64_t>(length));
    std::memcpy(b->tail_ptr(), bytes, length);
    b->tail += length;
}

// The offset is taken from the head and clamped to the tail, so a large offset appends.
void insert_bytes(Cell* bin, size_t offset, const uint8_t* bytes, size_t length) {
    if (length == 0) return;
    const NodeId node = cell::node(bin);
    const int64_t at = std::min<int64_t>(head_in(bin) + static_cast<int64_t>(offset), used_of(node));
    uint8_t* gap =
        series_edit::open_gap(node, static_cast<int32_t>(at), 0, static_cast<int64_t>(length));
    std::memcpy(gap, bytes, length);
}

// Big-endian order: 258 appends #{00000102}, and -1 appends #{FFFFFFFF}.
void append_int32(Cell* bin, int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    const uint8_t bytes[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                              static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    append_bytes(bin, bytes, sizeof bytes);
}

// Writing past the tail zero-fills the gap, and the tail only ever grows. With 4 bytes used,
// writing 2 bytes at 6 zeroes bytes 4 and 5 and leaves 8 bytes used.
void write_at(Cell* bin, size_t offset, const uint8_t* bytes, size_t length) {
    const NodeId node = cell::node(bin);
    const int64_t at = static_cast<int64_t>(head_in(bin)) + static_cast<int64_t>(offset);
    const int64_t end = at + static_cast<int64_t>(length);
    const int64_t used = used_of(node);
    SeriesBuf* b = end > used ? reserve(node, end - used) : memory::buf(node);
    if (at > used) std::memset(b->offset_ptr() + used, 0, static_cast<size_t>(at - used));
    std::memcpy(b->offset_ptr() + at, bytes, length);
    if (end > used) b->tail = b->offset + static_cast<size_t>(end);
}

// ---- Values as bytes ----

uint8_t byte_arg(const Cell* value) {
    // Unlike integer_byte, this keeps only the low 8 bits of word 2 and raises for nothing in
    // range.
    if (!cell::is(value, T::Integer) && !cell::is(value, T::Char))
        fire_value(Err::InvalidArg, value);
    return static_cast<uint8_t>(value->w2);
}

// Returns the byte count, written to out or only counted when out is null. A negative limit means
// no cap.
int64_t value_to_bytes(Cell* out, const Cell* value, int64_t limit, Mode mode) {
    const int64_t cap = limit < 0 ? INT64_MAX : limit;
    const Cell held = *value;  // the value may lie in a block buffer that moves
    const T t = cell::type_of(&held);
    switch (t) {
    case T::Integer: {
        const uint8_t byte = integer_byte(&held);
        return small_bytes(out, &byte, std::min<int64_t>(1, cap));
    }
    case T::Char: {
        uint8_t bytes[4];
        const int n = unicode::utf8_encode_char(character::get(&held), bytes);
        return small_bytes(out, bytes, std::min<int64_t>(n, cap));
    }
    case T::Binary: {
        const int64_t n = std::min<int64_t>(rs_length(&held), cap);
        if (out) append_from(out, cell::node(&held), head_in(&held), n);
        return n;
    }
    case T::Tuple: {
        uint8_t bytes[tuple::kMaxSize];
        const int32_t n = tuple::size_of(&held);
        for (int32_t i = 0; i < n; i++) bytes[i] = tuple::byte_at(&held, i);
        return small_bytes(out, bytes, std::min<int64_t>(n, cap));
    }
    default: break;
    }
    if (is_text(t)) return text_bytes(out, &held, cap);
    // Items are gathered in order, nested blocks recursively, and the loop stops once the cap is
    // reached. Pushing the node onto the cycle stack makes a self-holding block end in too-deep
    // instead of recursing without end.
    if (is_block_like(t)) {
        cycles::Guard guard;
        const NodeId node = cell::node(&held);
        cycles::push(node);  // a block that holds itself ends in internal too-deep
        int64_t total = 0;
        // The count is read again for each item, because items may allocate while being formed.
        for (int32_t i = block::head_index(&held); i < block::count(node) && total < cap; i++) {
            const Cell item = block::at(node, i);
            total += value_to_bytes(out, &item, cap - total, mode);
        }
        return total;
    }
    // Insert refuses every other type. Change forms the value into text and takes that text's
    // UTF-8; the formed text is dropped from the stack afterwards.
    if (mode == Mode::Insert) integer::fire_with_type(Err::BadToArg, T::Binary, &held);
    stack::Mark mark;
    const Cell formed = *form_value_push(&held, -1);
    const int64_t n = text_bytes(out, &formed, cap);
    mark.restore();
    return n;
}

// ---- For parse ----

bool matches_value(const Cell* bin, const Cell* value, CompareOp op) {
    // A char matches the first byte only when its code point equals that byte. Text is converted
    // to UTF-8 and matched as a prefix, and any other type never matches.
    const T t = cell::type_of(value);
    if (t == T::Char) {
        return rs_length(bin) > 0 && static_cast<char32_t>(*rs_head(bin)) == character::get(value);
    }
    if (t == T::Binary) return compare_raw(bin, value, op, true) == 0;
    if (!is_text(t)) return false;
    stack::Mark mark;
    Cell* bytes = make_at(stack::reserve(), 16);
    value_to_bytes(bytes, value, -1, Mode::Insert);
    const bool matched = compare_raw(bin, bytes, op, true) == 0;
    mark.restore();
    return matched;
}

bool test_byte(const Cell* bin, const Cell* bitset) {
    return rs_length(bin) > 0 && string::bitset_has(bitset, *rs_head(bin));
}

// ---- Comparison ----

int32_t compare_raw(const Cell* a, const Cell* b, CompareOp op, bool prefix) {
    // Two values are the same when they share a node and a head; Same asks only this. In prefix
    // mode an empty b matches under every equality code except NotEqual. A shorter a answers -1,
    // and otherwise a's first lb bytes decide. Outside prefix mode, equality codes answer 1 for
    // unequal lengths without reading the bytes. Ordering codes compare bytes, then put the
    // shorter first: #{0102} against #{01} gives 1.
    const bool same = cell::node(a) == cell::node(b) && cell::head(a) == cell::head(b);
    if (op == CompareOp::Same) return same ? 0 : -1;
    const bool equality = op == CompareOp::Equal || op == CompareOp::NotEqual ||
                          op == CompareOp::StrictEqual || op == CompareOp::FindEqual;
    if (same && equality) return 0;
    const int32_t la = rs_length(a);
    const int32_t lb = rs_length(b);
    if (prefix) {
        if (lb == 0) return equality && op != CompareOp::NotEqual ? 0 : -1;
        if (la < lb) return -1;
    } else if (equality && la != lb) {
        return 1;
    }
    const int32_t n = std::min(la, lb);
    if (n > 0) {
        const int c = std::memcmp(rs_head(a), rs_head(b), static_cast<size_t>(n));
        if (c != 0) return c < 0 ? -1 : 1;
    }
    if (prefix) return 0;
    return la == lb ? 0 : (la < lb ? -1 : 1);
}

// ---- Slots ----

Cell* to(Cell* proto, Cell* spec, TypeId) {
    stack::Mark mark;
    // The spec is pushed first, so the result can safely overwrite proto when proto is the spec
    // itself.
    Cell* value = stack::push(spec);  // proto may be the spec: keep the value
    Cell* out = stack::reserve();
    const T t = cell::type_of(value);
    switch (t) {
    case T::Integer:
        // Four big-endian bytes: 1 gives #{00000001}.
        make_at(out, 4);
        append_int32(out, cell::get_int(value));
        break;
    case T::Float:
    case T::Percent: {
        // The IEEE-754 bits in big-endian order: 1.0 gives #{3FF0000000000000}.
        const uint64_t bits = std::bit_cast<uint64_t>(cell::get_double(value));
        uint8_t bytes[8];
        for (int i = 0; i < 8; i++) bytes[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
        load(bytes, sizeof bytes, out);
        break;
    }
    case T::Binary: {
        // Only the bytes from the head to the tail are copied.
        const NodeId copy =
            memory::series_copy_range(cell::node(value), static_cast<size_t>(head_in(value)),
                                      static_cast<size_t>(rs_length(value)));
        *out = Cell{static_cast<uint32_t>(T::Binary), 0, copy, 0};
        break;
    }
    case T::Issue: {
        // The issue's name is decoded as base-16 text, so #FF00 gives #{FF00`}`. A node of 0 means
        // the decode failed and raises invalid-data.
        const Cell name{static_cast<uint32_t>(T::String), 0,
                        symbol::cached_string(word::symbol_of(value)), 0};
        const NodeId bytes = base_codecs::decode(16, &name, base_codecs::Tail::Refused);
        if (!bytes) fire_value(Err::InvalidData, value);
        *out = Cell{static_cast<uint32_t>(T::Binary), 0, bytes, 0};
        break;
    }
    case T::Bitset: {
        // Every byte of the bitset is copied, from byte 0.
        const NodeId copy = memory::series_copy_range(cell::node(value), 0, bitset::byte_count(value));
        *out = Cell{static_cast<uint32_t>(T::Binary), 0, copy, 0};
        break;
    }
    case T::Image: image::to_binary(value, image::Channels::Argb, out); break;
    default:
        // Char, tuple, text and block-like values go through value_to_bytes in Insert mode; every
        // other type raises bad-to-arg.
        if (t != T::Char && t != T::Tuple && !is_text(t) && !is_block_like(t))
            integer::fire_with_type(Err::BadToArg, T::Binary, value);
        make_at(out, 16);
        value_to_bytes(out, value, -1, Mode::Insert);
    }
    *proto = *out;
    mark.restore();
    return proto;
}

int32_t mold(Cell* value, Cell* buffer, bool only, bool, bool flat, Cell* part, int32_t budget,
             int32_t indent) {
    // Output is split into lines only when not flat and the binary holds at least kLinesFrom
    // bytes. Each byte costs 2 budget. With part, molding stops before a byte once the budget
    // falls below 3: the digits gathered so far are appended, and the closing brace is not.
    const Cell self = *value;
    const NodeId node = cell::node(&self);
    const int32_t start = head_in(&self);
    const int32_t n = rs_length(&self);
    const bool lines = !flat && n >= kLinesFrom;
    if (!only) budget = string::emit(buffer, "#{", budget);
    if (lines) {
        budget = string::emit(buffer, "\n", budget);
        budget = mold_indent(buffer, indent + 1, budget);
    }
    uint8_t text[2 * kLineBytes];
    for (int32_t i = 0; i < n;) {
        // One line's digits at a time, read again after each append (which may move buffers).
        const uint8_t* p = memory::buf(node)->offset_ptr() + start;
        // The end of the current line. With 40 bytes, i 0 gives end 32, and i 32 gives end 40.
        const int32_t end = std::min(n, (i / kLineBytes + 1) * kLineBytes);
        size_t k = 0;
        for (; i < end; i++) {
            if (part && budget < 3) {
                string::append_bytes(buffer, text, k);
                return budget;
            }
            text[k++] = static_cast<uint8_t>(kHexUpper[p[i] >> 4]);
            text[k++] = static_cast<uint8_t>(kHexUpper[p[i] & 15]);
            budget -= 2;
        }
        string::append_bytes(buffer, text, k);
        if (lines) {
            // The last line ends with the indent of this level, before the closing brace.
            budget = string::emit(buffer, "\n", budget);
            budget = mold_indent(buffer, i < n ? indent + 1 : indent, budget);
        }
    }
    if (!only) budget = string::emit(buffer, "}", budget);
    return budget;
}

// Form is mold with no flattening, so long binaries also form over lines, at indent 0.
int32_t form(Cell* value, Cell* buffer, Cell* part, int32_t budget) {
    return mold(value, buffer, false, false, false, part, budget, 0);
}

int32_t compare(Cell* a, Cell* b, CompareOp op) {
    // A binary compares only with a binary; any other type answers kNotComparable.
    if (!cell::is(b, T::Binary)) return kNotComparable;
    return compare_raw(a, b, op, false);
}

void and_() { bitwise(ArithOp::And); }
void or_() { bitwise(ArithOp::Or); }
void xor_() { bitwise(ArithOp::Xor); }

void complement(Cell* value) {
    // The owner is told before and after, over the range from head to tail. Each byte in that
    // range is inverted in place.
    const Notice notice(value, words::w::change, nullptr, head_in(value), rs_length(value));
    // An owner's handler may have changed the binary: positions are read again.
    SeriesBuf* b = memory::buf_of(value);
    for (uint8_t* p = b->offset_ptr() + head_in(value); p < b->tail_ptr(); p++) *p = ~*p;
    notice.done(words::w::changed);
}

Cell* insert(Cell* series, Cell* value, int32_t part, bool, int32_t dup, bool append) {
    // A dup of 0 or less leaves the series unchanged. The part limit caps the bytes taken from the
    // value, and dup copies are written. Afterwards the head is 0 for append and just past the
    // written bytes for insert. Restoring the stack drops any scratch binary made for the value.
    if (dup <= 0) return series;
    stack::Mark mark;
    cell::set_head(series, head_in(series));
    const Bytes bytes = bytes_of(value, part, Mode::Insert);
    const int32_t end = series_edit::insert(
        series, value, static_cast<int64_t>(bytes.count) * dup, append,
        [&](int32_t at, int32_t, bool heard) { return splice(series, at, 0, bytes, dup, heard); });
    cell::set_head(series, append ? 0 : end);
    mark.restore();
    return series;
}

// Here part is passed to series_edit::change as the replaced range, and the value's bytes are
// taken whole. The head ends just past the written bytes.
Cell* change(Cell* series, Cell* value, int32_t part, bool, int32_t dup) {
    if (dup <= 0) return series;
    stack::Mark mark;
    const Bytes bytes = bytes_of(value, -1, Mode::Change);
    const int32_t end = series_edit::change(
        series, value, static_cast<int64_t>(bytes.count) * dup, part,
        [&](int32_t at, int32_t replaced, bool heard) {
            return splice(series, at, replaced, bytes, dup, heard);
        });
    cell::set_head(series, end);
    mark.restore();
    return series;
}

// With a with-argument, trimming is done by string::trim. An empty series returns unchanged, with
// no notice to its owner. all drops every zero byte after the head. Otherwise zeros are cut from
// the head, the tail, or both when neither is asked. Example: #{0001000200} gives #{0102} with
// all, #{010002} by default, and #{01000200} with head.
Cell* trim(Cell* series, bool head, bool tail, bool auto_, bool lines, bool all, Cell* with) {
    if (with) return string::trim(series, false, false, false, false, false, with);
    if (!all && (auto_ || lines)) fire(Err::NotDone);
    if (rs_length(series) == 0) return series;
    const Notice notice(series, words::w::trim, nullptr, head_in(series), rs_length(series));
    // In place, no allocation: the write index never passes the read index.
    const int32_t start = head_in(series);
    SeriesBuf* b = memory::buf_of(series);
    uint8_t* base = b->offset_ptr();
    int32_t from = start;
    int32_t to = used_of(cell::node(series));
    int32_t w = start;
    if (all) {
        for (int32_t i = from; i < to; i++)
            if (base[i] != 0) base[w++] = base[i];
    } else {
        const bool both = !head && !tail;
        if (head || both)
            while (from < to && base[from] == 0) from++;
        if (tail || both)
            while (to > from && base[to - 1] == 0) to--;
        // The ranges may overlap, and the write index never passes the read index, so memmove is
        // used.
        std::memmove(base + w, base + from, static_cast<size_t>(to - from));
        w += to - from;
    }
    b->tail = b->offset + static_cast<size_t>(w);
    notice.done(words::w::trimmed);
    return series;
}

// ---- Registration ----

constexpr TypeRecord kRecord{
    .id = T::Binary,
    .parent = T::String,
    .name = "binary!",
    .to = binary::to,
    .form = binary::form,
    .mold = binary::mold,
    .compare = binary::compare,
    .and_ = binary::and_,
    .complement = binary::complement,
    .or_ = binary::or_,
    .xor_ = binary::xor_,
    .append = binary::insert,
    .change = binary::change,
    .insert = binary::insert,
    .trim = binary::trim,
    .mark = mark,
};

// Registers binary!'s slots, including its mark hook, with the type registry.
void init() { registry::register_type(kRecord); }

}  // namespace nuv::binary
