// The tree runner: a unit run by walking its steps, a C++ call per construct (call, branch,
// paren). It runs the units that have no flat code and the steps flat code leaves to it. Its walk
// is units_tree.cpp; here are the class and the steps other files share inline with it, the
// reason each includes this: units.cpp (the entry points), the flat runner's files through
// units_flat.h (its ops push frames, fetch arguments, call natives and run bodies as the tree
// runner does), units_refine.cpp and units_case.cpp (the path calls and `case` it hands them).
#pragma once
#include "runtime/evaluator/units_pure.h"

namespace nuv::units {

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

class Runner {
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

    [[gnu::always_inline]] bool pure(const Step& s, Cell* out) const { return pure_value(u_, s, out); }

    // Room for `n` more cells on the argument stack: a step that skips its code position may push
    // only when its push cannot raise stack-overflow.
    static bool room(int32_t n) { return stack::g_args.top + n < stack::g_args.end; }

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

    // A set-word's pure value into `out` and written to its word: see pure::set_word.
    [[gnu::always_inline]] static bool set_word_value(Unit& u, const Step& s, Cell* out, Cell* locals = nullptr) {
        return pure::set_word(u, s, out, locals);
    }

    // Pure arguments pushed and checked; false (the stack as it was) when one needs the full path.
    [[gnu::always_inline]] bool pure_arguments(const Call& c) { return pure::arguments(u_, c, nullptr); }

    // The leading arguments from cell i under the callee's frame; answers the next index. Once
    // the unit no longer holds, the interpreter fetches the rest. A pending exit ends it early.
    // `*all_compiled`: every argument came from the unit's steps.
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

    // The callee's compiled spec, made now when it has none: the interpreter makes it when it
    // first calls the callee, at the same point. May allocate.
    static void ensure_spec(const Call& c) {
        if (!c.compiled) [[unlikely]] c.compiled = interp::compiled_spec(&c.callee);
    }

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
            g_counters.action_calls++;
            P::DepthScope opaque(&P::g_opaque_depth, frames::depth());
            c.action_entry(refinements);
        } else if (c.type == T::Routine) [[unlikely]] {
            // A type predicate over a value made by a call, a path or a paren: answered here.
            if (c.tested != T::Unset && pure::type_tested(c.type_word, c.tested, stack::arg(0), c.types)) {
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

    // Whether if's, either's or unless's condition chooses the first block, as the native tests
    // it (either raises no-return for unset!).
    static bool condition_holds(const Call& c, const Cell* condition) {
        const bool holds = (c.flags & P::kTwoWay) ? truth::holds_strict(condition) : truth::holds(condition);
        return holds != ((c.flags & P::kNegated) != 0);
    }

    // The tree walk itself, out of line (units_tree.cpp).
    [[gnu::always_inline]] inline int32_t top_step(NodeId node, const Step& s);
    void sequence(int32_t si, bool sub, const collector::FreshScope& fresh);
    int32_t each(bool (*take)(Cell*, void*), void* data);
    [[gnu::noinline]] static void hand_back(NodeId node, int32_t i, bool sub, Cell* mark, const collector::FreshScope& fresh);
    [[gnu::noinline]] bool slow_check() const;
    static inline void next(bool sub, Cell* mark, const collector::FreshScope& fresh);
    [[gnu::noinline]] static const Cell* read_operand(const Step& right);
    [[gnu::always_inline]] inline int32_t expression(const Step& s);
    [[gnu::noinline]] int32_t full(const Step& s);
    [[gnu::noinline]] int32_t operators(const Step& s, int32_t i, Cell* mark);
    [[gnu::noinline]] void paren(const Step& s);
    [[gnu::always_inline]] inline bool set_word_pure(const Step& s);
    [[gnu::noinline]] static bool set_element(Unit& u, const Step& s, const Cell* locals);
    [[gnu::noinline]] int32_t set_path(const Step& s);
    [[gnu::noinline]] int32_t set_word(const Step& s);
    inline bool quick_exit(const Call& c);
    [[gnu::noinline]] int32_t call(const Step& s, const Call& c);
    int32_t infix(NodeId node, const Infix& op, const Call& c, Cell* mark);
    [[gnu::noinline]] int32_t infix_call(NodeId node, const Infix& op, const Call& c, Cell* mark);
    inline bool pure_branch(const Call& c);
    [[gnu::noinline]] int32_t branch(const Step& s, const Call& c);
    inline void run_branch(int32_t si);

  private:
    Unit& u_;
    const Step* steps_;
};

}  // namespace nuv::units
