#include "library/bind.h"

#include "runtime/collector.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/errors.h"
#include "runtime/stack.h"

namespace nuv::library {

Cell global_function(const char* name) {
    const Cell* slot = context::global_slot(symbol::make_cstr(name));
    if (!slot || !cell::is(slot, TypeId::Function)) fire(Err::NotDone);
    return *slot;
}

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

void bind_routine(const Cell& function, const char* word, std::string_view spec, routines::Entry entry,
                  int32_t kind) {
    const Cell held = function;
    collector::Root keep(&held);
    const stack::Mark mark;
    const Cell* routine = routines::push(spec, entry, kind);
    Cell* holder = object::make_empty(stack::reserve(), 1);
    object::add_field(holder, word, routine);
    holder->w2 = static_cast<uint32_t>(object::new_class());
    const NodeId ctx = object::context_of(holder);
    object::finalize(holder, ctx);
    context::speculate_on(ctx);  // the function's calls of its routine are compiled as any call
    Cell body = function::body_of(&held);
    context::bind_block(&body, ctx, false);
    mark.restore();
}

Cell bind_routine(const char* function, const char* word, std::string_view spec, routines::Entry entry,
                  int32_t kind) {
    const Cell held = global_function(function);
    bind_routine(held, word, spec, entry, kind);
    return held;
}

}  // namespace nuv::library
