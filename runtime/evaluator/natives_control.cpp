// Non-local exits, the catchers that stop them, and the counting and testing loops.
#include "runtime/evaluator/natives_control.h"

#include <optional>

#include "runtime/datatypes/block.h"
#include "runtime/datatypes/error.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/unset.h"
#include "runtime/datatypes/word.h"
#include "runtime/errors.h"
#include "runtime/evaluator/interpreter.h"
#include "runtime/evaluator/native_support.h"
#include "runtime/evaluator/natives_loops.h"
#include "runtime/evaluator/trace.h"
#include "runtime/evaluator/truth.h"
#include "runtime/evaluator/units.h"
#include "runtime/frames.h"
#include "runtime/stack.h"
#include "runtime/support.h"
#include "runtime/words.h"

namespace nuv::natives_control {

namespace {

using natives::need_type;
using T = TypeId;
using Kind = std::optional<UnwindKind>;
using natives::Ended;

// A loop count, made an integer! in its cell: a float! is truncated toward zero, and one that
// is NaN or outside the 32-bit range counts as the smallest integer (no iteration).
int32_t count_of(Cell* value, int32_t arg) {
    natives_loops::float_count_to_integer(value);
    if (!cell::is(value, T::Integer)) fire_expect_arg(cell::type_of(value), arg);
    return integer::get(value);
}

// Whether the thrown name (a word!, or unset! for none) is one of the catch's names: a word!,
// or a block of words, each of which must be a word!.
bool name_matches(const Cell* names, const Cell* thrown) {
    const bool is_word = cell::is(thrown, T::Word);
    const SymId sym = is_word ? symbol::resolve(word::symbol_of(thrown)) : 0;
    if (cell::is(names, T::Word)) return is_word && symbol::resolve(word::symbol_of(names)) == sym;
    const NodeId node = cell::node(names);
    bool found = false;
    for (int32_t i = block::head_index(names), n = block::count(node); i < n; i++) {
        const Cell item = block::at(node, i);
        if (!cell::is(&item, T::Word)) fire(Err::InvalidRefineArg, &words::w::name, names);
        if (is_word && symbol::resolve(word::symbol_of(&item)) == sym) found = true;
    }
    return found;
}

}  // namespace

void break_(bool, const int32_t* refinements) { frames::break_unwind(refinements[0] >= 0, false); }
void continue_(bool, const int32_t*) { frames::break_unwind(false, true); }

void throw_(bool, const int32_t* refinements) {
    if (stack::g_args.top < stack::g_args.base + 2) stack::g_args.top = stack::g_args.base + 2;
    if (refinements[0] >= 0) need_type(1, T::Word);
    else unset::set(stack::arg(1));
    if (trace::tracing()) trace::event(trace::Event::Throw, nullptr, -1, nullptr, stack::arg(0));
    frames::throw_unwind();
}

void catch_(bool, const int32_t* refinements) {
    need_type(0, T::Block);
    const Cell* block = stack::arg(0);
    const Cell* names = nullptr;
    if (refinements[0] >= 0) {
        names = stack::arg(1);
        if (!cell::is(names, T::Word) && !cell::is(names, T::Block))
            fire_expect_arg(cell::type_of(names), 1);
    }
    Cell result;
    {
        natives::BlockFrame frame(names ? 2 : 1, &words::w::anon, frames::kCatch);
        if (frame.run(block)) {
            // The frame holds the thrown value and its name; one for another catcher goes on.
            if (names && !name_matches(names, stack::arg(1))) frames::throw_unwind();
            frames::clear_throw_origin();
            if (trace::tracing()) trace::event(trace::Event::Catch, nullptr, -1, nullptr, frame.value());
        }
        result = *frame.value();
    }
    stack::set_result(&result);
}

void try_in_frame(const Cell* block, bool keep) {
    Cell result;
    Kind kind;
    {
        const natives::BlockFrame frame(frames::Owner::Adopt{});
        kind = frame.run(block);
        if (!kind) result = *frame.value();
    }
    if (kind) {
        // Only errors reach a try frame: the other exits stop at a try/all as errors. The
        // unwinding left the error! on top of this call's cells.
        result = cell::is(stack::top(), T::Error) ? *stack::top() : *raised_value();
    }
    Cell* slot = stack::set_result(&result);
    if (keep && cell::is(slot, T::Error)) error::set_stack(slot);
}

void try_(bool, const int32_t* refinements) {
    need_type(0, T::Block);
    const bool keep = refinements[1] >= 0;
    const uint32_t header = (refinements[0] >= 0 ? frames::kTryAll : frames::kTry) | (keep ? frames::kKeepFlag : 0);
    const Cell* block = natives::arg_slot(0);
    frames::push(&words::w::anon, header);
    try_in_frame(block, keep);
}

namespace {

// The rounds of each loop under its frame, from a given point (the native's start, or where
// compiled code hands its rounds back); false when an exit passes through the loop. From the
// native's start (`compile`), the rounds after the first are the compiled unit's of the loop
// expression when it has one: false then too, the loop frame popped and the native's value made.
using N = natives::NativeId;

// The rest of the rounds by the loop expression's compiled unit (see units::run_loop).
bool compiled_rest(N id, int32_t next, int32_t left) {
    return units::g_on && units::run_loop(static_cast<int32_t>(id), next, left);
}

// loop's `left` rounds still to make.
bool loop_rounds(const natives::BlockFrame& frame, const Cell* body, int32_t left, bool compile = false) {
    for (; left > 0; left--) {
        const Ended ended = frame.step(body);
        if (ended == Ended::Leave) return false;
        if (ended == Ended::Break) break;
        if (compile && left > 1) {
            compile = false;
            if (compiled_rest(N::Loop, 0, left - 1)) return false;
        }
    }
    return true;
}

// while's rounds, from its body when `body_first`, else from its condition.
bool while_rounds(const natives::BlockFrame& frame, const Cell* cond, const Cell* body, bool body_first,
                  bool compile = false) {
    for (;;) {
        if (!body_first) {
            const Ended tested = frame.step(cond);
            if (tested != Ended::Done) [[unlikely]] {
                if (tested == Ended::Leave) return false;
                fire(Err::WhileCond);
            }
            if (!truth::holds_strict(frame.value())) return true;
        }
        body_first = false;
        const Ended ended = frame.step(body);
        if (ended != Ended::Done) [[unlikely]] {
            if (ended == Ended::Leave) return false;
            if (ended == Ended::Break) return true;
        }
        if (compile) {
            compile = false;
            if (compiled_rest(N::While, 0, 1)) return false;
        }
    }
}

bool until_rounds(const natives::BlockFrame& frame, const Cell* body, bool compile = false) {
    for (;;) {
        const Ended ended = frame.step(body);
        if (ended == Ended::Leave) return false;
        if (ended == Ended::Break) return true;
        if (ended != Ended::Continue && truth::holds_strict(frame.value())) return true;
        if (compile) {
            compile = false;
            if (compiled_rest(N::Until, 0, 1)) return false;
        }
    }
}

// repeat's `left` rounds still to make over its word and counter cell (the one after the word),
// the word set for the first of them.
bool repeat_rounds(const natives::BlockFrame& frame, Cell* word, int32_t left, bool compile = false) {
    const Cell* body = word + 2;
    for (; left > 0; left--) {
        const Ended ended = frame.step(body);
        if (ended == Ended::Leave) return false;
        if (ended == Ended::Break || left == 1) break;
        natives_loops::repeat_round(word, word + 1);
        if (compile) {
            compile = false;
            if (compiled_rest(N::Repeat, 0, left - 1)) return false;
        }
    }
    return true;
}

bool forever_rounds(const natives::BlockFrame& frame, const Cell* body, bool compile = false) {
    for (;;) {
        const Ended ended = frame.step(body);
        if (ended == Ended::Leave) return false;
        if (ended == Ended::Break) return true;
        if (compile) {
            compile = false;
            if (compiled_rest(N::Forever, 0, 1)) return false;
        }
    }
}

}  // namespace

void loop(bool, const int32_t*) {
    need_type(1, T::Block);
    const int32_t count = count_of(stack::arg(0), 0);
    if (count < 1) {
        stack::set_result(none::shared());
        return;
    }
    const Cell* body = stack::arg(1);
    Cell result;
    {
        natives::BlockFrame frame(2, &words::w::body, frames::kLoop);
        if (!loop_rounds(frame, body, count, true)) return;
        result = *frame.value();
    }
    stack::set_result(&result);
}

void repeat(bool, const int32_t*) {
    need_type(0, T::Word);
    need_type(2, T::Block);
    const int32_t count = count_of(stack::arg(1), 1);
    if (count < 1) {
        stack::set_result(none::shared());
        return;
    }
    Cell* word = stack::arg(0);
    Cell result;
    {
        natives::BlockFrame frame(3, &words::w::body, frames::kLoop);
        // The counter lives in its argument cell, so a body that sets the word does not change
        // the count.
        integer::set(word + 1, 0);
        natives_loops::repeat_round(word, word + 1);
        if (!repeat_rounds(frame, word, count, true)) return;
        result = *frame.value();
    }
    stack::set_result(&result);
}

void while_(bool, const int32_t*) {
    need_type(0, T::Block);
    need_type(1, T::Block);
    const Cell* cond = stack::arg(0);
    const Cell* body = stack::arg(1);
    {
        natives::BlockFrame frame(2, &words::w::body, frames::kLoop);
        if (!while_rounds(frame, cond, body, false, true)) return;
    }
    stack::set_result(unset::shared());
}

void until(bool, const int32_t*) {
    need_type(0, T::Block);
    const Cell* body = stack::arg(0);
    Cell result;
    {
        natives::BlockFrame frame(1, &words::w::body, frames::kLoop);
        if (!until_rounds(frame, body, true)) return;
        result = *frame.value();
    }
    stack::set_result(&result);
}

// Ends only by an exit.
void forever(bool, const int32_t*) {
    need_type(0, T::Block);
    const Cell* body = stack::arg(0);
    Cell result;
    {
        natives::BlockFrame frame(1, &words::w::body, frames::kLoop);
        if (!forever_rounds(frame, body, true)) return;
        result = *frame.value();
    }
    stack::set_result(&result);
}

LoopBlocks loop_blocks(natives::NativeId id) {
    switch (id) {
    case N::Loop: return {1, 1};
    case N::Repeat:
    case N::Foreach: return {2, 1};
    case N::While: return {0, 2};
    case N::Forever:
    case N::Until: return {0, 1};
    default: return {0, 0};
    }
}

void resume_loop(natives::NativeId id, int32_t next, int32_t left, bool compile) {
    // The native's arguments, under the loop frame.
    Cell* const args = stack::at_index(frames::top()->saved_base);
    Cell result = *unset::shared();
    {
        const natives::BlockFrame frame(frames::Owner::Adopt{});
        if (next == kLoopLeave) return;
        bool ended = true;
        if (next != kLoopDone) {
            switch (id) {
            case N::Loop: ended = loop_rounds(frame, args + 1, left, compile); break;
            case N::While: ended = while_rounds(frame, args, args + 1, next == 1, compile); break;
            case N::Until: ended = until_rounds(frame, args, compile); break;
            case N::Repeat: ended = repeat_rounds(frame, args, left, compile); break;
            case N::Foreach:
                ended = natives_loops::foreach_rounds(frame, args, args + 1, args + 2, compile);
                break;
            default: ended = forever_rounds(frame, args, compile); break;
            }
        }
        if (!ended) return;
        if (id != N::While) result = *frame.value();
    }
    stack::set_result(&result);
}

// ---- Rows ----

constexpr natives::Row kRows[] = {
    {"while", R"spec([
	"Evaluates the body while the condition block is truthy"
	cond [block!]
	body [block!]
])spec", while_, natives::NativeId::While},
    {"until", R"spec([
	"Evaluates the body until it returns a truthy value"
	body [block!]
])spec", until, natives::NativeId::Until},
    {"loop", R"spec([
	"Evaluates the body a number of times"
	count [integer! float!]
	body [block!]
])spec", loop, natives::NativeId::Loop},
    {"repeat", R"spec([
	"Evaluates the body a number of times, tracking the iteration in a word"
	'word [word!] "Iteration counter; not local to the loop"
	value [integer! float!] "Number of times to evaluate the body"
	body [block!]
])spec", repeat, natives::NativeId::Repeat},
    {"forever", R"spec([
	"Evaluates the body until it breaks"
	body [block!]
])spec", forever, natives::NativeId::Forever},
    {"try", R"spec([
	"Tries to evaluate a block and returns its value or an error"
	block [block!]
	/all "Catch also break, continue, return, exit and throw exceptions"
	/keep "Capture and save the call stack in the error object"
])spec", try_, natives::NativeId::Try},
    {"break", R"spec([
	"Breaks out of a loop, while, until, repeat, foreach, etc."
	/return "Forces the loop function to return a value"
		value [any-type!]
])spec", break_, natives::NativeId::Break},
    {"continue", R"spec([
	"Throws control back to the top of the loop"
])spec", continue_, natives::NativeId::Continue},
    {"throw", R"spec([
	"Throws control back to a previous catch"
	value [any-type!] "Value returned from catch"
	/name "Throws to a named catch"
		word [word!]
])spec", throw_, natives::NativeId::Throw},
    {"catch", R"spec([
	"Catches a throw from a block and returns its value"
	block [block!] "Block to evaluate"
	/name "Catches a named throw"
		word [word! block!] "One or more names"
])spec", catch_, natives::NativeId::Catch},
};
static_assert(natives::indexes_fit(kRows));

std::span<const natives::Row> rows() { return kRows; }

}  // namespace nuv::natives_control
