// The NUVBIN reader's standard form (every field a little-endian word; errors name the record's
// first byte), and the values kept whole in the cell in both forms, each checked as its makers
// would build it.
#include "runtime/platform/nuvbin_decoder.h"

#include <cstring>

#include "runtime/datatypes/block.h"
#include "runtime/datatypes/character.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/datatype.h"
#include "runtime/datatypes/date.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/money.h"
#include "runtime/datatypes/tuple.h"
#include "runtime/datatypes/word.h"
#include "runtime/errors.h"
#include "runtime/stack.h"

namespace nuv::nuvbin {

// The first payload byte is the currency: zero means none, and any other value must be one
// `money::currency_symbol` knows. Each later byte packs two decimal digits, one per nibble, so
// 0x9A is refused because its low nibble is 10.
bool Decoder::money_at(const uint8_t* bytes, bool negative, Cell* v) {
    if (bytes[0] != 0 && money::currency_symbol(bytes[0]) == 0) return false;
    for (size_t i = 1; i < kMoneyBytes; i++)
        if ((bytes[i] >> 4) > 9 || (bytes[i] & 0xF) > 9) return false;
    *v = Cell{static_cast<uint32_t>(T::Money) | (negative ? money::kSignBit : 0), 0, 0, 0};
    // The payload bytes overwrite the cell past its four-byte header word, so the sign is carried
    // only by the header's sign bit.
    std::memcpy(reinterpret_cast<uint8_t*>(v) + 4, bytes, kMoneyBytes);
    return true;
}

// Both forms end here, so a date is refused alike whatever form it came from.
bool Decoder::date_at(uint32_t word, double time, Cell* v) {
    const int32_t month = date::month_of(word), day = date::day_of(word);
    // The day is checked against that year's month length, so 29 in month 2 passes only where
    // `month_length` allows it.
    if (month < 1 || month > 12 || day < 1 || day > date::month_length(date::year_of(word), month))
        return false;
    if (date::has_time(word)) {
        const double local = time + date::zone_seconds(word);
        // Written as a negated range test so that a NaN time, for which every comparison is false,
        // is also refused. A local time equal to `kSecondsPerDay` is out of range.
        if (!(local >= 0.0 && local < date::kSecondsPerDay)) return false;
    } else if (time != 0.0) {
        return false;
    }
    date::init_cell(word, time, v);
    return true;
}

bool Decoder::tuple_at(int32_t size, const uint8_t* bytes, Cell* v) {
    if (size < tuple::kMinSize || size > tuple::kMaxSize) return false;
    // Every byte from `size` up to the tuple's maximum must be zero. For example, size 4 leaves
    // only bytes 0..3 free to be set.
    for (int32_t i = size; i < tuple::kMaxSize; i++)
        if (bytes[i] != 0) return false;
    uint32_t words[3];
    payload_words(bytes, words);
    tuple::set(v, size, words[0], words[1], words[2]);
    return true;
}

Cell Decoder::compact_immediate(T t, bool f, const uint8_t* type_at) {
    Cell v{};
    // Zeroed so that a typeset or tuple shorter than the buffer leaves zeros behind it, which the
    // trailing-zero check in `tuple_at` then accepts.
    uint8_t bytes[12] = {};
    bool valid = true;
    switch (t) {
        case T::Datatype: {
            const uint32_t id = varint();
            valid = is_type_id(id);
            if (valid) datatype::set(&v, static_cast<T>(id));
            break;
        }
        case T::Typeset: {
            const uint8_t n = byte();
            // This is checked before the read so that `read_bytes` never writes past `bytes`.
            if (n > kTypesetBytes) bad_at(type_at);
            read_bytes(bytes, n);
            uint32_t words[3];
            payload_words(bytes, words);
            v = Cell{static_cast<uint32_t>(t), words[0], words[1], words[2]};
            break;
        }
        case T::Tuple: {
            // Without the F bit, a tuple has three bytes and no size byte precedes them.
            const int32_t size = f ? byte() : 3;
            // The size is checked before `read_bytes` so the copy stays inside `bytes`, and the
            // record start is named rather than the size byte.
            if (size < tuple::kMinSize || size > tuple::kMaxSize) bad_at(type_at);
            read_bytes(bytes, static_cast<size_t>(size));
            valid = tuple_at(size, bytes, &v);
            break;
        }
        case T::Money:
            read_bytes(bytes, kMoneyBytes);
            // In the compact form, the F bit is the money's sign.
            valid = money_at(bytes, f, &v);
            break;
        case T::Date: {
            const uint32_t word = u32();
            double time = 0;
            // The F bit must agree with the date word's time flag, so a time is present exactly
            // when the word says so.
            if (date::has_time(word) != f) bad_at(type_at);
            if (f) {
                const uint32_t low = u32();
                // In the compact form, the low word of the time comes first in the input.
                const Cell halves{0, 0, low, u32()};
                time = cell::get_double(&halves);
            }
            valid = date_at(word, time, &v);
            break;
        }
        case T::Point2D: {
            // `x` is read into a local first so the input order is x, then y.
            const uint32_t x = u32();
            v = Cell{static_cast<uint32_t>(t), x, u32(), 0};
            break;
        }
        // Any type not matched above is read as three words, laid out as the point3D! cell.
        default: {  // point3D!
            const uint32_t x = u32();
            const uint32_t y = u32();
            v = Cell{static_cast<uint32_t>(t), x, y, u32()};
            break;
        }
    }
    // Any failed check names the record's type byte, not the point where reading stopped.
    if (!valid) bad_at(type_at);
    return v;
}

Cell Decoder::standard_immediate(T t, uint32_t h, const uint8_t* record_at) {
    Cell v{};
    uint8_t bytes[12];
    bool valid = true;
    // Reads three words and unpacks each one low byte first, so `bytes[0]` is the low byte of the
    // first word, matching the compact byte order.
    auto words3 = [&] {
        for (int w = 0; w < 3; w++) {
            const uint32_t word = word_at(record_at);
            for (int i = 0; i < 4; i++) bytes[4 * w + i] = static_cast<uint8_t>(word >> (8 * i));
        }
    };
    switch (t) {
        case T::Datatype: {
            const uint32_t id = word_at(record_at);
            valid = is_type_id(id);
            if (valid) datatype::set(&v, static_cast<T>(id));
            break;
        }
        case T::Typeset: {
            const uint32_t w1 = word_at(record_at);
            const uint32_t w2 = word_at(record_at);
            v = Cell{static_cast<uint32_t>(t), w1, w2, word_at(record_at)};
            break;
        }
        // The tuple's size sits in bits 8..15 of the header word. All three words are read
        // whatever that size is.
        case T::Tuple: words3(); valid = tuple_at(static_cast<int32_t>(h >> 8 & 0xFF), bytes, &v); break;
        case T::Money: words3(); valid = money_at(bytes, h & kStdMoneySign, &v); break;
        case T::Date: {
            const uint32_t word = word_at(record_at);
            // Unlike the compact form, the standard form stores the time's high word before its
            // low word.
            const uint32_t high = word_at(record_at);
            const Cell halves{0, 0, word_at(record_at), high};
            valid = date_at(word, cell::get_double(&halves), &v);
            break;
        }
        case T::Point2D: {
            const uint32_t x = word_at(record_at);
            v = Cell{static_cast<uint32_t>(t), x, word_at(record_at), 0};
            break;
        }
        default: {  // point3D!
            const uint32_t x = word_at(record_at);
            const uint32_t y = word_at(record_at);
            v = Cell{static_cast<uint32_t>(t), x, y, word_at(record_at)};
            break;
        }
    }
    if (!valid) bad_at(record_at);
    return v;
}

int32_t Decoder::signed_word() {
    const int32_t n = static_cast<int32_t>(u32());
    // The error names the reading position, not the record start.
    if (n < 0) bad();
    return n;
}

Cell Decoder::standard_reference(const uint8_t* record_at) {
    // The whole word must equal the reference id, so no flag bits may be set in it.
    if (word_at(record_at) != kStdReference) bad_at(record_at);
    return standard_path(record_at);
}

Cell Decoder::standard_path(const uint8_t* record_at) {
    const uint32_t k = word_at(record_at);
    // Each index takes one word. The 64-bit product keeps `4 * k` from wrapping, and this check
    // means the `u32` reads below cannot run out of input.
    if (k == 0 || k > kMaxPath || 4ull * k > left()) bad_at(record_at);
    path_.resize(k);
    for (uint32_t i = 0; i < k; i++) path_[i] = u32();
    return resolve(record_at);
}

void Decoder::standard_record(NodeId target, int32_t depth) {
    // Nesting is bounded by depth: each block record reads its contents at `depth + 1`.
    if (depth > kMaxDepth) fire(Err::TooDeep);
    const uint8_t* record_at = p_;
    uint32_t h = word_at(record_at);
    // A header word with a zero low byte is padding. The end test runs before each read, so input
    // that ends in padding is a bad record named at `record_at`.
    while ((h & 0xFF) == 0) {  // padding words
        if (p_ == end_) bad_at(record_at);
        h = word_at(p_);
    }
    const uint32_t id = h & 0xFF;
    const bool new_line = h & kStdNewLine;
    const bool shared = h & kStdShared;
    Cell v{};
    // The reference id is handled before `record_type`, which would refuse an id that has no
    // datatype.
    if (id == kStdReference) {
        v = standard_path(record_at);
        finish(target, &v, new_line);
        return;
    }
    const T t = record_type(id, record_at);
    // For word types, F means not bound to the global context. For other types, F means handler
    // indexes follow.
    const bool f = word::is_any_word_type(t) ? !(h & kStdGlobal) : (h & kStdHandlers) != 0;
    // Returns true when `with_context` has read the whole record itself.
    if (with_context(target, t, f, shared && t != T::Op, new_line, h, depth, record_at)) return;
    if (is_block_kind(t) || is_text_kind(t) || t == T::Binary) {
        standard_series(target, t, h, record_at, depth);
        return;
    }
    // Series kinds have already handled the shared bit, so any other shared record is bad.
    if (shared) bad_at(record_at);
    // time! is left to the switch below, which reads it like a float.
    if (is_immediate(t) && t != T::Time) {
        v = standard_immediate(t, h, record_at);
        finish(target, &v, new_line);
        return;
    }
    switch (t) {
        case T::Unset:
        // These carry no payload words. The header is the id alone.
        case T::None: v = Cell{id, 0, 0, 0}; break;
        case T::Logic: logic::set(&v, word_at(record_at) != 0); break;
        case T::Integer: integer::set(&v, static_cast<int32_t>(word_at(record_at))); break;
        case T::Char: {
            const uint32_t cp = word_at(record_at);
            if (cp > 0x10FFFF) bad_at(record_at);
            character::set(&v, cp);
            break;
        }
        case T::Pair: {
            const uint32_t x = word_at(record_at);
            v = Cell{id, 0, x, word_at(record_at)};
            break;
        }
        case T::Float:
        case T::Time:
        case T::Percent: {
            const uint32_t high = word_at(record_at);
            // The two halves land with the low word in `w2` and the high word in `w3`, as the
            // compact date does.
            v = Cell{id, 0, word_at(record_at), high};
            break;
        }
        case T::Word:
        case T::SetWord:
        case T::LitWord:
        case T::GetWord:
        case T::Refinement: {
            const uint32_t index = word_at(record_at);
            word_at(record_at);  // the word's slot: a global word is looked up by its symbol
            // Only a global word is accepted here, and the skipped slot word is read in any case.
            if (!(h & kStdGlobal)) bad_at(record_at);
            word::make_at(symbol_at(index, record_at), &v, t);
            break;
        }
        case T::Issue: {
            const SymId sym = symbol_at(word_at(record_at), record_at);
            v = Cell{id, context::global(), sym, word::kNoIndex};
            break;
        }
        default: bad_at(record_at);  // a context record stands only at the top of a boot image
    }
    finish(target, &v, new_line);
}

void Decoder::standard_series(NodeId target, T t, uint32_t h, const uint8_t* record_at, int32_t depth) {
    const bool new_line = h & kStdNewLine;
    const int32_t head = static_cast<int32_t>(word_at(record_at));
    // Checked after the cast, so a head word with its top bit set is refused.
    if (head < 0) bad_at(record_at);
    stack::Mark mark;
    // The cell is reserved on the argument stack so the collector sees a valid unset value while
    // the series is being made.
    Cell* v = fresh_cell();
    if (h & kStdShared) {
        *v = standard_reference(record_at);
        shared_record(target, v, t, head, new_line, record_at);
        mark.restore();
        return;
    }
    const uint32_t n = word_at(record_at);
    if (is_block_kind(t)) {
        // Each nested record is at least one word long, so a count larger than the remaining input
        // allows is refused before the block is allocated.
        if (4ull * n > left()) bad_at(record_at);  // a record is a word at least
        block::make_at(v, static_cast<int32_t>(n));
        v->header = static_cast<uint32_t>(t) | (new_line ? cell::kNewLine : 0);
        cell::set_head(v, head);
        // The block is appended before its contents are read, so a reference path from inside it
        // reaches it. Its node is taken before the mark is restored.
        append(target, v);
        const NodeId node = cell::node(v);
        mark.restore();
        for (uint32_t i = 0; i < n; i++) standard_record(node, depth + 1);
        return;
    }
    const uint32_t unit = (h >> 8) & 0xFF;
    // A binary! must have unit 1. Text may have unit 1, 2 or 4 bytes per code unit.
    if (t == T::Binary ? unit != 1 : unit != 1 && unit != 2 && unit != 4) bad_at(record_at);
    const uint64_t size = static_cast<uint64_t>(n) * unit;
    // The span rounds the size up to a whole word. For example, `n` = 5 with unit 2 gives a size
    // of 10 bytes and a span of 12.
    text_record(target, v, t, size, (size + 3) & ~uint64_t{3}, unit, head, new_line, record_at);
    mark.restore();
}

}  // namespace nuv::nuvbin
