// The flat runner: a unit's flat code run in one loop, function bodies, branches and parens
// included, with a record per construct it opens on one stack shared by every flat run. Here the
// loop and its ops; loops and any/all are in units_flat_loops.cpp, handing back in
// units_flat_back.cpp.
#include "runtime/evaluator/units_flat.h"

#include <algorithm>
#include <iterator>

#include "runtime/interrupt.h"

namespace nuv::units::flat {

OpenStack g_open;
OpenRec* g_open_top = nullptr;
OpenRec* g_open_room = nullptr;

[[gnu::noinline]] void grow_open() {
    const ptrdiff_t count = g_open_top - g_open.data();
    g_open.resize(std::max<size_t>(256, 2 * g_open.size()));
    g_open_top = g_open.data() + count;
    g_open_room = g_open.data() + g_open.size();
}

[[gnu::noinline]] bool holds_slow(Unit& u) {
    if (g_settings.deopt_stress) return false;
    if (!revalidate(u)) return false;
    if (g_settings.verify) verify(u);
    return true;
}


// Runs the unit's block from its flat code as Runner::sequence runs it from sequence 0.
inline void Flat::run(Unit* entry, bool sub, const collector::FreshScope& fresh) {
    const size_t base = open_count();
    open_sequence(Open::Run, sub, 0, 0, stack::g_args.top).scope = &fresh;
    Active active(entry);
    drive(Regs{entry, entry->flat, 0, pure::values_of(entry->local_ctx)}, base);
}

// Runs flat code from r until the run whose first record is at `base` is done.
inline void Flat::drive(Regs r, size_t base) {
    for (;;) {
        try {
            if (loop(r)) return;
        } catch (const Unwind& unwind) {
            if (take(unwind, base, r)) continue;
            cleanup(base);
            throw;
        } catch (...) {
            if (take_no_memory(base, r)) continue;
            cleanup(base);
            throw;
        }
    }
}

// drive for the loops' file: the op loop stays inline where a body runs it.
void Flat::drive_apart(Regs r, size_t base) { drive(r, base); }

// The paren of the ParenCall op at `pc` opened around its call, whose callee cell is at
// `mark` (`fresh` the fresh-node count before it), as its ParenOpen would have: answers the
// Call op after it.
inline const FlatOp* Flat::open_paren(const Unit* u, const FlatOp* pc, Cell* mark, size_t fresh) {
    const FlatOp& op = *pc;
    const Sequence& seq = *op.seq;
    open_sequence(Open::Paren, true, u->steps[op.b].child, op.b, mark).fresh = fresh;
    set_index(op.at);
    push_code(seq.node, seq.head, u->boot);
    set_index(pc[1].at);
    return pc + 1;
}

// The paren of the ParenCall op at `pc` entered for a body run inline, with no record: its code
// cell pushed as open_paren pushes it, the body's record closing it with the body (the record's
// code level is the paren's). Answers the Call op after it.
inline const FlatOp* Flat::enter_paren(const Unit* u, const FlatOp* pc) {
    const Sequence& seq = *pc->seq;
    set_index(pc->at);
    push_code(seq.node, seq.head, u->boot);
    set_index(pc[1].at);
    return pc + 1;
}

// Whether the call op at `pc` (Call or RefinedCall) is the call of a ParenCall's paren: its ops
// end at the ParenDone after its AfterCall. Read where a flag would be kept across calls.
inline bool Flat::in_paren(const FlatOp* pc) { return pc[2].op == Op::ParenDone; }

// The values of the callee's local context once its call has entered it at `first` (its
// arguments[0]).
inline Cell* Flat::callee_locals(const Unit* callee, const Call& c, Cell* first) {
    return callee->local_ctx == c.ctx ? first : pure::values_of(callee->local_ctx);
}

// Answers true when the run's block is done. The registers live here; every way into
// take() or hand_back() rebuilds them from the records.
inline bool Flat::loop(Regs& io) {
    Regs r = io;
    // Each op ends with its own jump to the next one's code: a jump site per op predicts
    // better than one shared switch.
#define NUV_FLAT_OP_LABEL(n, name) &&op_##name,
    static void* const kOps[] = {NUV_FLAT_OPS(NUV_FLAT_OP_LABEL)};
#undef NUV_FLAT_OP_LABEL
    static_assert(std::size(kOps) == kOpCount);
#define NEXT_OP() goto* kOps[static_cast<uint8_t>(r.pc->op)]
    bool branch_on = false;  // the branch op's condition, once decided
    // What the call op stands in: a ParenCall's paren, or the set-word of a SetCall, whose
    // cell's place under the callee cell is kept free while the call may run as a leaf.
    Around around = Around::None;
    const FlatOp* tree_next = nullptr;  // the op after a step the tree runner runs
    // A call whose leaf try failed, on its way to the full call: its callee cell (its
    // arguments and locals pushed above it), the fresh-node count before it, its body's
    // unit (nullptr when none holds) and the truth its try computed (see leaf::body).
    Cell* call_mark = nullptr;
    size_t call_fresh = 0;
    Unit* call_unit = nullptr;
    int32_t decided = -1;
    NEXT_OP();
    {
        op_Pure: {
            const FlatOp& op = *r.pc;
            const Step& s = *op.s;
            if (Runner::room(1) && pure::value(*r.u, s, stack::g_args.top, r.locals)) [[likely]] {
                stack::g_args.top++;
                r.pc++;
                NEXT_OP();
            }
            goto op_Tree;  // the step by the tree runner
        }
        op_SetPure: {
            const FlatOp& op = *r.pc;
            const Step& s = *op.s;
            // The set-word's frame and its two cells must fit, as the interpreter pushes them.
            if (frames::g_frames.top != frames::g_frames.end && Runner::room(2) &&
                pure::set_word(*r.u, s, stack::g_args.top, r.locals)) [[likely]] {
                stack::g_args.top++;
                // A word the unit calls may have been set: the code after it must hold.
                if (r.u->epoch != watch::g_epoch) [[unlikely]] {
                    r.i = s.end;
                    if (!goes_on(*r.u, r.i, s.end)) [[unlikely]] {
                        if (Regs t = r; hand_back(t, false)) return true; else r = t;
                        NEXT_OP();
                    }
                }
                r.pc++;
                NEXT_OP();
            }
            goto op_Tree;  // the step by the tree runner
        }
        op_SetElement:
            if (Runner::set_element(*r.u, *r.pc->s, r.locals)) [[likely]] {
                r.pc++;
                NEXT_OP();
            }
            goto op_Tree;  // the step by the tree runner
        op_Tree:
            tree_next = r.pc + 1;
        tree_step: {  // the step by the tree runner, then the op at tree_next
            const FlatOp& op = *r.pc;
            const Step& s = *op.s;
            set_index(op.at);
            r.i = Runner(*r.u).full(s);
            if (!goes_on(*r.u, r.i, s.end)) [[unlikely]] {
                if (Regs t = r; hand_back(t, false)) return true; else r = t;
                NEXT_OP();
            }
            r.pc = tree_next;
            NEXT_OP();
        }
        op_Ahead: {
            // An operator after the last block would take it as its left operand before the
            // call is made: the interpreter's reading then, and the step's own ops skipped.
            const FlatOp& op = *r.pc;
            const Call& c = *op.call;
            const Cell& word = r.u->steps[r.u->args[c.args_from + c.arg_count - 1].step].after;
            if (!cell::is(word::slot(&word), T::Op)) [[likely]] {
                r.pc++;
                NEXT_OP();
            }
            tree_next = r.u->flat + op.c;
            goto tree_step;
        }
        op_ParenCall:
            around = Around::Paren;
            goto call_op;
        op_Call:
            around = Around::None;
            set_index(r.pc->at);
        call_op: {
            const Call& c = *r.pc->call;
            call_fresh = memory::fresh_count();
            call_mark = stack::push(&c.callee);
            Runner::ensure_spec(c);
            if (frames::g_frames.end - frames::g_frames.top < leaf::kFrames) [[unlikely]]
                goto call_open;
        }
        // The callee cell is pushed at call_mark, its spec made and the leaf's frames fit.
        call_leaf: {
            const FlatOp& op = *r.pc;
            const Step& s = *op.s;
            const Call& c = *op.call;
            Cell* const mark = call_mark;
            // The arguments and locals are pushed before the frame (nothing observes the
            // order), so that a leaf call needs none.
            if (!leaf::push_cells<true>(*r.u, c, r.locals)) [[unlikely]]
                goto call_open;
            r.i = s.value_end;
            call_unit = leaf::held_unit(c);
            decided = -1;
            // A leaf runs no code: the check after the call (and a paren's record) is not
            // needed.
            if (call_unit && leaf::call(*call_unit, c, mark, &decided)) {
                if (around == Around::Paren) {
                    r.i = r.u->steps[op.b].at + 1;
                    r.pc += 4;
                } else if (around == Around::Set) [[unlikely]] {
                    if (!set_leaf(r, mark, 3)) [[unlikely]] {
                        if (Regs t = r; hand_back(t, false)) return true; else r = t;
                        NEXT_OP();
                    }
                } else if (around == Around::SetChecked) [[unlikely]] {
                    if (!set_leaf(r, mark, 4)) [[unlikely]] {
                        if (Regs t = r; hand_back(t, false)) return true; else r = t;
                        NEXT_OP();
                    }
                } else {
                    r.pc += 2;
                }
                NEXT_OP();
            }
            goto call_full;
        }
        // The leaf's try could not be made: the call in full, its frame over the callee cell.
        call_open: {
            const FlatOp& op = *r.pc;
            const Call& c = *op.call;
            Cell* const mark = call_mark;
            if (around == Around::Paren) r.pc = open_paren(r.u, r.pc, mark, call_fresh);
            if (around >= Around::Set) [[unlikely]] open_set(r.pc, mark);
            frames::push_made(c.frame_header, c.name.w1, c.ctx, context::cell_of(c.ctx)->w2);
            r.i = Runner(*r.u).function_call(*op.s, c, mark, false);
            if (in_paren(r.pc)) goto paren_close;
            r.pc++;
            NEXT_OP();
        }
        op_RefinedCall: {
            const FlatOp& op = *r.pc;
            const Step& s = *op.s;
            set_index(op.at);
            const size_t fresh = memory::fresh_count();
            Cell* const held = stack::g_args.top;
            const int32_t opened = refined_open(*r.u, s);
            if (opened <= 0) [[unlikely]] {
                // (the call alone leaves the operators a word after it may come to hold)
                r.i = opened < 0 ? P::expression(s.node, s.at, s.prefix) : run_refined(*r.u, s);
                if (!goes_on(*r.u, r.i, s.end)) [[unlikely]] {
                    if (Regs t = r; hand_back(t, opened == 0)) return true; else r = t;
                    NEXT_OP();
                }
                r.pc += 2;
                NEXT_OP();
            }
            // Its refinements are on in its locals: the call goes on as a plain one's full
            // call, the body's end coming back to the RefinedAfter op.
            r.i = s.value_end;
            around = Around::None;
            call_mark = held + 1;
            call_fresh = fresh;
            call_unit = leaf::held_unit(*op.call);
            decided = -1;
            if (frames::g_frames.top == frames::g_frames.end) [[unlikely]] {
                stack::g_args.top = call_mark + 1;  // as the frame's push would raise it
                frames::overflow();
            }
            goto call_full;
        }
        op_RefinedNative: {
            const FlatOp& op = *r.pc;
            const Step& s = *op.s;
            set_index(op.at);
            const bool held = refined_holds(*r.u, s);
            r.i = held ? run_refined(*r.u, s) : P::expression(s.node, s.at, s.prefix);
            if (!goes_on(*r.u, r.i, s.end)) [[unlikely]] {
                if (Regs t = r; hand_back(t, held)) return true; else r = t;
                NEXT_OP();
            }
            r.pc++;
            NEXT_OP();
        }
        op_RefinedOpen: {
            const FlatOp& op = *r.pc;
            const Step& s = *op.s;
            set_index(op.at);
            const int32_t opened = refined_begin(*r.u, op);
            if (opened > 0) [[likely]] {
                r.pc++;
                NEXT_OP();
            }
            r.i = opened < 0 ? P::expression(s.node, s.at, s.prefix) : run_refined(*r.u, s);
            if (!goes_on(*r.u, r.i, s.end)) [[unlikely]] {
                if (Regs t = r; hand_back(t, opened == 0)) return true; else r = t;
                NEXT_OP();
            }
            r.pc = r.u->flat + op.c;
            NEXT_OP();
        }
        op_RefinedFetch:
            if (!refined_fetch(*r.u, *r.pc, r.locals)) [[unlikely]] {
                // (a pure step that missed, a word after it now an operator)
                const Step& s = r.u->steps[r.u->args[r.pc->b].step];
                set_index(r.pc->at);
                r.i = Runner(*r.u).full(s);
                if (!goes_on(*r.u, r.i, s.end)) [[unlikely]] {
                    if (Regs t = r; hand_back(t, false)) return true; else r = t;
                    NEXT_OP();
                }
                goto op_RefinedArg;
            }
            top_open().mark++;
            r.pc++;
            NEXT_OP();
        op_RefinedArg:
            check_entry(*r.pc->call, r.u->args[r.pc->b], r.pc->c);
            top_open().mark++;
            r.pc++;
            NEXT_OP();
        op_RefinedEnd:
            call_refined(*r.u, *r.pc->s, (--g_open_top)->callee_cell);
            goto native_done;
        op_RefinedAfter: {
            // The result takes the held path's place, as the interpreter's path call leaves it.
            Cell* const top = stack::g_args.top;
            *(top - 2) = *(top - 1);
            stack::g_args.top = top - 1;
            goto op_AfterCall;  // the check after the call
        }
        // The call at r.pc from its frame's push on: its arguments and locals are pushed
        // above its callee cell (call_mark), and its leaf try failed.
        call_full: {
            const FlatOp& op = *r.pc;
            const Call& c = *op.call;
            Cell* const mark = call_mark;
            Unit* const callee = call_unit;
            // With the interrupt due the body is run as the interpreter runs one, which
            // serves it under the call's frame: the check after the call follows. Else the
            // frame is pushed with its body flag, as the body's flat run keeps it.
            const bool tree = !callee || !callee->flat || interrupt::due();
            if (around == Around::Paren) r.pc = tree ? open_paren(r.u, r.pc, mark, call_fresh) : enter_paren(r.u, r.pc);
            if (around >= Around::Set) [[unlikely]] open_set(r.pc, mark);
            Cell* const ctx_cell = context::cell_of(c.ctx);
            // (every way here made sure of the frame's room)
            frames::push_fitting(c.frame_header | (tree ? 0 : frames::kBodyFlag), c.name.w1, mark + 1, c.ctx,
                                 ctx_cell->w2);
            if (tree) [[unlikely]] {
                Runner runner(*r.u);
                P::run_body_with(c.ctx, [&] { runner.body(c.body); }, [] {});
                frames::pop_keep_result();
                *mark = *(mark + 1);
                stack::g_args.top = mark + 1;
                if (in_paren(r.pc)) goto paren_close;
                r.pc++;
                NEXT_OP();
            }
            Cell* const first = mark + 1;
            context::enter_call(ctx_cell, first);
            const uint32_t depth = frames::depth();
            Cell* const locals = callee_locals(callee, c, first);
            // A body that is one pure expression, or return of one (or exit): its value is
            // the result, as the body's own run gives it. (A body whose leaf plan is a branch
            // or a loop is neither.)
            const Sequence& body = callee->sequences[0];
            const bool quick =
                callee->plan.kind < Unit::LeafPlan::Kind::Branch &&
                ((body.lone_pure >= 0 && Runner::room(1) &&
                 pure::value(*callee, callee->steps[body.lone_pure], stack::g_args.top, locals) &&
                 (stack::g_args.top++, true)) ||
                (body.lone_exit >= 0 && Runner::room(2) && frames::g_frames.top != frames::g_frames.end &&
                 Runner::exit_value(*callee, callee->calls[callee->steps[body.lone_exit].child], locals)));
            if (quick) {
                *first = *stack::top();
                frames::pop_known_keep_result<true>();
                *mark = *first;
                stack::g_args.top = first;
                if (in_paren(r.pc)) {
                    // The paren closed as its record would close it; its ParenDone checks.
                    --P::g_code;
                    memory::drop_fresh(call_fresh);
                    r.pc += 2;
                    NEXT_OP();
                }
                r.pc++;
                NEXT_OP();
            }
            OpenRec& b = open_sequence(Open::Body, true, 0, op.a, stack::g_args.top);
            b.caller = r.u;
            b.callee = callee;
            // In a paren the body's end closes the paren's code cell too and goes on at its
            // ParenDone (the paren's fresh nodes go with the sequence it stands in).
            const bool paren = in_paren(r.pc);
            b.ret = r.pc + 1 + paren;
            b.code_level -= paren;
            b.after = r.i;  // the call step's value end
            b.depth = depth;
            b.saved_body_depth = P::g_body_depth;
            b.locals = r.locals;
            P::g_body_depth = depth;
            push_code(callee->node, callee->head, callee->boot);
            g_counters.runs++;
            g_counters.inline_bodies++;
            callee->active++;
            r.u = callee;
            r.pc = callee->flat;
            r.locals = locals;
            // The leaf's try decided the body's first branch: its op takes that truth.
            if (decided >= 0 && r.pc->op == Op::Branch) {
                branch_on = decided != 0;
                goto branch_decided;
            }
            NEXT_OP();
        }
        // The Call op of a ParenCall run by the interpreter's call, its paren's record on top and
        // r.i the index the call reached: the check after the call, the paren closed as
        // ParenClose closes it, and the op after the ParenDone.
        paren_close: {
            if (!goes_on(*r.u, r.i, r.pc->s->value_end)) [[unlikely]] {
                if (Regs t = r; hand_back(t, true)) return true; else r = t;
                NEXT_OP();
            }
            const OpenRec& q = top_open();
            --P::g_code;
            memory::drop_fresh(q.fresh);
            g_open_top--;
            r.i = r.pc[2].c;
            r.pc += 3;
            NEXT_OP();
        }
        op_ParenDone:
            r.i = r.pc->c;
            if (!goes_on(*r.u, r.i, r.i)) [[unlikely]] {
                if (Regs t = r; hand_back(t, true)) return true; else r = t;
                NEXT_OP();
            }
            r.pc++;
            NEXT_OP();
        op_Native:
            r.i = native_step(*r.u, *r.pc, r.locals);
            if (!goes_on(*r.u, r.i, r.pc->s->value_end)) [[unlikely]] {
                if (Regs t = r; hand_back(t, true)) return true; else r = t;
                NEXT_OP();
            }
            r.pc++;
            NEXT_OP();
        op_NativeOpen:
            native_open(*r.pc);
            r.pc++;
            NEXT_OP();
        op_NativeArg:
            check_argument(*r.u, *r.pc->call, r.pc->b);
            top_open().mark++;
            r.pc++;
            NEXT_OP();
        op_NativeEnd:
            call_native(*r.pc->call, (--g_open_top)->callee_cell);
        native_done:  // (RefinedEnd's too)
            r.i = r.pc->s->value_end;
            if (!goes_on(*r.u, r.i, r.i)) [[unlikely]] {
                if (Regs t = r; hand_back(t, true)) return true; else r = t;
                NEXT_OP();
            }
            r.pc++;
            NEXT_OP();
        op_Value: {
            const FlatOp& op = *r.pc;
            const Step& s = *op.s;
            // (a path or pick step reads its operand even once it missed: its cell is no word)
            const Cell* const value = s.kind == Kind::Const ? &s.cell
                                      : s.field || s.pick   ? pure::read(s.left, r.locals)
                                                            : context::plain_slot(&s.cell);
            if (value && (s.kind == Kind::Const || P::is_plain(cell::type_of(value))) && Runner::room(1)) [[likely]] {
                *stack::g_args.top++ = *value;
                r.pc++;
                NEXT_OP();
            }
            // The whole step, operators included, by the tree runner.
            set_index(op.at);
            r.i = Runner(*r.u).full(s);
            if (!goes_on(*r.u, r.i, s.end)) [[unlikely]] {
                if (Regs t = r; hand_back(t, false)) return true; else r = t;
                NEXT_OP();
            }
            r.pc += op.c;
            NEXT_OP();
        }
        op_SetOpen:
            set_open(*r.pc);
            r.pc++;
            NEXT_OP();
        op_SetClose: {
            set_close(*r.pc->s, (--g_open_top)->mark - 1, r.locals);
            r.i = r.pc->s->end;
            if (!goes_on(*r.u, r.i, r.i)) [[unlikely]] {
                if (Regs t = r; hand_back(t, false)) return true; else r = t;
                NEXT_OP();
            }
            r.pc++;
            NEXT_OP();
        }
        op_AfterCall: {
            const Step& s = *r.pc->s;
            if (!goes_on(*r.u, r.i, s.value_end)) [[unlikely]] {
                if (Regs t = r; hand_back(t, true)) return true; else r = t;
                NEXT_OP();
            }
            r.pc++;
            NEXT_OP();
        }
        op_Branch: {
            const FlatOp& op = *r.pc;
            const Step& s = *op.s;
            const Call& c = *op.call;
            Runner::ensure_spec(c);
            // The condition decides at once: its arguments are made only when the chosen
            // branch runs under the frame.
            if (frames::g_frames.top == frames::g_frames.end || !Runner::room(c.arg_count) ||
                !condition(*r.u, c, r.locals, stack::g_args.top, &branch_on)) [[unlikely]] {
                set_index(op.at);
                r.i = Runner(*r.u).branch(s, c);
                if (!goes_on(*r.u, r.i, s.value_end)) [[unlikely]] {
                    if (Regs t = r; hand_back(t, true)) return true; else r = t;
                    NEXT_OP();
                }
                r.pc = r.u->flat + op.c;
                NEXT_OP();
            }
            decided = -1;
        }
        // The branch op with its condition's truth in branch_on (and room for its frame and
        // arguments); `decided` is not -1 when the op is the first of a body whose record was
        // just opened, the leaf try having decided it.
        branch_decided: {
            const FlatOp& op = *r.pc;
            const Step& s = *op.s;
            const Call& c = *op.call;
            set_index(op.at);
            Cell* const mark = stack::g_args.top;
            const bool on = branch_on;
            r.i = s.value_end;
            const bool two_way = c.flags & P::kTwoWay;
            if (!on && !two_way) {
                *mark = *none::shared();
                stack::g_args.top = mark + 1;
                r.pc = r.u->flat + op.c;
                NEXT_OP();
            }
            const int32_t si = c.branches[on ? 0 : 1];
            const Sequence& seq = r.u->sequences[si];
            if (seq.lone_pure >= 0 && pure::value(*r.u, r.u->steps[seq.lone_pure], mark, r.locals)) {
                stack::g_args.top = mark + 1;
                r.pc = r.u->flat + op.c;
                NEXT_OP();
            }
            // The block runs in the frame, whose arguments it drops first: they are not
            // written, as nothing runs between the frame's push and their drop.
            stack::g_args.top = mark;
            frames::push_fitting(c.frame_header, c.name.w1, mark);
            if (decided >= 0 && op.ends_block) {
                // The branch is its body's first expression and its last (its end is a
                // BranchReturn): the body's record, opened with the same mark and fresh
                // nodes, stands for the block's too.
                OpenRec& q = top_open();
                q.kind = Open::BodyBranch;
                q.sub = false;
                q.item = si;
                q.extra = op.a;
            } else {
                open_sequence(Open::Branch, false, si, op.a, mark);
            }
            push_code(seq.node, seq.head, r.u->boot);
            if (seq.steps.empty()) stack::push(unset::shared());
            r.pc = on ? r.pc + 1 : r.u->flat + op.b;
            NEXT_OP();
        }
        op_BranchOpen:
            branch_open(*r.pc);
            r.pc++;
            NEXT_OP();
        op_BranchTest: {
            const FlatOp& op = *r.pc;
            r.i = op.s->value_end;
            switch (branch_test(*r.u, op)) {
            case Chosen::None: r.pc = r.u->flat + op.c; break;
            case Chosen::First: r.pc++; break;
            case Chosen::Second: r.pc = r.u->flat + op.b; break;
            }
            NEXT_OP();
        }
        op_BranchEnd: {
            const FlatOp& op = *r.pc;
            close_in_frame();
            r.i = op.s->value_end;
            r.pc = r.u->flat + op.c;
            NEXT_OP();
        }
        op_BranchReturn: {
            // The branch's value is its frame's arguments[0] (its record's mark), where the
            // frame's pop leaves it on top (the branch native's own, with no context).
            if (top_open().kind == Open::BodyBranch) [[likely]] {
                frames::pop_known_keep_result<false>();
                end_body(r);
                NEXT_OP();
            }
            const OpenRec& b = top_open();
            g_open_top--;
            frames::pop_keep_result();
            const OpenRec& q = top_open();
            if (q.kind == Open::Body) [[likely]] {
                end_body(r);
                NEXT_OP();
            }
            --P::g_code;
            memory::drop_fresh(b.fresh);
            if (!q.sub) stack::set_result(q.mark);
            g_open_top--;
            return true;
        }
        op_ParenOpen: {
            const FlatOp& op = *r.pc;
            const Sequence& seq = *op.seq;
            open_sequence(Open::Paren, true, op.a, op.b, stack::g_args.top);
            // The expression's own position first: the paren may re-set what the unit
            // speculated on, and the interpreter then ends the expression with this position.
            set_index(op.at);
            push_code(seq.node, seq.head, r.u->boot);
            if (seq.steps.empty()) stack::push(unset::shared());
            r.pc++;
            NEXT_OP();
        }
        op_ParenClose: {
            const OpenRec& q = top_open();
            --P::g_code;
            memory::drop_fresh(q.fresh);
            r.i = r.pc->c;  // the index after the paren
            g_open_top--;
            r.pc++;
            NEXT_OP();
        }
        op_Next: {
            next(top_open());
            r.pc++;
            NEXT_OP();
        }
        op_Return: {
            const OpenRec& q = top_open();
            if (q.kind == Open::Run) {
                if (!q.sub) stack::set_result(q.mark);
                g_open_top--;
                return true;
            }
            end_body(r);
            NEXT_OP();
        }
        op_InPlace: {
            const FlatOp& op = *r.pc;
            const Step& s = *op.s;
            const Infix& in = *op.in;
            const Call& c = *op.call;
            Cell* const mark = top_open().mark;
            stack::g_args.top = mark + 1;
            const Step& right = r.u->steps[r.u->args[c.args_from].step];
            if (c.fast != P::Fast::None && c.compiled &&
                Runner::in_place(c.fast, c.fast_left, c.fast_right, mark, right))
                [[likely]] {
                r.i = in.end;
                r.pc++;
                NEXT_OP();
            }
            set_index(op.at);
            r.i = Runner(*r.u).infix_call(s.node, in, c, mark);
            if (!goes_on(*r.u, r.i, in.end)) [[unlikely]] {
                if (Regs t = r; hand_back(t, true)) return true; else r = t;
                NEXT_OP();
            }
            r.pc++;
            NEXT_OP();
        }
        op_InfixOpen: {
            const FlatOp& op = *r.pc;
            Cell* const mark = top_open().mark;
            set_index(op.at);
            Runner::ensure_spec(*op.call);
            stack::g_args.top = mark + 1;
            open_infix(op, mark);
            r.pc++;
            NEXT_OP();
        }
        op_InfixCall: {
            const FlatOp& op = *r.pc;
            const Call& oc = *op.call;
            const FlatOp& next = r.pc[1];
            const Call& c = *next.call;
            Cell* const left = top_open().mark;
            set_index(op.at);
            Runner::ensure_spec(oc);
            stack::g_args.top = left + 1;
            // The leaf try below defers the operator's frame: one more frame must fit.
            if (frames::g_frames.top + leaf::kFrames >= frames::g_frames.end) [[unlikely]] goto op_InfixOpen;
            around = next.op == Op::ParenCall ? Around::Paren : Around::None;
            call_fresh = memory::fresh_count();
            call_mark = stack::push(&c.callee);
            Runner::ensure_spec(c);
            if (!leaf::push_cells(*r.u, c, r.locals)) [[unlikely]] {
                stack::g_args.top = left + 1;
                goto op_InfixOpen;
            }
            call_unit = leaf::held_unit(c);
            decided = -1;
            if (call_unit && leaf::call(*call_unit, c, call_mark, &decided)) {
                // Nothing ran: the operator computes in place as its call would, or is
                // called under its frame as InfixEnd calls it.
                r.i = op.in->end;
                if (pure::operate(oc.fast, oc.fast_left, oc.fast_right, left, call_mark, left)) [[likely]] {
                    stack::g_args.top = left + 1;
                    r.pc += op.c;
                    NEXT_OP();
                }
                Cell* const top = stack::g_args.top;
                stack::g_args.top = left;
                frames::push_made(oc.frame_header, oc.name.w1);
                stack::g_args.top = top;
                finish_infix(*r.u, *op.in);
                if (!goes_on(*r.u, r.i, r.i)) [[unlikely]] {
                    if (Regs t = r; hand_back(t, true)) return true; else r = t;
                    NEXT_OP();
                }
                r.pc += op.c;
                NEXT_OP();
            }
            // Not a leaf: the operator's frame goes under the call's, as InfixOpen pushes it
            // (the leaf's try made sure of its room).
            open_infix<true>(op, left);
            r.pc++;
            r.i = next.s->value_end;
            goto call_full;
        }
        op_SetCallChecked:
            // The word after the call is looked at before it: a leaf runs no code that could
            // set it, and a full call's CheckAfter looks at it again.
            if (!pure::no_operator(r.pc[3].s->after)) [[unlikely]] goto op_SetOpen;
            around = Around::SetChecked;
            goto set_call;
        op_SetCall:
            around = Around::Set;
        set_call:
            // The set-word's frame and the leaf's must fit, and the two cells the set-word
            // and the callee take, as the interpreter pushes them, and the callee's spec made
            // (else SetOpen makes it, under the frame as the interpreter does).
            if (frames::g_frames.end - frames::g_frames.top <= leaf::kFrames || !Runner::room(2) ||
                !r.pc[1].call->compiled) [[unlikely]]
                goto op_SetOpen;
            // (so the callee cell's push needs no check, and its spec is made)
            stack::g_args.top++;
            r.pc++;
            set_index(r.pc->at);
            call_fresh = memory::fresh_count();
            call_mark = stack::g_args.top++;
            *call_mark = r.pc->call->callee;
            goto call_leaf;
        op_SetInfix: {
            // Set in place with no frame, or nothing done: the set-word goes as SetOpen runs it.
            int32_t i = 0;
            const FlatOp* const next = set_infix(r.u, r.pc, r.locals, &i, true);
            if (!next) [[unlikely]]
                goto op_SetOpen;
            r.i = i;
            r.pc = next;
            // A word the unit calls may have been set: the code after it must hold.
            if (r.u->epoch != watch::g_epoch && !goes_on(*r.u, r.i, r.i)) [[unlikely]] {
                if (Regs t = r; hand_back(t, false)) return true; else r = t;
            }
            NEXT_OP();
        }
        op_InfixEnd: {
            const FlatOp& op = *r.pc;
            const Infix& in = *op.in;
            if (!operate_in_frame(*r.u, in)) finish_infix(*r.u, in);
            g_open_top--;
            r.i = in.end;
            if (!goes_on(*r.u, r.i, r.i)) [[unlikely]] {
                if (Regs t = r; hand_back(t, true)) return true; else r = t;
                NEXT_OP();
            }
            r.pc++;
            NEXT_OP();
        }
        op_InfixTree: {
            const FlatOp& op = *r.pc;
            const Step& s = *op.s;
            const Infix& in = *op.in;
            Cell* const mark = top_open().mark;
            set_index(op.at);
            stack::g_args.top = mark + 1;
            r.i = Runner(*r.u).infix(s.node, in, *op.call, mark);
            if (!goes_on(*r.u, r.i, in.end)) [[unlikely]] {
                if (Regs t = r; hand_back(t, true)) return true; else r = t;
                NEXT_OP();
            }
            r.pc++;
            NEXT_OP();
        }
        op_CheckAfter: {
            const FlatOp& op = *r.pc;
            const Step& s = *op.s;
            r.i = s.end;
            // A word the unit speculates on comes to hold no operator while the epoch holds.
            if (s.after_speculated && r.u->epoch == watch::g_epoch) [[likely]] {
                r.pc++;
                NEXT_OP();
            }
            const Cell word = block::raw_cells(s.node)[s.end];
            if (cell::is(word::slot(&word), T::Op)) {
                set_index(op.at);
                r.i = P::operators(s.node, s.end, top_open().mark);
                if (!goes_on(*r.u, r.i, s.end)) [[unlikely]] {
                    if (Regs t = r; hand_back(t, false)) return true; else r = t;
                    NEXT_OP();
                }
            }
            r.pc++;
            NEXT_OP();
        }
        op_LoopOpen: {
            int32_t i = 0;
            const FlatOp* const next = loop_open(r.u, r.pc, r.locals, &i);
            r.i = i;
            if (next) [[likely]] {
                r.pc = next;
                NEXT_OP();
            }
            r.pc = r.u->flat + r.pc->c;
            if (Regs t = r; hand_back(t, true)) return true; else r = t;
            NEXT_OP();
        }
        op_LoopRun:
            loop_run(r.u, r.pc);
            r.pc++;
            NEXT_OP();
        op_LoopStep: {
            const FlatOp* const next = loop_step(r.u, r.pc);
            if (next) [[likely]] {
                r.pc = next;
                NEXT_OP();
            }
            if (Regs t = r; hand_back(t, true)) return true; else r = t;
            NEXT_OP();
        }
        op_Exit: {
            Regs t = r;
            switch (exit_step(t)) {
            case Exited::Tree: goto op_Tree;
            case Exited::Jumped:
                r = t;
                NEXT_OP();
            case Exited::Pending: break;
            }
            r.i = r.pc->s->value_end;
            if (Regs h = r; hand_back(h, true)) return true; else r = h;
            NEXT_OP();
        }
        op_LoopEnd:
            r.i = loop_end(r.pc);
            r.pc++;
            NEXT_OP();
        op_AnyOpen:
            any_open(*r.u, *r.pc);
            r.pc++;
            NEXT_OP();
        op_AnyTest:
            if (any_test(top_open(), r.pc->b != 0)) [[likely]] {
                r.pc++;
                NEXT_OP();
            }
            r.pc = r.u->flat + r.pc->c;
            goto op_AnyEnd;
        op_AnyEnd:
            any_end();
            r.i = r.pc->s->value_end;
            r.pc++;
            NEXT_OP();
        op_TryOpen:
            if (try_open(r.u, r.pc, r.locals)) [[likely]] {
                r.pc++;
                NEXT_OP();
            }
            tree_next = r.u->flat + r.pc->c;
            goto tree_step;
        op_TryEnd:
            try_end();
            r.i = r.pc->s->value_end;
            r.pc++;
            NEXT_OP();  // its AfterCall
    }
#undef NEXT_OP
}

// The operator of an InfixOpen or InfixCall op over its left value at `mark` (the top
// `mark` + 1): its frame pushed with that value as its first argument, and its record. Fitting:
// the caller made sure of the frame's room; the top stays as it is.
template <bool Fitting>
[[gnu::always_inline]] inline void Flat::open_infix(const FlatOp& op, Cell* mark) {
    if (Fitting) {
        frames::push_fitting(op.call->frame_header, op.call->name.w1, mark);
    } else {
        stack::g_args.top = mark;
        frames::push_made(op.call->frame_header, op.call->name.w1);
        stack::g_args.top = mark + 1;
    }
    OpenRec& q = push_open();
    q.kind = Open::Infix;
    q.item = op.a;
    q.extra = op.b;
    q.mark = mark;
}

// The leading arguments of a call whose arguments are all pure, pushed and checked; false
// (the stack as it was) when one needs the full path.
[[gnu::always_inline]] inline bool Flat::pure_arguments(Unit& u, const Call& c, const Cell* locals) {
    return pure::arguments(u, c, locals);
}

// Whether the condition of if, either or unless whose arguments are pure (the condition,
// then literal blocks the native takes) chooses the first block, decided with no cell made
// when it is a comparison; `scratch` is a free cell. False when the condition needs the full
// path.
[[gnu::always_inline]] inline bool Flat::condition(Unit& u, const Call& c, const Cell* locals, Cell* scratch, bool* on) {
    const Arg& a = u.args[c.args_from];
    return c.pure_branch && pure::chooses_first(u, c, u.steps[a.step], locals, a.takes, scratch, on);
}

// The SetCall op's call at r.pc ran as a leaf, its value at `mark`, above its set-word's
// cell's place: the word set as SetClose sets it and the registers at the op after it;
// false when the code does not go on there (the set-word re-set a word the unit rests on).
// `skip` is the ops from the Call op to that one: a SetCallChecked's has the call's CheckAfter.
[[gnu::always_inline]] inline bool Flat::set_leaf(Regs& r, Cell* mark, int32_t skip) {
    const FlatOp& op = r.pc[-1];
    const Step& s = *op.s;
    r.i = s.end;
    r.pc += skip;
    Cell* const slot = pure::write_slot(s, r.locals);
    if (!slot) [[unlikely]] {
        set_word_framed(op, mark - 1);
        return goes_on(*r.u, r.i, r.i);
    }
    *slot = *(mark - 1) = *mark;
    stack::g_args.top = mark;
    g_counters.set_calls++;
    // A word the unit calls may have been set: the code after it must hold.
    return r.u->epoch == watch::g_epoch || goes_on(*r.u, r.i, r.i);
}

// The SetInfix op at `pc` of unit u run with `locals`: its left value read in place and its right
// operand's call run as a leaf, the operator computed in place and the word set as SetClose
// sets it; answers the op after that, *i the index reached. Nullptr, with nothing done, when the
// set-word must go as SetOpen runs it (from now on when its callee is no leaf or the operator
// is not computed in place), or when the word has no plain place and `framed` is false (else its
// setting is made under the set-word's frame).
[[gnu::noinline]] const FlatOp* Flat::set_infix(Unit* u, const FlatOp* pc, Cell* locals, int32_t* i, bool framed) {
    // The ops after it: the Value op of the left value, the InfixCall of the operator and the
    // Call op of its right operand.
    const FlatOp& op = *pc;
    const Step& left_step = *pc[1].s;
    const Call& oc = *pc[2].call;
    const Call& c = *pc[3].call;
    // The frames the set-word, the operator and the leaf take, and the cells the set-word, the
    // left value and the callee take, must fit as the interpreter pushes them, and the specs be
    // made (else SetOpen makes them under the frames).
    if (frames::g_frames.end - frames::g_frames.top <= leaf::kFrames + 1 || !Runner::room(3) || !oc.compiled ||
        !c.compiled) [[unlikely]]
        return nullptr;
    Cell* const target = stack::g_args.top;  // the set-word's cell's place
    Cell* const left = target + 1;
    const Cell* const value = left_step.kind == Kind::Const ? &left_step.cell
                              : left_step.field || left_step.pick
                                  ? pure::read(left_step.left, locals)
                                  : context::plain_slot(&left_step.cell);
    if (!value || (left_step.kind != Kind::Const && !P::is_plain(cell::type_of(value)))) [[unlikely]]
        return nullptr;
    *left = *value;
    stack::g_args.top = left + 1;
    Cell* const mark = stack::push(&c.callee);
    Unit* const callee = leaf::push_cells(*u, c, locals) ? leaf::held_unit(c) : nullptr;
    int32_t chosen = -1;
    const bool ran = callee && leaf::call(*callee, c, mark, &chosen);
    if (!ran || !pure::operate(oc.fast, oc.fast_left, oc.fast_right, left, mark, left)) [[unlikely]] {
        if (ran || (callee && !callee->leaf())) op.op = Op::SetOpen;
        stack::g_args.top = target;
        return nullptr;
    }
    const Step& s = *op.s;
    Cell* const slot = pure::write_slot(s, locals);
    if (!slot && !framed) [[unlikely]] {
        stack::g_args.top = target;
        return nullptr;
    }
    *i = s.end;
    if (!slot) [[unlikely]] {
        set_word_framed(op, target);
        return pc + kSetInfixOps;
    }
    *slot = *target = *left;
    stack::g_args.top = target + 1;
    g_counters.set_infixes++;
    return pc + kSetInfixOps;  // the op after the SetClose
}

// An operator's right operand is there, above its left value under its frame: the two
// computed in place as its call would compute them and the frame popped; false, with
// nothing done, when the call must be made.
[[gnu::always_inline]] inline bool Flat::operate_in_frame(const Unit& u, const Infix& in) {
    const Call& c = u.calls[in.call];
    Cell* const left = stack::g_args.base;
    if (stack::g_args.top != left + 2 || P::exit_pending() ||
        !pure::operate(c.fast, c.fast_left, c.fast_right, left, left + 1, left))
        return false;
    frames::pop_keep_result();
    g_counters.operated_in_frame++;
    return true;
}

}  // namespace nuv::units::flat

namespace nuv::units {

void run_flat(Unit* u, bool sub, const collector::FreshScope& fresh) { flat::Flat::run(u, sub, fresh); }

}  // namespace nuv::units
