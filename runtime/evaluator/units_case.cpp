// case over a literal block in compiled code: the native's own walk (natives::case_walk) under
// the frames its call pushes, each condition and branch taken from the unit's steps while the
// unit holds, and from the interpreter's pieces, as the native takes them, once it does not.
#include "runtime/evaluator/native_support.h"
#include "runtime/evaluator/units_tree.h"

namespace nuv::units {

namespace {

class Choice {
  public:
    // The native's call: its callee cell, its frame and its block pushed, the walk, the frame
    // popped and the value at the callee cell.
    static int32_t run(Unit& u, const Step& s) {
        const Call& c = u.calls[s.child];
        P::check_machine_stack();
        Cell* const mark = stack::push(&c.callee);
        Runner::ensure_spec(c);
        Runner::push_frame(c);
        const Cell* const cases = stack::push(&u.args[c.args_from].s->cell);
        Choice choice(u, u.sequences[c.block_seq], cases);
        natives::case_walk(
            cases, false, [&choice](int32_t i) { return choice.condition(i); },
            [&choice](int32_t i) { return choice.branch(i); });
        Runner::close_call(mark);
        g_counters.case_runs++;
        return s.value_end;
    }

    Choice(Unit& u, const Sequence& seq, const Cell* cases)
        : u_(u), seq_(seq), cases_(cases), locals_(pure::values_of(u.local_ctx)) {}

    // The expression at cell i, its value pushed, as eval_at makes it; answers the index after it.
    int32_t condition(int32_t i) {
        const Step* s = step_at(i);
        if (!s) return interp::eval_at(cases_, i);
        // A pure condition observes nothing: no frame, no code position (the frame eval_at
        // pushes fits, so it raises nothing either).
        if (s->pure && frames::g_frames.top != frames::g_frames.end && Runner::room(1) &&
            pure::value(u_, *s, stack::g_args.top, locals_)) [[likely]] {
            stack::g_args.top++;
            return s->end;
        }
        return expression(*s);
    }

    // The branch at cell i, its value pushed, as the native runs it: a block run in a frame of
    // its own, or the expression there.
    int32_t branch(int32_t i) {
        const Step* s = step_at(i);
        if (s && s->kind != Kind::Const) return expression(*s);
        const Cell branch = s ? s->cell : block::at(seq_.node, i);
        if (!cell::is(&branch, T::Block)) return interp::eval_at(cases_, i);
        interp::do_block(&branch);
        if (held_ && !holds()) held_ = false;
        return i + 1;
    }

  private:
    Unit& u_;
    const Sequence& seq_;
    const Cell* cases_;
    Cell* locals_;
    size_t next_ = 0;    // the first of the sequence's steps not yet passed
    bool held_ = true;   // the unit holds: the steps are the block's expressions

    bool holds() const { return u_.epoch == watch::g_epoch || Runner(u_).slow_check(); }

    // The unit's step of the expression at cell i while the unit holds, else nullptr.
    const Step* step_at(int32_t i) {
        if (!held_) return nullptr;
        const size_t n = seq_.steps.size();
        while (next_ < n && u_.steps[seq_.steps[next_]].at < i) next_++;
        if (next_ == n || u_.steps[seq_.steps[next_]].at != i) return nullptr;
        return &u_.steps[seq_.steps[next_]];
    }

    // The step under the code position and frame eval_at gives an expression.
    int32_t expression(const Step& s) {
        P::CodeScope scope(seq_.node, s.at);
        frames::Owner owner(&words::w::body, frames::kNative);
        const int32_t i = Runner(u_).full(s);
        Cell result = *stack::top();
        frames::pop();
        stack::push(&result);
        if (!P::exit_pending() && (i != s.end || !holds())) held_ = false;
        return i;
    }
};

}  // namespace

int32_t run_case(Unit& u, const Step& s) { return Choice::run(u, s); }

}  // namespace nuv::units
