// What the natives that evaluate blocks share: the argument type check and the frame their
// blocks run under.
#pragma once
#include <cstdint>
#include <optional>

#include "runtime/cell.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/word.h"
#include "runtime/errors.h"
#include "runtime/evaluator/interp_parts.h"
#include "runtime/evaluator/interpreter.h"
#include "runtime/evaluator/truth.h"
#include "runtime/frames.h"
#include "runtime/interrupt.h"
#include "runtime/stack.h"
#include "runtime/support.h"
#include "runtime/words.h"

namespace nuv::natives {

// Raises script expect-arg unless arguments[index] is of the type; the index is the argument's
// number in the spec too (a leading argument, or the arguments of a lone refinement).
inline void need_type(int32_t index, TypeId type) {
    if (!cell::is(stack::arg(index), type)) fire_expect_arg(cell::type_of(stack::arg(index)), index);
}

// arguments[index], the argument top raised above it when it lies there or higher.
inline Cell* arg_slot(int32_t index) {
    Cell* cell = stack::arg(index);
    if (stack::g_args.top <= cell) stack::g_args.top = cell + 1;
    return cell;
}

// Whether an exit is pending for a frame below the running native, which then ends at once
// and does nothing more: the exit passes through it as a thrown one would.
inline bool exit_passing() { return interp::parts::exit_pending(); }

// case's walk over its cases block (a stable cell, arguments[0] of the top frame), with `every`
// for /all; its result in arguments[0] unless an exit passes. `condition(i)` pushes the value of
// the expression at cell i (before the tail) and answers the index after it; `branch(i)` pushes
// the value of the branch at cell i (a block run, or an expression) and answers the index after
// it. The native passes the interpreter's, compiled code its own.
template <class Condition, class Branch>
void case_walk(const Cell* cases, bool every, Condition&& condition, Branch&& branch) {
    const NodeId node = cell::node(cases);
    Cell result;
    {
        frames::Owner frame((arg_slot(0), &words::w::anon), frames::kNative);
        Cell* slot = stack::push(none::shared());  // the last branch's value
        bool taken = false;
        for (int32_t i = block::head_index(cases); i < block::count(node);) {
            taken = false;
            stack::g_args.top = slot + 1;
            i = condition(i);
            if (exit_passing()) [[unlikely]] return;
            if (i >= block::count(node)) {
                const Cell name{static_cast<uint32_t>(TypeId::Word), 0, words::sym::case_, word::kNoIndex};
                fire(Err::NeedValue, &name);
            }
            if (!truth::is_true_strict(stack::top())) {
                i++;  // the branch is skipped unevaluated
                continue;
            }
            i = branch(i);
            *slot = *stack::top();
            if (exit_passing()) [[unlikely]] return;
            taken = true;
            if (!every) break;
        }
        result = taken ? *slot : *none::shared();
    }
    stack::set_result(&result);
}

// How a loop's run of its body ended: Leave when an exit is pending for a frame below the loop.
enum class Ended : uint8_t { Done, Continue, Break, Leave };

// A frame pushed above the native's first `count` arguments, which stay where they are: its
// arguments[0] receives each block's value and the value an exit aimed at it leaves.
class BlockFrame {
  public:
    BlockFrame(int32_t count, const Cell* name, uint32_t header)
        : owner_((arg_slot(count - 1), name), header) {}
    // The frame on top, which compiled code pushed as the constructor above pushes it.
    explicit BlockFrame(frames::Owner::Adopt adopt) : owner_(adopt) {}
    // Evaluates the block (a stable stack cell) into the frame's arguments[0]; answers the kind
    // of an exit aimed at this frame, if one ended it (a catcher's frame: no exit is left
    // pending for one).
    std::optional<UnwindKind> run(const Cell* block) const {
        return owner_.run([block] { evaluate(block); });
    }
    // The same for a loop's body: an exit aimed at this frame, thrown or pending (then taken
    // here, its value left as a thrown one leaves it), answers Break or Continue; one pending
    // for a frame below answers Leave. The interrupt is served before the round, as the body's
    // own code, so that whatever the handler raises or throws leaves as from the body.
    [[gnu::always_inline]] Ended step(const Cell* block) const {
        UnwindKind kind;
        if (owner_.run_to(
                [block] {
                    interrupt::check();
                    evaluate(block);
                },
                &kind)) [[unlikely]]
            return kind == UnwindKind::Continue ? Ended::Continue : Ended::Break;
        if (interp::parts::exit_pending()) [[unlikely]] return take_pending();
        return Ended::Done;
    }
    const Cell* value() const { return stack::arg(0); }

  private:
    [[gnu::always_inline]] static void evaluate(const Cell* block) {
        stack::reset();
        interp::eval_block(block, false);
    }
    // With an exit pending: a break or continue aimed at this frame taken, else Leave.
    [[gnu::noinline]] Ended take_pending() const {
        if (interp::parts::g_exit_target != owner_.depth()) return Ended::Leave;
        interp::parts::g_exit_target = 0;
        *stack::arg(0) = *interp::parts::g_exit_value;
        stack::keep_one();
        return interp::parts::g_exit_kind == UnwindKind::Continue ? Ended::Continue : Ended::Break;
    }

    frames::Owner owner_;
};

}  // namespace nuv::natives
