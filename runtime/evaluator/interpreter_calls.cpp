// The calls made from outside a block's walk: callbacks of the runtime (change handlers, sort
// comparators, the lexer's and parse's callbacks), calls aside of a pending exit, and
// apply_block's calls with their arguments in a block.
#include "runtime/evaluator/interpreter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "runtime/collector.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/datatype.h"
#include "runtime/datatypes/error.h"
#include "runtime/datatypes/float.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/native.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/system_fields.h"
#include "runtime/datatypes/typeset.h"
#include "runtime/datatypes/unset.h"
#include "runtime/datatypes/word.h"
#include "runtime/errors.h"
#include "runtime/evaluator/actions_table.h"
#include "runtime/evaluator/fast_paths.h"
#include "runtime/evaluator/interp_parts.h"
#include "runtime/evaluator/interpreter_internal.h"
#include "runtime/evaluator/natives_table.h"
#include "runtime/evaluator/routines.h"
#include "runtime/evaluator/trace.h"
#include "runtime/evaluator/truth.h"
#include "runtime/evaluator/units.h"
#include "runtime/frames.h"
#include "runtime/stack.h"
#include "runtime/watch.h"
#include "runtime/words.h"

namespace nuv::interp {

namespace {

using T = TypeId;
using parts::check_machine_stack;
using parts::fire_arg_type;
using parts::g_exit_target;
using parts::g_exit_value;

const Cell* callback_name(Callback kind) {
    switch (kind) {
    case Callback::Lexer: return &words::w::lexer_callback;
    case Callback::Parse: return &words::w::parse_callback;
    case Callback::Compare: return &words::w::compare_callback;
    case Callback::Change: return &words::w::on_change_star;
    case Callback::DeepChange: return &words::w::on_deep_change_star;
    case Callback::Call:
    case Callback::Port: break;
    }
    return &words::w::anon;
}

// The spec slots from entry `from` on as a call without refinements has them: each refinement
// off (its position -1 in `refinements`, when given). With the context of a function or routine
// (`ctx` not 0), whose calls read every spec slot, each slot is pushed too (a refinement false,
// an argument none), then /local false and the locals none.
void push_refinements_off(NodeId compiled, int32_t from, NodeId ctx, int32_t* refinements) {
    const int32_t n = block::count(compiled);
    const int32_t words = ctx ? context::word_count(ctx) : 0;
    if (from >= n && words <= n / 2) return;  // every slot given: nothing to push
    const Cell* const spec = block::raw_cells(compiled);
    const Cell off = *logic::shared(false);
    const Cell blank = *none::shared();
    int32_t count = 0;
    for (int32_t e = from; e < n; e += 2) {
        const bool refinement = cell::is(&spec[e], T::Refinement);
        if (refinement && refinements) {
            if (count == kMaxRefinements) fire(Err::LimitHit);
            refinements[count++] = -1;
        }
        if (ctx) stack::push(refinement ? &off : &blank);
    }
    for (int32_t k = std::max(n, from) / 2; ctx && k < words; k++)
        stack::push(k == n / 2 ? &off : &blank);  // /local, the locals
}

// The cells push_refinements_off last pushed for a callback's call, by the compiled spec, the
// first entry not given and the context's word count they were made for, at the epoch they were
// made at. A compiled spec is never written once made, and its node is another's only after a
// collection (which moves the epoch), so while the epoch holds the same call pushes the same
// cells.
struct KeptSlots {
    NodeId compiled = 0;
    int32_t from = 0;
    int32_t words = 0;
    int32_t count = 0;
    uint64_t epoch = 0;
    static constexpr int32_t kMost = 16;
    Cell cells[kMost];
};
KeptSlots g_kept_slots;

// push_refinements_off for a callback's call of a function with context `ctx` of `words` words,
// its first `count` arguments given (no refinement positions wanted): the kept cells when they
// were made for this call and fit below the stack's end, else pushed (raising as a push does)
// and kept.
void push_rest_off(const Cell* callee, NodeId ctx, int32_t words, int32_t count) {
    const NodeId compiled = compiled_spec(callee);
    const int32_t from = 2 * count;
    KeptSlots& k = g_kept_slots;
    if (k.compiled == compiled && k.from == from && k.words == words && k.epoch == watch::g_epoch &&
        stack::g_args.end - stack::g_args.top > k.count) [[likely]] {
        std::memcpy(stack::g_args.top, k.cells, static_cast<size_t>(k.count) * sizeof(Cell));
        stack::g_args.top += k.count;
        return;
    }
    Cell* const first = stack::g_args.top;
    push_refinements_off(compiled, from, ctx, nullptr);
    const int32_t pushed = static_cast<int32_t>(stack::g_args.top - first);
    if (pushed > KeptSlots::kMost) return;
    k.compiled = compiled;
    k.from = from;
    k.words = words;
    k.count = pushed;
    k.epoch = watch::g_epoch;
    std::memcpy(k.cells, first, static_cast<size_t>(pushed) * sizeof(Cell));
}

// The spec slots of a callback's call past its `count` given values, as push_refinements_off
// pushes them for a function or routine of context `ctx` (0: none, nothing pushed).
void push_given(const Cell* callee, NodeId ctx, int32_t count) {
    if (!ctx) return;
    const int32_t words = context::word_count(ctx);
    if (words > count) push_rest_off(callee, ctx, words, count);
}

// A callback's call: the callee pushed (it stays reachable during its call), the frame `push`
// makes for its context, the values as its first arguments and every other spec slot off, the
// callee run by `run`; `report` is told of the call and return events around it. `back`: the
// argument slots after the first, as the callee left them, are copied there.
template <class Push, class Run, class Report>
Cell* call_with(const Cell* callee, const Cell* values, int32_t count, Cell* back, Push&& push, Run&& run,
                Report&& report) {
    check_machine_stack();
    Cell* mark = stack::push(callee);
    const NodeId ctx = function::context_of(mark);
    push(ctx);
    for (int32_t k = 0; k < count; k++) stack::push(values + k);
    push_given(mark, ctx, count);
    report(trace::Event::Call, mark);
    run(mark, ctx);
    report(trace::Event::Return, stack::arg(0));
    for (int32_t k = 1; back && k < count; k++) back[k] = *stack::arg(k);
    frames::pop_keep_result();
    *mark = *(mark + 1);
    stack::g_args.top = mark + 1;
    return mark;
}

// call_function's call under a function frame named `name`. `framed` (traced only): the body is
// framed by the events call and return while the tracing switch is on at each. `back`: as
// call_with.
template <bool Traced>
Cell* call_named(const Cell* function, const Cell* name, const Cell* values, int32_t count,
                 [[maybe_unused]] bool framed = false, Cell* back = nullptr) {
    return call_with(
        function, values, count, back, [&](NodeId ctx) { frames::push_function(name, ctx); },
        [&](const Cell* fn, NodeId ctx) { run_called<Traced>(fn, ctx, name); },
        [&]([[maybe_unused]] trace::Event e, [[maybe_unused]] const Cell* value) {
            if constexpr (Traced) {
                if (framed && trace::tracing()) trace::event(e, nullptr, -1, name, value);
            }
        });
}

// A function's call as a callback of `kind`, under the callback's name. An ordinary call
// (Callback::Call) is traced as its caller is; a runtime callback only when
// system/state/callbacks/bits asks for its kind, and then framed by call and return. `back`: as
// call_with.
Cell* call_of_kind(const Cell* function, Callback kind, const Cell* values, int32_t count,
                   Cell* back) {
    const Cell* name = callback_name(kind);
    if (!trace::active()) [[likely]]
        return call_named<false>(function, name, values, count, false, back);
    if (kind == Callback::Call) return call_named<true>(function, name, values, count, false, back);
    if (system_object::callback_bits() & static_cast<uint32_t>(kind))
        return call_named<true>(function, name, values, count, true, back);
    const trace::Switch off(false);
    return call_named<true>(function, name, values, count, false, back);
}

// An untraced function's call with its values made, as call_named<false> makes it (the same
// frame, arguments and unwinding), its body's unit run straight away; a body with none runs in
// the interpreter's block loop.
Cell* call_untraced(const Cell* function, const Cell* name, const Cell* values, int32_t count) {
    check_machine_stack();
    Cell* mark = stack::push(function);
    const NodeId ctx = function::context_of(mark);
    frames::push_function(name, ctx);
    for (int32_t k = 0; k < count; k++) stack::push(values + k);
    push_given(mark, ctx, count);
    const Cell body = block::raw_cells(function::info_node(mark))[static_cast<int32_t>(function::Info::Body)];
    parts::run_body_with(
        ctx,
        [&] {
            if (!cell::is(&body, T::Block)) fire(Err::NotDone);
            const NodeId node = cell::node(&body);
            parts::CodeScope scope(node, cell::head(&body));
            collector::FreshScope fresh;
            const int32_t i = std::clamp(cell::head(&body), 0, block::count(node));
            if (i >= block::count(node)) {
                stack::push(unset::shared());
                return;
            }
            if (units::may_run(node) && units::run(node, i, true, fresh)) return;
            parts::expressions(node, i, true, fresh);
        },
        [] {});
    frames::pop_keep_result();
    *mark = *(mark + 1);
    stack::g_args.top = mark + 1;
    return mark;
}

}  // namespace

Cell* call_function(const Cell* function, Callback kind, const Cell* values, int32_t count) {
    if (!trace::active() && cell::is(function, T::Function)) [[likely]]
        return call_untraced(function, callback_name(kind), values, count);
    return call_of_kind(function, kind, values, count, nullptr);
}

Cell* call_as(const Cell* function, const Cell* name, const Cell* values, int32_t count) {
    if (trace::active() || !cell::is(function, T::Function)) fire(Err::NotDone);
    return call_untraced(function, name, values, count);
}

namespace {

// A routine callback, called directly under a native frame; `framed`: by the events call and
// return, decided once before the call.
Cell* call_routine(const Cell* routine, const Cell* name, Cell* values, int32_t count, bool framed) {
    return call_with(
        routine, values, count, values, [&](NodeId) { frames::push_interp_native(name); },
        [&](const Cell* callee, NodeId) { routines::call(callee, name); },
        [&](trace::Event e, const Cell* value) {
            if (framed) trace::event(e, nullptr, -1, name, value);
        });
}

}  // namespace

Cell* call_callback(const Cell* callee, Callback kind, Cell* values, int32_t count) {
    if (!cell::is(callee, T::Routine)) return call_of_kind(callee, kind, values, count, values);
    const bool traced =
        trace::active() && (system_object::callback_bits() & static_cast<uint32_t>(kind));
    return call_routine(callee, callback_name(kind), values, count, traced && trace::tracing());
}

Cell* call_aside(const Cell* function, const Cell* name, const Cell* values, int32_t count) {
    Cell* kept = stack::push(g_exit_value);  // the pending exit's value stays reachable
    const uint32_t target = g_exit_target;
    const UnwindKind kind = parts::g_exit_kind;
    g_exit_target = 0;
    const Cell* result = trace::active() ? call_named<true>(function, name, values, count)
                                         : call_named<false>(function, name, values, count);
    parts::record_pending(target, kind, *kept);
    *kept = *result;
    stack::g_args.top = kept + 1;
    return kept;
}

namespace {

int32_t compare_order(const Cell* answer) {
    switch (cell::type_of(answer)) {
    case T::Logic: return logic::get(answer) ? 1 : -1;
    case T::Integer: return cell::get_int(answer);
    case T::Float: {
        const double d = cell::get_double(answer);
        return d > 0.0 ? 1 : d < 0.0 ? -1 : 0;
    }
    case T::None: return -1;
    default: return 1;
    }
}

}  // namespace

int32_t call_comparator(const Cell* comparator, const Cell* first, const Cell* second) {
    const Cell values[2] = {*first, *second};
    const collector::Root held(values, 2);  // compiling the spec below may collect
    stack::Mark keep;
    const T type =
        cell::is(comparator, T::Op) ? native::op_source(comparator) : cell::type_of(comparator);
    if (type == T::Function) {
        const int32_t order =
            compare_order(interp::call_function(comparator, Callback::Compare, values, 2));
        keep.restore();
        return order;
    }
    check_machine_stack();
    const Cell* name = &words::w::compare_callback;
    Cell* mark = stack::push(comparator);  // reachable during the call
    const NodeId compiled = compiled_spec(mark);
    const int32_t n = block::count(compiled);
    const bool slots = type == T::Routine;  // a routine reads every spec slot
    frames::push_interp_native(name);
    int32_t leading = 0;
    for (; leading < n && !cell::is(&block::raw_cells(compiled)[leading], T::Refinement);
         leading += 2) {
        const Cell* value = leading / 2 < 2 ? &values[leading / 2] : none::shared();
        const T got = cell::type_of(stack::push(value));
        if (!typeset::has(block::raw_cells(compiled) + leading + 1, got))
            fire_arg_type(compiled, leading, name, got);
    }
    int32_t refinements[kMaxRefinements];
    push_refinements_off(compiled, leading, slots ? function::context_of(mark) : 0, refinements);
    if (type == T::Routine) {
        routines::call(mark, name);
    } else if (type == T::Action) {
        actions::table()[native::index_of(mark) - 1](refinements);
    } else {
        natives::entry(native::index_of(mark))(true, refinements);
    }
    frames::pop_keep_result();
    const int32_t order = compare_order(mark + 1);
    keep.restore();
    return order;
}

// ---- Calls with their arguments in a block ----

namespace {

// One apply_block call's walk over its arguments block.
struct Applied {
    Cell block;  // the arguments block, as given
    int32_t i;   // the next item
    NodeId compiled;
    const Cell* name;
    uint32_t flags;
    bool at_tail() const { return i >= block::count(cell::node(&block)); }
};

// Pushes the value of argument entry `entry` (see kApplyAll, kApplyReduce). A checked value must
// be of a type the entry accepts; an unchecked one (an off refinement's) is none past the tail.
void fetch_applied(Applied& a, int32_t entry, bool check) {
    const Cell types = block::at(a.compiled, entry + 1);
    Cell arg_word = block::at(a.compiled, entry);
    const T mode = (a.flags & kApplyReduce) ? T::Word : cell::type_of(&arg_word);
    cell::set_type(&arg_word, T::Word);
    if (a.at_tail()) {
        if (!check) {
            stack::push(none::shared());
            return;
        }
        if (mode != T::LitWord || !typeset::has(&types, T::Unset)) fire(Err::NoArg, a.name, &arg_word);
        stack::push(unset::shared());
        return;
    }
    const Cell value = block::at(cell::node(&a.block), a.i);
    if (mode == T::Word) {
        a.i = eval_at(&a.block, a.i);
    } else {
        a.i++;
        switch (mode == T::GetWord ? T::Invalid : cell::type_of(&value)) {
        case T::Paren: do_block(&value); break;
        case T::GetWord: word::push_value(&value); break;
        case T::GetPath: eval_path_alone(&value, PathMode::Get, nullptr, false); break;
        default: stack::push(&value); break;
        }
    }
    const T got = stack::top_type();
    if (check && !typeset::has(&types, got)) {
        Cell type;
        datatype::set(&type, got);
        fire(Err::ExpectArg, a.name, &type, &arg_word);
    }
}

// A refinement's switch: the next expression's truth (only none and false are off); off at the
// tail.
bool flag_applied(Applied& a) {
    if (a.at_tail()) return false;
    a.i = eval_at(&a.block, a.i);
    const bool on = logic::value_is_true(stack::top(), false, nullptr);
    stack::drop(1);
    return on;
}

// The refinement at entry `r` (ordinal `ordinal`) on or off, with its arguments: for a function
// or routine written into their spec slots (none when off); for a native or action pushed when
// on, refinements[ordinal] then holding the stack position of the first.
void use_applied(Applied& a, int32_t r, int32_t ordinal, bool on, bool slots, int32_t* refinements) {
    Cell* mark = stack::g_args.top;
    if (slots) {
        *stack::arg(r / 2) = *logic::shared(on);
    } else if (on) {
        refinements[ordinal] = static_cast<int32_t>(mark - stack::g_args.base);
    }
    const int32_t end = refinement_end(a.compiled, r);
    for (int32_t e = r + 2; e < end; e += 2) {
        if (on || !(a.flags & kApplySafer)) {
            fetch_applied(a, e, on);
        } else {
            if (!a.at_tail()) a.i++;
            stack::push(none::shared());
        }
        if (slots) {
            *stack::arg(e / 2) = on ? *stack::top() : *none::shared();
            stack::drop(1);
        }
    }
    if (!on) stack::g_args.top = mark;
}

}  // namespace

Cell* apply_block(const Cell* callee_in, const Cell* name, const Cell* path, int32_t path_from,
                  const Cell* args, uint32_t flags) {
    const Cell callee = *callee_in;
    Cell* mark = stack::push(&callee);  // the callee and the block stay reachable during the call
    stack::push(args);
    const T type = cell::is(&callee, T::Op) ? native::op_source(&callee) : cell::type_of(&callee);
    const NodeId compiled = compiled_spec(mark);
    const int32_t n = block::count(compiled);
    Applied a{*args, block::head_index(args), compiled, name, flags};
    const bool slots = type == T::Function || type == T::Routine;
    const NodeId ctx = slots ? function::context_of(&callee) : 0;
    if (type == T::Function) {
        frames::push_interp_function(name, ctx);
    } else {
        frames::push_interp_native(name);
    }
    int32_t first = 0;
    for (; first < n && !cell::is(&block::raw_cells(compiled)[first], T::Refinement); first += 2)
        fetch_applied(a, first, true);
    int32_t refinements[kMaxRefinements];
    bool used[kMaxRefinements] = {};
    push_refinements_off(compiled, first, slots ? ctx : 0, refinements);
    int32_t ordinal = 0;
    const auto take = [&](const Cell* element, const Cell* container) {
        const int32_t r = find_refinement(compiled, element, name, &ordinal);
        if (used[ordinal]) fire(Err::DupRefine, container);
        used[ordinal] = true;
        return r;
    };
    const int32_t path_end = path ? block::count(cell::node(path)) : 0;
    if (flags & kApplyAll) {
        if (path_from < path_end) fire(Err::BadRefines);
        for (int32_t r = first; r < n; r = refinement_end(compiled, r), ordinal++)
            use_applied(a, r, ordinal, flag_applied(a), slots, refinements);
    } else {
        for (int32_t p = path_from; p < path_end; p++) {
            const Cell element = block::at(cell::node(path), p);
            const int32_t r = take(&element, path);
            use_applied(a, r, ordinal, true, slots, refinements);
        }
        while (!a.at_tail()) {
            a.i = eval_at(&a.block, a.i);
            Cell element = *stack::top();
            stack::drop(1);
            if (!cell::is(&element, T::Refinement)) fire(Err::BadRefine, &element);
            cell::set_type(&element, T::Word);
            const int32_t r = take(&element, &a.block);
            use_applied(a, r, ordinal, flag_applied(a), slots, refinements);
        }
    }
    if (type == T::Function) {
        if (trace::active()) [[unlikely]] {
            run_called<true>(&callee, ctx, name);
        } else {
            run_called<false>(&callee, ctx, name);
        }
    } else if (type == T::Routine) {
        routines::call(&callee, name);
    } else if (type == T::Action) {
        actions::table()[native::index_of(&callee) - 1](refinements);
    } else {
        natives::entry(native::index_of(&callee))(false, refinements);
    }
    frames::pop_keep_result();
    *mark = *(mark + 2);
    stack::g_args.top = mark + 1;
    return mark;
}

}  // namespace nuv::interp
