// The NUVBIN reader: the document and its header, the compact records, series and references,
// boot mode, and the entry points (decode, decode_boot, load_boot).
#include "runtime/platform/nuvbin_decoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/datatypes/binary.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/character.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/datatype.h"
#include "runtime/datatypes/error.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/native.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/word.h"
#include "runtime/errors.h"
#include "runtime/evaluator/natives_table.h"
#include "runtime/frames.h"
#include "runtime/lz77.h"
#include "runtime/memory.h"
#include "runtime/output.h"
#include "runtime/roots.h"
#include "runtime/stack.h"
#include "runtime/system.h"
#include "runtime/words.h"

namespace nuv::nuvbin {

// Skips the fixed header, then reads the flag byte at offset 7. A clear compact bit selects the
// standard layout, in which counts are 32-bit words rather than varints. A boot image must be
// compact, and any flag bit other than compact or symbols is rejected. When the symbols flag is
// set, a table of 4-byte name offsets and a block of names follow, and p_ is moved past both.
void Decoder::header() {
    p_ += kHeaderBytes;
    const uint8_t flags = start_[7];
    standard_ = !(flags & kFlagCompact);
    if (boot_ && standard_) bad_at(start_ + 7);  // a boot image is compact
    if (flags & ~(kFlagCompact | kFlagSymbols)) bad();
    // The root count is read only to step over it, in whichever encoding the layout uses.
    if (standard_) u32();  // root count: informative only
    else varint();
    const uint32_t records = standard_ ? u32() : varint();
    if (flags & kFlagSymbols) {
        symbol_count_ = static_cast<uint32_t>(standard_ ? signed_word() : count());
        names_size_ = static_cast<uint32_t>(standard_ ? signed_word() : count());
        // The 4ull keeps the sum in 64 bits, so a huge symbol count cannot wrap past the check.
        // For example, 3 symbols with 10 name bytes need 22 bytes still left.
        if (4ull * symbol_count_ + names_size_ > left()) bad();
        offsets_ = p_;
        names_ = p_ + 4ull * symbol_count_;
        // The name block must end with a zero byte, so the last name is terminated inside the
        // document.
        if (names_size_ > 0 && names_[names_size_ - 1] != 0) bad();
        p_ = names_ + names_size_;
        // Both tables get one entry per symbol: symbols_ starts at 0 and global_slots_ starts at
        // -1.
        symbols_.assign(symbol_count_, 0);
        global_slots_.assign(symbol_count_, -1);
    }
    // The record byte count must be non-negative as an int32 and must match the remaining bytes
    // exactly, so trailing or missing bytes fail here before any record is read.
    if (static_cast<int32_t>(records) < 0 || records != static_cast<size_t>(end_ - p_)) bad();
}

// Reads top-level records until the end of the document. Before each one it resets the per-unit
// state: last_top_, the list of blocks made, and the plain flag. Only a record that leaves
// last_top_ non-negative has that position remembered in top_. Later boot references and word
// records locate top-level values through top_.
void Decoder::records() {
    while (p_ < end_) {
        last_top_ = -1;
        unit_blocks_.clear();
        unit_plain_ = true;
        if (standard_) standard_record(receiving_, 0);
        else record(receiving_, 0);
        if (last_top_ < 0) continue;
        top_.push_back(last_top_);
        // In boot mode, each top-level unit is judged as soon as it ends, while unit_blocks_ still
        // lists exactly the blocks it made.
        if (boot_) mark_unit();
    }
}

// Flags the blocks made by a unit as boot code only when the unit's value is a block and no
// reference, context, native or action record cleared unit_plain_ while it was read.
void Decoder::mark_unit() {
    const Cell unit = block::at(receiving_, last_top_);
    if (!unit_plain_ || !cell::is(&unit, T::Block)) return;
    for (const NodeId node : unit_blocks_) memory::series_set_flags(node, memory::kBootCode);
}

namespace {

// What a record's first byte (after a new-line byte) says of the record when it is one of the
// plain forms: a word bound to the global context, or a block or text that is not shared.
enum class Plain : uint8_t { No, Word, Series };
// Indexed by a record's first byte. Bytes 0x80 and above keep the zero value, Plain::No, so
// immediates, references and prefix bytes always take the full path.
struct PlainTable {
    Plain of[256]{};
};
consteval PlainTable make_plain_table() {
    PlainTable table;
    for (int b = 0; b < 0x80; b++) {
        const auto t = static_cast<T>(b & 0x3F);
        // With the F flag, a word needs a context, so it is not plain. Only block and text kinds
        // stay plain, because their F flag just adds a head index.
        if (b & kFlagF) table.of[b] = is_block_kind(t) || is_text_kind(t) ? Plain::Series : Plain::No;
        else if (word::is_any_word_type(t) && t != T::Issue) table.of[b] = Plain::Word;
        else if (is_block_kind(t) || is_text_kind(t)) table.of[b] = Plain::Series;
    }
    return table;
}
constexpr PlainTable kPlain = make_plain_table();

}  // namespace

// A fast path for the common records. It peeks at most two bytes and leaves p_ untouched when it
// returns false, so record() can then read the same bytes in full. Only one leading new-line byte
// is handled here. Other prefixes map to Plain::No unless they are plain type bytes.
bool Decoder::plain_record(NodeId target, int32_t depth) {
    const uint8_t* at = p_;
    if (at >= end_) return false;
    const bool new_line = *at == kNewLineByte;
    if (new_line && ++at >= end_) return false;
    const uint8_t b = *at;
    const Plain plain = kPlain.of[b];
    if (plain == Plain::No) return false;
    if (depth > kMaxDepth) fire(Err::TooDeep);
    const auto t = static_cast<T>(b & 0x3F);
    // p_ moves past the type byte only once the record is known to be plain.
    p_ = at + 1;
    if (plain == Plain::Word) {
        Cell w = global_word(t);
        if (new_line) w.header |= cell::kNewLine;
        put_cell(target, w);
        return true;
    }
    // A plain series is never shared, so the shared argument is fixed to false.
    series(target, t, b & kFlagF, false, new_line, depth);
    return true;
}

// Reads a path of k indexes and follows it from the receiving block. Because every index takes at
// least one byte, k cannot exceed the remaining bytes, and k of 0 is rejected. An error is
// reported at the byte just after the path.
Cell Decoder::reference() {
    const uint32_t k = varint();
    if (k == 0 || k > kMaxPath || k > left()) bad();  // each index takes a byte at least
    path_.resize(k);
    for (uint32_t i = 0; i < k; i++) path_[i] = varint();
    return resolve(p_);
}

// Starts from a block cell over receiving_ and takes one step per path index. The first index is
// shifted to an absolute position: in boot mode it is looked up in top_, and otherwise base_ is
// added. For example, with base_ 5, the path [2, 0] first reaches receiving cell 7 and then that
// value's element 0.
Cell Decoder::resolve(const uint8_t* at) {
    Cell reached{static_cast<uint32_t>(T::Block), 0, receiving_, 0};
    for (size_t i = 0; i < path_.size(); i++) {
        uint64_t index = path_[i];
        // An index past top_ becomes the maximum value, so the step that follows fails instead of
        // reading out of range.
        if (i == 0 && boot_) index = index < top_.size() ? top_[index] : ~uint64_t{0};
        else if (i == 0) index += base_;
        if (!step(&reached, index)) {
            bad_at(at);
        }
    }
    return reached;
}

// Id 0, ids above kTypeCount, and the symbol and series ids are malformed data. A type the runtime
// refuses to encode raises NoCodec, with the datatype as the error's argument.
T Decoder::record_type(uint32_t id, const uint8_t* at) {
    if (id == 0 || id > static_cast<uint32_t>(kTypeCount) ||
        id == static_cast<uint32_t>(T::Symbol) || id == static_cast<uint32_t>(T::Series)) {
        bad_at(at);
    }
    const T t = static_cast<T>(id);
    if (is_refused(t)) {
        Cell type;
        datatype::set(&type, t);
        fire(Err::NoCodec, &type);
    }
    return t;
}

// Reads one compact record into target. Any number of new-line and shared prefix bytes may come
// first, and definition bytes are allowed only in boot mode. A byte of 0x80 or above is a whole
// immediate record. Otherwise the byte holds the F flag and a 6-bit type id, where 63 escapes to a
// varint id. Boot records, context-carrying types and series are tried in that order before the
// scalar types in the switch.
void Decoder::record(NodeId target, int32_t depth) {
    if (depth > kMaxDepth) fire(Err::TooDeep);
    bool new_line = false, shared = false, definition = false;
    uint8_t b = byte();
    for (;; b = byte()) {
        if (b == kNewLineByte) new_line = true;
        else if (b == kSharedByte) shared = true;
        else if (b == kDefinitionByte && boot_) definition = true;
        else if (b == kDefinitionByte) bad_at(p_ - 1);
        else break;
    }
    Cell v{};
    if (b >= 0x80) {
        // Immediate bytes carry no further data, so a shared or definition prefix in front of one
        // is malformed.
        if (shared || definition) bad_at(p_ - 1);
        // Bytes 0x80 to 0xBF encode small integers directly, as the byte minus kSmallInteger.
        if (b < 0xC0) integer::set(&v, b - kSmallInteger);
        else if (b == kTrueByte || b == kFalseByte) logic::set(&v, b == kTrueByte);
        else if (b == kReferenceByte) {
            v = reference();
            // A unit that holds a reference may point into other units, so its blocks are not
            // marked as boot code.
            unit_plain_ = false;
        } else {
            bad_at(p_ - 1);
        }
        finish(target, &v, new_line);
        return;
    }
    const uint8_t* type_at = p_ - 1;
    const bool f = b & kFlagF;
    uint32_t id = b & 0x3F;
    if (id == 63) id = varint();
    if (id == static_cast<uint32_t>(T::Logic)) bad_at(type_at);  // 0xC2 and 0xC3 only
    const T t = record_type(id, type_at);
    if (boot_ && boot_record(target, t, f, shared, definition, new_line, type_at, depth)) return;
    // A definition prefix is valid only on the word kinds that boot_record has already consumed.
    if (definition) bad_at(type_at);
    if (with_context(target, t, f, shared, new_line, 0, depth, type_at)) {
        unit_plain_ = false;
        return;
    }
    if (is_block_kind(t) || is_text_kind(t) || t == T::Binary) {
        series(target, t, f, shared, new_line, depth);
        return;
    }
    // Only series and context-carrying types may be shared. Every type that reaches this line has
    // been ruled out of both.
    if (shared) bad_at(type_at);
    // Time is kept out of the compact immediate path and is read below as a float-shaped value.
    if (is_immediate(t) && t != T::Time) {
        v = compact_immediate(t, f, type_at);
        finish(target, &v, new_line);
        return;
    }
    switch (t) {
        case T::Unset:
        case T::None: v = Cell{static_cast<uint32_t>(t), 0, 0, 0}; break;
        // The zigzag varint maps unsigned codes back to signed values, so small negative numbers
        // stay short.
        case T::Integer: integer::set(&v, unzigzag(varint())); break;
        case T::Char: {
            const uint32_t cp = varint();
            // Code points above the Unicode maximum are rejected.
            if (cp > 0x10FFFF) bad_at(type_at);
            character::set(&v, cp);
            break;
        }
        case T::Word:
        case T::SetWord:
        case T::LitWord:
        case T::GetWord:
        case T::Refinement:
        case T::Issue: {
            if (f) bad_at(type_at);  // an issue! has no context
            // An issue is stored with the global context and kNoIndex. The other words are
            // resolved through global_word.
            if (t == T::Issue) v = Cell{static_cast<uint32_t>(t), context::global(), symbol(), word::kNoIndex};
            else v = global_word(t);
            break;
        }
        case T::Pair: {
            // x is read into its own variable because the order in which function arguments are
            // evaluated is unspecified. This keeps x read before y.
            const uint32_t x = zigzag_word();
            v = Cell{static_cast<uint32_t>(t), 0, x, zigzag_word()};
            break;
        }
        case T::Float:
        case T::Time:
        case T::Percent: {
            double d = 0;
            // With F, the value is a small zigzag integer, and percent divides it by 100, so 25
            // becomes 0.25. Without F, the raw 8 bytes come as two u32 words, low word first,
            // which the separate read of low keeps in order.
            if (f) {
                const int32_t n = unzigzag(varint());
                d = t == T::Percent ? n / 100.0 : n;
                v = Cell{static_cast<uint32_t>(t), 0, 0, 0};
                cell::set_double(&v, d);
            } else {
                const uint32_t low = u32();
                v = Cell{static_cast<uint32_t>(t), 0, low, u32()};
            }
            break;
        }
        default: bad_at(type_at);  // a context record stands only at the top of a boot image
    }
    finish(target, &v, new_line);
}

// Handles the boot-only forms and returns false for everything else. Context, native and action
// records build runtime entries. A datatype record may name any type id. A word with F names a
// top-level object by its position and a slot. With a definition prefix, the word is followed by a
// value record that is stored in the word's slot.
bool Decoder::boot_record(NodeId target, T t, bool f, bool shared, bool definition, bool new_line,
                          const uint8_t* type_at, int32_t depth) {
    const bool word_kind = word::is_any_word_type(t) && t != T::Issue;
    if (definition && !word_kind) bad_at(type_at);
    if (t == T::Context || t == T::Native || t == T::Action) unit_plain_ = false;
    if (t == T::Context) {
        if (shared) bad_at(type_at);
        context_record(target, new_line, type_at, depth);
        return true;
    }
    if (t == T::Native || t == T::Action) {
        if (shared) bad_at(type_at);
        entry_record(target, t, new_line, type_at, depth);
        return true;
    }
    if (t == T::Datatype) {
        // The image defines a word for every datatype, the storage types among them.
        const uint32_t id = varint();
        if (shared || id < 1 || id > static_cast<uint32_t>(kTypeCount)) bad_at(type_at);
        Cell v;
        datatype::set(&v, static_cast<T>(id));
        finish(target, &v, new_line);
        return true;
    }
    if (!word_kind) return false;
    if (shared) bad_at(type_at);
    Cell v{};
    if (f) {
        const SymId sym = symbol();
        const uint8_t* at = p_;
        const uint32_t position = varint();
        // An index of -1 asks for the slot to be found by the word's symbol. Either way, the slot
        // must exist and must hold that same symbol.
        const int32_t index = unzigzag(varint());
        const NodeId ctx = context_at(position, at);
        const int32_t slot = index == -1 ? context::find_word(ctx, sym, false) : index;
        if (slot < 0 || slot >= context::word_count(ctx) ||
            context::word_at(ctx, slot)->w2 != sym) {
            bad_at(at);
        }
        v = Cell{static_cast<uint32_t>(t), ctx, sym, static_cast<uint32_t>(slot)};
    } else {
        v = global_word(t);
    }
    if (!definition) {
        finish(target, &v, new_line);
        return true;
    }
    // The value lands in the scratch block, then moves to the word's slot (the word holds
    // it already), so nothing allocates between the two.
    const NodeId ctx = v.w1;
    const int32_t slot = static_cast<int32_t>(v.w3);
    const Cell value = scratch_value(type_at, depth);
    // A context whose values live on the stack has no stored value slots to write into, so a
    // definition into one is rejected.
    if (context::values_on_stack(ctx)) bad_at(type_at);
    *context::write_at(ctx, slot) = value;
    return true;
}

// Reads exactly one record into the scratch block, then pops it by lowering the tail. A record
// that adds no cell, such as a definition, or adds more than one, fails the count check.
Cell Decoder::scratch_value(const uint8_t* at, int32_t depth) {
    const int32_t before = block::count(scratch_);
    record(scratch_, depth + 1);
    if (block::count(scratch_) != before + 1) bad_at(at);
    const Cell value = block::at(scratch_, before);
    memory::buf(scratch_)->tail -= sizeof(Cell);
    return value;
}

// Reads a native or action entry: a 1-based index bounded by the action count or the natives
// table, then a spec that must be a block. The spec is held in a stack cell while the entry is
// defined and the value is made, and mark.restore drops that cell at the end.
void Decoder::entry_record(NodeId target, T t, bool new_line, const uint8_t* type_at, int32_t depth) {
    const uint32_t index = varint();
    const uint32_t limit = t == T::Action ? kActionCount : static_cast<uint32_t>(natives::count());
    if (index < 1 || index > limit) bad_at(type_at);
    stack::Mark mark;
    Cell* held = stack::push(none::shared());
    *held = scratch_value(type_at, depth);
    if (!cell::is(held, T::Block)) bad_at(type_at);
    native::define_entry(t, held, static_cast<int32_t>(index));
    Cell* value = native::make_unchecked(stack::reserve(), t, held, static_cast<int32_t>(index));
    finish(target, value, new_line);
    mark.restore();
}

// Maps a position in top_ to the context of the object stored there. Any other value at that
// position is malformed.
NodeId Decoder::context_at(uint32_t position, const uint8_t* at) {
    if (position >= top_.size()) bad_at(at);
    const Cell c = block::at(receiving_, top_[position]);
    if (!cell::is(&c, T::Object)) bad_at(at);
    return object::context_of(&c);
}

// p_ is rewound to the type byte because context_head reads the type byte itself. Kind 0 or 3 is
// invalid, and a context whose values live on the stack cannot also carry values. The object is
// appended to target before its values are read, so references from inside those values can reach
// it.
void Decoder::context_record(NodeId target, bool new_line, const uint8_t* type_at, int32_t depth) {
    p_ = type_at;
    std::vector<SymId> words;
    const uint8_t flags = context_head(type_at, &words);
    const uint32_t kind = flags & kContextKind;
    const bool on_stack = flags & kContextOnStack;
    if (kind == 0 || kind == 3 || (on_stack && (flags & kContextValues))) {
        bad_at(type_at);
    }
    const auto n = static_cast<int32_t>(words.size());
    stack::Mark mark;
    Cell* holder = stack::reserve();
    *holder = Cell{static_cast<uint32_t>(T::Object), 0, 0, 0};
    holder->w1 = context::make(n, on_stack, flags & kContextSelf, 0,
                               static_cast<context::Kind>(kind));
    for (const SymId sym : words) {
        int32_t slot = 0;
        if (context::find_word_ex(holder->w1, sym, false, &slot) != -1) bad_at(type_at);
    }
    const NodeId ctx = holder->w1;
    Cell* object = object::push(ctx, object::new_class());
    if (new_line) object->header |= cell::kNewLine;
    append(target, object);
    if (flags & kContextValues) context_values(ctx, 0, n, depth, type_at);
    mark.restore();
}

// Takes one path step from reached. A word bound to a context steps into that context's values, or
// for a stack-valued context into its owning function. For a function or op, 0 means the spec and
// 1 means the body, where the body is allowed only for a function. An error's fields count from
// kArg1. Block kinds, hash and map step into their cells.
bool Decoder::step(Cell* reached, uint64_t index) {
    Cell c = *reached;
    T t = cell::type_of(&c);
    if (word::is_any_word_type(t) && t != T::Issue) {
        if (!bound_elsewhere(&c)) return false;
        if (!context::values_on_stack(c.w1)) return in_cells(context::cell_of(c.w1)->w2, index, reached);
        c = *context::owner(c.w1);  // a function's local context: the word stands for its function
        t = cell::type_of(&c);
        if (t != T::Function) return false;
    }
    switch (t) {
        case T::Native:
        case T::Action: return in_cells(native::spec_node(&c), index, reached);
        case T::Function:
        case T::Op:
            if (index == 0) {
                *reached = block_of(native::spec_node(&c));
                return true;
            }
            if (index != 1 || t != T::Function) return false;
            *reached = function::body_of(&c);
            return cell::is(reached, T::Block);
        case T::Object: return in_cells(context::cell_of(object::context_of(&c))->w2, index, reached);
        case T::Error:
            if (index >= static_cast<uint64_t>(kErrorFields)) return false;
            *reached = *error::field(&c, error::kArg1 + static_cast<int32_t>(index));
            return true;
        default:
            if (!is_block_kind(t) && t != T::Hash && t != T::Map) return false;
            return in_cells(cell::node(&c), index, reached);
    }
}

// Turns a function value into its spec block, so a shared block record may point at a function's
// spec.
void Decoder::as_spec(Cell* v) {
    if (native::is_any_function(cell::type_of(v))) *v = block_of(native::spec_node(v));
}

// The reached value must belong to the same family as the declared type: block, text or binary. It
// then takes the declared type, the new-line bit and the head index.
void Decoder::shared_record(NodeId target, Cell* v, T t, int32_t head, bool new_line,
                            const uint8_t* record_at) {
    if (is_block_kind(t)) as_spec(v);
    const T reached = cell::type_of(v);
    const bool fits = is_block_kind(t)  ? is_block_kind(reached)
                      : is_text_kind(t) ? is_text_kind(reached)
                                        : reached == T::Binary;
    if (!fits) bad_at(record_at);
    v->header = static_cast<uint32_t>(t) | (new_line ? cell::kNewLine : 0);
    cell::set_head(v, head);
    append(target, v);
}

// Reads a block, text or binary record, with a head index first when F is set. A block is appended
// before its elements, so references from inside it can reach it. Its stack cell is released once
// it stands in target, and the elements are then read into its node, trying the plain path first
// for each one.
void Decoder::series(NodeId target, T t, bool f, bool shared, bool new_line, int32_t depth) {
    const uint8_t* record_at = p_;
    const int32_t head = f ? count() : 0;
    stack::Mark mark;
    Cell* v = fresh_cell();
    if (shared) {
        *v = reference();
        unit_plain_ = false;
        shared_record(target, v, t, head, new_line, record_at);
        mark.restore();
        return;
    }
    if (is_block_kind(t)) {
        const int32_t n = count();
        // Every element takes at least one byte, so a count larger than the remaining bytes cannot
        // be valid. This bounds the allocation before it happens.
        if (static_cast<size_t>(n) > left()) bad_at(record_at);  // a record is a byte at least
        block::make_at(v, n);
        if (boot_) unit_blocks_.push_back(cell::node(v));
        v->header = static_cast<uint32_t>(t) | (new_line ? cell::kNewLine : 0);
        cell::set_head(v, head);
        append(target, v);
        const NodeId node = cell::node(v);
        mark.restore();
        for (int32_t i = 0; i < n; i++)
            if (!plain_record(node, depth + 1)) record(node, depth + 1);
        return;
    }
    uint64_t size = 0;
    uint32_t unit = 1;
    if (t == T::Binary) {
        size = varint();
    } else {
        // For text, the low two bits give the character width as a power of two, and the rest give
        // the character count. For example, a field of 21 has width bits 1, so 2 bytes per
        // character, and a count of 5, making 10 bytes. Width bits of 3 are invalid.
        const uint32_t field = varint();
        if ((field & 3) == 3) bad_at(record_at);
        unit = 1u << (field & 3);
        size = static_cast<uint64_t>(field >> 2) * unit;
    }
    text_record(target, v, t, size, size, unit, head, new_line, record_at);
    mark.restore();
}

namespace {

// A document whose rest is an LZ77 container, unpacked: the rest unpacked into a tracked buffer
// with 8 bytes to spare, which then takes the header in front (its packed flag cleared) and is
// freed with this. `bytes` stays null when the container does not unpack.
struct Unpacked {
    uint8_t* bytes = nullptr;
    size_t size = 0;

    Unpacked() = default;
    Unpacked(const Unpacked&) = delete;
    Unpacked& operator=(const Unpacked&) = delete;
    ~Unpacked() {
        if (bytes) memory::tracked_free(bytes);
    }
    // memmove is needed because the decompressed bytes shift forward by the header size within the
    // same buffer, which uses the spare bytes. Clearing the packed flag matters because header()
    // rejects any flag other than compact and symbols.
    bool unpack(const uint8_t* doc, size_t length) {
        uint32_t produced = 0;
        bytes = lz77::decompress_data(doc + kHeaderBytes, length - kHeaderBytes, &produced);
        if (!bytes) return false;
        std::memmove(bytes + kHeaderBytes, bytes, produced);
        std::memcpy(bytes, doc, kHeaderBytes);
        bytes[7] &= static_cast<uint8_t>(~kFlagPacked);
        size = kHeaderBytes + produced;
        return true;
    }
};

}  // namespace

// Decodes a boot image into receiving, after the values already there. The magic is checked first,
// and the error carries at most the header bytes. The scratch block used by definitions and
// entries sits in a stack cell for the whole decode. If tops is given, it receives the top_
// positions.
void decode_boot(const uint8_t* data, size_t length, Cell* receiving, std::vector<int32_t>* tops) {
    if (length < kHeaderBytes || std::memcmp(data, kMagic, sizeof kMagic) != 0) {
        fire(Err::InvalidData, binary::load(data, std::min(length, kHeaderBytes), stack::reserve()));
    }
    Unpacked unpacked;
    if (data[7] & kFlagPacked) {
        if (!unpacked.unpack(data, length))
            fire(Err::InvalidData, binary::load(data, kHeaderBytes, stack::reserve()));
        data = unpacked.bytes;
        length = unpacked.size;
    }
    Decoder decoder(data, data + length, static_cast<size_t>(block::count(cell::node(receiving))),
                    cell::node(receiving), true);
    const stack::Mark mark;
    decoder.boot_scratch(cell::node(block::make_at(stack::reserve(), 1)));
    decoder.header();
    decoder.records();
    if (tops) *tops = decoder.tops();
    mark.restore();
}

namespace {

// Prints the message, flushes held output, and ends the process with status 1 through _Exit, so no
// exit handlers or destructors run.
[[noreturn]] void boot_failed(const std::string& line) {
    output::write_text(line.data(), line.size());
    output::write_text("\n", 1);
    output::write_out_held();
    std::_Exit(1);
}

}  // namespace

// Auto-rooting is turned off for the decode and then restored, and the decode runs inside a try
// frame so a raised error can be turned into a message. The stack mark is restored before
// auto-rooting is, on success and on failure alike.
void load_boot(const uint8_t* image, size_t length, std::vector<int32_t>* tops) {
    if (length < kHeaderBytes || std::memcmp(image, kMagic, sizeof kMagic) != 0)
        boot_failed("Error: Not a Nuvbin file!");
    const bool auto_root = roots::auto_root();
    roots::set_auto_root(false);
    frames::Owner frame(&words::w::anon, frames::kTry);
    const stack::Mark mark;
    const auto failed = frame.run([&] { decode_boot(image, length, roots::root(), tops); });
    mark.restore();
    roots::set_auto_root(auto_root);
    if (!failed) return;
    // The container is the one part that may fail with invalid-data once the magic is right.
    if (raised().id == Err::InvalidData) boot_failed("Error: Nuvbin compressed data corrupted!");
    boot_failed(system_object::list_report(raised()));
}

void decode(const uint8_t* data, size_t length, Cell* receiving) {
    // Copied once, before anything allocates: the bytes may lie in a series buffer, which moves.
    std::vector<uint8_t> input(data, data + length);
    auto invalid = [&input] { fire(Err::InvalidData, binary::load(input.data(), input.size(), stack::reserve())); };
    // A standard document needs two 32-bit counts after the header, while a compact one needs two
    // varints of at least one byte each. Byte 7 is read only when it exists. A document of 7 bytes
    // or fewer is held to the compact minimum, which it cannot meet.
    const size_t least = length > 7 && !(input[7] & kFlagCompact) ? kHeaderBytes + 8 : kHeaderBytes + 2;
    if (length < least || std::memcmp(input.data(), kMagic, sizeof kMagic) != 0) invalid();
    const uint8_t* start = input.data();
    size_t size = length;
    // The rest may be an LZ77 container; error offsets then count in the unpacked document.
    Unpacked unpacked;
    if (input[7] & kFlagPacked) {
        // The unpacked document must meet the same minimum that was worked out from the packed
        // document's flag byte.
        if (!unpacked.unpack(start, length) || unpacked.size < least) invalid();
        start = unpacked.bytes;
        size = unpacked.size;
    }
    Decoder decoder(start, start + size, static_cast<size_t>(block::count(cell::node(receiving))),
                    cell::node(receiving));
    decoder.header();
    decoder.records();
}

}  // namespace nuv::nuvbin
