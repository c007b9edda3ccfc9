// The reader of NUVBIN documents, both forms and boot mode. It puts each series into its
// container before reading the content, so a reference to a series still being read (a block
// that holds itself) reaches it. Its parts: nuvbin_decode.cpp (the document, the compact
// records, series and references, boot mode), nuvbin_decode_context.cpp (values with a
// context, natives, actions and ops, and the buffer types), nuvbin_decode_standard.cpp (the
// standard form's records and the values kept whole in the cell). Only they include it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/cell.h"
#include "runtime/datatypes/binary.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/platform/nuvbin.h"
#include "runtime/platform/nuvbin_format.h"
#include "runtime/stack.h"
#include "runtime/unicode.h"
#include "runtime/watch.h"

namespace nuv::nuvbin {

class Decoder {
public:
    Decoder(const uint8_t* start, const uint8_t* end, size_t base, NodeId receiving,
            bool boot = false)
        : start_(start), p_(start), end_(end), base_(base), receiving_(receiving), boot_(boot) {}

    void header();

    void boot_scratch(NodeId scratch) { scratch_ = scratch; }
    const std::vector<int32_t>& tops() const { return top_; }

    void records();

private:
    const uint8_t* start_;
    const uint8_t* p_;
    const uint8_t* end_;
    size_t base_;
    NodeId receiving_;
    bool boot_;
    // Boot mode: where each top-level record's value stands in the receiving block (makers may
    // keep roots of their own there while the image is read), and a block that takes each
    // definition's value before it moves to its word.
    std::vector<int32_t> top_;
    int32_t last_top_ = -1;
    NodeId scratch_ = 0;
    // Boot mode: the blocks the current top-level record made, and whether it holds nothing but
    // those, words, texts and values kept in the cell. A run unit that does is marked as boot
    // code once read, which is all the mark's walk would do (see boot_units::run).
    std::vector<NodeId> unit_blocks_;
    bool unit_plain_ = true;
    bool standard_ = false;
    std::vector<uint32_t> path_;  // the indexes of the reference path being read
    uint32_t symbol_count_ = 0;
    uint32_t names_size_ = 0;
    const uint8_t* offsets_ = nullptr;
    const uint8_t* names_ = nullptr;
    // By symbol index, once met: its interned symbol (0 before) and its word's slot in the
    // global context (-1 before), which only grows, so a slot found stays its slot.
    std::vector<SymId> symbols_;
    std::vector<int32_t> global_slots_;

    // The symbol of a varint index: within the table, its name inside the names area, NUL-ended
    // there and UTF-8.
    SymId symbol() {
        const uint8_t* at = p_;
        return symbol_at(varint(), at);
    }
    // Reads into `target` a record of the forms most of a block's cells take, as record() reads
    // it: a new-line byte or none, then a word (a word type without the F bit and its symbol)
    // or a block or text that is not shared. Any other record is left unread: false.
    // It and series() are defined in nuvbin_decode.cpp, which alone calls them, and inline, so
    // that reading a block's cells stays one loop.
    inline bool plain_record(NodeId target, int32_t depth);

    // A word of the type bound to the global context, its symbol a varint index. A symbol met
    // before takes the short way, which saves no registers: most of an image's words are such.
    Cell global_word(T t) {
        const uint8_t* at = p_;
        const uint32_t index = varint();
        if (index < symbol_count_) [[likely]] {
            const int32_t slot = global_slots_[index];
            if (slot >= 0)  // a slot is known only with its symbol
                return Cell{static_cast<uint32_t>(t), context::g_global_node, symbols_[index], static_cast<uint32_t>(slot)};
        }
        return first_global_word(t, index, at);
    }
    // The same for a symbol whose global word this document has not read yet. May allocate.
    // A symbol this read makes, with no other spelling, has no word in any context yet: its
    // global word is appended without a lookup.
    [[gnu::noinline]] Cell first_global_word(T t, uint32_t index, const uint8_t* at) {
        bool fresh = false;
        const SymId sym = symbol_at(index, at, &fresh);
        int32_t& slot = global_slots_[index];
        if (slot < 0) {
            Cell w;
            slot = fresh ? context::append_global(sym) : static_cast<int32_t>(word::make_at(sym, &w, t)->w3);
        }
        return Cell{static_cast<uint32_t>(t), context::g_global_node, sym, static_cast<uint32_t>(slot)};
    }
    // The symbol of the index; `fresh`, when given, tells whether this call made it and no
    // other spelling of it existed. The names lie outside every series buffer (the image, or
    // the reader's own copy of the input).
    SymId symbol_at(uint32_t index, const uint8_t* at, bool* fresh = nullptr) {
        if (index >= symbol_count_) bad_at(at);
        if (symbols_[index]) return symbols_[index];
        uint32_t offset = 0;
        for (int i = 0; i < 4; i++) offset |= static_cast<uint32_t>(offsets_[4 * index + i]) << (8 * i);
        if (offset >= names_size_) bad_at(at);
        const uint8_t* name = names_ + offset;
        const size_t length = std::strlen(reinterpret_cast<const char*>(name));
        if (length == 0 || !unicode::utf8_well_formed(name, name + length)) bad_at(at);
        bool made = false;
        symbols_[index] = symbol::make_stable_utf8(name, length, &made);
        if (fresh) *fresh = made;
        return symbols_[index];
    }
    [[noreturn]] void bad() {
        fire_int(Err::NbInvalidRecord, static_cast<int32_t>(p_ - start_) + 1);
    }
    // A bad record at `at`, where the error names it rather than where reading stands.
    [[noreturn]] void bad_at(const uint8_t* at) {
        p_ = at;
        bad();
    }
    uint8_t byte() {
        if (p_ >= end_) bad();
        return *p_++;
    }
    uint32_t varint() {
        if (p_ < end_ && *p_ < 0x80) return *p_++;  // most fields take one byte
        uint32_t u = 0;
        for (int shift = 0;; shift += 7) {
            const uint8_t b = byte();
            if (shift == 28 && (b & 0xF0)) bad();
            u |= static_cast<uint32_t>(b & 0x7F) << shift;
            if (!(b & 0x80)) return u;
        }
    }
    // A varint that must not be negative read as signed.
    int32_t count() {
        const int32_t n = static_cast<int32_t>(varint());
        if (n < 0) bad();
        return n;
    }
    uint32_t u32() {
        if (end_ - p_ < 4) bad();
        uint32_t u = 0;
        for (int i = 0; i < 4; i++) u |= static_cast<uint32_t>(p_[i]) << (8 * i);
        p_ += 4;
        return u;
    }
    size_t left() const { return static_cast<size_t>(end_ - p_); }

    // Appends a cell to a block the decoder made, written in place while its buffer has room
    // and no compiled unit watches it (a fresh block's case), else through the allocator.
    static void put_cell(NodeId target, const Cell& c) {
        memory::SeriesBuf* b = memory::buf(target);
        if (b->tail + sizeof(Cell) <= b->size && !(b->flags & watch::kWatched)) [[likely]] {
            std::memcpy(b->tail_ptr(), &c, sizeof(Cell));
            b->tail += sizeof(Cell);
            return;
        }
        *memory::series_alloc_tail(target) = c;
    }

    void append(NodeId target, const Cell* value) {
        const Cell v = *value;
        if (target != receiving_) {
            put_cell(target, v);
            return;
        }
        last_top_ = block::count(target);
        const Cell block{static_cast<uint32_t>(T::Block), 0, target, 0};
        block::append_cell(&block, &v);
    }

    // The cell a compact reference path leads to.
    Cell reference();

    // The cell the path in path_ leads to, from the first value of this document; a path that
    // leaves its containers is a bad record at `at`.
    Cell resolve(const uint8_t* at);

    // The type of a record's id: an id with no datatype is a bad record at `at`; the types no
    // document holds raise no-codec with the datatype.
    T record_type(uint32_t id, const uint8_t* at);

    void record(NodeId target, int32_t depth);
    // ---- Boot mode ----

    // The records boot mode reads its own way: words (a definition's word among them), context
    // records, natives and actions (each the definition of its table entry) and datatypes (any
    // type id); false for any other record.
    bool boot_record(NodeId target, T t, bool f, bool shared, bool definition, bool new_line,
                     const uint8_t* type_at, int32_t depth);

    // The value of the next record, read through the scratch block (a definition is no value);
    // the block is used as a stack, since a value read there may hold another such record.
    Cell scratch_value(const uint8_t* at, int32_t depth);

    // A native! or action! of the image: its 1-based table position, then its spec block, which
    // becomes the table entry's spec (as the entry's definition) and the value's.
    void entry_record(NodeId target, T t, bool new_line, const uint8_t* type_at, int32_t depth);

    // The context of the object at the top-level position (counted from this document's first
    // record); anything else there is a bad record at `at`.
    NodeId context_at(uint32_t position, const uint8_t* at);

    // A context record: flags (kind 1 or 2, values on the stack, self, values present), its
    // words, then its values when present. It reads back as an object over the context, which
    // is in the target before its values are read, so they may name it.
    void context_record(NodeId target, bool new_line, const uint8_t* type_at, int32_t depth);

    // Marks the blocks of the top-level record just read when it is a plain run unit.
    void mark_unit();

    // ---- Values with a context, and natives, actions and ops, in either form: each is made by
    // the maker `make` uses, and reaches the target before its content is read, so a reference
    // back to it from inside reaches it ----

    // Fields read alike in both forms: a varint or zigzag in the compact form, a word in the
    // standard one. Errors name `at`, the record's start.
    uint32_t field(const uint8_t* at) { return standard_ ? word_at(at) : varint(); }
    int32_t signed_field(const uint8_t* at) {
        return standard_ ? static_cast<int32_t>(word_at(at)) : unzigzag(varint());
    }
    // A count of items that take at least `least` bytes each in what is left.
    int32_t count_field(const uint8_t* at, size_t least) {
        const uint32_t n = field(at);
        if (static_cast<int32_t>(n) < 0 || static_cast<uint64_t>(n) * least > left()) bad_at(at);
        return static_cast<int32_t>(n);
    }
    SymId symbol_field(const uint8_t* at) { return symbol_at(field(at), at); }
    void any_record(NodeId target, int32_t depth) {
        if (standard_) standard_record(target, depth);
        else record(target, depth);
    }
    Cell reference_field(const uint8_t* at) { return standard_ ? standard_reference(at) : reference(); }

    // The head of a nested record (a word's owner, a function's body).
    struct Head {
        T t;
        bool f;  // compact: the F bit; standard: handler indexes follow (bit 24)
        bool shared;
        bool new_line;
    };
    Head head_of(const uint8_t* at);

    // A new argument-stack cell, unset: the collector may look at it before it is filled.
    static Cell* fresh_cell() {
        Cell* c = stack::reserve();
        *c = Cell{static_cast<uint32_t>(T::Unset), 0, 0, 0};
        return c;
    }

    // Runs a maker as `make` runs it; an error it raises becomes a bad record at `at`. The
    // argument stack comes back to where it stood.
    template <class Body>
    void made(const uint8_t* at, Body&& body);

    static bool in_cells(NodeId node, uint64_t index, Cell* reached) {
        if (node == 0 || index >= static_cast<uint64_t>(block::count(node))) return false;
        *reached = block::at(node, static_cast<int32_t>(index));
        return true;
    }
    static bool bound_elsewhere(const Cell* word) {
        return word->w1 != 0 && word->w1 != context::g_global_node;
    }
    // One step of a reference path: what `index` selects inside the value reached, or false.
    static bool step(Cell* reached, uint64_t index);
    // A native's, action's, op's or function's cell, reached where a block record shares its
    // spec, becomes that spec block.
    static void as_spec(Cell* v);
    // The object! or function! (`t`, or either for T::Unset) owning the context of what a
    // reference reached: the value itself, an op! of the function, or a word of its context.
    Cell owner_of(const Cell& reached, T t, const uint8_t* at);
    // Binds the word to the context: its index lies in the context and names its symbol (-1:
    // no index, as `self` has).
    void bind_to(Cell* w, NodeId ctx, const uint8_t* at);

    bool with_context(NodeId target, T t, bool f, bool shared, bool new_line, uint32_t h, int32_t depth,
                      const uint8_t* at);

    void bound_word(NodeId target, T t, bool shared, bool new_line, int32_t depth, const uint8_t* at);

    // A context record's flags (as the compact form holds them) and the symbol of each word.
    uint8_t context_head(const uint8_t* at, std::vector<SymId>* words);

    template <class Place>
    void object_body(bool f, const Place& place, int32_t depth, const uint8_t* at);

    // Values `from` .. from + n - 1 of the context, each read straight into its slot, so a
    // reference to an earlier value, or to a series of this value still being read, reaches it.
    // The values after them are kept; a failure leaves every slot filled.
    void context_values(NodeId ctx, int32_t from, int32_t n, int32_t depth, const uint8_t* at);

    template <class Place>
    void function_body(const Place& place, int32_t depth, const uint8_t* at);

    // The bytes of a payload of `size` bytes, taking `span` bytes of the input.
    const uint8_t* payload(uint64_t size, const uint8_t* at);
    // An element type and size a vector! holds.
    static bool vector_kind(uint32_t elem, uint32_t unit);

    void buffer_body(NodeId target, T t, bool f, bool shared, bool new_line, uint32_t h, int32_t depth,
                     const uint8_t* at);

    void error_body(NodeId target, bool new_line, int32_t depth, const uint8_t* at);

    // ---- Values kept whole in the cell: each is checked as its makers would build it ----

    // An id a datatype! may name: every datatype word names one, `symbol!` and `series!` too,
    // though no record is of those types.
    static bool is_type_id(uint32_t id) { return id >= 1 && id <= static_cast<uint32_t>(kTypeCount); }
    // A money! of the 12 payload bytes: a currency of the list (or none) and decimal digits.
    bool money_at(const uint8_t* bytes, bool negative, Cell* v);
    // A date! of the word and stored time: a calendar day, the time present as the flag says,
    // and the local time of day within the day.
    static bool date_at(uint32_t word, double time, Cell* v);
    // A tuple! of `size` bytes (3..12), none set past the size.
    static bool tuple_at(int32_t size, const uint8_t* bytes, Cell* v);
    void read_bytes(uint8_t* out, size_t n) {
        if (left() < n) bad();
        std::memcpy(out, p_, n);
        p_ += n;
    }
    // The compact payload of a value kept in the cell.
    Cell compact_immediate(T t, bool f, const uint8_t* type_at);
    // The standard payload of a value kept in the cell, after its header word `h`.
    Cell standard_immediate(T t, uint32_t h, const uint8_t* record_at);

    // ---- The standard form: errors name the record's first byte ----

    int32_t signed_word();
    uint32_t word_at(const uint8_t* record_at) {
        if (end_ - p_ < 4) bad_at(record_at);
        return u32();
    }
    // A reference record: header word 255, count, the indexes.
    Cell standard_reference(const uint8_t* record_at);
    Cell standard_path(const uint8_t* record_at);

    void standard_record(NodeId target, int32_t depth);

    void standard_series(NodeId target, T t, uint32_t h, const uint8_t* record_at, int32_t depth);

    // The text or binary of `size` bytes at the reading position, which moves on `span` bytes:
    // `v` becomes it and is appended to the target. Code points above U+10FFFF are refused.
    void text_record(NodeId target, Cell* v, T t, uint64_t size, uint64_t span, uint32_t unit,
                     int32_t head, bool new_line, const uint8_t* record_at) {
        if (span > left()) bad_at(record_at);
        if (unit == 4) {
            for (uint64_t i = 0; i < size; i += 4) {
                uint32_t cp;
                std::memcpy(&cp, p_ + i, 4);
                if (cp > 0x10FFFF) bad_at(record_at);
            }
        }
        const uint8_t* bytes = p_;
        p_ += span;
        // The input is a private copy, so the bytes stay put while the series is made.
        if (t == T::Binary) binary::make_at(v, size);
        else string::make_at_unit(v, size / unit, unit);
        memory::SeriesBuf* buf = memory::buf_of(v);
        if (size) std::memcpy(buf->offset_ptr(), bytes, size);
        buf->tail = buf->offset + size;
        v->header = static_cast<uint32_t>(t) | (new_line ? cell::kNewLine : 0);
        cell::set_head(v, head);
        append(target, v);
    }

    // `v` holds the cell a shared record's path reached: it must be of the record's storage kind
    // (a text record never takes a block's node); retyped and at the record's head, it is
    // appended to the target.
    void shared_record(NodeId target, Cell* v, T t, int32_t head, bool new_line,
                       const uint8_t* record_at);

    uint32_t zigzag_word() { return static_cast<uint32_t>(unzigzag(varint())); }

    void finish(NodeId target, Cell* v, bool new_line) {
        if (new_line) v->header |= cell::kNewLine;
        append(target, v);
    }

    inline void series(NodeId target, T t, bool f, bool shared, bool new_line, int32_t depth);
};

}  // namespace nuv::nuvbin
