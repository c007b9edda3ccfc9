// object!: making, cloning and merging objects, the change-notice record, setting many fields,
// the text forms, comparison, path access, reflection and the registration record. Values are
// read by (context, index) into locals: copies, binding of copies and change notices allocate
// and so move every buffer. Result cells are argument-stack or caller cells, never in a buffer.
#include "runtime/datatypes/object.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "runtime/boot_code.h"
#include "runtime/collector.h"
#include "runtime/cycles.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/datatype.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/unset.h"
#include "runtime/datatypes/word.h"
#include "runtime/errors.h"
#include "runtime/hooks.h"
#include "runtime/memory.h"
#include "runtime/ownership.h"
#include "runtime/stack.h"
#include "runtime/support.h"
#include "runtime/words.h"

namespace nuv::object {

namespace {

using T = TypeId;

int32_t g_last_class = kFirstClass;

// Each type gets one bit of a 64-bit mask at its type index, so the masks below hold only types
// whose index is under 64; membership is then tested with `in`.
constexpr uint64_t bit(T t) { return uint64_t{1} << type_index(t); }
// Block-kind types: a derived object rebinds values of these kinds to itself, and each of them
// except hash! is copied by a clone.
constexpr uint64_t kBlocks = bit(T::Block) | bit(T::Paren) | bit(T::Hash) | bit(T::Path) |
                             bit(T::LitPath) | bit(T::SetPath) | bit(T::GetPath);
constexpr uint64_t kTexts = bit(T::String) | bit(T::File) | bit(T::Url) | bit(T::Tag) |
                            bit(T::Email) | bit(T::Ref);
// The values a clone copies (the others are shared, unless the clone is deep).
constexpr uint64_t kCloneCopied = (kBlocks & ~bit(T::Hash)) | kTexts;
// What a deep clone copies as well.
constexpr uint64_t kDeepCopied = kBlocks | kTexts | bit(T::Binary) | bit(T::Vector) |
                                 bit(T::Image) | bit(T::Bitset) | bit(T::Map);
// Any-word types: path elements must be one of these, and in field comparison two words of
// different kinds count as kin and are compared rather than ordered by type.
constexpr uint64_t kWords = bit(T::Word) | bit(T::SetWord) | bit(T::LitWord) | bit(T::GetWord);
// Number types treated as kin in field comparison, so an integer field and a float field go to the
// compare slot instead of being ordered by type index.
constexpr uint64_t kNumbers = bit(T::Integer) | bit(T::Float) | bit(T::Percent);

// Matches the -1 find_in returns for a missing word, so finalize stores the search result as it
// is. In the record it survives the 16-bit packing: -1 is stored as 0xFFFF and read back through
// int16_t as -1.
inline constexpr int32_t kNoHandler = -1;

Cell none_cell() { return Cell{static_cast<uint32_t>(T::None), 0, 0, 0}; }

// ---- Context access by (context, index) ----

NodeId values_node(NodeId ctx) { return context::cell_of(ctx)->w2; }
// Counts the values written so far, which can be fewer than the words; readers treat slots past
// this count as unset.
int32_t values_count(NodeId ctx) { return block::count(values_node(ctx)); }

// A copy of value #index; unset beyond the values written so far. (An object's values are a
// series of its own, read as a block's cells.)
Cell value_at(NodeId ctx, int32_t index) {
    const NodeId values = values_node(ctx);
    // Returned by value, so the caller's copy outlives an allocation that moves the values buffer.
    if (index < 0 || index >= block::count(values)) return *unset::shared();
    return block::raw_cells(values)[index];
}

// The values series grows to the word count (new cells unset). May allocate.
void fill_values(NodeId ctx) { context::grow_values(ctx, context::word_count(ctx)); }

// Writes value #index (the values series grown to hold it). May allocate.
void write_value(NodeId ctx, int32_t index, const Cell& value) {
    // Grows to the full word count rather than to index+1, so one growth covers later writes too;
    // index must be below the word count.
    if (index >= values_count(ctx)) fill_values(ctx);
    *context::write_at(ctx, index) = value;
}

// A count equal to kMaxFields passes; the error carries the limit itself as its integer argument.
void check_field_count(int32_t count) {
    if (count > kMaxFields) fire_int(Err::LimitHit, kMaxFields);
}

// Both names go through symbol::resolve, as the context searches do, so spellings that resolve
// alike are the same name.
bool same_name(SymId a, SymId b) { return symbol::resolve(a) == symbol::resolve(b); }

// The slot is the same index in the words and in the values; -1 when the object has no such word.
int32_t find_in(NodeId ctx, SymId sym) { return context::find_word(ctx, sym, true); }

// ---- Field hints ----

// The slot a path element found last, by the path's node and the element's place. A hint is
// only tried: it holds when the object's word at that slot is spelled as the element is, so
// another layout, a changed object or a node reused after a collection costs no more than the
// search it would have spared.
struct FieldHint {
    // 0 means no path; field_slot never matches or stores a hint for it.
    NodeId path;
    int32_t at;
    int32_t slot;
};
// A power of two, so masking with kHintSlots-1 picks the entry; two places mapping to one entry
// evict each other.
constexpr uint32_t kHintSlots = 256;
FieldHint g_hints[kHintSlots];

// The field's slot (case-insensitive), or -1: slot *hint is tried first and then holds what
// the search found. No allocation.
int32_t hinted_slot(NodeId ctx, SymId sym, int32_t* hint) {
    // A hint still naming a slot spelled as the element returns without a search; only a
    // successful search moves the hint, so a miss leaves the old slot in place.
    if (hint_holds(context::cell_of(ctx), sym, *hint)) return *hint;
    const int32_t found = find_in(ctx, sym);
    if (found >= 0) *hint = found;
    return found;
}

// The same with the hint of the element's place. No allocation.
int32_t field_slot(NodeId ctx, SymId sym, NodeId path, int32_t at) {
    // `>>` binds tighter than `^`: the product's top byte is xored with the element's place and
    // then masked to 8 bits. For a top byte of 0x5A and place 3 the entry is 0x59.
    const uint32_t mixed = (path * 0x9E3779B1u) >> 24 ^ static_cast<uint32_t>(at);
    FieldHint& hint = g_hints[mixed & (kHintSlots - 1)];
    // The entry is trusted only for the same path and place, and even then hinted_slot checks the
    // spelling at the slot before using it.
    if (hint.path == path && hint.at == at && path != 0) return hinted_slot(ctx, sym, &hint.slot);
    const int32_t slot = find_in(ctx, sym);
    // A found slot takes over the entry from whatever place held it; a miss stores nothing.
    if (slot >= 0) hint = FieldHint{path, at, slot};
    return slot;
}

// form always skips fields named on-change* or on-deep-change*; mold skips them unless /all.
bool is_handler_word(NodeId ctx, int32_t index) {
    const SymId sym = symbol::resolve(context::word_at(ctx, index)->w2);
    return sym == symbol::resolve(words::w::on_change_star.w2) ||
           sym == symbol::resolve(words::w::on_deep_change_star.w2);
}

// ---- The change-notice record ----

int32_t record_index(NodeId record, int32_t which) {
    // The entry's w2 packs the handler's field index in the high 16 bits and its /local cell count
    // in the low 16; the cast to int16_t sign-extends, so a stored 0xFFFF reads back as
    // kNoHandler.
    return static_cast<int16_t>(block::raw_cells(record)[which].w2 >> 16);
}

// w3 keeps the handler's spec node, which refresh_record and fire_on_change compare against the
// current handler to spot a new spec. The locals are cut to 16 bits before packing.
Cell record_cell(int32_t index, int32_t locals, NodeId spec) {
    const uint32_t packed =
        (static_cast<uint32_t>(index) << 16) | (static_cast<uint32_t>(locals) & 0xFFFF);
    return Cell{static_cast<uint32_t>(T::Pair), 0, packed, spec};
}

// The stack cells a spec's /local part takes: 1 for /local and 1 per word after it; 0 without.
int32_t count_locals(NodeId spec) {
    // A zero spec is an entry without a known handler spec (attach_record makes such entries); it
    // counts no locals.
    if (spec == 0) return 0;
    const SymId local = symbol::resolve(words::ref::local.w2);
    const int32_t n = block::count(spec);
    // Only the first /local counts. Every word! cell after it, to the end of the spec, adds one:
    // [a b /local x y] gives 1 + 2 = 3.
    for (int32_t i = 0; i < n; i++) {
        const Cell item = block::at(spec, i);
        if (!cell::is(&item, T::Refinement) || symbol::resolve(item.w2) != local) continue;
        int32_t cells = 1;
        for (int32_t j = i + 1; j < n; j++) cells += cell::is(block::raw_cells(spec) + j, T::Word);
        return cells;
    }
    return 0;
}

NodeId make_record(int32_t change_index, int32_t change_locals, NodeId change_spec,
                   int32_t deep_index, int32_t deep_locals, NodeId deep_spec) {
    // The change entry is appended first and the deep-change entry second; readers index the
    // record by kOnChange and kOnDeepChange.
    const NodeId record = memory::alloc_cells(2);
    const Cell block{static_cast<uint32_t>(T::Block), 0, record, 0};
    const Cell change = record_cell(change_index, change_locals, change_spec);
    const Cell deep = record_cell(deep_index, deep_locals, deep_spec);
    block::append_cell(&block, &change);
    block::append_cell(&block, &deep);
    return record;
}

// Makes the object the owner of the series held in its fields.
void own_series(const Cell* object) {
    // Copied into a local and passed both as the object and as its owner, with a none cell as the
    // field word.
    Cell self = *object;
    const Cell none = none_cell();
    ownership::bind_object(&self, &self, &none);
}

// A copy of the handler field named by the record at `which`; false when there is no such field.
bool handler_of(const Cell* object, int32_t which, Cell* handler) {
    // kNoHandler in the record means the object had no such field when the record was made.
    const int32_t index = record_index(record_of(object), which);
    if (index == kNoHandler) return false;
    *handler = value_at(context_of(object), index);
    return true;
}

// A handler given a new spec since the record was made has its /local count taken again.
void refresh_record(const Cell* object, int32_t which, const Cell& handler) {
    // The stored spec node (w3) equals the handler's spec node (w2) while the handler keeps its
    // spec; only a different spec rewrites the entry, and the field index is kept.
    const NodeId record = record_of(object);
    if (block::raw_cells(record)[which].w3 == handler.w2) return;
    block::write_cells(record)[which] =
        record_cell(record_index(record, which), count_locals(handler.w2), handler.w2);
}

// ---- Copies ----

// Value #index replaced by a new copy made by its type's copy slot; a type without one is
// shared. The replacement keeps the header (type, new-line marker). Allocates.
void copy_value(NodeId ctx, int32_t index, bool deep) {
    // Read by value first, because the copy slot allocates and can move the values buffer. The
    // result is written back through a fresh write_at afterwards for the same reason.
    Cell item = value_at(ctx, index);
    auto copy_fn = registry::row(cell::type_of(&item)).copy;
    if (!copy_fn) return;
    // The copy lands in a reserved stack cell set to unset beforehand, which keeps it reachable
    // while the slot allocates; the payload is then taken and the original header kept.
    Cell* fresh = stack::reserve();
    cell::set_header(fresh, T::Unset);
    copy_fn(&item, fresh, nullptr, deep, nullptr);
    *context::write_at(ctx, index) = Cell{item.header, fresh->w1, fresh->w2, fresh->w3};
    stack::drop(1);
}

// Flags a method body an object copied for itself and the blocks and parens inside it (each a
// fresh copy, entered once): compiled code waits for more runs of them. A shared empty buffer
// keeps no flag; an empty block costs nothing to run. No allocation.
void mark_copied_method(NodeId body) {
    // A worklist instead of recursion: a node already flagged is skipped, so a block reached twice
    // or a cycle back to an earlier block ends the walk.
    std::vector<NodeId> work{body};
    while (!work.empty()) {
        const NodeId node = work.back();
        work.pop_back();
        memory::SeriesBuf* b = memory::buf(node);
        if (b->flags & (memory::kShared | memory::kCopiedMethod)) continue;
        b->flags |= memory::kCopiedMethod;
        const Cell* cells = block::raw_cells(node);
        for (int32_t i = 0, n = block::count(node); i < n; i++)
            if (cell::is(cells + i, T::Block) || cell::is(cells + i, T::Paren)) work.push_back(cell::node(cells + i));
    }
}

// A new function over value #index (a function!): the same spec, a copy of its context and of
// its information block, its body deep-copied and bound to the object, then to its own context
// so that arguments and locals win. A function without a body raises script bad-func-def.
void copy_function(NodeId ctx, int32_t index) {
    // w1 of a function is its context, w2 its spec and w3 its information block, whose first cell
    // must be the body block; otherwise bad-func-def names the function.
    const Cell fn = value_at(ctx, index);
    const NodeId info = fn.w3;
    if (info == 0 || block::count(info) == 0 || !cell::is(block::raw_cells(info), T::Block))
        fire(Err::BadFuncDef, &fn);
    stack::Mark mark;
    // The new context is made with the old context's word count and the old context passed along;
    // the spec node w2 is shared, not copied.
    const NodeId fn_ctx = context::make(context::word_count(fn.w1), true, false, fn.w1,
                                        context::Kind::Function);
    const Cell holder{static_cast<uint32_t>(T::Block), 0, fn_ctx, 0};
    stack::push(&holder);  // keeps the new context reachable while the rest is made
    const NodeId fresh_info = memory::copy_series_buffer(info);
    const Cell info_holder{static_cast<uint32_t>(T::Block), 0, fresh_info, 0};
    stack::push(&info_holder);
    const Cell body = block::at(info, 0);
    // The body is deep-copied and keeps the original body's header; it is bound to the object
    // first and to the function's context second, so a word that is both a field and an argument
    // ends bound to the argument.
    Cell copy = *block::copy_deep(&body, true, true);
    boot_code::keep_mark(cell::node(&body), &copy);
    copy.header = body.header;
    context::bind_block(&copy, ctx, true);
    context::bind_block(&copy, fn_ctx, false);
    block::write_cells(fresh_info)[0] = copy;
    mark_copied_method(cell::node(&copy));
    // The new function is written as its context's owner and into the object's field; restoring
    // the mark then drops the two holders pushed above.
    const Cell made{fn.header, fn_ctx, fn.w2, fresh_info};
    *context::owner(fn_ctx) = made;
    *context::write_at(ctx, index) = made;
    mark.restore();
}

// The copies a clone makes after the values are in place.
void copy_values(NodeId ctx, bool deep, const Cell* types) {
    // The count is read once; copying a function or value rewrites a slot but never adds one.
    const int32_t n = values_count(ctx);
    for (int32_t i = 0; i < n; i++) {
        const T t = cell::type_of(context::values_at(ctx, i));
        // Functions always get a private copy bound to the clone. With a types argument no other
        // per-value copy is made here; block::copy_types goes over all values instead.
        if (t == T::Function) copy_function(ctx, i);
        else if (!types && in(deep ? kDeepCopied : kCloneCopied, t)) copy_value(ctx, i, deep);
    }
    if (types) block::copy_types(values_node(ctx), 0, n, 1, deep, types);
}

// Binds every block-kind value of the object to it (the copies a derived object made).
void bind_block_values(NodeId ctx) {
    // The item is a copy of the cell, but binding works on the block's node, so the object's own
    // block is rebound.
    for (int32_t i = 0, n = values_count(ctx); i < n; i++) {
        Cell item = value_at(ctx, i);
        if (in(kBlocks, cell::type_of(&item))) context::bind_block(&item, ctx, true);
    }
}

// The set-words of a block from its head (at most kMaxFields): the fields a spec makes at
// most, so that a new object's context is sized to them. No allocation.
int32_t count_set_words(const Cell* block) {
    // Counts from the block's head, not its start. The cap keeps an over-long spec from sizing a
    // context past the limit; make and construct check the real count afterwards.
    const NodeId node = cell::node(block);
    const Cell* cells = block::raw_cells(node);
    int32_t count = 0;
    for (int32_t i = block::head_index(block), n = block::count(node); i < n; i++)
        count += cell::is(cells + i, T::SetWord);
    return std::min(count, kMaxFields);
}

// Evaluates the bound spec block; the new object and its spec stay reachable while it runs.
void run_spec(const Cell* object, const Cell* spec) {
    // The object and the spec are pushed before evaluation so both stay reachable; restoring the
    // mark drops them and the block's result.
    stack::Mark mark;
    stack::push(object);
    hooks::do_block(stack::push(spec));
    mark.restore();
}

// After make: no field counts as changed and no value keeps a new-line marker.
void clear_marks(NodeId ctx) {
    // The kCompiledSet flag is what the changed reflector reports, so the spec's own set-words do
    // not count as changes.
    for (int32_t i = 0, n = context::word_count(ctx); i < n; i++)
        context::word_at(ctx, i)->header &= ~cell::kCompiledSet;
    // New-line markers left by the spec's layout are cleared so the new object's values do not
    // carry them.
    for (int32_t i = 0, n = values_count(ctx); i < n; i++)
        context::write_at(ctx, i)->header &= ~cell::kNewLine;
}

// Writes field #index with the changed mark and, when the object has a record, the notice.
void set_field(const Cell* object, int32_t index, const Cell& value) {
    // The old value is read before the write, since write_value may grow and move the values.
    const NodeId ctx = context_of(object);
    const Cell old = value_at(ctx, index);
    write_value(ctx, index, value);
    context::mark_changed(ctx, index);
    if (record_of(object)) {
        // The field word is copied before the notice because the handler may allocate.
        const Cell word = *context::word_at(ctx, index);
        fire_on_change(object, &word, &old, &value);
    }
}

// ---- Text ----

int32_t emit_name(Cell* buffer, NodeId ctx, int32_t index, int32_t budget) {
    // Forms a copy of the context's word, since forming can allocate and move the words buffer.
    Cell word = *context::word_at(ctx, index);
    return word::form(&word, buffer, nullptr, budget);
}

int32_t mold_value(Cell item, Cell* buffer, bool all, bool flat, Cell* part, int32_t budget,
                   int32_t indent) {
    // Molds through the value's own mold action; `only` is always false, so nested blocks keep
    // their brackets.
    return lookup<&ActionRow::mold>(&item, ActionId::Mold)(&item, buffer, false, all, flat, part,
                                                            budget, indent);
}

// ---- Comparison ----

int32_t compare_fields(NodeId a, NodeId b, CompareOp op) {
    // Equal contexts are equal; for Same, any two different contexts order as -1, so only identity
    // counts.
    if (a == b) return 0;
    if (op == CompareOp::Same) return -1;
    // A context already on the cycle stack is being compared further up: the pair counts equal
    // only when b is on the stack too, which stops the recursion for self-referencing objects.
    if (cycles::find(a)) return cycles::find(b) ? 0 : -1;
    const int32_t na = context::word_count(a);
    const int32_t nb = context::word_count(b);
    // An object with more fields compares greater, before any field is looked at.
    if (na != nb) return na > nb ? 1 : -1;
    cycles::Guard guard;
    cycles::push(a);
    cycles::push(b);
    for (int32_t i = 0; i < na; i++) {
        const SymId sa = symbol::resolve(context::word_at(a, i)->w2);
        const SymId sb = symbol::resolve(context::word_at(b, i)->w2);
        // Field names order by resolved symbol id, so the same fields in another order make
        // objects unequal.
        if (sa != sb) return sa < sb ? -1 : 1;
        Cell va = value_at(a, i);
        Cell vb = value_at(b, i);
        const T ta = cell::type_of(&va);
        const T tb = cell::type_of(&vb);
        const bool kin = (in(kWords, ta) && in(kWords, tb)) ||
                         (in(kNumbers, ta) && in(kNumbers, tb));
        // Kin types go to the compare slot of a's type; other differing types order by type index.
        if (ta != tb && !kin) return type_index(ta) < type_index(tb) ? -1 : 1;
        auto fn = registry::row(ta).compare;
        const bool same_payload = va.w1 == vb.w1 && va.w2 == vb.w2 && va.w3 == vb.w3;
        // A type without a compare slot is equal only with an identical payload, and otherwise not
        // comparable.
        const int32_t r = fn ? fn(&va, &vb, op) : same_payload ? 0 : kNotComparable;
        // The first field that differs, or that cannot be compared, decides the whole result.
        if (r != 0) return r;
    }
    return 0;
}

// ---- Reflection ----

Cell* push_words(NodeId ctx, bool changed_only) {
    // Builds a new block on the stack sized for every word; with changed_only, words without
    // kCompiledSet are left out.
    const int32_t n = context::word_count(ctx);
    Cell* out = block::push_new(n);
    for (int32_t i = 0; i < n; i++) {
        Cell word = *context::word_at(ctx, i);
        if (changed_only && !(word.header & cell::kCompiledSet)) continue;
        // Each word becomes a word! and keeps its binding payload.
        cell::set_header(&word, T::Word);
        block::append_cell(out, &word);
    }
    return out;
}

// Slots past the written values come out as unset, one for each word.
Cell* push_values(NodeId ctx) {
    const int32_t n = context::word_count(ctx);
    Cell* out = block::push_new(n);
    for (int32_t i = 0; i < n; i++) {
        const Cell item = value_at(ctx, i);
        block::append_cell(out, &item);
    }
    return out;
}

// Alternating set-word and value, two cells per field; each set-word carries a new-line marker so
// every field starts a line.
Cell* push_body(NodeId ctx) {
    const int32_t n = context::word_count(ctx);
    Cell* out = block::push_new(2 * n);
    for (int32_t i = 0; i < n; i++) {
        Cell word = *context::word_at(ctx, i);
        word.header = static_cast<uint32_t>(T::SetWord) | cell::kNewLine;
        block::append_cell(out, &word);
        Cell item = value_at(ctx, i);
        // word! and path! values become lit-word! and lit-path!, so evaluating the body yields the
        // word or path itself rather than what it names.
        if (cell::is(&item, T::Word)) cell::set_type(&item, T::LitWord);
        else if (cell::is(&item, T::Path)) cell::set_type(&item, T::LitPath);
        block::append_cell(out, &item);
    }
    return out;
}

// The reflectors kFields in reflect maps names to.
enum class Field : uint8_t { Changed, Class, Words, Values, Body, Owner, Events };
struct FieldName {
    const SymId* sym;
    Field field;
};

// Installed by init as ownership's deep-change handler; it forwards its arguments unchanged.
void deep_change_notice(const Cell* owner, const Cell* word, const Cell* target,
                        const Cell* action, const Cell* new_value, int32_t index, int32_t count) {
    fire_on_deep_change(owner, word, target, action, new_value, index, count);
}

}  // namespace

// Pre-increment: the first id after a reset is kFirstClass+1, and kFirstClass itself is never
// handed out.
int32_t new_class() { return ++g_last_class; }
void forget_classes() { g_last_class = kFirstClass; }
int32_t last_class() { return g_last_class; }
void set_last_class(int32_t last) { g_last_class = last; }

// ---- Reading ----

Cell* word_at(NodeId ctx, int32_t index) { return context::word_at(ctx, index); }

// A pointer into the values buffer: valid only until the next allocation.
const Cell* get_values(const Cell* object) { return context::values_at(context_of(object), 0); }

// None for a word the object lacks; unset for a word with no written value yet.
const Cell* get_by_word(const Cell* object, const Cell* word) {
    const NodeId ctx = context_of(object);
    const int32_t index = find_in(ctx, word::symbol_of(word));
    if (index < 0) return none::shared();
    if (index >= values_count(ctx)) return unset::shared();
    return context::values_at(ctx, index);
}

int32_t find_word(const Cell* object, const Cell* word) {
    return find_in(context_of(object), word::symbol_of(word));
}

int32_t find_symbol(const Cell* object, SymId sym) { return find_in(context_of(object), sym); }

int32_t word_count(const Cell* object) { return context::word_count(context_of(object)); }

bool is_word_object_of_class(const Cell* word, int32_t class_id) {
    const Cell* value = word::slot(word);
    return cell::is(value, T::Object) && class_of(value) == class_id;
}

// Bounds are checked against the written values, so an unwritten field is never an object of the
// class.
bool is_field_object_of_class(NodeId ctx, int32_t index, int32_t class_id) {
    if (index < 0 || index >= values_count(ctx)) return false;
    const Cell* value = context::values_at(ctx, index);
    return cell::is(value, T::Object) && class_of(value) == class_id;
}

// ---- Making ----

Cell* make_empty(Cell* cell, int32_t slots) {
    // The limit is checked before allocating. The new object has class 0 and no record until
    // construct or make finalizes it; the context's owner cell points back to it.
    check_field_count(slots);
    const NodeId ctx = context::make(slots, false, true, 0, context::Kind::Object);
    *cell = Cell{static_cast<uint32_t>(T::Object), ctx, 0, 0};
    *context::owner(ctx) = *cell;
    return cell;
}

int32_t add_field(Cell* object, SymId sym, const Cell* value) {
    // The value is copied first because find_or_add may allocate and move the buffer it lives in.
    const Cell v = *value;
    const NodeId ctx = context_of(object);
    // Only a field that is not there yet can pass the limit; below it, one lookup finds or adds.
    if (context::word_count(ctx) >= kMaxFields && find_in(ctx, sym) < 0)
        check_field_count(context::word_count(ctx) + 1);
    const Cell word{static_cast<uint32_t>(T::Word), 0, sym, word::kNoIndex};
    // A name already present gets its existing slot back, so adding a duplicate overwrites the old
    // value.
    const int32_t index = context::find_or_add(ctx, &word);
    write_value(ctx, index, v);
    return index;
}

int32_t add_field(Cell* object, const char* name, const Cell* value) {
    // Copied before the symbol is made, since making it may allocate.
    const Cell v = *value;
    return add_field(object, symbol::make_cstr(name), &v);
}

Cell* push_with_owner(NodeId ctx, NodeId record, int32_t class_id) {
    // An object pushed over a context without values gets one unset value per word.
    if (values_count(ctx) == 0) fill_values(ctx);
    // w1 is the context, w2 the class id and w3 the record node, 0 for none; the owner cell is set
    // to the same cell.
    const Cell object{static_cast<uint32_t>(T::Object), ctx, static_cast<uint32_t>(class_id),
                      record};
    *context::owner(ctx) = object;
    return stack::push(&object);
}

Cell* push(NodeId ctx, int32_t class_id) { return push_with_owner(ctx, 0, class_id); }

void attach_record(NodeId ctx, int32_t change_index, int32_t change_locals, int32_t deep_index,
                   int32_t deep_locals) {
    const NodeId record = make_record(change_index, change_locals, 0, deep_index, deep_locals, 0);
    // Works on the stack top, so it must follow push or push_with_owner for the same context.
    Cell* top = stack::top();
    // The entries get spec node 0, so the first notice to each handler sees a different spec and
    // refresh_record counts its locals again.
    top->w3 = record;
    *context::owner(ctx) = *top;
    // Only an on-deep-change* field makes the object own the series in its fields.
    if (deep_index != kNoHandler) own_series(top);
}

Cell* clone(const Cell* proto, Cell* cell, bool deep, const Cell* types, bool finalize_it) {
    // The prototype and types are copied into locals because cloning the context allocates and may
    // move the cells they point into.
    const Cell from = *proto;
    const Cell named = types ? *types : Cell{};
    const NodeId source = context_of(&from);
    Cell holder{static_cast<uint32_t>(T::Context), source, 0, 0};
    const NodeId ctx = context::clone(&holder, context::Kind::Object);
    *cell = Cell{static_cast<uint32_t>(cell::type_of(&from)), ctx, from.w2, 0};
    *context::owner(ctx) = *cell;
    // Only the values the source has written are copied raw, at most one per word. Bumping the
    // tail by hand records them, and fill_values then pads the remaining fields with unset.
    const int32_t n = std::min(context::word_count(ctx), values_count(source));
    block::ensure_room(values_node(ctx), n, false);
    std::memcpy(block::write_cells(values_node(ctx)), block::raw_cells(values_node(source)),
                static_cast<size_t>(n) * sizeof(Cell));
    memory::buf(values_node(ctx))->tail += static_cast<size_t>(n) * sizeof(Cell);
    fill_values(ctx);
    copy_values(ctx, deep, types ? &named : nullptr);
    // Without finalize_it the caller must finalize later, as construct and make do after adding
    // fields.
    if (finalize_it) finalize(cell, ctx);
    return cell;
}

void finalize(Cell* cell, NodeId ctx) {
    check_field_count(context::word_count(ctx));
    const int32_t indexes[2] = {find_in(ctx, words::w::on_change_star.w2),
                                find_in(ctx, words::w::on_deep_change_star.w2)};
    cell->w1 = ctx;
    cell->w3 = 0;
    // With neither handler field there is no record, and only the owner cell is refreshed.
    if (indexes[kOnChange] == kNoHandler && indexes[kOnDeepChange] == kNoHandler) {
        *context::owner(ctx) = *cell;
        return;
    }
    int32_t locals[2] = {0, 0};
    NodeId specs[2] = {0, 0};
    for (int which : {kOnChange, kOnDeepChange}) {
        if (indexes[which] == kNoHandler) continue;
        const Cell handler = value_at(ctx, indexes[which]);
        const T t = cell::type_of(&handler);
        // A handler field holding anything but a function or routine fails with bad-field-set,
        // naming the field and the value's type.
        if (t != T::Function && t != T::Routine) {
            const Cell word = *context::word_at(ctx, indexes[which]);
            Cell type;
            datatype::set(&type, t);
            fire(Err::BadFieldSet, &word, &type);
        }
        specs[which] = handler.w2;
        locals[which] = count_locals(handler.w2);
    }
    // The owner cell is written after w3 so the context's owner carries the new record.
    cell->w3 = make_record(indexes[kOnChange], locals[kOnChange], specs[kOnChange],
                           indexes[kOnDeepChange], locals[kOnDeepChange], specs[kOnDeepChange]);
    *context::owner(ctx) = *cell;
    if (indexes[kOnDeepChange] != kNoHandler) own_series(cell);
}

Cell* construct(Cell* cell, const Cell* spec, const Cell* proto, bool only) {
    const Cell from = *spec;
    // Only an object prototype derives; any other proto value is ignored.
    const bool derived = proto && cell::is(proto, T::Object);
    if (derived) clone(proto, cell, true, nullptr, false);
    else make_empty(cell, count_set_words(&from));
    const NodeId ctx = context_of(cell);
    const int32_t before = context::word_count(ctx);
    struct Conversion {
        const SymId* sym;
        Cell (*value)();
    };
    // Without /only these words become logic or none values instead of staying words.
    static const Conversion kConversions[] = {
        {&words::sym::true_, [] { return *logic::shared(true); }},
        {&words::sym::yes, [] { return *logic::shared(true); }},
        {&words::sym::on, [] { return *logic::shared(true); }},
        {&words::sym::false_, [] { return *logic::shared(false); }},
        {&words::sym::no, [] { return *logic::shared(false); }},
        {&words::sym::off, [] { return *logic::shared(false); }},
        {&words::sym::none, [] { return *none::shared(); }},
    };
    const NodeId node = cell::node(&from);
    // Consecutive set-words form a run that takes the next value: [a: b: 1] sets both a and b to
    // 1, and items before any set-word are skipped.
    int32_t run_start = -1;  // first set-word of the run waiting for its value
    const auto assign_run = [&](int32_t end, Cell value) {
        for (int32_t j = run_start; j < end; j++) {
            const Cell word = block::at(node, j);
            add_field(cell, word.w2, &value);
        }
        run_start = -1;
    };
    for (int32_t i = block::head_index(&from); i < block::count(node); i++) {
        Cell item = block::at(node, i);
        if (cell::is(&item, T::SetWord)) {
            if (run_start < 0) run_start = i;
            continue;
        }
        if (run_start < 0) continue;
        if (!only && cell::is(&item, T::Word)) {
            for (const Conversion& c : kConversions)
                if (same_name(item.w2, *c.sym)) item = c.value();
        }
        // The value is stored without its new-line marker.
        item.header &= ~cell::kNewLine;
        assign_run(i, item);
    }
    // Set-words left at the end with no value after them get none.
    if (run_start >= 0) assign_run(block::count(node), none_cell());
    // A derived object keeps its prototype's class unless it gained fields; every other object
    // gets a new class id.
    if (!derived || context::word_count(ctx) > before)
        cell->w2 = static_cast<uint32_t>(new_class());
    finalize(cell, ctx);
    return cell;
}

// ---- Setting fields ----

void set_many(Cell* object, const Cell* value, bool any, bool only, bool some) {
    // The object and the source are copied into locals, since set_field can allocate and fire a
    // handler.
    const Cell self = *object;
    const Cell source = *value;
    const NodeId ctx = context_of(&self);
    const int32_t n = context::word_count(ctx);
    const T t = cell::type_of(&source);
    const auto take = [&](int32_t index, const Cell& item) {
        // An unset value fails with need-value naming the field unless /any; with /some a none
        // value leaves the field as it is.
        if (cell::is(&item, T::Unset) && !any) {
            const Cell word = *context::word_at(ctx, index);
            fire(Err::NeedValue, &word);
        }
        if (some && cell::is(&item, T::None)) return;
        set_field(&self, index, item);
    };
    if (t == T::Block && !only) {
        // A block shorter than the fields leaves none in the fields past its end.
        const NodeId node = cell::node(&source);
        const int32_t head = block::head_index(&source);
        for (int32_t i = 0; i < n; i++) {
            const bool inside = head + i < block::count(node);
            const Cell item = inside ? block::at(node, head + i) : none_cell();
            take(i, item);
        }
    } else if (has_object_layout(t) && !only) {
        // Fields are matched by name; fields the source lacks are left alone.
        for (int32_t i = 0; i < n; i++) {
            const int32_t from = find_in(context_of(&source), context::word_at(ctx, i)->w2);
            if (from >= 0) take(i, value_at(context_of(&source), from));
        }
    } else {
        // Any other value, or any value with /only, goes into every field.
        for (int32_t i = 0; i < n; i++) take(i, source);
    }
}

// ---- Change notices ----

namespace {
// When set and it answers true for a handler, object and word, the on-change* call is skipped.
QuietChange g_quiet_change = nullptr;
}  // namespace

void set_quiet_change(QuietChange test) { g_quiet_change = test; }

// The word is turned into a word!; when bound elsewhere and named in the object, it is rebound to
// the object's context and slot. An unknown name stays as given.
Cell told_word(const Cell* object, const Cell* word) {
    Cell told = *word;
    told.header = static_cast<uint32_t>(T::Word);
    const NodeId ctx = context_of(object);
    if (told.w1 != ctx) {
        const int32_t index = find_in(ctx, told.w2);
        if (index >= 0) {
            told.w1 = ctx;
            told.w3 = static_cast<uint32_t>(index);
        }
    }
    return told;
}

void fire_on_change(const Cell* object, const Cell* word, const Cell* old_value,
                    const Cell* new_value) {
    const NodeId record = record_of(object);
    if (record == 0) return;
    const Cell self = *object;
    // the record's entry read once: the handler's field, and the spec its /local count was taken of
    const Cell entry = block::raw_cells(record)[kOnChange];
    // Same decoding as record_index, on a copy of the entry read once.
    const int32_t index = static_cast<int16_t>(entry.w2 >> 16);
    if (index == kNoHandler) return;
    const Cell handler = value_at(context_of(&self), index);
    // The field may hold a routine after finalize, but a notice runs only for a function!; any
    // other value fails with invalid-obj-evt.
    if (!cell::is(&handler, T::Function)) fire(Err::InvalidObjEvt, &handler);
    if (entry.w3 != handler.w2) refresh_record(&self, kOnChange, handler);
    if (g_quiet_change && g_quiet_change(&handler, &self, word)) return;
    // The handler gets the rebound word, the old value and the new one, in that order.
    const Cell args[3] = {told_word(&self, word), *old_value, *new_value};
    stack::Mark mark;
    hooks::call_function(&handler, hooks::Callback::Change, args, 3);
    mark.restore();
}

// Expects the new value pushed and the old value above it on top of the stack.
void fire_on_change_top(const Cell* object, const Cell* word) {
    const Cell old = *stack::top();
    const Cell fresh = *(stack::top() - 1);
    fire_on_change(object, word, &old, &fresh);
}

void word_fire_on_change(const Cell* word, const Cell* field_word) {
    const Cell target = *word::slot(word);
    // Only a word holding an object fires; other values are passed over.
    if (cell::is(&target, T::Object)) fire_on_change_top(&target, field_word);
}

void fire_on_deep_change(const Cell* object, const Cell* word, const Cell* target,
                         const Cell* action, const Cell* new_value, int32_t index,
                         int32_t count) {
    // An object without a record fails with invalid-obj-evt; one without the field, or with a
    // non-function in it, passes silently.
    if (record_of(object) == 0) fire(Err::InvalidObjEvt, object);
    const Cell self = *object;
    Cell handler;
    if (!handler_of(&self, kOnDeepChange, &handler)) return;
    if (!cell::is(&handler, T::Function)) return;
    refresh_record(&self, kOnDeepChange, handler);
    // Seven arguments: the object, the word, the target, the action, the new value (none when not
    // given), and the index and count as integers.
    Cell args[7] = {self, *word, *target, *action, new_value ? *new_value : none_cell()};
    integer::set(&args[5], index);
    integer::set(&args[6], count);
    stack::Mark mark;
    hooks::call_function(&handler, hooks::Callback::DeepChange, args, 7);
    mark.restore();
}

// ---- Slots ----

Cell* make(Cell* proto, Cell* spec, TypeId) {
    // The prototype and spec are copied into locals because cloning and evaluation allocate and
    // may move the cells they point into.
    const Cell prototype = *proto;
    Cell from = *spec;
    Cell* result = proto;
    const bool derived = cell::is(&prototype, T::Object);
    // A spec that is neither a block nor an object-layout value fails with malconstruct.
    if (!cell::is(&from, T::Block) && !has_object_layout(cell::type_of(&from)))
        fire(Err::Malconstruct, &from);
    if (derived) clone(&prototype, result, true, nullptr, false);
    else if (cell::is(&from, T::Block)) make_empty(result, count_set_words(&from));
    else make_empty(result, context::word_count(context_of(&from)));
    const NodeId ctx = context_of(result);
    // Taken after the clone, so only set-words the spec adds count as growth.
    const int32_t before = context::word_count(ctx);
    if (cell::is(&from, T::Block)) {
        // Set-words are collected before binding, so every field the spec sets exists when it
        // runs; the limit is checked on the collected count.
        context::collect_set_words(ctx, &from);
        check_field_count(context::word_count(ctx));
        context::bind_block(&from, ctx, true);
        // A derived object's copied blocks are rebound to it before the spec runs.
        if (derived) bind_block_values(ctx);
        run_spec(result, &from);
        clear_marks(ctx);
    } else {
        const NodeId source = context_of(&from);
        // An object-layout spec is merged by name; its functions get private copies and
        // clone-copied kinds a shallow copy.
        for (int32_t i = 0, n = context::word_count(source); i < n; i++) {
            const SymId sym = context::word_at(source, i)->w2;
            const Cell item = value_at(source, i);
            const int32_t index = add_field(result, sym, &item);
            const T t = cell::type_of(&item);
            if (t == T::Function) copy_function(ctx, index);
            else if (in(kCloneCopied, t)) copy_value(ctx, index, false);
        }
    }
    const bool grew = context::word_count(ctx) > before;
    // Same rule as in construct: a new class unless derived without new fields.
    result->w2 = static_cast<uint32_t>(grew || !derived ? new_class() : class_of(&prototype));
    finalize(result, ctx);
    return result;
}

void reflect(Cell* value, SymId field) {
    static const FieldName kFields[] = {
        {&words::changed_symbol, Field::Changed}, {&words::sym::class_, Field::Class},
        {&words::sym::words, Field::Words},       {&words::sym::values, Field::Values},
        {&words::sym::body, Field::Body},         {&words::sym::owner, Field::Owner},
        {&words::sym::is_events, Field::Events},
    };
    const Cell self = *value;
    const NodeId ctx = context_of(&self);
    const auto named = [&](const FieldName& f) { return same_name(field, *f.sym); };
    const FieldName* found = std::find_if(std::begin(kFields), std::end(kFields), named);
    // Names are matched with same_name; any other name fails with not-done.
    if (found == std::end(kFields)) fire(Err::NotDone);
    stack::Mark mark;
    Cell answer;
    switch (found->field) {
    // The pushed block's cell is copied into answer before the mark is restored; set_last then
    // stores it.
    case Field::Changed: answer = *push_words(ctx, true); break;
    case Field::Class: integer::set(&answer, class_of(&self)); break;
    case Field::Words: answer = *push_words(ctx, false); break;
    case Field::Values: answer = *push_values(ctx); break;
    case Field::Body: answer = *push_body(ctx); break;
    case Field::Owner:
        // Set while the object's context carries the owner flag.
        logic::set(&answer, (context::cell_of(ctx)->header & ownership::kContextOwner) != 0);
        break;
    // True while the object has a change-notice record.
    case Field::Events: logic::set(&answer, record_of(&self) != 0); break;
    }
    mark.restore();
    stack::set_last(&answer);
}

int32_t form(Cell* value, Cell* buffer, Cell* part, int32_t budget) {
    const Cell self = *value;
    // Each field is name, colon and molded value on its own line; with part, output stops once the
    // budget runs out.
    if (cycles::detect(&self, buffer, budget, false)) return budget;
    cycles::Guard guard;
    const NodeId ctx = context_of(&self);
    cycles::push(ctx);
    bool first = true;
    for (int32_t i = 0, n = context::word_count(ctx); i < n; i++) {
        if (part && budget <= 0) break;
        if (is_handler_word(ctx, i)) continue;
        if (!first) budget = string::emit(buffer, "\n", budget);
        first = false;
        budget = emit_name(buffer, ctx, i, budget);
        budget = string::emit(buffer, ": ", budget);
        const Cell item = value_at(ctx, i);
        // A value that cycles::detect reports is left to it and not molded again.
        if (cycles::detect(&item, buffer, budget, false)) continue;
        budget = mold_value(item, buffer, false, false, part, budget, 0);
    }
    return budget;
}

int32_t mold_fields(const Cell* value, Cell* buffer, bool all, bool flat, Cell* part,
                    int32_t budget, int32_t indent) {
    const Cell self = *value;
    cycles::Guard guard;
    const NodeId ctx = context_of(&self);
    cycles::push(ctx);
    bool first = true;
    for (int32_t i = 0, n = context::word_count(ctx); i < n; i++) {
        if (part && budget <= 0) break;
        // Handler fields appear only with /all; flat mold separates fields by spaces, otherwise
        // each gets an indented line ending in a newline.
        if (!all && is_handler_word(ctx, i)) continue;
        if (flat && !first) budget = string::emit(buffer, " ", budget);
        first = false;
        if (!flat) budget = mold_indent(buffer, indent, budget);
        budget = emit_name(buffer, ctx, i, budget);
        budget = string::emit(buffer, ": ", budget);
        const Cell item = value_at(ctx, i);
        // A word value gets a leading quote, so the molded field yields the word itself when
        // evaluated.
        if (cell::is(&item, T::Word)) budget = string::emit(buffer, "'", budget);
        budget = mold_value(item, buffer, all, flat, part, budget, indent);
        if (!flat) budget = string::emit(buffer, "\n", budget);
    }
    return budget;
}

int32_t mold(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* part,
             int32_t budget, int32_t indent) {
    const Cell self = *value;
    // With /only the make object! wrapper is left out; fields are indented one level deeper than
    // the object.
    if (cycles::detect(&self, buffer, budget, true)) return budget;
    if (!only) {
        budget = string::emit(buffer, "make object! [", budget);
        if (!flat) budget = string::emit(buffer, "\n", budget);
    }
    budget = mold_fields(&self, buffer, all, flat, part, budget, indent + 1);
    if (!only) {
        if (!flat) budget = mold_indent(buffer, indent, budget);
        budget = string::emit(buffer, "]", budget);
    }
    return budget;
}

const Cell* path_access(Cell* parent, Cell* element, Cell* value, Cell* path, Cell*, Cell*,
                        int32_t position, bool, bool get, bool last, bool) {
    const Cell self = *parent;
    const Cell named = *element;
    const Cell where = path ? *path : none_cell();
    const T t = cell::type_of(&named);
    // Only an any-word element can name a field; anything else fails with invalid-path.
    if (!in(kWords, t)) fire(Err::InvalidPath, &where, &named);
    const NodeId ctx = context_of(&self);
    int32_t index = word::index_of(&named);
    // An element already bound to this context uses its own slot. Otherwise the slot is searched,
    // with a hint only when the path is one of the path types, which this test takes to lie
    // between Path and GetPath in type order.
    if (named.w1 != ctx || index < 0) {
        const T held = path ? cell::type_of(path) : T::None;
        const bool in_path = type_index(held) >= type_index(T::Path) &&
                             type_index(held) <= type_index(T::GetPath);
        index = field_slot(ctx, named.w2, in_path ? cell::node(path) : 0, position);
        if (index >= 0) {
            // A found slot is written back into the element, so the element is bound to this
            // object from then on.
            element->w1 = ctx;
            element->w3 = static_cast<uint32_t>(index);
        }
    }
    const auto missing = [&]() -> Cell* {
        // A missing or unset field reads as unset when it is the last element of a get; otherwise
        // the last element fails with invalid-path and an inner one with unset-path.
        if (get && last) return unset::shared();
        fire(last ? Err::InvalidPath : Err::UnsetPath, &where, &named);
    };
    // Setting self through a path always fails with invalid-path.
    if (value && same_name(named.w2, words::sym::self)) fire(Err::InvalidPath, &where, &named);
    if (index < 0) return missing();
    if (value) {
        set_by_path(&self, index, &named, value);
        return value;
    }
    if (index >= values_count(ctx) || cell::is(context::values_at(ctx, index), T::Unset))
        return missing();
    return context::values_at(ctx, index);
}

void set_by_path(const Cell* object, int32_t index, const Cell* named, const Cell* value) {
    const Cell self = *object;
    const Cell fresh = *value;
    const NodeId ctx = context_of(&self);
    // the old value and the new written through one slot (the values grown to hold it first)
    if (index >= values_count(ctx)) fill_values(ctx);
    Cell* const slot = context::write_at(ctx, index);
    const Cell old = *slot;
    *slot = fresh;
    // The slot is taken after the growth, so the pointer is fresh, and it is used before anything
    // else can allocate.
    context::mark_changed(ctx, index);
    if (record_of(&self)) {
        // The notice gets a word bound to this object and slot, whatever binding the element had.
        const Cell bound{static_cast<uint32_t>(T::Word), ctx, named->w2, static_cast<uint32_t>(index)};
        fire_on_change(&self, &bound, &old, &fresh);
    }
}

int32_t field_index(const Cell* object, const Cell* word, int32_t* hint) {
    const NodeId ctx = context_of(object);
    // A word bound to this context uses its own index; any other word is searched with the
    // caller's hint.
    return word->w1 == ctx && word::index_of(word) >= 0 ? word::index_of(word) : hinted_slot(ctx, word->w2, hint);
}

const Cell* read_field_searched(const Cell* object, const Cell* word, int32_t* hint) {
    // The found index, -1 included, is handed to field_at together with the context cell.
    return field_at(context::cell_of(context_of(object)), field_index(object, word, hint));
}

bool has_value_slot(const Cell* object, int32_t index) {
    return index >= 0 && index < values_count(context_of(object));
}

const Cell* path_field(const Cell* object, const Cell* word, const Cell* value, NodeId path,
                       int32_t at) {
    const NodeId ctx = context_of(object);
    const SymId sym = word->w2;
    const int32_t slot = word->w1 == ctx && word::index_of(word) >= 0
                             ? word::index_of(word)
                             : field_slot(ctx, sym, path, at);
    // A get returns field_at of the slot; a set returns value only when set_quick did the write,
    // and nullptr otherwise.
    if (!value) return field_at(context::cell_of(ctx), slot);
    return set_quick(object, slot, sym, value) ? value : nullptr;
}

bool set_quick(const Cell* object, int32_t slot, SymId sym, const Cell* value) {
    const NodeId ctx = context_of(object);
    if (slot < 0 || slot >= values_count(ctx)) return false;
    // Declined for an object with a record, whose notice must be fired, and for self; a slot
    // outside the written values is declined too.
    if (record_of(object) || same_name(sym, words::sym::self)) return false;
    *context::write_at(ctx, slot) = *value;
    context::mark_changed(ctx, slot);
    return true;
}

// Also port!'s: values of one object-layout type compare by their fields.
int32_t compare(Cell* a, Cell* b, CompareOp op) {
    // Only the exact same type compares; an object and a port with alike fields are not
    // comparable.
    if (cell::type_of(b) != cell::type_of(a)) return kNotComparable;
    return compare_fields(context_of(a), context_of(b), op);
}

Cell* copy(Cell* series, Cell* result, Cell* part, bool deep, Cell* types) {
    // /part is not supported for objects and fails with invalid-refine-arg.
    if (part) {
        const Cell word = words::w::part;
        fire(Err::InvalidRefineArg, &word, part);
    }
    // A finalized clone, so handlers in the copy get a record of their own.
    return clone(series, result, deep, types, true);
}

Cell* put(Cell* target, Cell* key, Cell* value, bool case_) {
    // Keys must be word!; other any-words fail too.
    if (!cell::is(key, T::Word)) integer::fire_with_type(Err::InvalidKeyType, cell::type_of(key));
    Cell none = none_cell();
    // A none path skips the hint table, and the call is a set of the last element, so a missing
    // field fails with invalid-path.
    path_access(target, key, value, &none, nullptr, nullptr, 0, case_, false, true, false);
    return value;
}

const Cell* select(Cell* series, Cell* value, Cell*, bool, bool, bool, bool, Cell*, Cell*, bool,
                   bool) {
    // Any any-word is accepted; other keys fail with invalid-type.
    if (!in(kWords, cell::type_of(value)))
        integer::fire_with_type(Err::InvalidType, cell::type_of(value));
    const NodeId ctx = context_of(series);
    const int32_t index = find_in(ctx, word::symbol_of(value));
    if (index < 0) return none::shared();
    if (index >= values_count(ctx)) return unset::shared();
    return context::values_at(ctx, index);
}

Cell* modify(Cell* target, Cell* field, Cell* value, bool) {
    // A field that is not an any-word is ignored and the value returned.
    if (!word::is_any_word_type(cell::type_of(field))) return value;
    const SymId name = word::symbol_of(field);
    const NodeId ctx = context_of(target);
    if (same_name(name, words::changed_symbol)) {
        // changed only accepts none, which clears every field's changed flag.
        if (!cell::is(value, T::None)) fire(Err::InvalidArg, value);
        for (int32_t i = 0, n = context::word_count(ctx); i < n; i++)
            context::word_at(ctx, i)->header &= ~cell::kCompiledSet;
    } else if (same_name(name, words::sym::owner)) {
        own_series(target);
    } else if (same_name(name, words::sym::owned)) {
        Cell self = *target;
        // owned with none drops the owner flag and unbinds the object; with a block, the object is
        // bound to the owner and field word given there.
        if (cell::is(value, T::None)) {
            context::cell_of(ctx)->header &= ~ownership::kContextOwner;
            ownership::unbind(&self);
        } else {
            // The owner and its field word are the block's first two values.
            if (!cell::is(value, T::Block) || block::rs_length(value) < 2)
                fire(Err::InvalidArg, value);
            const Cell owner = *block::rs_head(value);
            const Cell word = *(block::rs_head(value) + 1);
            if (!cell::is(&owner, T::Object) || !cell::is(&word, T::Word))
                fire(Err::InvalidArg, value);
            ownership::bind(&self, &owner, &word);
        }
    }
    return value;
}

void mark(const Cell* value) {
    collector::mark_series(context_of(value));
    const NodeId record = record_of(value);
    // An object without a record has only its context to mark.
    if (record == 0) return;
    collector::mark_series(record);
    if (!memory::is_linked(record)) return;
    // The record keeps each handler's spec node to tell a changed handler: the node must not
    // be reused while the record names it.
    memory::SeriesBuf* b = memory::buf(record);
    // The record's cells are read straight from its buffer; w2 of each entry is packed numbers, so
    // only w3, the spec node, is marked.
    const auto* cells = reinterpret_cast<const Cell*>(b->offset_ptr());
    for (size_t i = 0, n = b->used() / sizeof(Cell); i < n; i++) collector::mark_series(cells[i].w3);
}

constexpr TypeRecord kRecord{
    .id = TypeId::Object,
    .parent = TypeId::Invalid,
    .name = "object!",
    .make = object::make,
    .reflect = object::reflect,
    .form = object::form,
    .mold = object::mold,
    .path_access = object::path_access,
    .compare = object::compare,
    .copy = object::copy,
    .put = object::put,
    .select = object::select,
    .modify = object::modify,
    .mark = object::mark,
};

// Besides registering object!, installs the deep-change adapter with ownership and fire_on_change
// as the hook run when fields change.
void init() {
    registry::register_type(kRecord);
    ownership::set_deep_change_handler(deep_change_notice);
    hooks::g_objects.changed = fire_on_change;
}

}  // namespace nuv::object
