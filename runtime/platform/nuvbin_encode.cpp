// The NUVBIN writers, compact and standard, and the boot image's. The encoder keys each series
// node to the reference path of its first record, so a series met again is written as a
// reference and reads back as the same series.
#include "runtime/platform/nuvbin.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "runtime/datatypes/binary.h"
#include "runtime/datatypes/bitset.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/date.h"
#include "runtime/datatypes/error.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/image.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/money.h"
#include "runtime/datatypes/native.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/tuple.h"
#include "runtime/datatypes/vector.h"
#include "runtime/datatypes/word.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/platform/nuvbin_format.h"

namespace nuv::nuvbin {
namespace {

// ---- Encoding ----

// The symbols a document names, in order of first use, and their NUL-ended names.
struct SymbolTable {
    std::vector<SymId> symbols;
    std::vector<uint8_t> names;
    std::vector<uint32_t> offsets;  // of each name within `names`
    std::unordered_map<SymId, uint32_t> indexes;  // of each symbol within `symbols`

    uint32_t index(SymId sym) {
        const auto [found, added] = indexes.emplace(sym, static_cast<uint32_t>(symbols.size()));
        if (!added) return found->second;
        symbols.push_back(sym);
        offsets.push_back(static_cast<uint32_t>(names.size()));
        const uint8_t* name = reinterpret_cast<const uint8_t*>(symbol::utf8_name(sym));
        names.insert(names.end(), name, name + symbol::name_length(sym));
        names.push_back(0);
        return static_cast<uint32_t>(symbols.size() - 1);
    }
};

bool is_global_word(const Cell* v) {
    return cell::is(v, T::Issue) || v->w1 == 0 || v->w1 == context::g_global_node;
}

// The owner a word carries in a document: object! or function!, or none! when the word is
// written by its symbol alone (no context, the global one, or a context whose owner is none!,
// unset!, block! or an error!, whose record holds no words). A word of a context owned by
// anything else has no codec.
T carried_owner(const Cell* v) {
    if (is_global_word(v)) return T::None;
    const T t = cell::type_of(context::owner(v->w1));
    if (t == T::Object || t == T::Function) return t;
    if (t == T::None || t == T::Unset || t == T::Block || t == T::Error) return T::None;
    fire(Err::NoCodec, v);
}

// The cells a context's values series holds (none for one whose values live on the stack).
int32_t stored_values(NodeId ctx) {
    const NodeId values = context::cell_of(ctx)->w2;
    return context::values_on_stack(ctx) || values == 0 ? 0 : block::count(values);
}

// Raises no-codec for a value of a type no document holds. What reaches here besides them is a
// scalar, a word written by its symbol, a series or a value kept in the cell: the storage types
// (symbol!, context!) and the abstract series! are never a value's type.
void check_covered(const Cell* v) {
    if (is_refused(cell::type_of(v))) fire(Err::NoCodec, v);
}

// The standard form: every field a little-endian word, byte payloads padded to whole words.
// What both forms' encoders share: the reference path of the value being written, and the
// path of each series written so far, so a series met again is written as a reference to it.
template <typename Form>
class Walk {
protected:
    std::vector<uint32_t> path_ = {0};  // the position of each enclosing level, then the current
    std::unordered_map<NodeId, std::vector<uint32_t>> shared_;
    // Off while writing what no reference path reaches (a definition's value, a context's
    // values): a series first met there is not offered as a reference target.
    bool keep_paths_ = true;

    // The path of the series' first record, or nullptr when this is the first (whose path is
    // then the current one).
    const std::vector<uint32_t>* seen(NodeId node) {
        auto found = shared_.find(node);
        if (found != shared_.end()) return &found->second;
        if (keep_paths_) shared_.emplace(node, path_);
        return nullptr;
    }
    // Every cell of the block from the first, one level deeper.
    void cells(NodeId node, int32_t depth) {
        path_.push_back(0);
        for (int32_t i = 0; i < block::count(node); i++) {
            const Cell c = block::at(node, i);
            static_cast<Form*>(this)->value(&c, depth + 1);
            path_.back()++;
        }
        path_.pop_back();
    }

    // ---- Values with a context, and natives, actions and ops: both forms write the same
    // fields, each in its own encoding (the Form's head, uint, sint, context_head, reference) ----

    Form& form() { return *static_cast<Form*>(this); }
    static uint32_t new_line_bit(const Cell* v) { return v->header & cell::kNewLine ? kStdNewLine : 0; }

    // Writes a word that carries its owner, an object!, function!, error!, native!, action! or
    // op!; false for any other value.
    bool context_value(const Cell* v, int32_t depth) {
        const T t = cell::type_of(v);
        const uint32_t nl = new_line_bit(v);
        switch (t) {
            case T::Object:
            case T::Function:
                if (const std::vector<uint32_t>* path = seen(v->w1)) {
                    form().head(t, false, nl | kStdShared, true);
                    form().reference(*path);
                } else {
                    owner_record(v, nl, depth);
                }
                return true;
            case T::Error: error_record(v, nl, depth); return true;
            case T::Bitset:
            case T::Vector:
            case T::Hash:
            case T::Map:
            case T::Image: buffer_record(v, nl, depth); return true;
            case T::Native:
            case T::Action: {
                form().head(t, false, nl, false);
                form().uint(static_cast<uint32_t>(native::index_of(v)));
                // The spec stands at the native's own position.
                const Cell spec = block_of(native::spec_node(v));
                form().value(&spec, depth + 1);
                return true;
            }
            case T::Op: {
                const T source = native::op_source(v);
                if (source == T::Routine) fire(Err::NoCodec, v);
                form().head(t, false, nl | static_cast<uint32_t>(source) << kStdSourceShift, false);
                Cell inner = *v;
                inner.header = static_cast<uint32_t>(source);
                form().value(&inner, depth + 1);
                return true;
            }
            default:
                if (!word::is_any_word_type(t) || t == T::Issue || carried_owner(v) == T::None) return false;
                bound_word(v, nl, depth);
                return true;
        }
    }

    // bitset!, vector!, hash!, map! and image!: keyed by their buffer as the series are, written
    // whole from the first unit.
    void buffer_record(const Cell* v, uint32_t nl, int32_t depth) {
        const T t = cell::type_of(v);
        const NodeId node = cell::node(v);  // an image's pixel slot, a map's body
        const bool has_head = t == T::Vector || t == T::Hash || t == T::Image;
        const bool complemented = t == T::Bitset && bitset::is_complemented(v);
        const uint32_t unit = t == T::Vector ? memory::buf(node)->unit() : 0;
        const std::vector<uint32_t>* path = node ? seen(node) : nullptr;
        form().head(t, has_head ? cell::head(v) != 0 : complemented,
                    nl | unit << 8 | (complemented ? kStdComplemented : 0) | (path ? kStdShared : 0), path != nullptr);
        if (has_head) form().head_index(static_cast<uint32_t>(cell::head(v)));
        if (path) {
            form().reference(*path);
            return;
        }
        switch (t) {
            case T::Bitset:
                form().uint(static_cast<uint32_t>(bitset::byte_count(v)));
                form().raw(memory::buf(node)->offset_ptr(), bitset::byte_count(v));
                return;
            case T::Vector:
                form().vector_head(vector::elem_type(v), unit, static_cast<uint32_t>(memory::buf(node)->used() / unit));
                form().raw(memory::buf(node)->offset_ptr(), memory::buf(node)->used());
                return;
            case T::Hash:
                form().uint(static_cast<uint32_t>(block::count(node)));
                cells(node, depth);
                return;
            case T::Image: {
                const image::Record* r = image::record_of(v);
                form().image_size(static_cast<uint32_t>(image::width_of(v)), static_cast<uint32_t>(image::height_of(v)));
                if (r) form().raw(r->data, static_cast<size_t>(image::count(r)) * 4);
                return;
            }
            default: {  // map!: the live entries, key then value, in slot order
                int32_t live = 0;
                for (int32_t i = 0; i + 1 < block::count(node); i += 2) live += block::raw_cells(node)[i + 1].header != 0;
                form().uint(static_cast<uint32_t>(2 * live));
                path_.push_back(0);
                for (int32_t i = 0; i + 1 < block::count(node); i += 2) {
                    if (block::raw_cells(node)[i + 1].header == 0) continue;
                    for (int32_t k = 0; k < 2; k++) {
                        const Cell c = block::at(node, i + k);
                        form().value(&c, depth + 1);
                        path_.back()++;
                    }
                }
                path_.pop_back();
                return;
            }
        }
    }

    // A word of an object's or function's context: its symbol, its index, then the owner, or a
    // reference to where the owner was written.
    void bound_word(const Cell* v, uint32_t nl, int32_t depth) {
        const NodeId ctx = v->w1;
        const std::vector<uint32_t>* path = seen(ctx);
        form().head(cell::type_of(v), true, nl | (path ? kStdShared : 0), path != nullptr);
        form().uint(form().table.index(word::symbol_of(v)));
        form().sint(static_cast<int32_t>(v->w3));
        if (path) {
            form().reference(*path);
            return;
        }
        const Cell owner = *context::owner(ctx);
        owner_record(&owner, 0, depth + 1);
    }

    void owner_record(const Cell* owner, uint32_t nl, int32_t depth) {
        if (depth > kMaxDepth) fire(Err::TooDeep);
        if (cell::is(owner, T::Object)) {
            const NodeId record = object::record_of(owner);
            form().head(T::Object, record != 0, nl | (record ? kStdHandlers : 0), false);
            form().sint(object::class_of(owner));
            for (int32_t which = 0; record && which < 2; which++)
                form().sint(static_cast<int16_t>(block::raw_cells(record)[which].w2 >> 16));
            context_record(object::context_of(owner), depth);
            return;
        }
        const Cell body = function::body_of(owner);
        if (!cell::is(&body, T::Block)) fire(Err::NoCodec, owner);
        const Cell spec = block_of(function::spec_node(owner));
        form().head(T::Function, false, nl, false);
        form().uint(static_cast<uint32_t>(block::count(function::spec_node(owner))));
        form().uint(static_cast<uint32_t>(block::count(cell::node(&body))));
        context_record(function::context_of(owner), depth);
        path_.push_back(0);
        form().value(&spec, depth + 1);
        path_.back() = 1;
        form().value(&body, depth + 1);
        path_.pop_back();
    }

    // The context's flags and words, then its values when any is set.
    void context_record(NodeId ctx, int32_t depth) {
        const int32_t n = context::word_count(ctx);
        const int32_t stored = std::min(n, stored_values(ctx));
        bool any = false;
        for (int32_t i = 0; i < stored && !any; i++) any = !cell::is(context::values_at(ctx, i), T::Unset);
        const uint32_t header = context::cell_of(ctx)->header;
        form().context_head(static_cast<uint8_t>(
            static_cast<uint32_t>(context::kind(ctx)) | (context::values_on_stack(ctx) ? kContextOnStack : 0) |
            (header & context::kHasSelf ? kContextSelf : 0) | (any ? kContextValues : 0)));
        form().uint(static_cast<uint32_t>(n));
        for (int32_t i = 0; i < n; i++) form().uint(form().table.index(word::symbol_of(context::word_at(ctx, i))));
        if (!any) return;
        path_.push_back(0);
        for (int32_t i = 0; i < n; i++) {
            const Cell c = i < stored ? *context::values_at(ctx, i) : Cell{static_cast<uint32_t>(T::Unset), 0, 0, 0};
            form().value(&c, depth + 1);
            path_.back()++;
        }
        path_.pop_back();
    }

    // The error's code, then its fields from arg1 on as one nested level. Its context is a
    // path target, though an error is always written whole.
    void error_record(const Cell* v, uint32_t nl, int32_t depth) {
        const Cell code = *error::field(v, error::kCode);
        if (!cell::is(&code, T::Integer)) fire(Err::NoCodec, v);
        seen(object::context_of(v));
        form().head(T::Error, false, nl, false);
        form().uint(code.w2);
        path_.push_back(0);
        for (int32_t f = 0; f < kErrorFields; f++) {
            const Cell c = *error::field(v, error::kArg1 + f);
            form().value(&c, depth + 1);
            path_.back()++;
        }
        path_.pop_back();
    }
};

class StandardEncoder : public Walk<StandardEncoder> {
public:
    std::vector<uint8_t> out;
    SymbolTable table;

    void value(const Cell* v, int32_t depth) {
        if (depth > kMaxDepth) fire(Err::TooDeep);
        if (context_value(v, depth)) return;
        check_covered(v);
        const T t = cell::type_of(v);
        const uint32_t new_line = v->header & cell::kNewLine ? kStdNewLine : 0;
        const uint32_t type = static_cast<uint32_t>(t);
        if (is_immediate(t) && t != T::Time) {
            immediate(v, type | new_line);
            return;
        }
        if (t == T::Float || t == T::Percent || t == T::Time) {
            if (out.size() % 8) u32(0);
            u32(type | new_line);
            u32(v->w3);
            u32(v->w2);
            return;
        }
        if (word::is_any_word_type(t)) {
            u32(type | new_line | (t == T::Issue ? 0 : kStdGlobal));
            u32(table.index(word::symbol_of(v)));
            if (t != T::Issue) u32(word::kNoIndex);  // a global word is looked up by its symbol
            return;
        }
        switch (t) {
            case T::Unset: case T::None: u32(type | new_line); return;
            case T::Logic: u32(type | new_line); u32(logic::get(v) ? 1 : 0); return;
            case T::Integer: case T::Char: u32(type | new_line); u32(v->w2); return;
            case T::Pair: u32(type | new_line); u32(v->w2); u32(v->w3); return;
            default: break;
        }
        const NodeId node = cell::node(v);
        const memory::SeriesBuf* b = memory::buf(node);
        const uint32_t unit = is_block_kind(t) ? 0 : b->unit();
        const std::vector<uint32_t>* path = seen(node);
        u32(type | new_line | unit << 8 | (path ? kStdShared : 0));
        u32(static_cast<uint32_t>(cell::head(v)));
        if (path) {
            reference(*path);
            return;
        }
        if (is_block_kind(t)) {
            u32(static_cast<uint32_t>(block::count(node)));
            cells(node, depth);
            return;
        }
        u32(static_cast<uint32_t>(b->used() / unit));
        out.insert(out.end(), memory::buf(node)->offset_ptr(), memory::buf(node)->tail_ptr());
        while (out.size() % 4) out.push_back(0);
    }

    // The fields as the walk writes them: every one a word.
    void head(T t, bool, uint32_t bits, bool) { u32(static_cast<uint32_t>(t) | bits); }
    void uint(uint32_t u) { u32(u); }
    void sint(int32_t n) { u32(static_cast<uint32_t>(n)); }
    void context_head(uint8_t flags) {
        u32(static_cast<uint32_t>(T::Context) | static_cast<uint32_t>(flags & kContextKind) << 26 |
            static_cast<uint32_t>((flags & kContextSelf) != 0) << 28 |
            static_cast<uint32_t>((flags & kContextOnStack) != 0) << 29 |
            static_cast<uint32_t>((flags & kContextValues) != 0) << 30);
    }
    void reference(const std::vector<uint32_t>& path) {
        u32(kStdReference);
        u32(static_cast<uint32_t>(path.size()));
        for (uint32_t index : path) u32(index);
    }
    void head_index(uint32_t head) { u32(head); }
    void raw(const uint8_t* p, size_t n) {
        out.insert(out.end(), p, p + n);
        while (out.size() % 4) out.push_back(0);
    }
    void vector_head(T elem, uint32_t, uint32_t count) {
        u32(count);
        u32(static_cast<uint32_t>(elem));
    }
    void image_size(uint32_t width, uint32_t height) { u32(width | height << 16); }

private:
    void u32(uint32_t u) { put_u32(&out, u); }
    void words3(const uint8_t* bytes) {
        uint32_t words[3];
        payload_words(bytes, words);
        for (uint32_t w : words) u32(w);
    }
    // The values kept whole in the cell; `header` is the record's header word so far.
    void immediate(const Cell* v, uint32_t header) {
        uint8_t bytes[12] = {};
        switch (cell::type_of(v)) {
            case T::Datatype: u32(header); u32(v->w1); return;
            case T::Typeset: typeset_bytes(v, bytes); u32(header); words3(bytes); return;
            case T::Tuple: {
                const int32_t size = tuple::size_of(v);
                for (int32_t i = 0; i < size; i++) bytes[i] = tuple::byte_at(v, i);
                u32(header | static_cast<uint32_t>(size) << 8);
                words3(bytes);
                return;
            }
            case T::Money:
                money_bytes(v, bytes);
                u32(header | (money::is_negative(v) ? kStdMoneySign : 0));
                words3(bytes);
                return;
            case T::Date: u32(header); u32(date::word_of(v)); u32(v->w3); u32(v->w2); return;
            case T::Point2D: u32(header); u32(v->w1); u32(v->w2); return;
            case T::Point3D: u32(header); u32(v->w1); u32(v->w2); u32(v->w3); return;
            default: return;
        }
    }
};

class Encoder : public Walk<Encoder> {
public:
    std::vector<uint8_t> out;
    SymbolTable table;
    // Boot mode: the top-level position of each context written as a top-level record.
    const std::unordered_map<NodeId, uint32_t>* boot_ = nullptr;

    void value(const Cell* v, int32_t depth) {
        if (depth > kMaxDepth) fire(Err::TooDeep);
        if (v->header & cell::kNewLine) out.push_back(kNewLineByte);
        const T t = cell::type_of(v);
        switch (t) {
            case T::Unset:
            case T::None: type_byte(t, false); return;
            case T::Logic: out.push_back(logic::get(v) ? kTrueByte : kFalseByte); return;
            case T::Integer: {
                const int32_t n = cell::get_int(v);
                if (n >= 0 && n < 64) {
                    out.push_back(static_cast<uint8_t>(kSmallInteger + n));
                } else {
                    type_byte(t, false);
                    varint(zigzag(n));
                }
                return;
            }
            case T::Char: type_byte(t, false); varint(v->w2); return;
            case T::Pair: type_byte(t, false); varint(zigzag(static_cast<int32_t>(v->w2)));
                          varint(zigzag(static_cast<int32_t>(v->w3))); return;
            case T::Datatype: type_byte(t, false); varint(v->w1); return;
            case T::Typeset: {
                uint8_t bytes[kTypesetBytes];
                typeset_bytes(v, bytes);
                size_t n = kTypesetBytes;
                while (n > 0 && bytes[n - 1] == 0) n--;
                type_byte(t, false);
                out.push_back(static_cast<uint8_t>(n));
                this->bytes(bytes, n);
                return;
            }
            case T::Tuple: {
                const int32_t size = tuple::size_of(v);
                type_byte(t, size != 3);
                if (size != 3) out.push_back(static_cast<uint8_t>(size));
                for (int32_t i = 0; i < size; i++) out.push_back(tuple::byte_at(v, i));
                return;
            }
            case T::Money: {
                uint8_t bytes[kMoneyBytes];
                money_bytes(v, bytes);
                type_byte(t, money::is_negative(v));
                this->bytes(bytes, kMoneyBytes);
                return;
            }
            case T::Date: {
                const bool time = date::has_time(date::word_of(v));
                type_byte(t, time);
                u32(date::word_of(v));
                if (time) {
                    u32(v->w2);
                    u32(v->w3);
                }
                return;
            }
            case T::Point2D: type_byte(t, false); u32(v->w1); u32(v->w2); return;
            case T::Point3D: type_byte(t, false); u32(v->w1); u32(v->w2); u32(v->w3); return;
            case T::Time:
            case T::Float: {
                int32_t n = 0;
                const bool whole = whole_float(cell::get_double(v), &n);
                whole_or_double(v, whole, n);
                return;
            }
            case T::Percent: {
                int32_t n = 0;
                const bool whole = whole_percent(cell::get_double(v), &n);
                whole_or_double(v, whole, n);
                return;
            }
            default: break;
        }
        if (boot_ && boot_value(v)) return;
        if (context_value(v, depth)) return;
        check_covered(v);
        if (word::is_any_word_type(t)) {
            type_byte(t, false);
            varint(symbol_index(word::symbol_of(v)));
            return;
        }
        series(v, depth);
    }

    // ---- Boot mode ----

    // A top-level record at the position.
    void top_level(const Cell* v, uint32_t position) {
        path_ = {position};
        value(v, 0);
    }

    // A definition record: the set-word, then its value.
    void definition(SymId sym, const Cell* value) {
        out.push_back(kDefinitionByte);
        type_byte(T::SetWord, false);
        varint(symbol_index(sym));
        keep_paths_ = false;
        this->value(value, 1);
        keep_paths_ = true;
    }

    // A top-level record at the position: the object's context.
    void top_level_context(NodeId ctx, uint32_t position) {
        path_ = {position};
        context_record(ctx, 0);
    }

    // The fields as the walk writes them: varints, zigzags, a flags byte.
    void head(T t, bool f, uint32_t, bool shared) {
        if (shared) out.push_back(kSharedByte);
        type_byte(t, f);
    }
    void uint(uint32_t u) { varint(u); }
    void sint(int32_t n) { varint(zigzag(n)); }
    void context_head(uint8_t flags) {
        type_byte(T::Context, false);
        out.push_back(flags);
    }
    void reference(const std::vector<uint32_t>& path) {
        varint(static_cast<uint32_t>(path.size()));
        for (uint32_t index : path) varint(index);
    }
    void head_index(uint32_t head) {
        if (head != 0) varint(head);
    }
    void raw(const uint8_t* p, size_t n) { bytes(p, n); }
    void vector_head(T elem, uint32_t unit, uint32_t count) {
        out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(elem) << 2 | (unit == 1 ? 0 : unit == 2 ? 1 : unit == 4 ? 2 : 3)));
        varint(count);
    }
    void image_size(uint32_t width, uint32_t height) {
        varint(width);
        varint(height);
    }

private:
    // Words bound to a context written at the top level name it by its position; an object
    // over such a context is a reference to that record. False for any other value.
    bool boot_value(const Cell* v) {
        const T t = cell::type_of(v);
        if (word::is_any_word_type(t) && t != T::Issue && !is_global_word(v)) {
            auto found = boot_->find(v->w1);
            if (found == boot_->end()) fire(Err::NoCodec, v);
            type_byte(t, true);
            varint(symbol_index(word::symbol_of(v)));
            varint(found->second);
            varint(zigzag(static_cast<int32_t>(v->w3)));
            return true;
        }
        if (t != T::Object) return false;
        auto found = boot_->find(object::context_of(v));
        if (found == boot_->end()) return false;
        out.push_back(kReferenceByte);
        varint(1);
        varint(found->second);
        return true;
    }

    void type_byte(T t, bool f) {
        out.push_back(static_cast<uint8_t>(static_cast<uint8_t>(t) | (f ? kFlagF : 0)));
    }
    void varint(uint32_t u) { put_varint(&out, u); }
    void u32(uint32_t u) { put_u32(&out, u); }
    void bytes(const uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); }

    uint32_t symbol_index(SymId sym) { return table.index(sym); }

    // The whole number a float or time stands for, when it is one that fits the short form.
    static bool whole_float(double d, int32_t* n) {
        if (!(d >= -2147483000.0 && d <= 2147483000.0) || (d == 0.0 && std::signbit(d)))
            return false;
        *n = static_cast<int32_t>(d);
        return static_cast<double>(*n) == d;
    }
    static bool whole_percent(double d, int32_t* n) {
        if (!(d >= -21474836.0 && d <= 21474836.0) || (d == 0.0 && std::signbit(d)))
            return false;
        *n = static_cast<int32_t>(std::round(d * 100.0));
        return static_cast<double>(*n) / 100.0 == d;
    }
    void whole_or_double(const Cell* v, bool whole, int32_t n) {
        type_byte(cell::type_of(v), whole);
        if (whole) {
            varint(zigzag(n));
        } else {
            u32(v->w2);
            u32(v->w3);
        }
    }

    void series(const Cell* v, int32_t depth) {
        const T t = cell::type_of(v);
        const int32_t head = cell::head(v);
        const NodeId node = cell::node(v);
        const std::vector<uint32_t>* path = seen(node);
        if (path) out.push_back(kSharedByte);
        type_byte(t, head != 0);
        if (head != 0) varint(static_cast<uint32_t>(head));
        if (path) {
            reference(*path);
            return;
        }
        const memory::SeriesBuf* b = memory::buf(node);
        if (is_block_kind(t)) {
            varint(static_cast<uint32_t>(block::count(node)));
            cells(node, depth);
            return;
        }
        if (t == T::Binary) {
            varint(static_cast<uint32_t>(b->used()));
            bytes(memory::buf(node)->offset_ptr(), memory::buf(node)->used());
            return;
        }
        const uint32_t unit = b->unit();
        const uint32_t shift = unit == 1 ? 0 : unit == 2 ? 1 : 2;
        varint(static_cast<uint32_t>(b->used() / unit) << 2 | shift);
        bytes(memory::buf(node)->offset_ptr(), memory::buf(node)->used());
    }
};

// ---- Decoding ----

// The compact header, the symbol table and the encoder's records.
std::vector<uint8_t> compact_document(const Encoder& encoder, size_t roots) {
    std::vector<uint8_t> doc(kMagic, kMagic + 6);
    doc.push_back(1);
    const bool with_symbols = !encoder.table.symbols.empty();
    doc.push_back(with_symbols ? kFlagCompact | kFlagSymbols : kFlagCompact);
    put_varint(&doc, roots);
    put_varint(&doc, encoder.out.size());
    if (with_symbols) {
        put_varint(&doc, encoder.table.symbols.size());
        put_varint(&doc, encoder.table.names.size());
        for (uint32_t offset : encoder.table.offsets) put_u32(&doc, offset);
        doc.insert(doc.end(), encoder.table.names.begin(), encoder.table.names.end());
    }
    doc.insert(doc.end(), encoder.out.begin(), encoder.out.end());
    return doc;
}

}  // namespace

void encode_compact(const Cell* value, Cell* result) {
    Encoder encoder;
    encoder.value(value, 0);
    const std::vector<uint8_t> doc = compact_document(encoder, 1);
    binary::load(doc.data(), doc.size(), result);
}

void encode_standard(const Cell* value, Cell* result) {
    StandardEncoder encoder;
    encoder.value(value, 0);
    std::vector<uint8_t> doc(kMagic, kMagic + 6);
    const SymbolTable& table = encoder.table;
    const bool with_symbols = !table.symbols.empty();
    auto u32 = [&doc](size_t u) { put_u32(&doc, u); };
    doc.push_back(1);
    doc.push_back(with_symbols ? kFlagSymbols : 0);
    u32(1);  // root count
    u32(encoder.out.size());
    if (with_symbols) {
        // Each name is padded with zero bytes to a multiple of 8 within the names area.
        std::vector<uint8_t> names;
        std::vector<uint32_t> offsets;
        for (size_t i = 0; i < table.symbols.size(); i++) {
            offsets.push_back(static_cast<uint32_t>(names.size()));
            const uint8_t* name = table.names.data() + table.offsets[i];
            names.insert(names.end(), name, name + std::strlen(reinterpret_cast<const char*>(name)) + 1);
            while (names.size() % 8) names.push_back(0);
        }
        u32(table.symbols.size());
        u32(names.size());
        for (uint32_t offset : offsets) u32(offset);
        doc.insert(doc.end(), names.begin(), names.end());
    }
    doc.insert(doc.end(), encoder.out.begin(), encoder.out.end());
    binary::load(doc.data(), doc.size(), result);
}

struct BootWriter::State {
    Encoder encoder;
    std::unordered_map<NodeId, uint32_t> contexts;
    uint32_t records = 0;
};

BootWriter::BootWriter() : state_(new State) { state_->encoder.boot_ = &state_->contexts; }
BootWriter::~BootWriter() = default;

void BootWriter::define(uint32_t sym, const Cell* value) {
    state_->encoder.definition(sym, value);
}

uint32_t BootWriter::context(const Cell* object) {
    const NodeId ctx = object::context_of(object);
    state_->contexts.emplace(ctx, state_->records);
    state_->encoder.top_level_context(ctx, state_->records);
    return state_->records++;
}

uint32_t BootWriter::value(const Cell* value) {
    state_->encoder.top_level(value, state_->records);
    return state_->records++;
}

std::vector<uint8_t> BootWriter::document() const {
    return compact_document(state_->encoder, state_->records);
}

}  // namespace nuv::nuvbin
