// The flat runner's way out: the open constructs finished by the interpreter's pieces when the
// unit no longer holds or an exit is pending, and the records closed when an unwinding passes.
#include "runtime/evaluator/units_flat.h"

#include <algorithm>
#include <stdexcept>

namespace nuv::units::flat {

// An exit pending for a frame below the loop on top (its round closed) passes through it:
// the loop's frame popped as its owner pops it when the native leaves, and the native's.
inline void Flat::leave_loop() {
    const OpenRec& q = top_open();
    Cell* const mark = q.mark;
    g_open_top--;
    pop_loop_frame();
    if (mark) Runner::close_call(mark);
}

// The unit no longer holds, or an exit is pending, at index i: the open constructs of the
// current body (or of the run's block) are finished by the interpreter's pieces, innermost
// first (`value_only`: the innermost expression has its value; its operators may follow).
// Answers true when the run's block is done; else the body has ended and the registers are
// the caller's, at its check after the call.
[[gnu::noinline]] bool Flat::hand_back(Regs& r, bool value_only) {
    for (;;) {
        if (top_open().kind == Open::Iter && P::exit_pending()) {
            const OpenRec& q = g_open_top[-2];
            if (P::g_exit_target == q.depth) {
                // A break or continue aimed at the loop: its LoopStep takes it.
                r.u = q.caller;
                r.pc = q.step;
                r.locals = q.locals;
                return false;
            }
            close_in_frame();
            r.i = r.u->steps[top_open().item].value_end;
            leave_loop();
            value_only = true;
            continue;
        }
        OpenRec o = top_open();  // a copy: the interpreter's pieces may grow the stack
        if (o.kind == Open::Loop) {
            g_open_top--;
            finish_loop(o);
            if (!o.mark) {  // the native's loop: the run's Run record under it has nothing more to do
                g_open_top--;
                return true;
            }
            r.i = r.u->steps[o.item].value_end;
            value_only = true;
            continue;
        }
        if (o.kind == Open::Infix) {
            const Step& s = r.u->steps[o.item];
            finish_infix(*r.u, r.u->infixes[s.ops_from + o.extra]);
            g_open_top--;
            value_only = true;
            continue;
        }
        if (o.kind == Open::Cond) {
            // The condition finished, the blocks fetched and the chosen one run in the frame,
            // as the interpreter runs if, either and unless.
            const Step& s = r.u->steps[o.item];
            const Call& c = r.u->calls[s.child];
            if (value_only && !P::exit_pending()) r.i = P::operators(s.node, r.i, o.mark);
            if (!P::exit_pending()) check_argument(*r.u, c, 0);
            for (int32_t k = 1; k < c.arg_count && !P::exit_pending(); k++)
                r.i = P::fetch_one(s.node, r.i, c.compiled, 2 * k, &c.name, false);
            g_open_top--;
            if (!P::exit_pending()) {
                const bool two_way = c.flags & P::kTwoWay;
                const bool on = Runner::condition_holds(c, stack::arg(0));
                if (!on && !two_way) {
                    stack::set_result(none::shared());
                } else {
                    const Cell chosen = *stack::arg(on ? 1 : 2);
                    P::run_in_frame(&chosen);
                }
            }
            frames::pop_keep_result();
            value_only = true;
            continue;
        }
        if (o.kind == Open::Native) {
            // The argument being made finished and checked, the rest fetched as the
            // interpreter fetches them, and the call made.
            const Step& s = r.u->steps[o.item];
            const Call& c = r.u->calls[s.child];
            auto have = static_cast<int32_t>(o.mark - (o.callee_cell + 1));  // made and checked
            if (stack::g_args.top > o.mark && !P::exit_pending()) {  // the one at mark is made
                if (value_only) r.i = P::operators(s.node, r.i, o.mark);
                if (!P::exit_pending()) check_argument(*r.u, c, have);
                have++;
            }
            for (int32_t k = have; k < c.arg_count && !P::exit_pending(); k++)
                r.i = P::fetch_one(s.node, r.i, c.compiled, 2 * k, &c.name, false);
            call_native(c, o.callee_cell);
            g_open_top--;
            value_only = true;
            continue;
        }
        if (o.kind == Open::Refined) {
            // The same for a path call with refinements: the rest of its arguments fetched as
            // the interpreter fetches them, its refinements not begun read from the path.
            const Step& s = r.u->steps[o.item];
            const Refined& rf = r.u->refined[s.child];
            auto have = static_cast<int32_t>(o.mark - (o.callee_cell + 1));
            if (stack::g_args.top > o.mark && !P::exit_pending()) {
                if (value_only) r.i = P::operators(s.node, r.i, o.mark);
                int32_t entry = 0;
                const Arg& a = refined_argument(*r.u, rf, have, &entry);
                if (!P::exit_pending()) check_entry(r.u->calls[rf.call], a, entry);
                have++;
            }
            r.i = finish_refined(*r.u, s, o.callee_cell, have, r.i);
            g_open_top--;
            value_only = true;
            continue;
        }
        if (o.kind == Open::AnyAll) {
            g_open_top--;
            r.i = finish_any(*r.u, o, r.i, value_only);
            value_only = true;
            continue;
        }
        if (o.kind == Open::Set) {
            // The value's operators, then the word set, as the interpreter's set-word ends.
            const Step& s = r.u->steps[o.item];
            if (value_only && !P::exit_pending()) r.i = P::operators(s.node, r.i, o.mark);
            set_word_done(o.mark - 1);
            g_open_top--;
            value_only = true;
            continue;
        }
        // The rest of the sequence, as the block loop runs it.
        const Sequence& seq = r.u->sequences[o.item];
        if (value_only && !P::exit_pending()) r.i = P::operators(seq.node, r.i, o.mark);
        if (!o.sub) stack::set_result(o.mark);
        if (!P::exit_pending() && r.i < block::count(seq.node)) {
            g_counters.handed_back++;
            const collector::FreshScope own(o.fresh);
            const collector::FreshScope& scope = o.kind == Open::Run ? *o.scope : own;
            next(o);
            P::expressions(seq.node, r.i, o.sub, scope);
        }
        switch (o.kind) {
        case Open::Run:
            g_open_top--;
            return true;
        case Open::Body:
            end_body(r);
            return false;
        case Open::Paren:
            --P::g_code;
            memory::drop_fresh(o.fresh);
            g_open_top--;
            r.i = r.u->steps[o.extra].at + 1;
            break;
        case Open::Branch:
        case Open::BodyBranch:
            --P::g_code;
            memory::drop_fresh(o.fresh);
            frames::pop_keep_result();
            r.i = r.u->steps[o.extra].value_end;
            if (o.kind == Open::Branch) {
                g_open_top--;
                break;
            }
            // A BodyBranch's block is done; the record is then the body's alone, whose end
            // the next turn makes.
            top_open().kind = Open::Body;
            top_open().sub = true;
            top_open().item = 0;
            break;
        case Open::Try:
            --P::g_code;
            memory::drop_fresh(o.fresh);
            g_open_top--;
            frames::pop_keep_result();  // the block's run
            frames::pop_keep_result();  // the catching frame
            stack::set_result(o.callee_cell + 2);
            close_try(o);
            r.i = r.u->steps[o.extra].value_end;
            break;
        case Open::Iter:
            --P::g_code;
            memory::drop_fresh(o.fresh);
            g_open_top--;
            frames::pop_keep_result();
            break;
        case Open::Infix:
        case Open::Set:
        case Open::Cond:
        case Open::Native:
        case Open::Refined:
        case Open::Loop:
        case Open::AnyAll: break;
        }
        value_only = true;
    }
}

// What a record an unwinding closes gives back of the opaque depth: any's or all's, and try's,
// set it for their block.
inline void restore_opaque(const OpenRec& o) {
    if (o.kind == Open::AnyAll) P::g_opaque_depth = o.depth;
    if (o.kind == Open::Try) P::g_opaque_depth = o.saved_opaque;
}

// An exit thrown at a body of this run ends that body as the body's own run would take it:
// the records above it are closed and the caller goes on after the call.
bool Flat::take(const Unwind& unwind, size_t base, Regs& r) {
    if (take_try(unwind, base, r)) return true;
    if (unwind.kind == UnwindKind::Break || unwind.kind == UnwindKind::Continue) return take_loop(unwind, base, r);
    if (unwind.kind != UnwindKind::Return && unwind.kind != UnwindKind::Exit) return false;
    OpenRec* const records = g_open.data();
    const size_t top = open_count();
    size_t t = top;
    while (t > base && !(is_body(records[t - 1]) && records[t - 1].depth == unwind.target)) t--;
    if (t == base) return false;
    const OpenRec b = records[t - 1];
    for (size_t k = top; k > t; k--) {
        if (is_body(records[k - 1])) end_run(records[k - 1].callee);
        restore_opaque(records[k - 1]);
    }
    g_open_top = records + t - 1;
    leave_body(b, r);
    return true;
}

// An unwinding aimed at the catching frame of a try of this run (an error; under try/all, any
// exit, which the unwinding made an error): the records above the try's closed, and the try
// ends as its native ends, its value the error the unwinding left on top. The code goes on at
// the check after the try.
bool Flat::take_try(const Unwind& unwind, size_t base, Regs& r) {
    OpenRec* const records = g_open.data();
    const size_t top = open_count();
    size_t t = top;
    while (t > base && !(records[t - 1].kind == Open::Try && records[t - 1].depth == unwind.target)) t--;
    if (t == base) return false;
    for (size_t k = top; k > t; k--) {
        const OpenRec& o = records[k - 1];
        if (!is_body(o)) continue;
        P::g_body_depth = o.saved_body_depth;
        end_run(o.callee);
    }
    const OpenRec q = records[t - 1];
    g_open_top = records + t - 1;
    set_code_level(q.code_level);
    memory::drop_fresh(q.fresh);
    const Cell error = cell::is(stack::top(), T::Error) ? *stack::top() : *raised_value();
    // The catching frame left as its owner leaves it.
    frames::set_depth(q.depth - 1);
    stack::g_args.base = q.callee_cell + 1;
    stack::set_result(&error);
    close_try(q);
    r.u = q.caller;
    r.pc = q.ret;
    r.i = q.caller->steps[q.extra].value_end;
    r.locals = q.locals;
    return true;
}

// A break or continue thrown at a loop of this run during a round of one of its blocks:
// the records above the loop's are closed and its LoopStep takes the exit, whose value the
// unwinding left in the loop frame.
inline bool Flat::take_loop(const Unwind& unwind, size_t base, Regs& r) {
    OpenRec* const records = g_open.data();
    const size_t top = open_count();
    size_t t = top;
    while (t > base && !(records[t - 1].kind == Open::Loop && records[t - 1].depth == unwind.target)) t--;
    if (t == base || records[t - 1].running < 0) return false;
    for (size_t k = top; k > t; k--) {
        const OpenRec& o = records[k - 1];
        restore_opaque(o);
        if (!is_body(o)) continue;
        P::g_body_depth = o.saved_body_depth;
        end_run(o.callee);
    }
    g_open_top = records + t;
    OpenRec& q = records[t - 1];
    set_code_level(q.code_level);
    memory::drop_fresh(q.fresh);
    q.thrown = unwind.kind;
    r.u = q.caller;
    r.pc = q.step;
    r.locals = q.locals;
    return true;
}

// A C++ allocation that could not be made (its size comes from the program's data) while a
// try of this run is open: raised as internal no-memory from the frames it left, as the
// native's catch raises it, and taken as any unwinding is. False for anything else.
bool Flat::take_no_memory(size_t base, Regs& r) {
    const auto is_try = [](const OpenRec& o) { return o.kind == Open::Try; };
    if (std::none_of(g_open.data() + base, g_open_top, is_try)) return false;
    try {
        throw;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    } catch (...) {
        return false;
    }
    try {
        fire(Err::NoMemory);
    } catch (const Unwind& unwind) {
        if (take(unwind, base, r)) return true;
        cleanup(base);
        throw;
    }
    return false;
}

// An unwinding leaves the run: every record it opened is closed.
void Flat::cleanup(size_t base) {
    OpenRec* const records = g_open.data();
    for (size_t k = open_count(); k > base; k--) {
        const OpenRec& o = records[k - 1];
        if (is_body(o)) {
            P::g_body_depth = o.saved_body_depth;
            end_run(o.callee);
        }
        restore_opaque(o);
    }
    set_code_level(records[base].code_level);
    g_open_top = records + base;
}

}  // namespace nuv::units::flat
