// handle!: makers, form and mold, comparison and the registry mark.
#include "runtime/datatypes/handle.h"

#include <iterator>

#include "runtime/collector.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/string.h"
#include "runtime/handles.h"
#include "runtime/stack.h"

namespace nuv::handle {

namespace {
// One name text per handle kind, in the order `NUV_HANDLE_KINDS` lists them.
constexpr const char* kKindNames[] = {
#define NUV_HANDLE_KIND_NAME(n, name, text) text,
    NUV_HANDLE_KINDS(NUV_HANDLE_KIND_NAME)
#undef NUV_HANDLE_KIND_NAME
};
}  // namespace

const char* kind_name(uint32_t kind) {
    // A kind past the table has no name and answers null.
    return kind < std::size(kKindNames) ? kKindNames[kind] : nullptr;
}

// Word 1 is the kind and word 2 the value. Word 3 is `kNoSlot`, so `mark` marks nothing for a
// handle made here.
Cell* make_at(Cell* cell, int32_t value, Kind kind) {
    *cell = Cell{static_cast<uint32_t>(TypeId::Handle), static_cast<uint32_t>(kind),
                 static_cast<uint32_t>(value), static_cast<uint32_t>(kNoSlot)};
    return cell;
}

// Writes the handle over argument 0, the call's result cell.
Cell* return_(int32_t value, Kind kind) { return make_at(stack::arg(0), value, kind); }

Cell* box(Cell* block, int32_t value, Kind kind) {
    // Appends a new cell at the block's tail and makes the handle there.
    return make_at(block::alloc_tail(block), value, kind);
}

Cell* push(int32_t value, Kind kind) { return make_at(stack::reserve(), value, kind); }

// A Null-kind handle with value 0.
Cell* push_empty() { return push(0, Kind::Null); }

int32_t form(Cell* value, Cell* buffer, Cell*, int32_t budget) {
    char text[10];
    // The text is the first eight characters of `int_to_hex`'s text for the value, followed by
    // 'h'.
    const char* hex = string::int_to_hex(value_of(value), false);
    for (int i = 0; i < 8; i++) text[i] = hex[i];
    text[8] = 'h';
    text[9] = 0;
    return string::emit(buffer, text, budget);
}

// The value cell may lie in a buffer that appending moves: its words are read first.
int32_t mold(Cell* value, Cell* buffer, bool, bool all, bool, Cell* part, int32_t budget,
             int32_t) {
    // Without /all, only the type name is written. With /all the value is written as `#[handle!
    // <hex> <kind>]`.
    if (!all) return string::emit(buffer, "handle!", budget);
    Cell copy = *value;
    // A kind of 0 prints no name, and neither does a kind past the table.
    const char* name = kind_of(&copy) > 0 ? kind_name(kind_of(&copy)) : nullptr;
    budget = string::emit(buffer, "#[handle! ", budget);
    budget = form(&copy, buffer, part, budget);
    if (name) {
        budget = string::emit(buffer, " ", budget);
        budget = string::emit(buffer, name, budget);
    }
    return string::emit(buffer, "]", budget);
}

int32_t compare(Cell* a, Cell* b, CompareOp) {
    if (!cell::is(b, TypeId::Handle)) return kNotComparable;
    int32_t x = value_of(a);
    int32_t y = value_of(b);
    // Orders by the value alone: -1, 0 or 1.
    return (x > y) - (x < y);
}

void mark(const Cell* value) {
    // Only a handle that holds a registry slot keeps that slot alive.
    if (slot_of(value) >= 0) collector::mark_slot(slot_of(value));
}

// Nothing is taken from integer!, so the record has no parent: a handle is printed and
// compared, never computed with.
constexpr TypeRecord kRecord{
    .id = TypeId::Handle,
    .parent = TypeId::Invalid,
    .name = "handle!",
    .form = handle::form,
    .mold = handle::mold,
    .compare = handle::compare,
    .mark = handle::mark,
};

void init() { registry::register_type(kRecord); }

}  // namespace nuv::handle
