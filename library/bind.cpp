#include "library/bind.h"

#include "runtime/collector.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/errors.h"
#include "runtime/stack.h"

namespace nuv::library {

Cell bind_routine(const char* function, const char* word, std::string_view spec, routines::Entry entry,
                  int32_t kind) {
    const Cell* slot = context::global_slot(symbol::make_cstr(function));
    if (!slot || !cell::is(slot, TypeId::Function)) fire(Err::NotDone);
    const Cell held = *slot;
    collector::Root keep(&held);
    const stack::Mark mark;
    const Cell* routine = routines::push(spec, entry, kind);
    Cell* holder = object::make_empty(stack::reserve(), 1);
    object::add_field(holder, word, routine);
    holder->w2 = static_cast<uint32_t>(object::new_class());
    const NodeId ctx = object::context_of(holder);
    object::finalize(holder, ctx);
    Cell body = function::body_of(&held);
    context::bind_block(&body, ctx, false);
    mark.restore();
    return held;
}

}  // namespace nuv::library
