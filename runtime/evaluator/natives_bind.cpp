// bind, in, context?, construct and extend. Contexts are read from the values that own them:
// an object's word 1, a function's word 1, a word's binding.
#include "runtime/evaluator/natives_bind.h"

#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/map.h"
#include "runtime/datatypes/native.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/word.h"
#include "runtime/errors.h"
#include "runtime/stack.h"
#include "runtime/support.h"
#include "runtime/words.h"

namespace nuv::natives_bind {

namespace {

using T = TypeId;

// A refinement is present when its entry is non-negative; for construct that entry is also the
// argument index of /with's object.
bool is_flag(const int32_t* refinements, int32_t k) { return refinements[k] >= 0; }

// The word types binding applies to.
bool is_bindable_word(T t) { return t >= T::Word && t <= T::Refinement; }

// The context of a function value (an op! through what it wraps), or 0 for natives and actions,
// whose spec context no word can reach.
NodeId function_context(const Cell* value) {
    // An op! is judged by the type of the function it wraps, so an op made from a function!
    // answers that function's context.
    const T t = cell::is(value, T::Op) ? native::op_source(value) : cell::type_of(value);
    // Only function! and routine! carry a context words can reach; natives and actions answer 0,
    // which in turns into none.
    return t == T::Function || t == T::Routine ? function::context_of(value) : 0;
}

// The kHasSelf flag on the context's cell decides whether a `self` word reads the owning object.
bool has_self(NodeId ctx) { return (context::cell_of(ctx)->header & context::kHasSelf) != 0; }

}  // namespace

void bind(bool, const int32_t* refinements) {
    Cell* target = stack::arg(0);
    const Cell* source = stack::arg(1);
    NodeId ctx = 0;
    const T from = cell::type_of(source);
    // A word source lends the context it is bound to, kept in its w1; an unbound word (0) raises
    // not-defined naming that word.
    if (is_bindable_word(from)) {
        ctx = source->w1;
        if (ctx == 0) fire(Err::NotDefined, source);
    } else if (object::has_object_layout(from)) {
        ctx = object::context_of(source);
    } else if (from == T::Function) {
        ctx = function::context_of(source);
    } else {
        // Any other source is rejected as argument 1, so past this chain ctx comes from a word, an
        // object or a function.
        fire_expect_arg(from, 1);
    }
    const bool self = has_self(ctx);
    const T type = cell::type_of(target);
    if (type == T::Block) {
        // With /copy a deep copy is bound and returned, leaving the caller's block unchanged;
        // without it the block is bound in place and is itself the result.
        Cell* bound = is_flag(refinements, 0) ? block::copy_deep(target, true, true) : target;
        context::bind_block(bound, ctx, self);
        stack::set_result(bound);
        return;
    }
    if (!is_bindable_word(type)) fire_expect_arg(type, 0);
    // As inside a bound block: a word! spelled exactly `self` reads the object itself.
    if (self && type == T::Word && target->w2 == words::sym::self) {
        // The word is tied to the context with no slot index, unlike the bind_word path below.
        target->w1 = ctx;
        target->w3 = word::kNoIndex;
    } else {
        context::bind_word(ctx, target);
    }
    // The rebound word, still in arguments[0], is the result.
    stack::keep_one();
}

void in(bool, const int32_t*) {
    const Cell* holder = stack::arg(0);
    Cell* word = stack::arg(1);
    const T from = cell::type_of(holder);
    const NodeId ctx = object::has_object_layout(from) ? object::context_of(holder) : function_context(holder);
    if (!is_bindable_word(cell::type_of(word))) fire_expect_arg(cell::type_of(word), 1);
    // No context (a native or action) and a context lacking the name both give -1, and so none.
    const int32_t slot = ctx ? context::find_word(ctx, word->w2, true) : -1;
    if (slot < 0) {
        stack::set_result(none::shared());
        return;
    }
    // A copy is bound, so the argument word keeps its own binding; w3 takes the slot found, e.g.
    // slot 2 for the context's third word.
    Cell bound = *word;
    if (cell::is(&bound, T::Refinement)) cell::set_type(&bound, T::Word);
    bound.w1 = ctx;
    bound.w3 = static_cast<uint32_t>(slot);
    stack::set_result(&bound);
}

void is_context(bool, const int32_t*) {
    const Cell* word = stack::arg(0);
    const NodeId ctx = word->w1;
    if (ctx == 0) {
        stack::set_result(none::shared());
        return;
    }
    const Cell owner = *context::owner(ctx);
    // The global context's owner is the object view of it that the system object provides.
    if (ctx == context::global() && !cell::is(&owner, T::Object)) fire(Err::NotDone);
    // An owner still unset! answers none rather than the unset value.
    stack::set_result(cell::is(&owner, T::Unset) ? none::shared() : &owner);
}

void construct(bool, const int32_t* refinements) {
    const Cell* spec = stack::arg(0);
    if (!cell::is(spec, T::Block)) fire_expect_arg(cell::type_of(spec), 0);
    const Cell* proto = is_flag(refinements, 0) ? stack::arg(refinements[0]) : nullptr;
    if (proto && !cell::is(proto, T::Object)) fire_expect_arg(cell::type_of(proto), 1);
    // The pushed cell holds the new object while object::construct fills it, and becomes the
    // result.
    Cell* made = stack::push(none::shared());
    // The second refinement is /only, which keeps logic words unevaluated.
    object::construct(made, spec, proto, is_flag(refinements, 1));
    stack::set_result(made);
}

// Objects do not grow in place. A map! spec gives its live entries.
void extend(bool, const int32_t* refinements) {
    const T type = cell::type_of(stack::arg(0));
    if (type != T::Object && type != T::Map) fire_expect_arg(type, 0);
    // An object! passes the type check only to raise not-done, so only a map! is ever extended.
    if (type == T::Object) fire(Err::NotDone);
    const Cell* spec = stack::arg(1);
    // A map! spec is first turned into a block of its live entries.
    if (cell::is(spec, T::Map)) spec = map::push_body(spec, false);
    map::extend_block(stack::arg(0), spec, is_flag(refinements, 0));
    // The extended map, still arguments[0], is the result.
    stack::keep_one();
}

// ---- Rows ----

constexpr natives::Row kRows[] = {
    {"bind", R"spec([
	"Binds words to a context"
	word [block! any-word!]
	context [any-word! any-object! function!]
	/copy "Bind a deep copy of the block"
])spec", bind, natives::NativeId::Bind},
    {"in", R"spec([
	"Returns the given word bound to the object's context"
	object [any-object! any-function!]
	word [any-word! refinement!]
])spec", in, natives::NativeId::In},
    {"construct", R"spec([
	"Makes a new object from an unevaluated spec; standard logic words are evaluated"
	block [block!]
	/with "Use a prototype object"
		object [object!] "Prototype object"
	/only "Don't evaluate standard logic words"
])spec", construct, natives::NativeId::Construct},
    {"extend", R"spec([
	"Extends an object or map value with a list of key and value pairs"
	obj [object! map!]
	spec [block! hash! map!]
	/case "Use case-sensitive comparison"
])spec", extend, natives::NativeId::Extend},
    {"context?", R"spec([
	"Returns the context to which a word is bound"
	word [any-word!] "Word to check"
])spec", is_context, natives::NativeId::IsContext},
};
// The rows' native indexes are checked at compile time.
static_assert(natives::indexes_fit(kRows));

std::span<const natives::Row> rows() { return kRows; }

}  // namespace nuv::natives_bind
