// function!: spec validation, making the value, and its slots. Calling belongs to the
// interpreter.
#include "runtime/datatypes/function.h"

#include <algorithm>
#include <bit>
#include <utility>
#include <vector>

#include "runtime/boot_code.h"
#include "runtime/collector.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/unset.h"
#include "runtime/datatypes/word.h"
#include "runtime/errors.h"
#include "runtime/stack.h"
#include "runtime/words.h"

namespace nuv::function {

namespace {

using T = TypeId;

// Builds a block! cell over `node` whose index is `head`; word 3 is left 0.
Cell block_cell(NodeId node, int32_t head = 0) {
    return Cell{static_cast<uint32_t>(T::Block), static_cast<uint32_t>(head), node, 0};
}

// The three word types that may name an argument in a spec, for example `a`, `'a` and `:a`.
bool is_arg_word(T t) { return t == T::Word || t == T::LitWord || t == T::GetWord; }

// Item i of the spec, by value (the spec may move under any allocation).
Cell item(NodeId spec, int32_t i) { return block::at(spec, i); }

// Checks each entry of a type block from its index. A datatype! or typeset! passes as it is. A
// word passes only when its value is a datatype!, typeset! or word!. A word with no value raises
// no-value, and anything else raises invalid-type-spec with the entry.
void check_type_block(const Cell* types) {
    const NodeId node = cell::node(types);
    for (int32_t i = block::head_index(types); i < block::count(node); i++) {
        const Cell entry = block::raw_cells(node)[i];
        const T t = cell::type_of(&entry);
        if (t == T::Datatype || t == T::Typeset) continue;
        if (t != T::Word) fire(Err::InvalidTypeSpec, &entry);
        const Cell* value = word::slot(&entry);  // read in place: nothing is pushed
        if (cell::is(value, T::Unset)) fire(Err::NoValue, &entry);
        const T named = cell::type_of(value);
        if (named != T::Datatype && named != T::Typeset && named != T::Word) fire(Err::InvalidTypeSpec, &entry);
    }
}

// A later argument, refinement or local named like an earlier one (any letter case). A spec of
// a few names compares each with the names before it, in a buffer of its own; a longer one sorts
// (symbol, position) pairs, which finds them without comparing every pair.
void check_duplicates(NodeId spec, int32_t from) {
    // Up to 16 names are checked by a linear scan against the earlier ones, at most 120
    // comparisons.
    constexpr size_t kFew = 16;
    std::pair<SymId, int32_t> few[kFew];
    std::vector<std::pair<SymId, int32_t>> names;
    size_t count = 0;
    // Position of the earliest item whose name repeats an earlier one; -1 while none is found.
    int32_t first_repeat = -1;
    const Cell* cells = block::raw_cells(spec);
    for (int32_t i = from, n = block::count(spec); i < n; i++) {
        const Cell& c = cells[i];
        // Only argument words and refinements count as names. Strings, type blocks and set-words
        // such as `return:` are skipped.
        if (!is_arg_word(cell::type_of(&c)) && !cell::is(&c, T::Refinement)) continue;
        // Names are compared by their resolved symbol.
        const SymId s = symbol::resolve(word::symbol_of(&c));
        if (count < kFew) {
            // The scan stops at the first repeat, but every name is still recorded so the sort
            // below can see it.
            for (size_t k = 0; k < count && first_repeat < 0; k++)
                if (few[k].first == s) first_repeat = i;
            few[count++] = {s, i};
            continue;
        }
        // At the 17th name the 16 buffered pairs move into the vector; from then on only the sort
        // finds repeats, and the scan's result stays a candidate.
        if (names.empty()) names.assign(few, few + kFew);
        names.emplace_back(s, i);
        count++;
    }
    // Sorting the (symbol, position) pairs puts each name's occurrences next to each other in
    // position order, so a pair whose symbol equals its predecessor's is a later occurrence. For
    // names a b a the sorted pairs are (a,0) (a,2) (b,1), and the repeat found is at 2.
    if (!names.empty()) {
        std::sort(names.begin(), names.end());
        for (size_t k = 1; k < names.size(); k++)
            if (names[k].first == names[k - 1].first && (first_repeat < 0 || names[k].second < first_repeat))
                first_repeat = names[k].second;
    }
    // The item is copied by value before the error is raised.
    if (first_repeat >= 0) {
        const Cell repeated = item(spec, first_repeat);
        fire(Err::DupVars, &repeated);
    }
}

// A set of ids (symbols, nodes; 0 is none): open addressing over a table of a power of two
// slots, grown at half full, so an insert is a probe or two and the set one buffer.
class IdSet {
public:
    // Whether the id was not in the set; it is from now on.
    bool insert(uint32_t id) {
        // The table grows before an insert would make it more than half full, so 32 slots hold at
        // most 16 ids. The first insert always grows the empty table to 32.
        if (2 * (count_ + 1) > slots_.size()) grow();
        // The slot count is always a power of two, so masking wraps a probe to the start.
        const size_t mask = slots_.size() - 1;
        // The product wraps at 32 bits, and shifting by `shift_` (32 minus log2 of the slot count)
        // keeps its top bits, which gives a start slot below the slot count. Probing is linear
        // from there.
        for (size_t at = (id * 0x9E3779B1u) >> shift_;; at = (at + 1) & mask) {
            if (slots_[at] == id) return false;
            if (slots_[at] == 0) {
                slots_[at] = id;
                count_++;
                return true;
            }
        }
    }

private:
    // Doubles the table (32 slots the first time), sets the shift for the new size and reinserts
    // every nonzero old id. `count_` is reset because the inserts count again. The reinserts
    // cannot grow again, since they fill at most a quarter of the new table.
    void grow() {
        std::vector<uint32_t> old = std::move(slots_);
        slots_.assign(old.empty() ? 32 : 2 * old.size(), 0);
        shift_ = 32 - std::countr_zero(slots_.size());
        count_ = 0;
        for (const uint32_t id : old)
            if (id) insert(id);
    }
    std::vector<uint32_t> slots_;
    size_t count_ = 0;
    int shift_ = 32;
};

}  // namespace

// Answers the body cell (a block or none) by value.
Cell body_of(const Cell* fn) { return *info(fn, Info::Body); }

// The function cell is copied to a local first, so nothing is read through `fn` after
// `write_cells` is called.
void set_op_source(const Cell* fn) {
    Cell copy = *fn;
    block::write_cells(info_node(fn))[static_cast<int32_t>(Info::Op)] = copy;
}

// Walks the spec from its index: an optional attribute block, then arguments (each with an
// optional type block), strings anywhere, at most one `return:` with its block, and refinements
// with `/local` last. Each check that fails raises bad-func-def with the whole spec. For example,
// `[a [integer!] "doc" /b c /local d]` passes with flags 0.
uint32_t validate_spec(const Cell* spec_value) {
    // The spec cell is held by value, since the cell it was read from may move when a check
    // allocates.
    const Cell whole = *spec_value;
    const NodeId spec = cell::node(&whole);
    const SymId local = symbol::resolve(words::ref::local.w2);
    const SymId return_ = symbol::resolve(words::sym::return_);
    const SymId trace = symbol::resolve(words::sym::trace);
    const SymId no_trace = symbol::resolve(words::sym::no_trace);
    auto bad = [&whole]() { fire(Err::BadFuncDef, &whole); };
    uint32_t flags = 0;
    int32_t i = block::head_index(&whole);
    const int32_t start = i;
    // Each item of a leading attribute block must be a word. `trace` and `no-trace` set their
    // bits, and any other word is accepted without effect.
    if (i < block::count(spec) && cell::is(&block::raw_cells(spec)[i], T::Block)) {
        const Cell attrs = item(spec, i);
        const NodeId an = cell::node(&attrs);
        for (int32_t k = block::head_index(&attrs); k < block::count(an); k++) {
            const Cell a = item(an, k);
            if (!cell::is(&a, T::Word)) bad();
            const SymId s = symbol::resolve(word::symbol_of(&a));
            if (s == trace) flags |= kTraceFlag;
            if (s == no_trace) flags |= kNoTraceFlag;
        }
        i++;
    }
    bool return_seen = false;
    bool in_locals = false;
    while (i < block::count(spec)) {
        const Cell c = item(spec, i);
        // The count is read again on each pass, as `item` is.
        const int32_t n = block::count(spec);
        const T t = cell::type_of(&c);
        if (is_arg_word(t)) {
            // After `/local`, only plain words are allowed.
            if (in_locals && t != T::Word) bad();
            // A word followed by a string and then a block is refused, so a type block must come
            // before the word's doc string.
            if (i + 2 < n && cell::is(&(block::raw_cells(spec)[i + 1]), T::String) &&
                cell::is(&(block::raw_cells(spec)[i + 2]), T::Block))
                bad();
            // Once `return:` has been seen, only words after `/local` may follow.
            if (return_seen && !in_locals) bad();
            i++;
            if (i < n && cell::is(&block::raw_cells(spec)[i], T::Block)) {
                const Cell types = item(spec, i);
                check_type_block(&types);
                i++;
            }
        } else if (t == T::SetWord) {
            // Only `return:` is allowed as a set-word, and only once and before `/local`. It must
            // be followed by a block, and the item after that block, if any, must be a refinement
            // or a string.
            if (symbol::resolve(word::symbol_of(&c)) != return_ || return_seen || in_locals) bad();
            if (i + 1 >= n || !cell::is(&(block::raw_cells(spec)[i + 1]), T::Block)) bad();
            if (i + 2 < n) {
                const T after = cell::type_of(&(block::raw_cells(spec)[i + 2]));
                if (after != T::Refinement && after != T::String) bad();
            }
            return_seen = true;
            i += 2;
        } else if (t == T::Refinement) {
            // `/local` switches to locals. Any other refinement after `/local` or after `return:`
            // is refused.
            if (symbol::resolve(word::symbol_of(&c)) == local) {
                in_locals = true;
            } else if (in_locals || return_seen) {
                bad();
            }
            i++;
            // After a refinement comes an argument word, a refinement, a set-word or a string; a
            // refinement may also end the spec.
            if (i < n) {
                const T next = cell::type_of(&(block::raw_cells(spec)[i]));
                if (!is_arg_word(next) && next != T::Refinement && next != T::SetWord && next != T::String)
                    bad();
            }
        } else if (t == T::String) {
            i++;
        } else {
            bad();
        }
    }
    // Duplicates are checked over the same range once the syntax passes.
    check_duplicates(spec, start);
    return flags;
}

// The result is reserved first, and the spec and body are worked on as stack copies above it.
NodeId make_value(const Cell* spec_in, const Cell* body_in, NodeId ctx, int32_t entry,
                  int32_t second, uint32_t flags) {
    Cell* result = stack::push(none::shared());
    Cell* spec = stack::push(spec_in);
    Cell* body = stack::push(body_in);
    // The index is normalised, clamped to the tail, so the test below sees the index actually
    // used.
    cell::set_head(spec, block::head_index(spec));
    // A spec that does not start at index 0 is deep-copied, so the function's spec node begins at
    // its first item. The header is reset to the bare block! type.
    if (cell::head(spec) != 0) {
        Cell* copied = block::copy_deep(spec, false, false);
        *spec = *copied;
        spec->header = static_cast<uint32_t>(T::Block);
    }
    // The information block holds five cells, appended below in the order of `Info`.
    Cell* info = block::push_new(5);
    if (cell::is(body, T::Block)) {
        cell::set_head(body, block::head_index(body));
        // A body of the boot units' code that nothing else holds is taken as it is.
        if (cell::head(body) != 0 || !boot_code::take_body(cell::node(body))) {
            // The body is deep-copied so that binding never touches the block that was passed in.
            Cell* copied = block::copy_deep(body, true, true);
            boot_code::keep_mark(cell::node(body), copied);
            *body = *copied;
        }
        // Clears any header bits beyond the block! type.
        body->header = static_cast<uint32_t>(T::Block);
    } else {
        *body = *none::shared();
    }
    block::append_cell(info, body);
    block::append_cell(info, unset::shared());
    const Cell entry_cell{static_cast<uint32_t>(T::Integer), 0, static_cast<uint32_t>(entry), 0};
    // An entry of 0 is stored as unset, as is a `second` of 0 below; Compiled and Op start unset.
    block::append_cell(info, entry ? &entry_cell : unset::shared());
    block::append_cell(info, unset::shared());
    const Cell second_cell{static_cast<uint32_t>(T::Integer), 0, static_cast<uint32_t>(second), 0};
    block::append_cell(info, second ? &second_cell : unset::shared());
    // A context is made from the spec only when none is given, and only that context gets the body
    // bound to it.
    const bool own_context = ctx == 0;
    if (own_context) ctx = context::make_from_spec(spec, true, false, context::Kind::Function);
    *result = Cell{static_cast<uint32_t>(T::Function) | flags, ctx, cell::node(spec), cell::node(info)};
    *context::owner(ctx) = *result;
    if (own_context && cell::is(body, T::Block)) context::bind_block(body, ctx, false);
    // Drops the spec and body copies and leaves the new function on top of the stack, where `make`
    // reads it.
    stack::g_args.top = result + 1;
    return ctx;
}

// First pass: every word-type name in the spec (issues aside) is excluded from collection. It also
// notes the first `/extern` and whether a `/local` comes before it.
void collect_locals(Cell* spec, const Cell* body_in) {
    const NodeId sn = cell::node(spec);
    const int32_t head = block::head_index(spec);
    const SymId local = symbol::resolve(words::ref::local.w2);
    const SymId extern_ = symbol::resolve(words::ref::extern_.w2);
    IdSet excluded;
    std::vector<Cell> collected;
    int32_t extern_at = -1;
    bool has_local = false;
    for (int32_t i = head; i < block::count(sn); i++) {
        const Cell c = item(sn, i);
        const T t = cell::type_of(&c);
        if (word::is_any_word_type(t) && t != T::Issue) excluded.insert(symbol::resolve(word::symbol_of(&c)));
        if (t != T::Refinement) continue;
        const SymId s = symbol::resolve(word::symbol_of(&c));
        if (s == extern_ && extern_at < 0) extern_at = i;
        if (s == local && extern_at < 0) has_local = true;
    }
    // With `/extern`, every item of the whole spec must be a word of the listed kinds, a block, a
    // string or a refinement. The plain words after a `/local` that follows `/extern` are kept.
    // The spec is then cut from `/extern` on.
    if (extern_at >= 0) {
        bool after_local = false;
        for (int32_t i = head; i < block::count(sn); i++) {
            const Cell c = item(sn, i);
            const T t = cell::type_of(&c);
            if (t != T::Word && t != T::Block && t != T::String && t != T::SetWord && t != T::LitWord &&
                t != T::GetWord && t != T::Refinement)
                fire(Err::BadFuncExtern, &c);
            if (i <= extern_at) continue;
            if (t == T::Refinement) after_local = symbol::resolve(word::symbol_of(&c)) == local;
            else if (after_local && t == T::Word) collected.push_back(c);
        }
        block::clear_from(spec, extern_at);
    }
    // Adds a name only the first time it is seen and only when the spec does not name it; it is
    // appended as a plain word.
    auto collect = [&](const Cell& c) {
        const SymId s = symbol::resolve(word::symbol_of(&c));
        if (!excluded.insert(s)) return;
        Cell w = c;
        cell::set_type(&w, T::Word);
        collected.push_back(w);
    };
    const SymId foreach = symbol::resolve(words::sym::foreach);
    const SymId remove_each = symbol::resolve(words::sym::remove_each);
    const SymId repeat = symbol::resolve(words::sym::repeat);
    // Depth first in body order with an explicit stack of positions; each block or paren is
    // entered once (a block may hold itself).
    std::vector<std::pair<NodeId, int32_t>> work{{cell::node(body_in), block::head_index(body_in)}};
    IdSet seen;
    seen.insert(cell::node(body_in));
    while (!work.empty()) {
        const NodeId n = work.back().first;
        // The position is read and advanced in place, so a block resumes where it stopped after a
        // nested one finishes.
        const int32_t i = work.back().second++;
        if (i >= block::count(n)) {
            work.pop_back();
            continue;
        }
        const Cell c = item(n, i);
        const T t = cell::type_of(&c);
        // Blocks and parens are tracked by node, so a block held twice, or one that holds itself,
        // is walked only once.
        if (t == T::Block || t == T::Paren) {
            if (seen.insert(cell::node(&c))) work.emplace_back(cell::node(&c), 0);
        } else if (t == T::SetWord) {
            collect(c);
        } else if (t == T::Word && i + 1 < block::count(n)) {
            const SymId s = symbol::resolve(word::symbol_of(&c));
            const bool loop = s == foreach || s == remove_each;
            if (!loop && s != repeat) continue;
            const Cell next = item(n, i + 1);
            const T nt = cell::type_of(&next);
            if (nt == T::Word || nt == T::SetWord) {
                collect(next);
            } else if (loop && nt == T::Block) {
                for (int32_t k = block::head_index(&next); k < block::count(cell::node(&next)); k++) {
                    const Cell v = item(cell::node(&next), k);
                    const T vt = cell::type_of(&v);
                    if (vt == T::Word || vt == T::GetWord || vt == T::LitWord) collect(v);
                }
            }
        }
    }
    // When nothing is collected the spec is left as it is, apart from any `/extern` cut.
    if (collected.empty()) return;
    // `/local` is added only when the spec had none before `/extern`.
    if (!has_local) block::append_cell(spec, &words::ref::local);
    // A collected `local` word is dropped, so it cannot follow `/local` in the spec.
    for (const Cell& c : collected)
        if (symbol::resolve(word::symbol_of(&c)) != local) block::append_cell(spec, &c);
}

Cell* make(Cell* proto, Cell* spec, TypeId) {
    // Needs a block of at least two items from its index: the spec block and then the body block.
    if (!cell::is(spec, T::Block) || block::rs_length(spec) < 2) fire(Err::BadFuncDef, spec);
    const int32_t head = block::head_index(spec);
    const Cell first = block::at(cell::node(spec), head);
    const Cell second = block::at(cell::node(spec), head + 1);
    if (!cell::is(&first, T::Block) || !cell::is(&second, T::Block)) fire(Err::BadFuncDef, spec);
    const uint32_t flags = validate_spec(&first);
    // `make_value` gets a context of 0, so the function gets its own context and a bound body,
    // with no entry and no second value.
    make_value(&first, &second, 0, 0, 0, flags);
    *proto = *stack::top();
    stack::drop(1);
    return proto;
}

// `spec` answers the spec block from index 0, `body` the body cell, and `words` a new block of the
// context's words in order. Any other field raises not-done.
void reflect(Cell* value, SymId field) {
    const SymId f = symbol::resolve(field);
    if (f == symbol::resolve(words::sym::spec)) {
        const Cell spec = block_cell(spec_node(value));
        // A routine's calls read its spec, which its entry was written for: a copy keeps it so.
        stack::set_last(cell::is(value, T::Routine) ? block::copy_deep(&spec, true, true) : &spec);
    } else if (f == symbol::resolve(words::sym::body)) {
        const Cell body = body_of(value);
        stack::set_last(&body);
    } else if (f == symbol::resolve(words::sym::words)) {
        const NodeId ctx = context_of(value);
        Cell* out = block::push_new(context::word_count(ctx));
        for (int32_t i = 0; i < context::word_count(ctx); i++) {
            Cell w = *context::word_at(ctx, i);
            block::append_cell(out, &w);
        }
        stack::set_last(out);
    } else {
        fire(Err::NotDone);
    }
}

// Every function forms as the same fixed text.
int32_t form(Cell*, Cell* buffer, Cell*, int32_t budget) { return string::emit(buffer, "?function?", budget); }

int32_t mold(Cell* value, Cell* buffer, bool, bool all, bool flat, Cell* part,
             int32_t budget, int32_t indent) {
    // Molds as "func" followed by the spec from index 0 and the body, or "none" when there is no
    // body block.
    Cell spec = block_cell(spec_node(value));
    budget = string::emit(buffer, "func ", budget);
    budget = block::mold(&spec, buffer, false, all, flat, part, budget, indent);
    Cell body = body_of(value);
    if (!cell::is(&body, T::Block)) return string::emit(buffer, " none", budget);
    return block::mold(&body, buffer, false, all, flat, part, budget, indent);
}

int32_t compare(Cell* a, Cell* b, CompareOp op) {
    // Only another function! compares. The listed operations order values by the node of their
    // information block, so two values are equal only when they share it; every other operation
    // answers not comparable.
    if (!cell::is(b, T::Function)) return kNotComparable;
    switch (static_cast<int32_t>(op)) {
    case 0: case 1: case 2: case 7: case 8: case 9: case 12: break;
    default: return kNotComparable;
    }
    return a->w3 < b->w3 ? -1 : a->w3 > b->w3 ? 1 : 0;
}

// Marks the context, the spec and the information block.
void mark(const Cell* value) {
    collector::mark_series(value->w1);
    collector::mark_series(value->w2);
    collector::mark_series(value->w3);
}

// function! takes its parent slots from context!.
constexpr TypeRecord kRecord{
    .id = TypeId::Function,
    .parent = TypeId::Context,
    .name = "function!",
    .make = function::make,
    .reflect = function::reflect,
    .form = function::form,
    .mold = function::mold,
    .compare = function::compare,
    .mark = mark,
};

void init() { registry::register_type(kRecord); }

}  // namespace nuv::function
