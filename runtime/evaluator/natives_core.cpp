// Conditionals over blocks, the function makers and the function exits.
#include "runtime/evaluator/natives_core.h"

#include "runtime/datatypes/block.h"
#include "runtime/datatypes/datatype.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/word.h"
#include "runtime/errors.h"
#include "runtime/evaluator/interpreter.h"
#include "runtime/evaluator/native_support.h"
#include "runtime/evaluator/truth.h"
#include "runtime/frames.h"
#include "runtime/stack.h"
#include "runtime/support.h"
#include "runtime/words.h"

namespace nuv::natives_core {

namespace {

using T = TypeId;

// Fails through natives::need_type unless the argument at `index` is a block!, so every native
// below checks its blocks before it runs or stores any of them.
void need_block(int32_t index) { natives::need_type(index, T::Block); }

// Runs the block so that its value lands in arguments[0].
void run_into_result(const Cell* block) {
    // The block cell is copied to a local first, so eval_in_frame works from a value that stays
    // fixed whatever the evaluation does to the stack cells.
    const Cell held = *block;
    interp::eval_in_frame(&held);
}

// Makes the function from the spec and body cells (stable stack cells) into arguments[0].
void make_function(const Cell* spec, const Cell* body) {
    // validate_spec checks the spec and yields the flags that make_value stores in the new
    // function value.
    const uint32_t flags = function::validate_spec(spec);
    function::make_value(spec, body, 0, 0, 0, flags);
    // make_value leaves the function on top of the stack; set_result moves it into arguments[0].
    stack::set_result(stack::top());
}

}  // namespace

void if_(bool, const int32_t*) {
    need_block(1);
    if (truth::holds(stack::arg(0))) {
        run_into_result(stack::arg(1));
    } else {
        // A false condition never runs the block and gives the shared none value.
        stack::set_result(none::shared());
    }
}

void either(bool, const int32_t*) {
    need_block(1);
    need_block(2);
    // holds_strict picks argument 1, else argument 2; both were checked as blocks first, so the
    // branch not taken still has to be a block.
    run_into_result(stack::arg(truth::holds_strict(stack::arg(0)) ? 1 : 2));
}

void func(bool, const int32_t*) {
    need_block(0);
    need_block(1);
    make_function(stack::arg(0), stack::arg(1));
}

// Func with the body's set-words local.
void function(bool, const int32_t*) {
    need_block(0);
    need_block(1);
    Cell* spec = block::copy_deep(stack::arg(0), false, false);  // the source spec stays as written
    // collect_locals adds the body's set-words to the copied spec, so only the copy grows.
    function::collect_locals(spec, stack::arg(1));
    make_function(spec, stack::arg(1));
}

void does(bool, const int32_t*) {
    need_block(0);
    // does makes an empty spec, so the function takes no arguments.
    Cell* spec = block::push_new(0);
    make_function(spec, stack::arg(0));
}

void has(bool, const int32_t*) {
    need_block(0);
    need_block(1);
    // The capacity is the vars' length plus one for the words::ref::local cell put first; vars [a
    // b] gives a three-cell spec: that word, a, b.
    Cell* spec = block::push_new(block::rs_length(stack::arg(0)) + 1);
    block::append_cell(spec, &words::ref::local);
    block::append_all(spec, stack::arg(0));
    make_function(spec, stack::arg(1));
}

// exit and return share return_unwind; only return passes true, since it takes a value argument.
void exit(bool, const int32_t*) { frames::return_unwind(false); }
void return_(bool, const int32_t*) { frames::return_unwind(true); }

// ---- Rows ----

constexpr natives::Row kRows[] = {
    {"if", R"spec([
	"If the condition is true, evaluates the block and returns its value, else none"
	cond [any-type!]
	then-blk [block!]
])spec", if_, natives::NativeId::If},
    {"either", R"spec([
	"If the condition is true, evaluates the first block, else the second; returns its value"
	cond [any-type!]
	true-blk [block!]
	false-blk [block!]
])spec", either, natives::NativeId::Either},
    {"func", R"spec([
	"Defines a function with a given spec and body"
	spec [block!]
	body [block!]
])spec", func, natives::NativeId::Func},
    {"function", R"spec([
	"Defines a function, making the set-words found in the body local"
	spec [block!]
	body [block!]
	/extern "Exclude the words that follow this refinement"
])spec", function, natives::NativeId::Function},
    {"does", R"spec([
	"Defines a function with no arguments and no local variables"
	body [block!]
])spec", does, natives::NativeId::Does},
    {"has", R"spec([
	"Defines a function with local variables but no arguments"
	vars [block!]
	body [block!]
])spec", has, natives::NativeId::Has},
    {"exit", R"spec([
	"Exits a function, returning no value"
])spec", exit, natives::NativeId::Exit},
    {"return", R"spec([
	"Returns a value from a function"
	value [any-type!]
])spec", return_, natives::NativeId::Return},
};
// Checks at compile time, through indexes_fit, that these rows' ids fit the natives table.
static_assert(natives::indexes_fit(kRows));

std::span<const natives::Row> rows() { return kRows; }

}  // namespace nuv::natives_core
