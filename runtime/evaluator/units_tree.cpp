// The tree runner's walk: a unit's sequences run step by step, each expression, call, branch,
// paren and set-word a C++ call of its own, handing the rest to the interpreter where the unit
// stops holding.
#include "runtime/evaluator/units_tree.h"

namespace nuv::units {

// One expression of a sequence of `node`, its value pushed; answers the index after it. A
// pure step observes nothing: the code position is written only where it may be read.
[[gnu::always_inline]] inline int32_t Runner::top_step(NodeId node, const Step& s) {
    if (s.pure && room(1) && pure(s, stack::g_args.top)) {
        stack::g_args.top++;
        return s.end;
    }
    if (s.kind == Kind::SetWord && s.ops_count == 0 && set_word_pure(s)) return s.end;
    P::set_code(node, s.at);
    return full(s);
}

// The block loop over sequence `si` (see run).
void Runner::sequence(int32_t si, bool sub, const collector::FreshScope& fresh) {
    const Sequence& seq = u_.sequences[si];
    const NodeId node = seq.node;
    Cell* const mark = stack::g_args.top;
    const int32_t* step = seq.steps.data();
    const int32_t* const last = step + seq.steps.size() - 1;
    int32_t i = 0;
    for (;; step++) {
        i = top_step(node, steps_[*step]);
        if (!sub) stack::set_result(mark);
        if (P::exit_pending()) [[unlikely]] return;
        if (!live(i, step == last ? seq.end : steps_[step[1]].at)) [[unlikely]] break;
        if (step == last) return;
        next(sub, mark, fresh);
    }
    // Where the unit no longer holds, the block's tail is read as it now stands.
    if (i < block::count(node)) hand_back(node, i, sub, mark, fresh);
}

// Sequence 0 with each value handed to `take` and dropped (see each_value).
int32_t Runner::each(bool (*take)(Cell*, void*), void* data) {
    const Sequence& seq = u_.sequences[0];
    const NodeId node = seq.node;
    Cell* const mark = stack::g_args.top;
    int32_t i = seq.head;
    const int32_t* const end = seq.steps.data() + seq.steps.size();
    for (const int32_t* step = seq.steps.data(); step != end; step++) {
        i = top_step(node, steps_[*step]);
        const bool more = take(stack::top(), data);
        stack::g_args.top = mark;
        if (!more || P::exit_pending()) [[unlikely]] return i;
        if (!live(i, step + 1 == end ? seq.end : steps_[step[1]].at)) [[unlikely]] return i;
    }
    return i;
}

// The rest of the block from cell i as the interpreter runs it.
[[gnu::noinline]] void Runner::hand_back(NodeId node, int32_t i, bool sub, Cell* mark, const collector::FreshScope& fresh) {
    g_counters.handed_back++;
    next(sub, mark, fresh);
    P::expressions(node, i, sub, fresh);
}

[[gnu::noinline]] bool Runner::slow_check() const {
    if (g_settings.deopt_stress) return false;
    if (!revalidate(u_)) return false;
    if (g_settings.verify) verify(u_);
    return true;
}

inline void Runner::next(bool sub, Cell* mark, const collector::FreshScope& fresh) {
    if (sub) {
        stack::g_args.top = mark;
    } else {
        stack::reset();
    }
    fresh.release();
}

// A pure path or paren step's value as an operator's right operand, or nullptr (a step
// that missed is the interpreter's from then on).
[[gnu::noinline]] const Cell* Runner::read_operand(const Step& right) {
    if ((right.kind != Kind::Path && right.kind != Kind::Paren) || !right.pure) return nullptr;
    return pure::read(right.left, nullptr);
}

// One expression: its value pushed; answers the index after it.
[[gnu::always_inline]] inline int32_t Runner::expression(const Step& s) {
    if (s.pure) {
        Cell* const out = stack::reserve();
        if (pure(s, out)) [[likely]] return s.end;
        stack::g_args.top = out;
    }
    return full(s);
}

[[gnu::noinline]] int32_t Runner::full(const Step& s) {
    if (s.element_target) {
        // (a step whose element write once failed makes no call to try it again)
        if (s.set_element && set_element(u_, s, nullptr)) [[likely]] return s.end;
        if (!s.check_after || pure::no_operator_next(u_, s)) return set_path(s);
    }
    if (s.poke && set_element(u_, s, nullptr)) return s.end;
    g_counters.full_steps++;
    Cell* const mark = stack::g_args.top;
    int32_t i = s.value_end;
    const Kind kind = s.kind;  // a set-word whose value missed becomes Generic as it runs
    switch (kind) {
    case Kind::Const: stack::push(&s.cell); break;
    case Kind::LitWord: cell::set_type(stack::push(&s.cell), T::Word); break;
    case Kind::GetWord: word::push_value(&s.cell); break;
    case Kind::Word: {
        const Cell* slot = word::slot(&s.cell);
        if (!P::is_plain(cell::type_of(slot))) [[unlikely]] return P::expression(s.node, s.at, s.prefix);
        stack::push(slot);
        break;
    }
    case Kind::Generic: return P::expression(s.node, s.at, s.prefix);
    case Kind::Path: {
        const Cell* slot = pure::read(s.left, nullptr);
        if (!slot || !P::is_plain(cell::type_of(slot))) [[unlikely]] return P::expression(s.node, s.at, s.prefix);
        const Cell value = *slot;
        stack::push(&value);
        break;
    }
    case Kind::Paren:
        paren(s);
        i = s.at + 1;
        break;
    case Kind::SetWord: i = set_word(s); break;
    case Kind::Call: i = call(s, calls()[s.child]); break;
    case Kind::Branch: i = branch(s, calls()[s.child]); break;
    case Kind::Refined:
        if (!refined_holds(u_, s)) [[unlikely]]
            return P::expression(s.node, s.at, s.prefix);
        i = run_refined(u_, s);
        break;
    case Kind::Case: i = run_case(u_, s); break;
    }
    if (s.prefix) return i;
    if (kind >= Kind::Paren && kind != Kind::Path) {
        if (P::exit_pending()) [[unlikely]] return i;
        if (!live(i, s.value_end)) [[unlikely]] return P::operators(s.node, i, mark);
    }
    if (s.ops_count == 0 && !s.check_after) return i;
    return operators(s, i, mark);
}

[[gnu::noinline]] int32_t Runner::operators(const Step& s, int32_t i, Cell* mark) {
    for (int32_t k = 0; k < s.ops_count; k++) {
        const Infix& op = infixes()[s.ops_from + k];
        stack::g_args.top = mark + 1;
        i = infix(s.node, op, calls()[op.call], mark);
        if (P::exit_pending()) [[unlikely]] return i;
        if (!live(i, op.end)) [[unlikely]] return P::operators(s.node, i, mark);
    }
    if (s.check_after) {
        const Cell word = block::raw_cells(s.node)[i];
        if (cell::is(word::slot(&word), T::Op)) return P::operators(s.node, i, mark);
    }
    return i;
}

[[gnu::noinline]] void Runner::paren(const Step& s) {
    P::check_machine_stack();
    const Sequence& seq = u_.sequences[s.child];
    P::CodeScope scope(seq.node, seq.head, u_.boot);
    collector::FreshScope fresh;
    if (seq.steps.empty()) {
        stack::push(unset::shared());
        return;
    }
    sequence(s.child, true, fresh);
}

// A set-word of a pure value needs no frame: nothing can observe it, and the frame and the
// two cells the interpreter would push are known to fit. The value is pushed; false, with
// nothing done, when the full path must run.
[[gnu::always_inline]] inline bool Runner::set_word_pure(const Step& s) {
    const Step& value = steps_[s.child];
    if (!value.pure || frames::g_frames.top == frames::g_frames.end || !room(2)) return false;
    Cell* const out = stack::g_args.top;
    if (!set_word_value(u_, s, out)) return false;
    stack::g_args.top = out + 1;
    return true;
}

// A set-path `word/index:` of a pure value written in place (see access::write), with no
// frame: nothing can observe it, and the frame and the cells the interpreter would push are
// known to fit. The value is pushed; false, with nothing done, when the interpreter must
// write it, which it then does from now on.
// `locals`: as pure steps take them. The flat code's SetElement op runs it too.
[[gnu::noinline]] bool Runner::set_element(Unit& u, const Step& s, const Cell* locals) {
    if (!s.set_element || frames::g_frames.top == frames::g_frames.end || !room(access::kWriteCells) ||
        s.ops_count != 0)
        return false;
    Cell* const out = stack::g_args.top;
    if (!pure::set_element(u, s, out, locals)) return false;
    stack::g_args.top = out + 1;
    return true;
}

// A set-path `word/index:` or `word/word:` under its frame, as the interpreter runs it: the
// value by the unit's step, then the element or field written by the unit where it may be,
// else by the path.
[[gnu::noinline]] int32_t Runner::set_path(const Step& s) {
    frames::push_native(&words::w::set_path);
    const int32_t i = expression(steps_[s.child]);
    if (!P::exit_pending()) [[likely]] {
        Cell* const value = stack::arg(0);
        const bool written = s.field_target ? access::write_field(s, value) : access::write(s, value, nullptr);
        if (!written) {
            interp::eval_path_alone(&s.cell, interp::PathMode::Set, value, false);
        } else if (!s.field_target) {
            g_counters.element_writes++;
        }
        stack::keep_one();
    }
    frames::pop_keep_result();
    return i;
}

[[gnu::noinline]] int32_t Runner::set_word(const Step& s) {
    const Step& value = steps_[s.child];
    if (set_word_pure(s)) [[likely]] return value.end;
    if (value.kind == Kind::Generic) {  // its pure value missed: the whole is the interpreter's
        s.kind = Kind::Generic;
        pure::forsake_if_generic(u_);
        return P::expression(s.node, s.at, s.prefix);
    }
    frames::push_native(&s.cell);
    Cell* target = stack::push(&s.cell);
    int32_t i = expression(value);
    if (!P::exit_pending()) [[likely]] P::set_word(target);
    *stack::arg(0) = *(target + 1);
    frames::pop_keep_result();
    return i;
}

// return or exit with a pure argument (or none), recorded as the pending exit the
// interpreter records, with no frame: nothing observes the frame between its push and pop.
// False, with nothing done, when the exit must go the interpreter's way (it throws).
inline bool Runner::quick_exit(const Call& c) {
    if (frames::g_frames.top == frames::g_frames.end || !room(2))
        return false;  // the interpreter's pushes would overflow: it raises
    const uint32_t target = P::pending_exit_target(frames::depth());
    if (target == 0 || !exit_value(u_, c)) return false;
    P::record_pending(target, (c.flags & P::kExitWithValue) ? UnwindKind::Return : UnwindKind::Exit,
                      *stack::top());
    return true;
}

[[gnu::noinline]] int32_t Runner::call(const Step& s, const Call& c) {
    if (c.quick_exit && quick_exit(c)) return s.value_end;
    P::check_machine_stack();
    Cell* const mark = stack::push(&c.callee);
    ensure_spec(c);
    if (c.type != T::Function) {
        push_frame(c);
        return native_call(s, c, mark, nullptr);
    }
    if (c.pure_args && c.frame_header && leaf::fits(c) && pure_arguments(c)) {
        push_locals(c);
        Unit* const callee = leaf::held_unit(c);
        int32_t decided = -1;
        if (callee && leaf::call(*callee, c, mark, &decided)) return s.value_end;
        stack::g_args.top = mark + 1;
    }
    push_frame(c);
    const bool fetched = c.pure_args && pure_arguments(c);
    return function_call(s, c, mark, fetched);
}

// An operator after the value at `mark`, its right operand from op.at + 1.
int32_t Runner::infix(NodeId node, const Infix& op, const Call& c, Cell* mark) {
    const Step& right = steps_[args()[c.args_from].step];
    // A number operand read as it stands needs no call when the result is computed here.
    if (c.fast != P::Fast::None && c.compiled &&
        (right.kind == Kind::Const || right.kind == Kind::Word ||
         ((right.kind == Kind::Path || right.kind == Kind::Paren) && right.pure))) {
        if (in_place(c.fast, c.fast_left, c.fast_right, mark, right))
            return op.end;
    }
    return infix_call(node, op, c, mark);
}

[[gnu::noinline]] int32_t Runner::infix_call(NodeId node, const Infix& op, const Call& c, Cell* mark) {
    ensure_spec(c);
    P::check_machine_stack();
    stack::g_args.top = mark;
    push_frame(c);
    stack::g_args.top = mark + 1;
    int32_t i = arguments(c, node, op.at + 1, 2);
    if (P::exit_pending()) [[unlikely]] {
    } else if (c.type == T::Function) {
        push_locals(c);
        P::run_body_with(c.ctx, [&]() __attribute__((always_inline)) { body(c.body); }, [] {});
    } else {
        native(c);
    }
    frames::pop_keep_result();
    return i;
}

// if, either and unless with a pure condition and literal blocks: the arguments computed before the
// frame is pushed under them (nothing observes the order), and when the chosen branch is pure
// too, no frame at all. False, with nothing done, when the arguments need the full path.
inline bool Runner::pure_branch(const Call& c) {
    if (frames::g_frames.top == frames::g_frames.end) return false;
    Cell* const mark = stack::g_args.top;
    if (!pure_arguments(c)) return false;
    const bool two_way = c.flags & P::kTwoWay;
    const bool on = condition_holds(c, mark);
    if (!on && !two_way) {
        *mark = *none::shared();
        stack::g_args.top = mark + 1;
        return true;
    }
    const int32_t seq = c.branches[on ? 0 : 1];
    const int32_t lone = u_.sequences[seq].lone_pure;
    if (lone >= 0 && pure(steps_[lone], mark)) {
        stack::g_args.top = mark + 1;
        return true;
    }
    P::check_machine_stack();
    stack::g_args.top = mark;
    push_frame(c);
    stack::g_args.top = mark + c.arg_count;
    run_branch(seq);
    frames::pop_keep_result();
    return true;
}

[[gnu::noinline]] int32_t Runner::branch(const Step& s, const Call& c) {
    ensure_spec(c);
    if (c.pure_branch && pure_branch(c)) return s.value_end;
    P::check_machine_stack();
    push_frame(c);
    bool compiled = false;
    const int32_t i = arguments(c, s.node, s.at + 1, 0, &compiled);
    if (!P::exit_pending()) [[likely]] {
        const bool two_way = c.flags & P::kTwoWay;
        const bool on = condition_holds(c, stack::arg(0));
        if (!on && !two_way) {
            stack::set_result(none::shared());
        } else {
            const int32_t k = on ? 0 : 1;
            if (c.branches[k] >= 0 && compiled) {
                run_branch(c.branches[k]);
            } else {
                const Cell chosen = *stack::arg(k + 1);
                P::run_in_frame(&chosen);
            }
        }
    }
    frames::pop_keep_result();
    return i;
}

// A literal branch run in the top frame, as the interpreter runs a block there.
inline void Runner::run_branch(int32_t si) {
    P::check_machine_stack();
    const Sequence& seq = u_.sequences[si];
    if (seq.lone_pure >= 0 && room(1)) {
        Cell* const out = stack::reset();
        if (pure(steps_[seq.lone_pure], out)) {
            stack::g_args.top = out + 1;
            return;
        }
    }
    P::CodeScope scope(seq.node, seq.head, u_.boot);
    collector::FreshScope fresh;
    stack::reset();
    if (seq.steps.empty()) {
        stack::push(unset::shared());
        return;
    }
    sequence(si, false, fresh);
}

}  // namespace nuv::units
