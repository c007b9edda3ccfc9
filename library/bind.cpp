#include "library/bind.h"

#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/errors.h"
#include "runtime/stack.h"

namespace nuv::library {

namespace {

// The function! the global word holds; internal not-done when it holds anything else.
Cell global_function(const char* name) {
    const Cell* slot = context::global_slot(symbol::make_cstr(name));
    if (!slot || !cell::is(slot, TypeId::Function)) fire(Err::NotDone);
    return *slot;
}

// The context a word of that name at the top level of the function's body is bound to;
// internal not-done when the body has none.
NodeId context_of_word(const Cell& function, const char* name) {
    const SymId sym = symbol::resolve(symbol::make_cstr(name));
    const Cell body = function::body_of(&function);
    for (int32_t i = 0; i < block::count(cell::node(&body)); i++) {
        const Cell c = block::at(cell::node(&body), i);
        if (word::is_any_word_type(cell::type_of(&c)) && symbol::resolve(word::symbol_of(&c)) == sym && c.w1)
            return c.w1;
    }
    fire(Err::NotDone);
}

// The index of the context's field of that name; internal not-done when there is none.
int32_t field_index(NodeId ctx, const char* name) {
    const int32_t index = context::find_word(ctx, symbol::make_cstr(name), true);
    if (index < 0) fire(Err::NotDone);
    return index;
}

void bind_row(const Routine& row) {
    const Place& place = row.place;
    const Cell function = global_function(place.function);
    if (!place.word) return routines::bind_bodies({&row.routine, 1}, {&function, 1}, true);
    const NodeId ctx = context_of_word(function, place.word);
    const int32_t index = field_index(ctx, place.field);
    if (place.into == Into::Field) {
        const stack::Mark mark;
        const Cell* made = routines::push(row.routine.spec, row.routine.entry, row.routine.kind);
        *context::write_at(ctx, index) = *made;
        mark.restore();
        return;
    }
    const Cell* held = context::values_at(ctx, index);
    if (!cell::is(held, TypeId::Function)) fire(Err::NotDone);
    const Cell inner = *held;
    routines::bind_bodies({&row.routine, 1}, {&inner, 1}, true);
}

}  // namespace

void bind_rows(std::span<const Routine> rows) {
    for (const Routine& row : rows) bind_row(row);
}

}  // namespace nuv::library
