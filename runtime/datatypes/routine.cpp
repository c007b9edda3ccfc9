// routine!: making the value and its slots. Calling it belongs to the routine table
// (runtime/evaluator/routines).
#include "runtime/datatypes/routine.h"

#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/native.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/typeset.h"
#include "runtime/datatypes/unset.h"
#include "runtime/errors.h"
#include "runtime/stack.h"

namespace nuv::routine {

namespace {

using T = TypeId;

// An integer! cell holding v in word 2, used for the entry and maker integers of the information
// block.
Cell int_cell(int32_t v) { return Cell{static_cast<uint32_t>(T::Integer), 0, static_cast<uint32_t>(v), 0}; }

// What the type word of the spec's word! at `at` holds now, as made_types keeps it.
Cell made_type(NodeId spec, int32_t at) {
    // Trace: for spec [a [integer!] b], a is followed by a block whose first word holds integer!,
    // which is answered; b has no following block and stays unset!; an empty block or a word
    // holding anything else gives the empty typeset!.
    Cell out{static_cast<uint32_t>(T::Unset), 0, 0, 0};
    if (at + 1 >= block::count(spec) || !cell::is(&block::raw_cells(spec)[at + 1], T::Block)) return out;
    out = Cell{static_cast<uint32_t>(T::Typeset), 0, 0, 0};
    const Cell types = block::raw_cells(spec)[at + 1];
    if (block::rs_length(&types) < 1) return out;
    const Cell type_word = block::at(cell::node(&types), block::head_index(&types));
    const Cell* held = cell::is(&type_word, T::Word) ? context::plain_slot(&type_word) : nullptr;
    if (held && (cell::is(held, T::Datatype) || cell::is(held, T::Typeset))) out = *held;
    return out;
}

}  // namespace

Cell* make_value(const Cell* spec_in, const Cell* body_in, int32_t entry, int32_t second, bool flag) {
    const Cell whole = *spec_in;
    const NodeId sn = cell::node(&whole);
    int32_t words = 0;
    // Counts words from the spec's head only, the range the deep copy below keeps.
    for (int32_t i = block::head_index(&whole); i < block::count(sn); i++)
        if (cell::is(&block::raw_cells(sn)[i], T::Word)) words++;
    // The count has five header bits; a longer spec would spill into the new-line marker.
    if (words > kMaxArgs) fire(Err::BadFuncDef, &whole);
    Cell* result = stack::push(none::shared());
    Cell* spec = stack::push(&whole);
    Cell* body = stack::push(body_in ? body_in : none::shared());
    cell::set_head(spec, block::head_index(spec));
    // A spec seen from a later index is deep-copied so its node starts there and the word walk
    // from 0 below matches the count.
    if (cell::head(spec) != 0) {
        Cell* copied = block::copy_deep(spec, false, false);
        *spec = *copied;
        spec->header = static_cast<uint32_t>(T::Block);
    }
    // Cells in append order: body, unset!, entry, unset!, maker integer, then from kMadeTypesCell
    // one made type per spec word.
    Cell* info = block::push_new(kMadeTypesCell + words);
    block::append_cell(info, body);
    block::append_cell(info, unset::shared());
    const Cell entry_cell = int_cell(entry);
    block::append_cell(info, &entry_cell);
    block::append_cell(info, unset::shared());
    const Cell second_cell = int_cell(second);
    block::append_cell(info, &second_cell);
    for (int32_t i = 0; i < block::count(cell::node(spec)); i++) {
        if (!cell::is(&block::raw_cells(cell::node(spec))[i], T::Word)) continue;
        const Cell type = made_type(cell::node(spec), i);
        block::append_cell(info, &type);
    }
    const NodeId ctx = context::make_from_spec(spec, true, false, context::Kind::Function);
    // Example: 3 words with the flag set gives Routine | 0x8000 | 3 << 25.
    const uint32_t header = static_cast<uint32_t>(T::Routine) | (flag ? kMakerFlag : 0) |
                            (static_cast<uint32_t>(words) << kArgCountShift);
    *result = Cell{header, ctx, cell::node(spec), cell::node(info)};
    *context::owner(ctx) = *result;
    // Drops the spec, body and anything pushed above the result since, leaving the new routine on
    // top.
    stack::g_args.top = result + 1;
    return result;
}

// A typeset! is answered as it is; a datatype! becomes a one-type typeset; any other value, such
// as the unset! kept for an untyped word, gives the typeset set_all fills.
Cell accepted(const Cell* type) {
    Cell out{static_cast<uint32_t>(T::Typeset), 0, 0, 0};
    switch (cell::type_of(type)) {
    case T::Typeset: return *type;
    case T::Datatype: typeset::add(&out, type); return out;
    default: typeset::set_all(&out); return out;
    }
}

bool made_accepted(const Cell* callee, int32_t word, Cell* out) {
    // An op is judged by the type of value it was made from, so an op over a routine answers by
    // that routine's made types.
    const TypeId source = cell::is(callee, TypeId::Op) ? native::op_source(callee) : cell::type_of(callee);
    if (source != TypeId::Routine) return false;
    const NodeId made = function::info_node(callee);
    // A word index past the stored made types answers false instead of reading past the
    // information block.
    if (word >= made_count(made)) return false;
    *out = accepted(made_types(made) + word);
    return true;
}

int32_t form(Cell*, Cell* buffer, Cell*, int32_t budget) { return string::emit(buffer, "?routine?", budget); }

int32_t mold(Cell* value, Cell* buffer, bool, bool all, bool flat, Cell* part, int32_t budget,
             int32_t indent) {
    Cell spec{static_cast<uint32_t>(T::Block), 0, function::spec_node(value), 0};
    budget = string::emit(buffer, "routine ", budget);
    budget = block::mold(&spec, buffer, false, all, flat, part, budget, indent);
    Cell body = function::body_of(value);
    // A block body is molded as a block; any other body gets a space, then its own type's mold,
    // which raises expect-arg if that type has none.
    if (cell::is(&body, T::Block)) return block::mold(&body, buffer, false, all, flat, part, budget, indent);
    budget = string::emit(buffer, " ", budget);
    return lookup<&ActionRow::mold>(&body, ActionId::Mold)(&body, buffer, false, all, flat, part, budget,
                                                          indent);
}

int32_t compare(Cell* a, Cell* b, CompareOp op) {
    // Anything but another routine, and any op code outside the listed ones, is not comparable.
    if (!cell::is(b, T::Routine)) return kNotComparable;
    switch (static_cast<int32_t>(op)) {
    case 0: case 1: case 2: case 7: case 8: case 9: case 12: break;
    default: return kNotComparable;
    }
    // Word 3 is the information node, so only cells sharing one information block compare as 0;
    // the others are ordered by node number.
    const int32_t x = static_cast<int32_t>(a->w3);
    const int32_t y = static_cast<int32_t>(b->w3);
    return x < y ? -1 : x > y ? 1 : 0;
}


// Unstated slots come from function!'s row; make is marked not supported so function!'s make is
// not taken over.
constexpr TypeRecord kRecord{
    .id = TypeId::Routine,
    .parent = TypeId::Function,
    .name = "routine!",
    .make = kNotSupported,
    .form = routine::form,
    .mold = routine::mold,
    .compare = routine::compare,
    .mark = function::mark,
};

// Has to run after function! registers, or register_type faults on the parent.
void init() { registry::register_type(kRecord); }

}  // namespace nuv::routine
