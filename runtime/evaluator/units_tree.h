// The tree runner: a unit run by walking its steps, a C++ call per construct (call, branch,
// paren). It runs the units that have no flat code and the steps flat code leaves to it; it is
// a header so that the flat runner's ops inline the steps they share with it.
#pragma once
#include "runtime/evaluator/units_pure.h"

namespace nuv::units {

namespace flat {
class Flat;
}

// Runs the unit's block from its flat code, as Runner::sequence runs sequence 0.
void run_flat(Unit* u, bool sub, const collector::FreshScope& fresh);
// Runs the rest of the rounds of the loop unit `u` (build_loop) for the loop native the
// interpreter has called, whose loop frame is on top, as run_loop runs them.
void run_flat_loop(Unit* u, int32_t next, int32_t left);
// The steps of an all-pure sequence of the unit computed in place, each value at `out` (the
// last one left there): -1 when every one was, else the place in seq.steps of the one that needs
// the full path (the ones before it done; all_pure cleared when it is not to be tried again).
// No allocation, nothing shown.
int32_t pure_sequence(Unit& u, const Sequence& seq, Cell* out, Cell* locals);

namespace {

class Runner {
    friend class flat::Flat;
    friend class Refine;
    friend class Choice;

  public:
    explicit Runner(Unit& u)
        : u_(u), steps_(u.steps.data()) {}

    // The check after anything that may have run code: the unit still holds and the code reached
    // the index it expects. A unit checked by the stress modes keeps an epoch that never matches.
    [[gnu::always_inline]] bool live(int32_t i, int32_t want) const {
        if (i != want) [[unlikely]] return false;
        if (u_.epoch != watch::g_epoch) [[unlikely]] return slow_check();
        return true;
    }

    // One expression of a sequence of `node`, its value pushed; answers the index after it. A
    // pure step observes nothing: the code position is written only where it may be read.
    [[gnu::always_inline]] int32_t top_step(NodeId node, const Step& s) {
        if (s.pure && room(1) && pure(s, stack::g_args.top)) {
            stack::g_args.top++;
            return s.end;
        }
        if (s.kind == Kind::SetWord && s.ops_count == 0 && set_word_pure(s)) return s.end;
        P::set_code(node, s.at);
        return full(s);
    }

    // The block loop over sequence `si` (see run).
    void sequence(int32_t si, bool sub, const collector::FreshScope& fresh) {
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
    int32_t each(bool (*take)(Cell*, void*), void* data) {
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
    [[gnu::noinline]] static void hand_back(NodeId node, int32_t i, bool sub, Cell* mark,
                                            const collector::FreshScope& fresh) {
        g_counters.handed_back++;
        next(sub, mark, fresh);
        P::expressions(node, i, sub, fresh);
    }

  private:
    Unit& u_;
    const Step* steps_;

    // The frame of call `c`, from its header made at build time (a name that fits none raises).
    static void push_frame(const Call& c) {
        if (c.frame_header == 0) [[unlikely]] {
            frames::push(&c.name, c.frame_flag);
        } else if (c.type == T::Function) {
            frames::push_made(c.frame_header, c.name.w1, c.ctx, context::cell_of(c.ctx)->w2);
        } else {
            frames::push_made(c.frame_header, c.name.w1);
        }
    }
    const Call* calls() const { return u_.calls.data(); }
    const Arg* args() const { return u_.args.data(); }
    const Infix* infixes() const { return u_.infixes.data(); }
    const PureOp* pure_ops() const { return u_.pure_ops.data(); }

    [[gnu::noinline]] bool slow_check() const {
        if (g_settings.deopt_stress) return false;
        if (!revalidate(u_)) return false;
        if (g_settings.verify) verify(u_);
        return true;
    }

    static void next(bool sub, Cell* mark, const collector::FreshScope& fresh) {
        if (sub) {
            stack::g_args.top = mark;
        } else {
            stack::reset();
        }
        fresh.release();
    }

    [[gnu::always_inline]] bool pure(const Step& s, Cell* out) const { return pure_value(u_, s, out); }

    // Room for `n` more cells on the argument stack: a step that skips its code position may push
    // only when its push cannot raise stack-overflow.
    static bool room(int32_t n) { return stack::g_args.top + n < stack::g_args.end; }

  public:
    // A pure step's value into `out`: see pure::value.
    [[gnu::always_inline]] static bool pure_value(Unit& u, const Step& s, Cell* out, const Cell* locals = nullptr) {
        return pure::value(u, s, out, locals);
    }

    // The operator's result computed over `left`, as the interpreter computes it with no call:
    // the right operand a constant or a word read with no lookup, both values numbers of types
    // the operator computes; false, with nothing written, otherwise.
    [[gnu::always_inline]] static bool in_place(P::Fast fast, uint64_t left_types, uint64_t right_types,
                                                Cell* left, const Step& right) {
        const auto lt = static_cast<uint32_t>(cell::type_of(left));
        if (lt >= 64 || !((left_types >> lt) & 1)) return false;
        const Cell* r = right.kind == Kind::Const  ? &right.cell
                        : right.kind == Kind::Word ? context::plain_slot(&right.cell)
                                                   : read_operand(right);
        if (!r) return false;
        const auto rt = static_cast<uint32_t>(cell::type_of(r));
        return rt < 64 && ((right_types >> rt) & 1) && pure::compute_cells(fast, left, r);
    }

    static bool no_operator(const Cell& word) { return pure::no_operator(word); }

    // A pure path or paren step's value as an operator's right operand, or nullptr (a step
    // that missed is the interpreter's from then on).
    [[gnu::noinline]] static const Cell* read_operand(const Step& right) {
        if ((right.kind != Kind::Path && right.kind != Kind::Paren) || !right.pure) return nullptr;
        return pure::read(right.left, nullptr);
    }

  private:

    // One expression: its value pushed; answers the index after it.
    [[gnu::always_inline]] int32_t expression(const Step& s) {
        if (s.pure) {
            Cell* const out = stack::reserve();
            if (pure(s, out)) [[likely]] return s.end;
            stack::g_args.top = out;
        }
        return full(s);
    }

    [[gnu::noinline]] int32_t full(const Step& s) {
        if (s.element_target) {
            if (set_element(u_, s, nullptr)) [[likely]] return s.end;
            if (!s.check_after || no_operator(s.after)) return set_path(s);
        }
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
            if (u_.refined[s.child].member.element >= 0 && !refined_holds(u_, s)) [[unlikely]]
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

    [[gnu::noinline]] int32_t operators(const Step& s, int32_t i, Cell* mark) {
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

    [[gnu::noinline]] void paren(const Step& s) {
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
    [[gnu::always_inline]] bool set_word_pure(const Step& s) {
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
    [[gnu::noinline]] static bool set_element(Unit& u, const Step& s, const Cell* locals) {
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
    [[gnu::noinline]] int32_t set_path(const Step& s) {
        frames::push_native(&words::w::set_path);
        const int32_t i = expression(steps_[s.child]);
        if (!P::exit_pending()) [[likely]] {
            Cell* const value = stack::arg(0);
            const bool written = s.field_target ? access::write_field(s, value) : access::write(s, value);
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

  public:
    // A set-word's pure value into `out` and written to its word: see pure::set_word.
    [[gnu::always_inline]] static bool set_word_value(Unit& u, const Step& s, Cell* out, Cell* locals = nullptr) {
        return pure::set_word(u, s, out, locals);
    }

  private:

    [[gnu::noinline]] int32_t set_word(const Step& s) {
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

    // The leading arguments from cell i under the callee's frame; answers the next index. Once
    // the unit no longer holds, the interpreter fetches the rest. A pending exit ends it early.
    // `*all_compiled`: every argument came from the unit's steps.
    // Pure arguments pushed and checked; false (the stack as it was) when one needs the full path.
    [[gnu::always_inline]] bool pure_arguments(const Call& c) { return pure::arguments(u_, c, nullptr); }

    int32_t arguments(const Call& c, NodeId node, int32_t i, int32_t entry0, bool* all_compiled = nullptr) {
        return arguments_of(c, args() + c.args_from, c.arg_count, node, i, entry0, entry0 != 0, all_compiled);
    }
    // The same for `count` argument steps from `a`, along the spec entries from entry0; `infix`:
    // the right operand of an operator.
    int32_t arguments_of(const Call& c, const Arg* a, int32_t count, NodeId node, int32_t i, int32_t entry0,
                         bool infix, bool* all_compiled) {
        bool compiled = true;
        for (int32_t k = 0; k < count; k++, a++) {
            const int32_t entry = entry0 + 2 * k;
            if (compiled) [[likely]] {
                const Step& s = steps_[a->step];
                if (s.pure) {
                    Cell* const out = stack::reserve();
                    if (pure(s, out)) [[likely]] {
                        i = s.end;
                        if (a->checked) continue;
                    } else {
                        stack::g_args.top = out;
                        i = full(s);
                        if (P::exit_pending()) [[unlikely]] return i;
                        compiled = live(i, s.end);
                    }
                } else {
                    i = full(s);
                    if (P::exit_pending()) [[unlikely]] return i;
                    compiled = live(i, s.end);
                }
                const T got = stack::top_type();
                const auto id = static_cast<uint32_t>(got);
                const bool taken = id < 64 ? ((a->takes >> id) & 1)
                                           : typeset::has(&c.spec[entry + 1], got);
                if (!taken) [[unlikely]] P::fire_arg_type(c.compiled, entry, &c.name, got);
            } else {
                i = P::fetch_one(node, i, c.compiled, entry, &c.name, infix);
                if (P::exit_pending()) [[unlikely]] return i;
            }
        }
        if (all_compiled) *all_compiled = compiled;
        return i;
    }

    // return or exit with a pure argument (or none), recorded as the pending exit the
    // interpreter records, with no frame: nothing observes the frame between its push and pop.
    // False, with nothing done, when the exit must go the interpreter's way (it throws).
    bool quick_exit(const Call& c) {
        if (frames::g_frames.top == frames::g_frames.end || !room(2))
            return false;  // the interpreter's pushes would overflow: it raises
        const uint32_t target = P::pending_exit_target(frames::depth());
        if (target == 0 || !exit_value(u_, c)) return false;
        P::record_pending(target, (c.flags & P::kExitWithValue) ? UnwindKind::Return : UnwindKind::Exit,
                          *stack::top());
        return true;
    }

    // The callee's compiled spec, made now when it has none: the interpreter makes it when it
    // first calls the callee, at the same point. May allocate.
    static void ensure_spec(const Call& c) {
        if (!c.compiled) [[unlikely]] c.compiled = interp::compiled_spec(&c.callee);
    }

    [[gnu::noinline]] int32_t call(const Step& s, const Call& c) {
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

  public:
    // The call over its callee cell at `mark` is done: its frame popped and its result at
    // `mark`, the top.
    [[gnu::always_inline]] static void close_call(Cell* mark) {
        frames::pop_keep_result();
        *mark = *(mark + 1);
        stack::g_args.top = mark + 1;
    }

    // A native's, action's or routine's call from the point where its frame is pushed over the
    // callee at `mark`: its arguments (pure ones read with the running call's `locals` when the
    // caller knows them, else nullptr), the call, the frame popped and the result at `mark`.
    // Answers the index after the arguments.
    [[gnu::always_inline]] int32_t native_call(const Step& s, const Call& c, Cell* mark, const Cell* locals) {
        int32_t i = s.value_end;
        if (c.pure_args && pure::arguments(u_, c, locals)) {
            native(c);
        } else {
            i = arguments(c, s.node, s.at + 1, 0);
            if (!P::exit_pending()) [[likely]] native(c);
        }
        close_call(mark);
        return i;
    }

    // A function call from the point where its frame is pushed over the callee at `mark`, its
    // leading arguments pushed already when `fetched`: the rest of the arguments, the body, the
    // frame popped and the result left at `mark`. Answers the index after the arguments.
    [[gnu::always_inline]] int32_t function_call(const Step& s, const Call& c, Cell* mark, bool fetched) {
        const int32_t i = fetched ? s.value_end : arguments(c, s.node, s.at + 1, 0);
        if (!P::exit_pending()) [[likely]] {
            push_locals(c);
            P::run_body_with(c.ctx, [&]() __attribute__((always_inline)) { body(c.body); }, [] {});
        }
        close_call(mark);
        return i;
    }

    static void push_locals(const Call& c) { leaf::push_locals(c); }

    // A function's body, its value pushed, as the interpreter runs one: its own unit (this one,
    // for a recursive call) when it has one that holds, else the block loop.
    [[gnu::always_inline]] void body(const Cell& block) {
        const NodeId node = cell::node(&block);
        const int32_t head = cell::head(&block);
        Unit* const u = entry_of(node).unit;
        // A unit that holds covers the block as it stands: no need to read its length.
        if (u && u->epoch == watch::g_epoch && u->head == head) [[likely]] {
            const int32_t lone = u->sequences[0].lone_pure;
            if (lone >= 0 && room(1) && pure_value(*u, u->steps[lone], stack::g_args.top)) {
                stack::g_args.top++;
                return;
            }
            // A body that is `return` of a pure value (or `exit`) ends with that value, as the
            // exit recorded at the body's own frame would end it.
            if (u->sequences[0].lone_exit >= 0 && room(2) && frames::g_frames.top != frames::g_frames.end &&
                exit_value(*u, u->calls[u->steps[u->sequences[0].lone_exit].child]))
                return;
            P::CodeScope scope(node, head, u->boot);
            collector::FreshScope fresh;
            g_counters.runs++;
            if (u->flat) {
                run_flat(u, true, fresh);
                return;
            }
            Active active(u);
            if (u == &u_) {
                sequence(0, true, fresh);
            } else {
                Runner(*u).sequence(0, true, fresh);
            }
            return;
        }
        P::CodeScope scope(node, head);
        collector::FreshScope fresh;
        const int32_t count = block::count(node);
        const int32_t i = std::clamp(head, 0, count);
        if (i >= count) {
            stack::push(unset::shared());
            return;
        }
        if (!units::run(node, i, true, fresh)) P::expressions(node, i, true, fresh);
    }

    // The value of `return` (a pure value of a type it takes) or `exit` (unset) pushed; false,
    // with nothing done, when the call must be made.
    static bool exit_value(Unit& u, const Call& c, const Cell* locals = nullptr) {
        if (!pure::exit_value(u, c, stack::g_args.top, locals)) return false;
        stack::g_args.top++;
        return true;
    }

    static void native(const Call& c) {
        if (c.fast != P::Fast::None && P::compute(c.fast, stack::arg(0), stack::arg(1))) {
            stack::keep_one();
            return;
        }
        // No refinement is used: every native reads the one table that says so.
        const int32_t* const refinements = P::kNoRefinements.data();
        // An action, or a native with no part in exits or branches, ignores a pending exit.
        if (c.type == T::Action) {
            P::DepthScope opaque(&P::g_opaque_depth, frames::depth());
            c.action_entry(refinements);
        } else if (c.type == T::Routine) [[unlikely]] {
            // A type predicate over a value made by a call, a path or a paren: answered here.
            if (c.tested != T::Unset && pure::type_test(c.type_word, c.tested, stack::arg(0))) {
                g_counters.type_tests++;
                return;
            }
            P::DepthScope opaque(&P::g_opaque_depth, frames::depth());
            routines::call(&c.callee, &c.name);
        } else if (c.flags == 0) {
            P::DepthScope opaque(&P::g_opaque_depth, frames::depth());
            c.native_entry(false, refinements);
        } else {
            P::call_native(c.type, c.flags, c.native_entry, c.action_entry, refinements);
        }
    }

    // An operator after the value at `mark`, its right operand from op.at + 1.
    int32_t infix(NodeId node, const Infix& op, const Call& c, Cell* mark) {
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

    [[gnu::noinline]] int32_t infix_call(NodeId node, const Infix& op, const Call& c, Cell* mark) {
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

    // Whether if's, either's or unless's condition chooses the first block, as the native tests
    // it (either raises no-return for unset!).
    static bool condition_holds(const Call& c, const Cell* condition) {
        const bool holds = (c.flags & P::kTwoWay) ? truth::holds_strict(condition) : truth::holds(condition);
        return holds != ((c.flags & P::kNegated) != 0);
    }

    // if, either and unless with a pure condition and literal blocks: the arguments computed before the
    // frame is pushed under them (nothing observes the order), and when the chosen branch is pure
    // too, no frame at all. False, with nothing done, when the arguments need the full path.
    bool pure_branch(const Call& c) {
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

    [[gnu::noinline]] int32_t branch(const Step& s, const Call& c) {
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
    void run_branch(int32_t si) {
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
};

}  // namespace

}  // namespace nuv::units
