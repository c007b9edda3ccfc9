// The NUVBIN reader's values with a context (words that carry their owner, object!, function!,
// error!), natives, actions and ops, and the buffer types (bitset!, vector!, hash!, map!,
// image!), alike in both forms: each is made by the maker `make` uses, and reaches its target
// before its content is read, so a reference back to it from inside reaches it.
#include "runtime/platform/nuvbin_decoder.h"

#include <cstring>
#include <optional>
#include <vector>

#include "runtime/datatypes/bitset.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/error.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/hash_block.h"
#include "runtime/datatypes/image.h"
#include "runtime/datatypes/map.h"
#include "runtime/datatypes/native.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/vector.h"
#include "runtime/datatypes/word.h"
#include "runtime/errors.h"
#include "runtime/frames.h"
#include "runtime/hashtable.h"
#include "runtime/memory.h"
#include "runtime/ownership.h"
#include "runtime/stack.h"
#include "runtime/watch.h"
#include "runtime/words.h"

namespace nuv::nuvbin {

// Reads the head of a nested record that a context record expects, such as an object, function or
// block. In the standard layout, one word gives the type in its low byte and the handler, shared
// and new-line bits. In the compact layout, prefix bytes come before a type byte, and immediate
// bytes are rejected. Type ids outside 1 to kTypeCount are malformed.
Decoder::Head Decoder::head_of(const uint8_t* at) {
    Head h{};
    uint32_t id = 0;
    if (standard_) {
        const uint32_t w = word_at(at);
        id = w & 0xFF;
        h = Head{T::Unset, (w & kStdHandlers) != 0, (w & kStdShared) != 0, (w & kStdNewLine) != 0};
    } else {
        uint8_t b = byte();
        for (;; b = byte()) {
            if (b == kNewLineByte) h.new_line = true;
            else if (b == kSharedByte) h.shared = true;
            else break;
        }
        if (b >= 0x80) bad_at(at);
        id = b & 0x3F;
        h.f = (b & kFlagF) != 0;
    }
    if (id == 0 || id > static_cast<uint32_t>(kTypeCount)) bad_at(at);
    h.t = static_cast<T>(id);
    return h;
}

// Runs a runtime maker inside a try frame. The argument stack top is put back to its earlier value
// whatever the maker left there. Any unwind is turned into a malformed-data error at `at`, so a
// maker's own error surfaces as bad input.
template <class Body>
void Decoder::made(const uint8_t* at, Body&& body) {
    Cell* const top = stack::g_args.top;
    std::optional<UnwindKind> failed;
    {
        frames::Owner frame(&words::w::anon, frames::kTry);
        failed = frame.run(body);
    }
    stack::g_args.top = top;
    if (failed) bad_at(at);
}

// Resolves a shared reference to the object or function it stands for. An op whose source is a
// function counts as that function, and a bound word leads to its context's owner. With t Unset,
// either an object or a function is accepted, and otherwise exactly t is. Resetting the header
// drops the new-line and other bits.
Cell Decoder::owner_of(const Cell& reached, T t, const uint8_t* at) {
    Cell c = reached;
    const T r = cell::type_of(&c);
    if (r == T::Op && native::op_source(&c) == T::Function) {
        c.header = static_cast<uint32_t>(T::Function);
    } else if (word::is_any_word_type(r) && r != T::Issue) {
        if (!bound_elsewhere(&c)) bad_at(at);
        c = *context::owner(c.w1);
    }
    const T o = cell::type_of(&c);
    if (t == T::Unset ? o != T::Object && o != T::Function : o != t) bad_at(at);
    c.header = static_cast<uint32_t>(o);
    return c;
}

// An index of -1 leaves the slot unresolved. Any other index must lie within the context, and the
// word stored at that slot must resolve to the same symbol as w.
void Decoder::bind_to(Cell* w, NodeId ctx, const uint8_t* at) {
    const auto index = static_cast<int32_t>(w->w3);
    if (index != -1 &&
        (index < 0 || index >= context::word_count(ctx) ||
         symbol::resolve(word::symbol_of(context::word_at(ctx, index))) != symbol::resolve(w->w2))) {
        bad_at(at);
    }
    w->w1 = ctx;
}

// Handles the types whose values carry a context or a buffer, and returns false for all others.
// The place lambda puts a made value into target with the record's new-line bit. Natives, actions
// and ops read their spec or source as an ordinary record in the spot the value will take, then
// overwrite that cell with the made value. A word with F stands for a bound word.
bool Decoder::with_context(NodeId target, T t, bool f, bool shared, bool new_line, uint32_t h,
                           int32_t depth, const uint8_t* at) {
    if (depth > kMaxDepth) fire(Err::TooDeep);
    const auto place = [&](const Cell& made_value) {
        Cell v = made_value;
        finish(target, &v, new_line);
    };
    switch (t) {
        case T::Object:
        case T::Function:
            if (shared) place(owner_of(reference_field(at), t, at));
            else if (t == T::Object) object_body(f, place, depth, at);
            else function_body(place, depth, at);
            return true;
        case T::Error: if (shared) bad_at(at); error_body(target, new_line, depth, at); return true;
        case T::Bitset:
        case T::Vector:
        case T::Hash:
        case T::Map:
        case T::Image: buffer_body(target, t, f, shared, new_line, h, depth, at); return true;
        case T::Native:
        case T::Action:
        case T::Op: {
            if (shared) bad_at(at);
            const int32_t index = t == T::Op ? 0 : count_field(at, 0);
            // The spec (or the op's source) is read where the value will stand.
            const int32_t position = block::count(target);
            any_record(target, depth + 1);
            Cell inner = block::at(target, position);
            const T it = cell::type_of(&inner);
            // An op's source must be a native, action or function. In the standard layout, the
            // header also records the source type, and it must match. A native or action needs a
            // block spec.
            if (t == T::Op ? (it != T::Native && it != T::Action && it != T::Function) ||
                                 (standard_ && (h >> kStdSourceShift & 0xFF) != static_cast<uint32_t>(it))
                           : it != T::Block) {
                bad_at(at);
            }
            stack::Mark mark;
            Cell* out = fresh_cell();
            made(at, [&] {
                if (t == T::Op) native::op_make(out, &inner, t);
                else native::make_value(out, t, &inner, index, &inner);
            });
            if (new_line) out->header |= cell::kNewLine;
            block::write_cells(target)[position] = *out;
            mark.restore();
            return true;
        }
        default:
            if (!word::is_any_word_type(t) || t == T::Issue || !f) return false;
            bound_word(target, t, shared, new_line, depth, at);
            return true;
    }
}

// Reads a word bound to an object or function. A shared word binds to the owner of a referenced
// value. Otherwise, an inline object or function record must follow directly, with no shared or
// new-line prefix.
void Decoder::bound_word(NodeId target, T t, bool shared, bool new_line, int32_t depth, const uint8_t* at) {
    const SymId sym = symbol_field(at);
    const int32_t index = signed_field(at);
    Cell w{static_cast<uint32_t>(t) | (new_line ? cell::kNewLine : 0), 0, sym, static_cast<uint32_t>(index)};
    if (shared) {
        bind_to(&w, owner_of(reference_field(at), T::Unset, at).w1, at);
        append(target, &w);
        return;
    }
    // The word stands in the target before its owner's content is read: references to the
    // owner lead to the word.
    const Head h = head_of(at);
    if (h.shared || h.new_line || (h.t != T::Object && h.t != T::Function)) bad_at(at);
    const auto place = [&](const Cell& owner) {
        bind_to(&w, owner.w1, at);
        append(target, &w);
    };
    if (h.t == T::Object) object_body(h.f, place, depth + 1, at);
    else function_body(place, depth + 1, at);
}

// Reads a context's type, flags, word count and symbols. In the standard layout, one header word
// must hold Context in its low byte and zeros in bits 8 to 23. Its kind is in bits 26 and 27, and
// bits 29, 28 and 30 become flag bits 2, 3 and 4. For example, a header with bits 26 and 30 set
// gives flags 0x11. A compact head rejects unknown flag bits, and both layouts cap the count at
// kMaxFields.
uint8_t Decoder::context_head(const uint8_t* at, std::vector<SymId>* words) {
    uint8_t flags = 0;
    if (standard_) {
        const uint32_t h = word_at(at);
        if ((h & 0xFF) != static_cast<uint32_t>(T::Context) || (h & 0x00FFFF00)) bad_at(at);
        flags = static_cast<uint8_t>((h >> 26 & 3) | (h >> 29 & 1) << 2 | (h >> 28 & 1) << 3 | (h >> 30 & 1) << 4);
    } else {
        if (byte() != static_cast<uint8_t>(T::Context)) bad_at(at);
        flags = byte();
        if (flags & ~(kContextKind | kContextOnStack | kContextSelf | kContextValues)) bad_at(at);
    }
    const int32_t n = count_field(at, 1);
    if (n > object::kMaxFields) bad_at(at);
    for (int32_t i = 0; i < n; i++) words->push_back(symbol_field(at));
    return flags;
}

template <class Place>
void Decoder::object_body(bool f, const Place& place, int32_t depth, const uint8_t* at) {
    // The object gets kNoClass further down, so the class value read here is dropped.
    signed_field(at);  // the writer's class, which names nothing here: the object gets none
    int32_t handlers[2] = {-1, -1};
    // Handler indexes are present only with F. They stay -1 when F is clear.
    for (int32_t which = 0; f && which < 2; which++) handlers[which] = signed_field(at);
    std::vector<SymId> words;
    const uint8_t flags = context_head(at, &words);
    if ((flags & kContextKind) != static_cast<uint8_t>(context::Kind::Object) || (flags & kContextOnStack)) {
        bad_at(at);
    }
    const auto n = static_cast<int32_t>(words.size());
    stack::Mark mark;
    Cell* object = object::make_empty(fresh_cell(), n);
    const Cell unset{static_cast<uint32_t>(T::Unset), 0, 0, 0};
    for (int32_t i = 0; i < n; i++)
        if (object::add_field(object, words[i], &unset) != i) bad_at(at);  // a word twice
    const NodeId ctx = object::context_of(object);
    object->w2 = static_cast<uint32_t>(kNoClass);
    *context::owner(ctx) = *object;
    if (f) {
        // The handler indexes name the handler fields; the record takes their /local counts
        // when they first run.
        const SymId names[2] = {words::w::on_change_star.w2, words::w::on_deep_change_star.w2};
        // Each handler index must equal the position of its named field in this object. At least
        // one of the two must name a field.
        for (int32_t which = 0; which < 2; which++)
            if (handlers[which] != object::find_symbol(object, names[which])) bad_at(at);
        if (handlers[0] < 0 && handlers[1] < 0) bad_at(at);
        object::attach_record(ctx, handlers[0], 0, handlers[1], 0);
    }
    // The object is placed before its values are read, so references from inside those values can
    // reach it.
    place(*object);
    if (flags & kContextValues) context_values(ctx, 0, n, depth, at);
    for (int32_t which = 0; f && which < 2; which++)
        if (handlers[which] >= 0 && !cell::is(context::values_at(ctx, handlers[which]), T::Function)) {
            bad_at(at);
        }
    // The record made the object an owner while its fields were empty: it now owns their series.
    for (int32_t i = 0; f && handlers[1] >= 0 && i < n; i++) {
        Cell value = *context::values_at(ctx, i);
        const Cell word = *context::word_at(ctx, i);
        ownership::bind(&value, object, &word);
    }
    mark.restore();
}

// Replaces n value slots starting at from by reading records into them. The cells after the range
// are saved, the tail is cut to from, n records are appended, and the saved cells are put back.
// For example, with total 5, from 1 and n 3, cell 4 is saved, three records fill slots 1 to 3, and
// cell 4 returns. The final count must equal the original total.
void Decoder::context_values(NodeId ctx, int32_t from, int32_t n, int32_t depth, const uint8_t* at) {
    const NodeId values = context::cell_of(ctx)->w2;
    const int32_t total = block::count(values);
    if (total < from + n) bad_at(at);
    const std::vector<Cell> kept(block::raw_cells(values) + from + n, block::raw_cells(values) + total);
    const Cell unset{static_cast<uint32_t>(T::Unset), 0, 0, 0};
    watch::series_written(values);
    memory::buf(values)->tail = memory::buf(values)->offset + static_cast<size_t>(from) * sizeof(Cell);
    try {
        for (int32_t i = 0; i < n; i++) any_record(values, depth + 1);
    } catch (...) {
        while (block::count(values) < from + n) append(values, &unset);
        for (const Cell& c : kept) append(values, &c);
        throw;
    }
    for (const Cell& c : kept) append(values, &c);
    if (block::count(values) != total) bad_at(at);
}

// Reads a function record: the expected spec and body cell counts, a function context head that
// must be on the stack and carry no values, then the spec and the body. The function is made from
// the spec with an empty body, and the context that the spec produces must list the written words
// in the same order. The function is placed before its body is read, so references from the body
// can reach it.
template <class Place>
void Decoder::function_body(const Place& place, int32_t depth, const uint8_t* at) {
    const int32_t spec_cells = count_field(at, 0);
    const int32_t body_cells = count_field(at, 0);
    std::vector<SymId> words;
    const uint8_t flags = context_head(at, &words);
    if ((flags & kContextKind) != static_cast<uint8_t>(context::Kind::Function) ||
        !(flags & kContextOnStack) || (flags & kContextValues)) {
        bad_at(at);
    }
    stack::Mark mark;
    Cell* scratch = block::make_at(fresh_cell(), 1);
    any_record(cell::node(scratch), depth + 1);
    const Cell spec = block::at(cell::node(scratch), 0);
    if (!cell::is(&spec, T::Block) || block::count(cell::node(&spec)) != spec_cells) bad_at(at);
    Cell* fn = fresh_cell();
    made(at, [&] {
        Cell* empty = block::push_new(1);
        const uint32_t attributes = function::validate_spec(&spec);
        function::make_value(&spec, empty, 0, 0, 0, attributes);
        *fn = *stack::top();
    });
    // The context the spec makes must be the one written.
    const NodeId ctx = function::context_of(fn);
    if (context::word_count(ctx) != static_cast<int32_t>(words.size())) bad_at(at);
    for (size_t i = 0; i < words.size(); i++)
        if (word::symbol_of(context::word_at(ctx, static_cast<int32_t>(i))) != words[i]) bad_at(at);
    place(*fn);
    // The body: a block record, read into the function's own body block.
    const Head h = head_of(at);
    if (h.t != T::Block) bad_at(at);
    // A head index is present in the standard layout always, and in the compact layout only with
    // F.
    const int32_t head = standard_ || h.f ? count_field(at, 0) : 0;
    Cell body{static_cast<uint32_t>(T::Block) | (h.new_line ? cell::kNewLine : 0), static_cast<uint32_t>(head),
              cell::node(function::info(fn, function::Info::Body)), 0};
    // A shared body points at an existing block, or at a function's spec through as_spec, and
    // reads no cells.
    if (h.shared) {
        Cell reached = reference_field(at);
        as_spec(&reached);
        if (!is_block_kind(cell::type_of(&reached))) bad_at(at);
        body.w2 = cell::node(&reached);
    }
    block::write_cells(function::info_node(fn))[static_cast<int32_t>(function::Info::Body)] = body;
    if (!h.shared) {
        const int32_t n = count_field(at, standard_ ? 4 : 1);
        if (n != body_cells) bad_at(at);
        for (int32_t i = 0; i < n; i++) any_record(body.w2, depth + 1);
    }
    mark.restore();
}

const uint8_t* Decoder::payload(uint64_t size, const uint8_t* at) {
    // The standard layout pads payloads to 4 bytes, so a size of 5 takes 8. Compact payloads are
    // unpadded.
    const uint64_t span = standard_ ? (size + 3) & ~uint64_t{3} : size;
    if (span > left()) bad_at(at);
    const uint8_t* bytes = p_;
    p_ += span;
    return bytes;
}

// Lists the element types and byte widths a vector may have. Any other pair is malformed.
bool Decoder::vector_kind(uint32_t elem, uint32_t unit) {
    switch (static_cast<T>(elem)) {
        case T::Char:
        case T::Integer: return unit == 1 || unit == 2 || unit == 4;
        case T::Float: return unit == 4 || unit == 8;
        case T::Percent: return unit == 8;
        default: return false;
    }
}

// Reads a bitset, vector, hash, map or image. Vectors, hashes and images carry a head index when
// the layout is standard or F is set. A shared buffer must reach a value of exactly the same type.
// Bitsets, vectors and images copy raw payload bytes. Hash and map values are appended before
// their cells are read and indexed after.
void Decoder::buffer_body(NodeId target, T t, bool f, bool shared, bool new_line, uint32_t h,
                          int32_t depth, const uint8_t* at) {
    const bool has_head = t == T::Vector || t == T::Hash || t == T::Image;
    const int32_t head = has_head && (standard_ || f) ? count_field(at, 0) : 0;
    const uint32_t nl = new_line ? cell::kNewLine : 0;
    stack::Mark mark;
    Cell* v = fresh_cell();
    if (shared) {
        *v = reference_field(at);
        if (!cell::is(v, t)) bad_at(at);
        v->header = static_cast<uint32_t>(t) | nl;
        if (has_head) cell::set_head(v, head);
        append(target, v);
        mark.restore();
        return;
    }
    switch (t) {
        case T::Bitset: {
            const int32_t n = count_field(at, 1);
            if (static_cast<size_t>(n) > bitset::kMaxBytes) bad_at(at);
            const uint8_t* bytes = payload(static_cast<uint64_t>(n), at);
            // The complemented bit comes from the header word in the standard layout and from F in
            // the compact one.
            bitset::make_at(v, static_cast<size_t>(n), 0, standard_ ? (h & kStdComplemented) != 0 : f);
            if (n) std::memcpy(bitset::bits(v), bytes, static_cast<size_t>(n));
            break;
        }
        case T::Vector: {
            uint32_t elem = 0, unit = 0, count = 0;
            if (standard_) {
                count = field(at);
                elem = field(at);
                unit = h >> 8 & 0xFF;
            } else {
                // In the compact kind byte, the upper six bits give the element type and the low
                // two give the width, as 1 << bits. For example, low bits 2 give 4 bytes per
                // element.
                const uint8_t kind = byte();
                elem = kind >> 2;
                unit = 1u << (kind & 3);
                count = field(at);
            }
            if (!vector_kind(elem, unit)) bad_at(at);
            const uint64_t size = uint64_t{count} * unit;
            const uint8_t* bytes = payload(size, at);
            vector::make_at(v, count, static_cast<T>(elem), unit);
            memory::SeriesBuf* buf = memory::buf_of(v);
            if (size) std::memcpy(buf->offset_ptr(), bytes, size);
            buf->tail = buf->offset + size;
            cell::set_head(v, head);
            break;
        }
        case T::Image: {
            uint32_t width = 0, height = 0;
            if (standard_) {
                // The standard layout packs both sides into one field, with width in the low 16
                // bits and height in the high 16.
                const uint32_t size = field(at);
                width = size & 0xFFFF;
                height = size >> 16;
            } else {
                width = field(at);
                height = field(at);
            }
            // Pixels are counted in 64 bits, and each pixel takes 4 bytes, so a 3 by 2 image reads
            // 24 bytes. The head index may not exceed the pixel count.
            const uint64_t pixels = uint64_t{width} * height;
            if (width > static_cast<uint32_t>(image::kMaxSide) || height > static_cast<uint32_t>(image::kMaxSide) ||
                static_cast<uint64_t>(head) > pixels) {
                bad_at(at);
            }
            const uint8_t* bytes = payload(pixels * 4, at);
            image::make_filled(v, static_cast<int32_t>(width), static_cast<int32_t>(height), 0);
            if (image::Record* r = image::record_of(v)) std::memcpy(r->data, bytes, pixels * 4);
            cell::set_head(v, head);
            break;
        }
        case T::Hash: {
            // Made indexed and empty, the cells read into it, then indexed whole.
            const int32_t n = count_field(at, standard_ ? 4 : 1);
            block::make_at(v, n);
            hash_block::index(v, n);
            v->header |= nl;
            cell::set_head(v, head);
            append(target, v);
            const Cell hash = *v;
            mark.restore();
            for (int32_t i = 0; i < n; i++) any_record(cell::node(&hash), depth + 1);
            hashtable::rebuild(hash_block::index_of(&hash));
            return;
        }
        default: {  // map!: the pairs read into its body, then indexed
            const int32_t n = count_field(at, standard_ ? 4 : 1);
            // A map's cells are key/value pairs, so the count must be even, and each key at an
            // even position must be of a key type.
            if (n % 2) bad_at(at);
            map::make_at(v, nullptr, n / 2);
            v->header |= nl;
            append(target, v);
            const Cell made_map = *v;
            mark.restore();
            const NodeId body = map::body_of(&made_map);
            for (int32_t i = 0; i < n; i++) {
                const uint8_t* key_at = p_;
                any_record(body, depth + 1);
                if (i % 2 == 0 && !map::is_key_type(cell::type_of(block::raw_cells(body) + i))) {
                    bad_at(key_at);
                }
            }
            hashtable::put_cell(map::table_of(&made_map), 0, 2);
            return;
        }
    }
    v->header |= nl;
    append(target, v);
    mark.restore();
}

// Reads an error's code, which must fit in 16 bits, and makes the error through made. The error is
// placed before its fields are read into the context slots from kArg1 onward.
void Decoder::error_body(NodeId target, bool new_line, int32_t depth, const uint8_t* at) {
    const uint32_t code = field(at);
    if (code > 0xFFFF) bad_at(at);
    stack::Mark mark;
    Cell* error = fresh_cell();
    made(at, [&] { error::make_at(error, static_cast<Err>(code)); });
    Cell v = *error;
    finish(target, &v, new_line);
    context_values(object::context_of(error), error::kArg1, kErrorFields, depth, at);
    mark.restore();
}

}  // namespace nuv::nuvbin
