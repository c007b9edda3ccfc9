// The flat runner's loops, any/all and try: a loop's rounds run in the flat code under the frames
// the native pushes, its pure rounds computed in place, any's or all's run of its block, and
// try's run of its block under its catching frame.
#include "runtime/evaluator/units_flat.h"

#include "runtime/datatypes/integer.h"
#include "runtime/evaluator/natives_control.h"
#include "runtime/evaluator/units_rounds.h"
#include "runtime/interrupt.h"
#include "runtime/words.h"

namespace nuv::units::flat {

// The op a round's return jumps to once the frames and records above its body are cut: the
// body ends there as at its Return op.
const FlatOp Flat::kEndBody = [] {
    FlatOp op{};
    op.op = Op::Return;
    return op;
}();

// Runs the rest of the rounds of a loop unit (build_loop) for its native, which the
// interpreter has called and whose loop frame is on top: from the round of block `next`
// (`left`: loop's rounds still to make), as its LoopOpen goes on over the frame it pushes,
// to its LoopEnd.
inline void Flat::run_loop(Unit* entry, int32_t next, int32_t left) {
    const FlatOp* const open = entry->flat + (entry->flat->op == Op::Ahead ? 1 : 0);  // see build_loop
    const Call& c = *open->call;
    Active active(entry);  // (the interrupt's code may drop the unit)
    OpenRec rounds{};
    rounds.left = left;
    int32_t step = 0;
    // Between two pure rounds the machine state is the native's between its rounds: the
    // interrupt is served there, and the rounds go on as the unit holds.
    while ((step = pure_rounds(*entry, c, rounds, &next)) == kRoundsDue) interrupt::service();
    if (step == kRoundsDone) {
        close_loop(c, nullptr);
        return;
    }
    if (step == kRoundsStale) {
        natives_control::resume_loop(static_cast<natives::NativeId>(c.loop_native), next, rounds.left);
        return;
    }
    left = rounds.left;
    const size_t base = open_count();
    const collector::FreshScope fresh;
    open_sequence(Open::Run, true, 0, 0, stack::g_args.top).scope = &fresh;
    const Regs r{entry, open, open->s->value_end, pure::values_of(entry->local_ctx)};
    loop_record(r, nullptr, left);
    drive_apart(Regs{r.u, open_round_at(entry, open, next, step), r.i, r.locals}, base);
}

// The rounds of the loop `c` (its record q, whose loop frame is on top) from block *next,
// while the blocks are all pure: computed in place as units::run_pure computes a block,
// with nothing shown (no round frame, no code position), each block's value the loop frame's
// only cell. Answers kRoundsDone when the loop is done, kRoundsStale when the unit no longer
// holds before a round (a set-word of one set a word it rests on), kRoundsDue when the
// interrupt is due after a round (block *next to run next), else the step of block *next
// from which its round is to run (the steps before it done).
inline int32_t Flat::pure_rounds(Unit& u, const Call& c, OpenRec& q, int32_t* next) {
    Cell* const locals = pure::values_of(u.local_ctx);
    int32_t from = 0;  // the step of block *next its round goes on from (the steps before it done)
    if (c.loop_native == static_cast<int32_t>(natives::NativeId::While) && fused_while(u, c, next, &from)) {
        g_counters.pure_loops++;
        return kRoundsDone;
    }
    using N = natives::NativeId;
    const auto id = static_cast<N>(c.loop_native);
    if ((id == N::Loop || id == N::Repeat) && *next == 0) {
        const int32_t answer = fused_counted(u, c, q, &from);
        if (answer != kRoundsOn) return answer;
    }
    for (;; from = 0) {
        if (from == 0 && !takes_rounds(u)) return kRoundsStale;
        const Sequence& seq = u.sequences[c.loop_seqs[*next]];
        if (!seq.all_pure || !round_fits()) return from;
        Cell* const out = stack::reset();
        const int32_t missed = rounds::sequence(u, seq, out, locals, from);
        if (missed >= 0) {
            stack::g_args.top = out;
            return missed;
        }
        stack::g_args.top = out + 1;
        g_counters.loop_rounds++;
        const int32_t then = after_round(q, c, *next, Ended::Done);
        if (then < 0) {
            g_counters.pure_loops++;
            return kRoundsDone;
        }
        *next = then;
        if (interrupt::due()) [[unlikely]] return kRoundsDue;
    }
}

// Whether a pure round fits: the frames it pushes (its own, a set-word's) and the cells its
// steps write above the arguments base, or it raises.
inline bool Flat::round_fits() {
    return frames::g_frames.end - frames::g_frames.top >= 2 &&
           stack::g_args.base + access::kWriteCells < stack::g_args.end;
}

// pure_rounds for while when its condition and body both fuse (rounds::fuses): the rounds
// made with the places of globals and of the running call's locals found, and their bounds and
// watches checked, once a run, as are the checks pure_rounds makes before each block (the
// epoch, the frames and cells a round takes), which give the same answer until a step needs
// the general path. True when the loop is done; else *next and *from tell where the general
// rounds go on (nothing done when they do not fuse).
[[gnu::noinline]] bool Flat::fused_while(Unit& u, const Call& c, int32_t* next, int32_t* from) {
    if (!takes_rounds(u) || !round_fits()) return false;
    make_branch_specs(u, c);
    Cell* const out = stack::g_args.base;
    const rounds::Globals g;
    Cell* const locals = pure::values_of(u.local_ctx);
    const rounds::Places places{g, locals, locals ? static_cast<size_t>(context::word_count(u.local_ctx)) : 0};
    rounds::Fused blocks[2];
    if (!rounds::fuses(u, u.sequences[c.loop_seqs[0]], places, &blocks[0]) ||
        !rounds::fuses(u, u.sequences[c.loop_seqs[1]], places, &blocks[1]))
        return false;
    const bool branches = blocks[0].branches || blocks[1].branches;
    // A branch's frame is one more than a round's.
    if (branches && frames::g_frames.end - frames::g_frames.top < 3) return false;
    stack::g_args.top = out + 1;
    g_counters.fused_whiles++;
    if (!branches) return rounds::while_rounds<false>(u, blocks, locals, out, next, from);
    return rounds::while_rounds<true>(u, blocks, locals, out, next, from);
}

// The specs of the branches of loop c's blocks (one or two) made, as their ops make them, before a fused run
// finds its places (making one may allocate).
void Flat::make_branch_specs(Unit& u, const Call& c) {
    for (const int32_t b : c.loop_seqs)
        if (b >= 0)
            for (const int32_t k : u.sequences[b].steps)
                if (u.steps[k].kind == Kind::Branch) Runner::ensure_spec(u.calls[u.steps[k].child]);
}

// pure_rounds for loop and repeat (record q) from the first step of a round when their block
// fuses: as fused_while, the places found and their checks made once a run; the unit's hold
// checked after each round, whose count (and repeat's word) moves by the native's rule. Answers
// as pure_rounds does, or kRoundsOn when the general rounds go on from step *from of the round
// (nothing done when the block does not fuse; the steps before *from done when a step missed).
[[gnu::noinline]] int32_t Flat::fused_counted(Unit& u, const Call& c, OpenRec& q, int32_t* from) {
    if (!takes_rounds(u) || !round_fits()) return kRoundsOn;
    make_branch_specs(u, c);
    const rounds::Globals g;
    Cell* const locals = pure::values_of(u.local_ctx);
    const rounds::Places places{g, locals, locals ? static_cast<size_t>(context::word_count(u.local_ctx)) : 0};
    rounds::Fused f;
    const Sequence& seq = u.sequences[c.loop_seqs[0]];
    if (!seq.all_pure || !rounds::fuses(u, seq, places, &f) ||
        (f.branches && frames::g_frames.end - frames::g_frames.top < 3))
        return kRoundsOn;
    g_counters.fused_loops++;
    Cell* const out = stack::keep_one();
    for (;;) {
        const int32_t missed =
            f.branches ? rounds::fused_block<true>(u, f, out, locals) : rounds::fused_block<false>(u, f, out, locals);
        if (missed >= 0) [[unlikely]] {
            stack::g_args.top = out;
            *from = missed;
            return kRoundsOn;
        }
        g_counters.loop_rounds++;
        if (after_round(q, c, 0, Ended::Done) < 0) {
            g_counters.pure_loops++;
            return kRoundsDone;
        }
        if (interrupt::due()) [[unlikely]] return kRoundsDue;
        if (!takes_rounds(u)) [[unlikely]] return kRoundsStale;
    }
}

// ---- any and all ----

// The AnyOpen op: the native's call opened as the interpreter makes it (its callee cell,
// frame and block argument, then the value it keeps), and its run of the block (the code
// cell, the frame eval_each pushes), under which the block's steps come, each pushing its
// value at the record's mark.
[[gnu::noinline]] void Flat::any_open(const Unit& u, const FlatOp& op) {
    const Call& c = *op.call;
    const Sequence& seq = *op.seq;
    Cell* const mark = push_native(op);
    stack::push(&u.args[c.args_from].s->cell);
    stack::push(none::shared());
    OpenRec& q = open_sequence(Open::AnyAll, true, c.block_seq, op.a, stack::g_args.top);
    q.callee_cell = mark;
    q.depth = P::g_opaque_depth;
    // The native ignores pending exits: an exit from its block is thrown.
    P::g_opaque_depth = frames::depth();
    push_code(seq.node, seq.head, u.boot);  // (a literal block is boot code when its unit's is)
    frames::push_made(c.any_header, words::w::body.w1);
}

// The AnyEnd op: the run of the block ended as eval_each ends it, the value kept made the
// native's and its call closed.
[[gnu::noinline]] void Flat::any_end() {
    const OpenRec& q = *--g_open_top;
    frames::pop();
    --P::g_code;
    P::g_opaque_depth = q.depth;
    stack::set_result(q.mark - 1);
    Runner::close_call(q.callee_cell);
    g_counters.any_runs++;
}

// Handed back during the run of record o's block (already off the record stack), at index
// i of it: the expression there finished and taken, the rest of the block run as the
// native runs it, and the call closed. Answers the index after the call.
[[gnu::noinline]] int32_t Flat::finish_any(const Unit& u, const OpenRec& o, int32_t i, bool value_only) {
    const Step& s = u.steps[o.extra];
    const Call& c = u.calls[s.child];
    const Sequence& seq = u.sequences[o.item];
    const bool any = native::index_of(&c.callee) == static_cast<int32_t>(natives::NativeId::Any);
    bool more = true;
    if (!P::exit_pending() && stack::g_args.top > o.mark) {
        if (value_only) i = P::operators(seq.node, i, o.mark);
        if (!P::exit_pending()) more = natives_loops::take_value(o.mark - 1, o.mark, any);
    }
    frames::pop();
    --P::g_code;
    if (!P::exit_pending()) {
        const Cell* const conds = o.callee_cell + 1;
        if (!more) {
            stack::set_result(o.mark - 1);
        } else if (any) {
            natives_loops::any_rest(conds, i);
        } else {
            natives_loops::all_rest(conds, i, o.mark - 1);
        }
    }
    P::g_opaque_depth = o.depth;
    Runner::close_call(o.callee_cell);
    return s.value_end;
}

// ---- try ----

// try's call opened as the interpreter makes it: a refined one's path held under the callee
// cell, the callee cell and the frame; the callee cell answered.
inline Cell* Flat::open_try_call(Unit* u, const FlatOp& op) {
    const Step& s = *op.s;
    const Call& c = *op.call;
    set_index(op.at);
    if (s.kind == Kind::Refined) stack::push(&u->refined[s.child].path);
    P::check_machine_stack();
    Cell* const mark = stack::push(&c.callee);
    Runner::ensure_spec(c);
    frames::push_made(c.frame_header, c.name.w1);
    return mark;
}

// The TryOpen op: the native's call opened (see open_try_call) with its block argument, then
// what the native does: its catching frame, and its run of the block (the code cell, the frame
// the run pushes), under which the block's steps come. False, nothing done, when a word after
// the block now holds an operator, which takes the block as its left operand. Over the block a
// word holds, the whole call (see try_run).
[[gnu::noinline]] bool Flat::try_open(Unit* u, const FlatOp* pc, Cell* locals) {
    if (!pc->seq) return try_run(u, pc, locals);
    const FlatOp& op = *pc;
    const Call& c = *op.call;
    const Step& block = *u->args[c.args_from].s;
    if (block.check_after && !pure::no_operator_next(*u, block)) [[unlikely]] return false;
    Cell* const mark = open_try_call(u, op);
    stack::push(&block.cell);
    frames::push_made(c.try_header, words::w::anon.w1);
    OpenRec& q = open_sequence(Open::Try, false, c.block_seq, op.a, stack::g_args.top);
    q.callee_cell = mark;
    q.depth = frames::depth();
    // The native ignores pending exits: an exit from its block is thrown.
    q.saved_opaque = P::g_opaque_depth;
    P::g_opaque_depth = q.depth - 1;
    q.caller = u;
    q.ret = u->flat + op.b;
    q.locals = locals;
    const Sequence& seq = *op.seq;
    push_code(seq.node, seq.head, c.try_boot);
    frames::push_made(c.try_body_header, words::w::body.w1);
    if (seq.steps.empty()) stack::push(unset::shared());
    return true;
}

// try or try/all over the block a word holds, its TryOpen op: the native's call opened (see
// open_try_call) with the block, its catching frame pushed, and the rest as the native does it
// (see natives_control::try_in_frame), the call then closed. False, nothing done, when the word
// holds no block (or its step misses): the native then raises what it raises.
[[gnu::noinline]] bool Flat::try_run(Unit* u, const FlatOp* pc, Cell* locals) {
    const FlatOp& op = *pc;
    const Call& c = *op.call;
    Cell block;
    // (the word read out of line: a pure step's general reading inline would make this path,
    // which each run takes once, several times larger)
    if (!pure::value_apart(*u, *u->args[c.args_from].s, &block, locals) || !cell::is(&block, T::Block)) [[unlikely]]
        return false;
    Cell* const mark = open_try_call(u, op);
    {
        const P::DepthScope opaque(&P::g_opaque_depth, frames::depth());
        const Cell* const held = stack::push(&block);
        frames::push_made(c.try_header, words::w::anon.w1);
        natives_control::try_in_frame(held, false);
    }
    close_try_call(*op.s, mark);
    return true;
}

// The native of record q has made its value (the block's, or the error its catching frame
// took), that frame gone: its call closed (a refined one's value where its path was).
void Flat::close_try(const OpenRec& q) {
    P::g_opaque_depth = q.saved_opaque;
    close_try_call(q.caller->steps[q.extra], q.callee_cell);
}

// The native's call of step s, whose callee cell is at `mark`, closed with its value made.
void Flat::close_try_call(const Step& s, Cell* mark) {
    Runner::close_call(mark);
    if (s.kind == Kind::Refined) {
        *(mark - 1) = *mark;
        stack::g_args.top = mark;
    }
    g_counters.try_runs++;
}

// The TryEnd op: the block's run ended as the interpreter's run of a block ends, and the
// catching frame popped as the native's owner of it pops it.
[[gnu::noinline]] void Flat::try_end() {
    const OpenRec q = top_open();
    close_in_frame();
    frames::pop_keep_result();
    stack::set_result(q.callee_cell + 2);  // the value the catching frame held
    close_try(q);
}

// ---- Loops ----

// The LoopOpen op at `pc`: the loop opened, answering the op after it (its first LoopRun, or
// the op after its LoopEnd when it makes no round), *i the index reached. Arguments that are
// not pure are fetched as a native's are, and the rounds go on here when the code holds after
// them; where it does not (or the stack is short) the native is called as the Native op calls
// it: nullptr then when the code does not go on (the index reached is in *i).
[[gnu::noinline]] const FlatOp* Flat::loop_open(Unit* u, const FlatOp* pc, Cell* locals, int32_t* i) {
    const FlatOp& op = *pc;
    const Step& s = *op.s;
    const Call& c = *op.call;
    Cell* const mark = push_native(op);
    *i = s.value_end;
    if (!Runner::room(c.arg_count)) [[unlikely]] {
        *i = Runner(*u).native_call(s, c, mark, locals);
        if (!goes_on(*u, *i, s.value_end)) return nullptr;
        return u->flat + op.c + 1;
    }
    if (!pure::arguments_in_room(*u, c, locals)) {
        *i = Runner(*u).arguments(c, s.node, s.at + 1, 0);
        if (!goes_on(*u, *i, s.value_end)) [[unlikely]] {
            if (!P::exit_pending()) Runner::native(c);
            Runner::close_call(mark);
            if (!goes_on(*u, *i, s.value_end)) return nullptr;
            return u->flat + op.c + 1;
        }
    }
    if (!open_loop(Regs{u, pc, *i, locals}, mark)) return u->flat + op.c + 1;
    if (c.pure_rounds) return rounds_in_place(u, pc);
    if (c.round_words && !takes_rounds(*u)) [[unlikely]] {
        top_open().next = 0;  // the words set for the first round, which the native makes
        return nullptr;
    }
    return first_round_op(u, pc);
}

// The first round of the loop of the LoopOpen op at `pc`, just opened (its record on top):
// answers the op to go on at, as loop_open answers it.
inline const FlatOp* Flat::first_round_op(Unit* u, const FlatOp* pc) {
    const FlatOp* const run = pc + 1;
    if (may_skip_frame(run)) [[unlikely]] return frameless_rounds(u, run);
    open_round(u, run);
    return run + 1;
}

// The round of block `next` of the loop whose LoopOpen op is `open` opened, its steps before
// `step` done (pure ones, whose values the round does not keep): answers the op of that step.
inline const FlatOp* Flat::open_round_at(Unit* u, const FlatOp* open, int32_t next, int32_t step) {
    // The LoopRun op of block `next`: the first's is after the LoopOpen, the second's after
    // the first's LoopStep.
    const FlatOp* const run = next == 0 ? open + 1 : u->flat + open[1].c + 1;
    open_round(u, run);
    if (step == 0) return run + 1;
    return u->flat + u->step_ops[u->sequences[open->call->loop_seqs[next]].steps[step]];
}

// The rounds of the loop of the LoopOpen op at `pc`, just opened (its record on top), computed
// in place while its blocks may be (pure_rounds), as run_loop computes a loop's rounds for its
// native (so the rounds are the same whichever run built the unit); between two of them the
// machine state is the loop's between its rounds, where an interrupt that is due is served.
// Answers the op after its LoopEnd, the loop closed, when they end it; else the op of the step
// of the round it opened from which that round goes on; nullptr when the unit no longer holds
// or the interrupt's handler left an exit pending, its native to make the rounds from the
// record's next block.
[[gnu::noinline]] const FlatOp* Flat::rounds_in_place(Unit* u, const FlatOp* pc) {
    int32_t next = 0;
    int32_t step = 0;
    while ((step = pure_rounds(*u, *pc->call, top_open(), &next)) == kRoundsDue) {
        interrupt::service();
        if (P::exit_pending()) break;
    }
    if (step == kRoundsDone) {
        loop_end(u->flat + pc->c);
        return u->flat + pc->c + 1;
    }
    if (step == kRoundsStale || step == kRoundsDue) [[unlikely]] {
        top_open().next = next;  // the words set for its round, which the native makes
        return nullptr;
    }
    return open_round_at(u, pc, next, step);
}

// The LoopRun op at `pc`: a round of its block opened under a frame of its own, as the
// interpreter runs a block (the LoopOpen and LoopStep ops open the round they go on to).
[[gnu::noinline]] void Flat::loop_run(Unit* u, const FlatOp* pc) { open_round(u, pc); }
[[gnu::always_inline]] inline void Flat::open_round(Unit* u, const FlatOp* pc) {
    const FlatOp& op = *pc;
    const Call& c = *op.call;
    OpenRec& q = top_open();
    q.running = op.b;
    q.step = u->flat + op.c;
    const int32_t si = c.loop_seqs[op.b];
    const Sequence& seq = u->sequences[si];
    Cell* const mark = stack::reset();
    open_sequence(Open::Iter, false, si, op.a, mark);
    push_code(seq.node, seq.head, c.round_boot[op.b]);
    frames::push_made(c.round_headers[op.b], words::w::body.w1);
    if (seq.steps.empty()) stack::push(unset::shared());
    g_counters.loop_rounds++;
}

// The LoopStep op at `pc`: the round of its block done (or ended by a break or continue
// thrown at the loop), the loop's next op answered; nullptr when the code hands back (an
// exit passes through the loop, or the unit no longer holds).
[[gnu::noinline]] const FlatOp* Flat::loop_step(Unit* u, const FlatOp* pc) {
    const FlatOp& op = *pc;
    Ended ended = Ended::Done;
    if (top_open().kind == Open::Iter) [[likely]] {
        close_in_frame();
        if (!round_taken(*u, &ended)) [[unlikely]] return nullptr;
    } else {
        ended = top_open().thrown == UnwindKind::Continue ? Ended::Continue : Ended::Break;
        top_open().running = -1;
    }
    OpenRec& q = top_open();
    const int32_t next = after_round(q, *op.call, op.b, ended);
    if (!takes_rounds(*u)) [[unlikely]] {
        q.next = next;
        return nullptr;
    }
    if (next < 0) return q.ret;
    // The next round opened at once: the op after its LoopRun.
    const FlatOp* const run = next == 0 ? u->flat + op.c : pc + 1;
    if (may_skip_frame(run)) [[unlikely]] return frameless_rounds(u, run);
    open_round(u, run);
    return run + 1;
}

// Whether the round of the LoopRun op `run` may need no frame (see frameless_round).
[[gnu::always_inline]] inline bool Flat::may_skip_frame(const FlatOp* run) {
    return run[1].op == Op::SetInfix || run[1].op == Op::Branch;
}

// The rounds of the loop on top from the round of the LoopRun op `run`, made with no frame while
// they need none: answers the op to go on at, as loop_step answers it (&kEndBody when a round's
// return ended the running body).
[[gnu::noinline]] const FlatOp* Flat::frameless_rounds(Unit* u, const FlatOp* run) {
    for (;;) {
        const Frameless made = frameless_round(u, run, top_open());
        if (made != Frameless::Made) {
            if (made == Frameless::Exited) return &kEndBody;
            open_round(u, run);
            return run + 1;
        }
        // That round made: its LoopStep's work follows here.
        const FlatOp* const pc = u->flat + run->c;
        Ended ended = Ended::Done;
        if (!round_taken(*u, &ended)) [[unlikely]] return nullptr;
        OpenRec& q = top_open();
        const int32_t next = after_round(q, *pc->call, pc->b, ended);
        if (!takes_rounds(*u)) [[unlikely]] {
            q.next = next;
            return nullptr;
        }
        if (next < 0) return q.ret;
        run = next == 0 ? u->flat + pc->c : pc + 1;
    }
}

// After a round of the loop on top, closed: the interrupt served if due and an exit pending
// for the loop taken (*ended its kind); false when the code hands back.
[[gnu::always_inline]] inline bool Flat::round_taken(Unit& u, Ended* ended) {
    if (interrupt::due()) [[unlikely]] {
        if (!serve_between_rounds(u)) return false;
    }
    top_open().running = -1;
    if (P::exit_pending()) [[unlikely]] {
        if (P::g_exit_target != top_open().depth) return false;  // it passes through the loop
        *ended = take_exit();
    }
    return true;
}

// The round of the LoopRun op `run` of the loop of record q (on top) made with no round frame
// where nothing between the round frame's push and its pop could read it: a block that is one
// set-word of an operator over a leaf call (the SetInfix op) that sets its word in place, or one
// branch of a pure condition whose chosen block is none, a pure value or a return of one. Made:
// its value is the loop frame's only cell, as the round's close leaves it. Exited: the return
// is pending for the running body, whose frames and records above it are cut as return's jump
// cuts them (the body then ends at kEndBody). No: nothing done, the round is to be opened.
[[gnu::always_inline]] inline Flat::Frameless Flat::frameless_round(Unit* u, const FlatOp* run, OpenRec& q) {
    const FlatOp* const first = run + 1;
    if (first->op != Op::SetInfix) [[unlikely]]
        return first->op == Op::Branch ? branch_round(u, run, q) : Frameless::No;
    // The round's frame must fit as well as the set-word's frames.
    if (first + kSetInfixOps != u->flat + run->c || frames::g_frames.end - frames::g_frames.top <= leaf::kFrames + 2)
        return Frameless::No;
    stack::reset();
    int32_t i = 0;
    if (!set_infix(u, first, q.locals, &i, false)) return Frameless::No;
    return made_round(u, run, q);
}

// frameless_round's record of a round made.
[[gnu::always_inline]] inline Flat::Frameless Flat::made_round(Unit* u, const FlatOp* run, OpenRec& q) {
    q.running = run->b;
    q.step = u->flat + run->c;
    g_counters.loop_rounds++;
    g_counters.frameless_rounds++;
    return Frameless::Made;
}

// frameless_round for a round whose first op is a branch.
[[gnu::noinline]] Flat::Frameless Flat::branch_round(Unit* u, const FlatOp* run, OpenRec& q) {
    const FlatOp& op = run[1];
    const Call& c = *op.call;
    // The branch the whole round, its spec made, and the frames (the round's, the branch's,
    // return's) and the cells it would push fitting.
    if (op.c != run->c || !c.compiled || frames::g_frames.end - frames::g_frames.top < 3 ||
        !Runner::room(c.arg_count + 2))
        return Frameless::No;
    Cell* const out = stack::reset();
    bool on = false;
    const Arg& a = u->args[c.args_from];
    if (!c.pure_branch || !pure::chooses_first(*u, c, u->steps[a.step], q.locals, a.takes, out, &on))
        return Frameless::No;
    if (!on && !(c.flags & P::kTwoWay)) {
        *out = *none::shared();
        stack::g_args.top = out + 1;
        return made_round(u, run, q);
    }
    const Sequence& seq = u->sequences[c.branches[on ? 0 : 1]];
    if (seq.lone_pure >= 0) {
        if (!pure::value(*u, u->steps[seq.lone_pure], out, q.locals)) return Frameless::No;
        stack::g_args.top = out + 1;
        return made_round(u, run, q);
    }
    // A return whose jump ends the running body, the loop's record right above the body's.
    if (seq.lone_exit < 0 || open_count() < 2) return Frameless::No;
    const OpenRec& body = g_open_top[-2];
    const Call& exit = u->calls[u->steps[seq.lone_exit].child];
    if (body.kind != Open::Body || body.depth != P::g_body_depth || P::g_body_depth <= P::g_opaque_depth ||
        !exit.frame_header || !pure::exit_value(*u, exit, out, q.locals))
        return Frameless::No;
    P::record_pending(body.depth, (exit.flags & P::kExitWithValue) ? UnwindKind::Return : UnwindKind::Exit, *out);
    stack::g_args.base = stack::at_index(frames::at_depth(body.depth + 1)->saved_base);
    stack::keep_one();
    frames::set_depth(body.depth);
    g_open_top--;
    g_counters.loop_rounds++;
    g_counters.frameless_rounds++;
    return Frameless::Exited;
}

// Between two rounds of the loop on top, its round just made closed: the interrupt served
// as the native's rounds serve it, the round still the one running, so that an exit the
// handler throws at the loop ends it as one from the round would. False when the code hands
// back: an exit is pending or the unit no longer holds (the loop's rounds go on by the
// native, from the round just made).
[[gnu::noinline]] bool Flat::serve_between_rounds(Unit& u) {
    if (P::exit_pending()) return true;
    interrupt::service();
    return !P::exit_pending() && takes_rounds(u);
}

// The LoopEnd op at `pc`: the loop closed; answers the index after it.
[[gnu::noinline]] int32_t Flat::loop_end(const FlatOp* pc) {
    const OpenRec& q = top_open();
    Cell* const mark = q.mark;
    g_open_top--;
    close_loop(*pc->call, mark);
    return pc->s->value_end;
}

// The loop of the LoopOpen op at r.pc, its arguments made above its frame over its callee
// cell at `mark`: checked as the native checks them and its loop frame and record pushed;
// false when it makes no round (its value is then made and its frame popped).
inline bool Flat::open_loop(const Regs& r, Cell* mark) {
    const FlatOp& op = *r.pc;
    const Call& c = *op.call;
    int32_t left = 1;
    using N = natives::NativeId;
    const auto id = static_cast<N>(c.loop_native);
    if (id == N::Loop || id == N::Repeat) {
        Cell* const count = mark + (id == N::Loop ? 1 : 2);
        natives_loops::float_count_to_integer(count);
        left = integer::get(count);
        if (left < 1) {
            stack::set_result(none::shared());
            Runner::close_call(mark);
            return false;
        }
    } else if (id == N::Foreach) {
        natives_loops::foreach_check();
    }
    frames::push_made(c.loop_header, words::w::body.w1);
    if (c.round_words && !first_round(c, mark + 1)) {
        // foreach over an empty series: no round, unset.
        pop_loop_frame();
        stack::set_result(unset::shared());
        Runner::close_call(mark);
        return false;
    }
    // Its first round opens at once (open_round sets the record's round).
    loop_record(r, mark, left);
    return true;
}

// repeat's word or foreach's words set for the first round, as the native sets them under its
// loop frame (on top), over the native's arguments at `args`; false when foreach makes none.
[[gnu::noinline]] bool Flat::first_round(const Call& c, Cell* args) {
    if (c.loop_native == static_cast<int32_t>(natives::NativeId::Foreach))
        return natives_loops::foreach_round(args, args + 1);
    integer::set(args + 1, 0);
    natives_loops::repeat_round(args, args + 1);
    return true;
}

// The record of the loop of the loop op at r.pc, its loop frame on top, over its native's
// callee cell at `mark` (nullptr when the native pushed the frame).
inline void Flat::loop_record(const Regs& r, Cell* mark, int32_t left) {
    const FlatOp& op = *r.pc;
    OpenRec& q = open_sequence(Open::Loop, false, op.a, left, mark);
    q.caller = r.u;
    q.locals = r.locals;
    q.depth = frames::depth();
    q.ret = r.u->flat + op.c;
    q.next = natives_control::kLoopDone;
    q.running = -1;
}

// An exit pending for the loop frame on top taken: its value left there, its kind answered.
inline Flat::Ended Flat::take_exit() {
    P::g_exit_target = 0;
    *stack::arg(0) = *P::g_exit_value;
    stack::keep_one();
    return P::g_exit_kind == UnwindKind::Continue ? Ended::Continue : Ended::Break;
}

// After a round of block b of the loop of record q (its value the loop frame's only cell):
// the block to run next, or kLoopDone, as the native chooses (while's condition raises
// while-cond for an exit aimed at the loop).
inline int32_t Flat::after_round(OpenRec& q, const Call& c, int32_t b, Ended ended) {
    using N = natives::NativeId;
    constexpr int32_t kDone = natives_control::kLoopDone;
    switch (static_cast<N>(c.loop_native)) {
    case N::Loop: return ended == Ended::Break || --q.left < 1 ? kDone : 0;
    case N::Repeat:
    case N::Foreach: return words_round(q, c, ended);
    case N::Until:
        if (ended != Ended::Done) return ended == Ended::Break ? kDone : 0;
        return truth::holds_strict(stack::arg(0)) ? kDone : 0;
    case N::While:
        if (b == 1) return ended == Ended::Break ? kDone : 0;
        if (ended != Ended::Done) fire(Err::WhileCond);
        return truth::holds_strict(stack::arg(0)) ? 1 : kDone;
    default: return ended == Ended::Break ? kDone : 0;
    }
}

// after_round for repeat and foreach: the next round's word (words) set over the native's
// arguments, under the loop frame on top.
[[gnu::noinline]] int32_t Flat::words_round(OpenRec& q, const Call& c, Ended ended) {
    constexpr int32_t kDone = natives_control::kLoopDone;
    Cell* const args = stack::at_index(frames::top()->saved_base);
    if (c.loop_native == static_cast<int32_t>(natives::NativeId::Foreach))
        return ended != Ended::Break && natives_loops::foreach_round(args, args + 1) ? 0 : kDone;
    if (ended == Ended::Break || --q.left < 1) return kDone;
    natives_loops::repeat_round(args, args + 1);
    return 0;
}

// The loop's frame popped as its owner pops it, the native's value made as it makes it and
// its frame popped, the value at the callee cell `mark` (none: the interpreter's call, which
// the native ends).
inline void Flat::close_loop(const Call& c, Cell* mark) {
    const Cell result =
        c.loop_native == static_cast<int32_t>(natives::NativeId::While) ? *unset::shared() : *stack::arg(0);
    pop_loop_frame();
    stack::set_result(&result);
    if (mark) Runner::close_call(mark);
}

// The loop of record o (already off the record stack) handed back: its rounds finished by
// the native's own code, its value at its callee cell. A round open when the hand-back
// began has just been finished by the interpreter's pieces.
[[gnu::noinline]] void Flat::finish_loop(OpenRec& o) {
    const Call& c = *o.ret->call;
    int32_t next = o.next;
    if (P::exit_pending() && P::g_exit_target != o.depth) {
        next = natives_control::kLoopLeave;
    } else if (o.running >= 0) {
        const Ended ended = P::exit_pending() ? take_exit() : Ended::Done;
        next = after_round(o, c, o.running, ended);
    }
    // The native goes on as it goes on from its start: after a round of its own, by a unit of
    // the loop expression built then (with what that round made: the callees' compiled specs,
    // the words given their functions), so that a unit built on its block's first run takes the
    // same paths as one built on its second. A loop that unit gave back does so again only when
    // the unit is to be built again (specs it waited for arrived, a member it calls changed),
    // which happens a bounded number of times (the specs it waits for; the block's failures).
    const bool compile = o.mark || o.caller->rebuild;
    natives_control::resume_loop(static_cast<natives::NativeId>(c.loop_native), next, o.left, compile);
    if (o.mark) Runner::close_call(o.mark);
}

}  // namespace nuv::units::flat

namespace nuv::units {

void run_flat_loop(Unit* u, int32_t next, int32_t left) { flat::Flat::run_loop(u, next, left); }

}  // namespace nuv::units
