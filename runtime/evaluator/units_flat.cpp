// The flat runner: a unit's flat code run in one loop, function bodies, branches and parens
// included, with a record per construct it opens on one stack shared by every flat run.
#include <algorithm>
#include <iterator>
#include <vector>

#include "runtime/datatypes/integer.h"
#include "runtime/evaluator/natives_control.h"
#include "runtime/evaluator/natives_loops.h"
#include "runtime/evaluator/units_rounds.h"
#include "runtime/evaluator/units_tree.h"
#include "runtime/interrupt.h"
#include "runtime/words.h"

namespace nuv::units {

namespace {

// ---- Running flat code ----

// A construct open in flat code, with what finishing it needs when the code hands back or an
// error unwinds through it. Records of every flat run in progress share one stack; a run's own
// lie above the top it found, its own record first.
enum class Open : uint8_t {
    Run,     // the run's block (sequence 0): its code position and fresh nodes are its caller's
    Paren,   // a paren's sequence, its values pushed
    Branch,  // the chosen branch of if, either or unless under its frame, each value the call's only one
    Infix,   // an operator's frame, its right operand being fetched
    Set,     // a set-word's frame, its value being made at `mark`, above the word's cell
    Cond,    // the frame of if, either or unless, its condition being made at `mark` (item: the branch step)
    Native,  // a native's or action's frame over its callee cell (`callee`), its arguments being
             // fetched (item: the call step), the next one at `mark`
    Body,    // a function body (its sequence 0) under the function's frame
    Loop,    // a loop's frames over its native's arguments (item: the call step; mark: the
             // callee cell), its rounds run by the flat code
    Iter,    // a round of a loop's block (item: its sequence; extra: the loop step) in the
             // frame of its own the round pushes, each value the frame's only one
    AnyAll,  // any's or all's run of its block (item: its sequence; extra: the call step) in the
             // frame of its own the run pushes, each value pushed at `mark` (callee_cell: the
             // native's callee cell, its block and its kept value above it; depth: the depth
             // of the innermost call that ignores pending exits, before the native's)
};

struct OpenRec {
    Open kind;
    bool sub;      // Run: its values pushed, else each made the only cell of the current call
    UnwindKind thrown;  // Loop: a break or continue thrown at the loop frame, for its LoopStep
    int32_t item;  // Run, Paren, Branch, Body: the sequence; Infix: the operator's step
    union {
        int32_t extra; // Paren: its step; Branch: the branch step; Infix: the operator; Body: the call
                       // step, in the caller's unit
        int32_t left;  // Loop: loop's rounds still to make, the open one included
    };
    Cell* mark;    // where the sequence's values go; Infix: the left value; Loop: its callee cell,
                   // or nullptr when the native, which the interpreter called, pushed the loop
                   // frame and makes its own value (the run ends with the loop: a Run record under
                   // it, whose rest is not this run's)
    size_t fresh;  // the fresh-node count when it opened (not Infix)
    int32_t code_level;  // the code stack's level before it opened (not Infix)
    union {
        const collector::FreshScope* scope;  // Run: the caller's fresh scope
        const FlatOp* step;  // Loop: the LoopStep op of the block whose round is open
    };
    union {
        Cell* callee_cell;  // Native
        int32_t running;    // Loop: the block whose round is open (an Iter record above), else -1
    };
    // Body (Loop: caller, ret, depth and locals too):
    Unit* caller;  // Loop: its unit
    Unit* callee;
    const FlatOp* ret;  // Loop: its LoopEnd op
    uint32_t depth;             // the function frame's depth (Loop: its loop frame's)
    union {
        uint32_t saved_body_depth;  // the innermost body's depth before this one
        int32_t next;  // Loop: when handed back between rounds, the block to run next
    };
    Cell* locals;               // the caller's locals register (Loop: the registers' then)
};

std::vector<OpenRec> g_open;
OpenRec* g_open_top = nullptr;   // past the top record
OpenRec* g_open_room = nullptr;  // g_open's end: records are pushed with no size read

[[gnu::noinline]] void grow_open() {
    const ptrdiff_t count = g_open_top - g_open.data();
    g_open.resize(std::max<size_t>(256, 2 * g_open.size()));
    g_open_top = g_open.data() + count;
    g_open_room = g_open.data() + g_open.size();
}
inline OpenRec& push_open() {
    if (g_open_top == g_open_room) [[unlikely]] grow_open();
    return *g_open_top++;
}
inline OpenRec& top_open() { return g_open_top[-1]; }
// The records on the stack: a run's base is kept as a count, as the stack moves when it grows.
inline size_t open_count() { return static_cast<size_t>(g_open_top - g_open.data()); }

inline int32_t code_level() { return static_cast<int32_t>(P::g_code - P::g_codes.base); }

// A record of a sequence opened now: its values go from `mark`, the fresh nodes made from now on
// and the code cells pushed from now on are its own.
inline OpenRec& open_sequence(Open kind, bool sub, int32_t item, int32_t extra, Cell* mark) {
    OpenRec& q = push_open();
    q.kind = kind;
    q.sub = sub;
    q.item = item;
    q.extra = extra;
    q.mark = mark;
    q.fresh = memory::fresh_count();
    q.code_level = code_level();
    return q;
}
inline void set_code_level(int32_t level) { P::g_code = P::g_codes.base + level; }
using P::push_code;
// The index of the expression running in the current code cell's block.
inline void set_index(int32_t at) { P::g_code->w1 = static_cast<uint32_t>(at); }

// The check after anything that may have run code: the unit still holds.
[[gnu::noinline]] bool holds_slow(Unit& u) {
    if (g_settings.deopt_stress) return false;
    if (!revalidate(u)) return false;
    if (g_settings.verify) verify(u);
    return true;
}
[[gnu::always_inline]] inline bool holds(Unit& u) { return u.epoch == watch::g_epoch || holds_slow(u); }
// Before a loop's next round: the unit holds and is not to be built again (else the native
// takes the rounds left, and the loop's next run gets the new unit).
[[gnu::always_inline]] inline bool takes_rounds(Unit& u) { return holds(u) && !u.rebuild; }
// After anything that may have run code: whether the code goes on at the next op (no exit is
// pending, the index reached `i` is `want`, the unit holds); else the body is handed back.
[[gnu::always_inline]] inline bool goes_on(Unit& u, int32_t i, int32_t want) {
    return !P::exit_pending() && i == want && holds(u);
}

// What a call op stands in (see Flat::loop).
enum class Around : uint8_t { None, Paren, Set };

// The state of a flat run between its ops: the unit running, its op, the index reached in the
// block it reads, and the values of the unit's local context in the running call (nullptr
// when none is known).
struct Regs {
    Unit* u;
    const FlatOp* pc;
    int32_t i;
    Cell* locals;
};

class Flat {
  public:
    // Runs the unit's block from its flat code as Runner::sequence runs it from sequence 0.
    static void run(Unit* entry, bool sub, const collector::FreshScope& fresh) {
        const size_t base = open_count();
        open_sequence(Open::Run, sub, 0, 0, stack::g_args.top).scope = &fresh;
        Active active(entry);
        drive(Regs{entry, entry->flat, 0, pure::values_of(entry->local_ctx)}, base);
    }

    // Runs the rest of the rounds of a loop unit (build_loop) for its native, which the
    // interpreter has called and whose loop frame is on top: from the round of block `next`
    // (`left`: loop's rounds still to make), as its LoopOpen goes on over the frame it pushes,
    // to its LoopEnd.
    static void run_loop(Unit* entry, int32_t next, int32_t left) {
        const FlatOp* const open = entry->flat;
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
        // The LoopRun op of block `next`: the first's is after the LoopOpen, the second's after
        // the first's LoopStep.
        const FlatOp* const run = next == 0 ? open + 1 : entry->flat + open[1].c + 1;
        const Regs r{entry, open, open->s->value_end, pure::values_of(entry->local_ctx)};
        loop_record(r, nullptr, left);
        open_round(entry, run);
        // A step of an all-pure block is one op, after the Next op of the step before it.
        drive(Regs{r.u, run + 1 + 2 * step, r.i, r.locals}, base);
    }

    // The rounds of the loop `c` (its record q, whose loop frame is on top) from block *next,
    // while the blocks are all pure: computed in place as units::run_pure computes a block,
    // with nothing shown (no round frame, no code position), each block's value the loop frame's
    // only cell. Answers kRoundsDone when the loop is done, kRoundsStale when the unit no longer
    // holds before a round (a set-word of one set a word it rests on), kRoundsDue when the
    // interrupt is due after a round (block *next to run next), else the step of block *next
    // from which its round is to run (the steps before it done).
    static constexpr int32_t kRoundsDone = -1;
    static constexpr int32_t kRoundsStale = -2;
    static constexpr int32_t kRoundsDue = -3;
    static int32_t pure_rounds(Unit& u, const Call& c, OpenRec& q, int32_t* next) {
        Cell* const locals = pure::values_of(u.local_ctx);
        int32_t from = 0;  // the step of block *next its round goes on from (the steps before it done)
        if (c.loop_native == static_cast<int32_t>(natives::NativeId::While) && fused_while(u, c, next, &from))
            return kRoundsDone;
        for (;; from = 0) {
            if (from == 0 && !takes_rounds(u)) return kRoundsStale;
            const Sequence& seq = u.sequences[c.loop_seqs[*next]];
            if (!seq.all_pure || !round_fits()) break;
            Cell* const out = stack::reset();
            const int32_t missed = rounds::sequence(u, seq, out, locals, from);
            if (missed >= 0) {
                stack::g_args.top = out;
                return missed;
            }
            stack::g_args.top = out + 1;
            g_counters.loop_rounds++;
            const int32_t then = after_round(q, c, *next, Ended::Done);
            if (then < 0) return kRoundsDone;
            *next = then;
            if (interrupt::due()) [[unlikely]] return kRoundsDue;
        }
        return 0;
    }

  private:
    // Whether a pure round fits: the frames it pushes (its own, a set-word's) and the cells its
    // steps write above the arguments base, or it raises.
    static bool round_fits() {
        return frames::g_frames.end - frames::g_frames.top >= 2 &&
               stack::g_args.base + access::kWriteCells < stack::g_args.end;
    }

    // pure_rounds for while when its condition and body both fuse (rounds::fuses): the rounds
    // made with the globals' bounds and watches checked once a run, as are the checks
    // pure_rounds makes before each block (the epoch, the frames and cells a round takes), which
    // give the same answer until a step needs the general path. True when the loop is done;
    // else *next and *from tell where the general rounds go on (nothing done when they do not
    // fuse).
    static bool fused_while(Unit& u, const Call& c, int32_t* next, int32_t* from) {
        if (!takes_rounds(u) || !round_fits()) return false;
        Cell* const out = stack::g_args.base;
        const rounds::Globals g;
        rounds::Fused blocks[2];
        if (!rounds::fuses(u, u.sequences[c.loop_seqs[0]], g, &blocks[0]) ||
            !rounds::fuses(u, u.sequences[c.loop_seqs[1]], g, &blocks[1]))
            return false;
        stack::g_args.top = out + 1;
        g_counters.fused_whiles++;
        return rounds::while_rounds(blocks, g.values, out, next, from);
    }

    // Runs flat code from r until the run whose first record is at `base` is done.
    static void drive(Regs r, size_t base) {
        for (;;) {
            try {
                if (loop(r)) return;
            } catch (const Unwind& unwind) {
                if (take(unwind, base, r)) continue;
                cleanup(base);
                throw;
            } catch (...) {
                cleanup(base);
                throw;
            }
        }
    }

    // The paren of the ParenCall op at `pc` opened around its call, whose callee cell is at
    // `mark` (`fresh` the fresh-node count before it), as its ParenOpen would have: answers the
    // Call op after it.
    static const FlatOp* open_paren(const Unit* u, const FlatOp* pc, Cell* mark, size_t fresh) {
        const FlatOp& op = *pc;
        const Sequence& seq = *op.seq;
        open_sequence(Open::Paren, true, u->steps[op.b].child, op.b, mark).fresh = fresh;
        set_index(op.at);
        push_code(seq.node, seq.head, u->boot);
        set_index(pc[1].at);
        return pc + 1;
    }

    // The values of the callee's local context once its call has entered it at `first` (its
    // arguments[0]).
    static Cell* callee_locals(const Unit* callee, const Call& c, Cell* first) {
        return callee->local_ctx == c.ctx ? first : pure::values_of(callee->local_ctx);
    }

    // Answers true when the run's block is done. The registers live here; every way into
    // take() or hand_back() rebuilds them from the records.
    static bool loop(Regs& io) {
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
            op_Tree: {
                const FlatOp& op = *r.pc;
                const Step& s = *op.s;
                set_index(op.at);
                r.i = Runner(*r.u).full(s);
                if (!goes_on(*r.u, r.i, s.end)) [[unlikely]] {
                    if (Regs t = r; hand_back(t, false)) return true; else r = t;
                    NEXT_OP();
                }
                r.pc++;
                NEXT_OP();
            }
            op_ParenCall:
                around = Around::Paren;
                goto call_op;
            op_Call:
                around = Around::None;
                set_index(r.pc->at);
            call_op: {
                const FlatOp& op = *r.pc;
                const Step& s = *op.s;
                const Call& c = *op.call;
                const size_t fresh = memory::fresh_count();
                Cell* const mark = stack::push(&c.callee);
                Runner::ensure_spec(c);
                Runner runner(*r.u);
                // The arguments and locals are pushed before the frame (nothing observes the
                // order), so that a leaf call needs none.
                if (!leaf::push_cells(*r.u, c, r.locals)) [[unlikely]] {
                    if (around == Around::Paren) r.pc = open_paren(r.u, r.pc, mark, fresh);
                    if (around == Around::Set) [[unlikely]] open_set(r.pc, mark);
                    frames::push_made(c.frame_header, c.name.w1, c.ctx, context::cell_of(c.ctx)->w2);
                    r.i = runner.function_call(s, c, mark, false);
                    r.pc++;
                    NEXT_OP();
                }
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
                        if (!set_leaf(r, mark)) [[unlikely]] {
                            if (Regs t = r; hand_back(t, false)) return true; else r = t;
                            NEXT_OP();
                        }
                    } else {
                        r.pc += 2;
                    }
                    NEXT_OP();
                }
                call_mark = mark;
                call_fresh = fresh;
                goto call_full;
            }
            // The call at r.pc from its frame's push on: its arguments and locals are pushed
            // above its callee cell (call_mark), and its leaf try failed.
            call_full: {
                const FlatOp& op = *r.pc;
                const Call& c = *op.call;
                Cell* const mark = call_mark;
                Unit* const callee = call_unit;
                if (around == Around::Paren) r.pc = open_paren(r.u, r.pc, mark, call_fresh);
                if (around == Around::Set) [[unlikely]] open_set(r.pc, mark);
                {
                    Cell* const top = stack::g_args.top;
                    stack::g_args.top = mark + 1;
                    frames::push_made(c.frame_header, c.name.w1, c.ctx, context::cell_of(c.ctx)->w2);
                    stack::g_args.top = top;
                }
                // With the interrupt due the body is run as the interpreter runs one, which
                // serves it under the call's frame: the check after the call follows.
                if (!callee || !callee->flat || interrupt::due()) [[unlikely]] {
                    Runner runner(*r.u);
                    P::run_body_with(c.ctx, [&] { runner.body(c.body); }, [] {});
                    frames::pop_keep_result();
                    *mark = *(mark + 1);
                    stack::g_args.top = mark + 1;
                    r.pc++;
                    NEXT_OP();
                }
                Cell* const first = mark + 1;
                frames::set_body_flag(frames::top(), true);
                context::enter_call(c.ctx, first);
                const uint32_t depth = frames::depth();
                Cell* const locals = callee_locals(callee, c, first);
                // A body that is one pure expression, or return of one (or exit): its value is
                // the result, as the body's own run gives it.
                const Sequence& body = callee->sequences[0];
                const bool quick =
                    (body.lone_pure >= 0 && Runner::room(1) &&
                     pure::value(*callee, callee->steps[body.lone_pure], stack::g_args.top, locals) &&
                     (stack::g_args.top++, true)) ||
                    (body.lone_exit >= 0 && Runner::room(2) && frames::g_frames.top != frames::g_frames.end &&
                     Runner::exit_value(*callee, callee->calls[callee->steps[body.lone_exit].child], locals));
                if (quick) {
                    *first = *stack::top();
                    frames::pop_keep_result();
                    *mark = *first;
                    stack::g_args.top = first;
                    r.pc++;
                    NEXT_OP();
                }
                OpenRec& b = open_sequence(Open::Body, true, 0, op.a, stack::g_args.top);
                b.caller = r.u;
                b.callee = callee;
                b.ret = r.pc + 1;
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
            op_SetClose:
                set_word_done((--g_open_top)->mark - 1);
                r.i = r.pc->s->end;
                if (!goes_on(*r.u, r.i, r.i)) [[unlikely]] {
                    if (Regs t = r; hand_back(t, false)) return true; else r = t;
                    NEXT_OP();
                }
                r.pc++;
                NEXT_OP();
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
            }
            // The branch op with its condition's truth in branch_on (and room for its frame and
            // arguments).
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
                branch_arguments(c, r.locals, mark, on);
                stack::g_args.top = mark;
                frames::push_made(c.frame_header, c.name.w1);
                open_sequence(Open::Branch, false, si, op.a, mark);
                push_code(seq.node, seq.head, r.u->boot);
                // The block runs in the frame, whose arguments it drops first.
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
                const OpenRec& b = top_open();
                stack::set_result(b.mark);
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
                // Not a leaf: the operator's frame goes under the call's, as InfixOpen pushes it.
                {
                    Cell* const top = stack::g_args.top;
                    stack::g_args.top = left + 1;
                    open_infix(op, left);
                    stack::g_args.top = top;
                }
                r.pc++;
                r.i = next.s->value_end;
                goto call_full;
            }
            op_SetCall:
                // The set-word's frame and the leaf's must fit, and the two cells the set-word
                // and the callee take, as the interpreter pushes them, and the callee's spec made
                // (else SetOpen makes it, under the frame as the interpreter does).
                if (frames::g_frames.end - frames::g_frames.top <= leaf::kFrames || !Runner::room(2) ||
                    !r.pc[1].call->compiled) [[unlikely]]
                    goto op_SetOpen;
                stack::g_args.top++;
                r.pc++;
                around = Around::Set;
                set_index(r.pc->at);
                goto call_op;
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
                const Cell word = block::raw_cells(s.node)[s.end];
                r.i = s.end;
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
        }
#undef NEXT_OP
    }

    // ---- any and all ----

    // The AnyOpen op: the native's call opened as the interpreter makes it (its callee cell,
    // frame and block argument, then the value it keeps), and its run of the block (the code
    // cell, the frame eval_each pushes), under which the block's steps come, each pushing its
    // value at the record's mark.
    [[gnu::noinline]] static void any_open(const Unit& u, const FlatOp& op) {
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

    // The AnyTest op: the value at record q's mark taken as any (`any`) or all takes it; true
    // when the next expression is to run, else the native's value is kept.
    [[gnu::always_inline]] static bool any_test(const OpenRec& q, bool any) {
        stack::g_args.top = q.mark;
        return natives_loops::take_value(q.mark - 1, q.mark, any);
    }

    // The AnyEnd op: the run of the block ended as eval_each ends it, the value kept made the
    // native's and its call closed.
    [[gnu::noinline]] static void any_end() {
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
    [[gnu::noinline]] static int32_t finish_any(const Unit& u, const OpenRec& o, int32_t i, bool value_only) {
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

    // ---- Loops ----

    // The LoopOpen op at `pc`: the loop opened, answering the op after it (its first LoopRun, or
    // the op after its LoopEnd when it makes no round), *i the index reached. When its arguments
    // need the full path the native is called as the Native op calls it; nullptr then when the
    // code does not go on (the index reached is in *i).
    [[gnu::noinline]] static const FlatOp* loop_open(Unit* u, const FlatOp* pc, Cell* locals, int32_t* i) {
        const FlatOp& op = *pc;
        const Step& s = *op.s;
        const Call& c = *op.call;
        Cell* const mark = push_native(op);
        *i = s.value_end;
        if (!Runner::room(c.arg_count) || !pure::arguments_in_room(*u, c, locals)) [[unlikely]] {
            *i = Runner(*u).native_call(s, c, mark, locals);
            if (!goes_on(*u, *i, s.value_end)) return nullptr;
            return u->flat + op.c + 1;
        }
        if (!open_loop(Regs{u, pc, *i, locals}, mark)) return u->flat + op.c + 1;
        if (c.round_words && !takes_rounds(*u)) [[unlikely]] {
            top_open().next = 0;  // the words set for the first round, which the native makes
            return nullptr;
        }
        open_round(u, pc + 1);
        return pc + 2;
    }

    // The LoopRun op at `pc`: a round of its block opened under a frame of its own, as the
    // interpreter runs a block (the LoopOpen and LoopStep ops open the round they go on to).
    [[gnu::noinline]] static void loop_run(Unit* u, const FlatOp* pc) { open_round(u, pc); }
    [[gnu::always_inline]] static void open_round(Unit* u, const FlatOp* pc) {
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
    [[gnu::noinline]] static const FlatOp* loop_step(Unit* u, const FlatOp* pc) {
        const FlatOp& op = *pc;
        Ended ended = Ended::Done;
        if (top_open().kind == Open::Iter) [[likely]] {
            close_in_frame();
            if (interrupt::due()) [[unlikely]] {
                if (!serve_between_rounds(*u)) return nullptr;
            }
            top_open().running = -1;
            if (P::exit_pending()) [[unlikely]] {
                if (P::g_exit_target != top_open().depth) return nullptr;  // it passes through the loop
                ended = take_exit();
            }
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
        open_round(u, run);
        return run + 1;
    }

    // Between two rounds of the loop on top, its round just made closed: the interrupt served
    // as the native's rounds serve it, the round still the one running, so that an exit the
    // handler throws at the loop ends it as one from the round would. False when the code hands
    // back: an exit is pending or the unit no longer holds (the loop's rounds go on by the
    // native, from the round just made).
    [[gnu::noinline]] static bool serve_between_rounds(Unit& u) {
        if (P::exit_pending()) return true;
        interrupt::service();
        return !P::exit_pending() && takes_rounds(u);
    }

    // The LoopEnd op at `pc`: the loop closed; answers the index after it.
    [[gnu::noinline]] static int32_t loop_end(const FlatOp* pc) {
        const OpenRec& q = top_open();
        Cell* const mark = q.mark;
        g_open_top--;
        close_loop(*pc->call, mark);
        return pc->s->value_end;
    }

    // The Exit op at r.pc: the exit recorded as the tree runner records it (Runner::quick_exit),
    // its value read with the registers' locals; Tree, with nothing done, when it must be the
    // tree runner's.
    // Then, when the body it is aimed at is this run's with only branches and loops it runs
    // between, the exit is a jump: they are closed as an exit passing closes them, the body ends
    // and the registers are the caller's after the call (Jumped); else it is pending (Pending).
    enum class Exited : uint8_t { Tree, Jumped, Pending };
    [[gnu::noinline]] static Exited exit_step(Regs& r) {
        const FlatOp& op = *r.pc;
        const Call& c = *op.call;
        set_index(op.at);
        if (frames::g_frames.top == frames::g_frames.end || !Runner::room(2)) return Exited::Tree;
        // The records of this run under which the exit stands: only branches and loops above
        // the innermost body, whose frames (the natives', the loops', the rounds') carry no
        // body flag, so that body is the one pending_exit_target finds.
        constexpr uint32_t kPassed = (1u << static_cast<uint32_t>(Open::Iter)) | (1u << static_cast<uint32_t>(Open::Loop)) |
                                     (1u << static_cast<uint32_t>(Open::Branch));
        const OpenRec* const records = g_open.data();
        const size_t top = open_count();
        size_t t = top;
        while (t > 0 && ((kPassed >> static_cast<uint32_t>(records[t - 1].kind)) & 1)) t--;
        const bool jump = t > 0 && records[t - 1].kind == Open::Body && records[t - 1].depth == P::g_body_depth &&
                          P::g_body_depth > P::g_opaque_depth;
        const uint32_t target = jump ? P::g_body_depth : P::pending_exit_target(frames::depth());
        if (!target || !pure::exit_value(*r.u, c, stack::g_args.top, r.locals)) return Exited::Tree;
        stack::g_args.top++;
        P::record_pending(target, (c.flags & P::kExitWithValue) ? UnwindKind::Return : UnwindKind::Exit,
                          *stack::top());
        if (!jump) return Exited::Pending;
        if (t < top) {
            // The frames of the constructs passed (rounds', loops', natives') keep no function
            // context: popping them one by one leaves what cutting the frames back to the body's
            // leaves, its base that of the lowest of them, and the body's end drops their code
            // cells and fresh nodes with its own.
            const uint32_t depth = records[t - 1].depth;
            stack::g_args.base = stack::at_index(frames::at_depth(depth + 1)->saved_base);
            stack::keep_one();
            frames::set_depth(depth);
            g_open_top = g_open.data() + t;
        }
        end_body(r);
        return Exited::Jumped;
    }

    // How a round of a loop's block ended.
    enum class Ended : uint8_t { Done, Continue, Break };

    // The loop of the LoopOpen op at r.pc, its arguments made above its frame over its callee
    // cell at `mark`: checked as the native checks them and its loop frame and record pushed;
    // false when it makes no round (its value is then made and its frame popped).
    static bool open_loop(const Regs& r, Cell* mark) {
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
    [[gnu::noinline]] static bool first_round(const Call& c, Cell* args) {
        if (c.loop_native == static_cast<int32_t>(natives::NativeId::Foreach))
            return natives_loops::foreach_round(args, args + 1);
        integer::set(args + 1, 0);
        natives_loops::repeat_round(args, args + 1);
        return true;
    }

    // The record of the loop of the loop op at r.pc, its loop frame on top, over its native's
    // callee cell at `mark` (nullptr when the native pushed the frame).
    static void loop_record(const Regs& r, Cell* mark, int32_t left) {
        const FlatOp& op = *r.pc;
        OpenRec& q = open_sequence(Open::Loop, false, op.a, left, mark);
        q.caller = r.u;
        q.locals = r.locals;
        q.depth = frames::depth();
        q.ret = r.u->flat + op.c;
        q.next = natives_control::kLoopDone;
        q.running = -1;
    }

    // The sequence on top, run in the top frame (a chosen branch, a loop's round), has made its
    // value: the frame popped, the value the only cell of the frame under it (of if's or
    // either's call, of the loop frame), as the interpreter's run of a block in a frame ends.
    [[gnu::always_inline]] static void close_in_frame() {
        const OpenRec& b = top_open();
        stack::set_result(b.mark);
        --P::g_code;
        memory::drop_fresh(b.fresh);
        g_open_top--;
        frames::pop_keep_result();
    }

    // An exit pending for the loop frame on top taken: its value left there, its kind answered.
    static Ended take_exit() {
        P::g_exit_target = 0;
        *stack::arg(0) = *P::g_exit_value;
        stack::keep_one();
        return P::g_exit_kind == UnwindKind::Continue ? Ended::Continue : Ended::Break;
    }

    // After a round of block b of the loop of record q (its value the loop frame's only cell):
    // the block to run next, or kLoopDone, as the native chooses (while's condition raises
    // while-cond for an exit aimed at the loop).
    static int32_t after_round(OpenRec& q, const Call& c, int32_t b, Ended ended) {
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
    [[gnu::noinline]] static int32_t words_round(OpenRec& q, const Call& c, Ended ended) {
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
    static void close_loop(const Call& c, Cell* mark) {
        const Cell result =
            c.loop_native == static_cast<int32_t>(natives::NativeId::While) ? *unset::shared() : *stack::arg(0);
        pop_loop_frame();
        stack::set_result(&result);
        if (mark) Runner::close_call(mark);
    }

    // The loop of record o (already off the record stack) handed back: its rounds finished by
    // the native's own code, its value at its callee cell. A round open when the hand-back
    // began has just been finished by the interpreter's pieces.
    // An exit pending for a frame below the loop on top (its round closed) passes through it:
    // the loop's frame popped as its owner pops it when the native leaves, and the native's.
    static void leave_loop() {
        const OpenRec& q = top_open();
        Cell* const mark = q.mark;
        g_open_top--;
        pop_loop_frame();
        if (mark) Runner::close_call(mark);
    }

    // The loop frame on top popped as the native's owner of it pops it.
    static void pop_loop_frame() { const frames::Owner owner{frames::Owner::Adopt{}}; }

    [[gnu::noinline]] static void finish_loop(OpenRec& o) {
        const Call& c = *o.ret->call;
        int32_t next = o.next;
        if (P::exit_pending() && P::g_exit_target != o.depth) {
            next = natives_control::kLoopLeave;
        } else if (o.running >= 0) {
            const Ended ended = P::exit_pending() ? take_exit() : Ended::Done;
            next = after_round(o, c, o.running, ended);
        }
        natives_control::resume_loop(static_cast<natives::NativeId>(c.loop_native), next, o.left);
        if (o.mark) Runner::close_call(o.mark);
    }

    // The operator of an InfixOpen or InfixCall op over its left value at `mark` (the top
    // `mark` + 1): its frame pushed with that value as its first argument, and its record.
    [[gnu::always_inline]] static void open_infix(const FlatOp& op, Cell* mark) {
        stack::g_args.top = mark;
        frames::push_made(op.call->frame_header, op.call->name.w1);
        stack::g_args.top = mark + 1;
        OpenRec& q = push_open();
        q.kind = Open::Infix;
        q.item = op.a;
        q.extra = op.b;
        q.mark = mark;
    }

    // The leading arguments of a call whose arguments are all pure, pushed and checked; false
    // (the stack as it was) when one needs the full path.
    [[gnu::always_inline]] static bool pure_arguments(Unit& u, const Call& c, const Cell* locals) {
        return pure::arguments(u, c, locals);
    }

    // Whether the condition of if, either or unless whose arguments are pure (the condition,
    // then literal blocks the native takes) chooses the first block, decided with no cell made
    // when it is a comparison; `scratch` is a free cell. False when the condition needs the full
    // path.
    [[gnu::always_inline]] static bool condition(Unit& u, const Call& c, const Cell* locals, Cell* scratch, bool* on) {
        const Arg& a = u.args[c.args_from];
        return c.pure_branch && pure::chooses_first(u, c, u.steps[a.step], locals, a.takes, scratch, on);
    }

    // The arguments of if, either or unless as the interpreter leaves them under its frame: the
    // condition's value, then the blocks.
    static void branch_arguments(const Call& c, const Cell* locals, Cell* mark, bool on) {
        if (c.logic_condition) {
            // The comparison's logic! is written over its left operand, as the interpreter's.
            *mark = *pure::read(c.condition->left, locals);
            mark->header = static_cast<uint32_t>(T::Logic);
            mark->w1 = on ? 1 : 0;
        }
        mark[1] = c.blocks[0];
        if (c.arg_count == 3) mark[2] = c.blocks[1];
    }

    // Between two expressions of the sequence of record q, as the block loop does.
    static void next(const OpenRec& q) {
        if (q.sub) {
            stack::g_args.top = q.mark;
        } else {
            stack::set_result(q.mark);
            stack::reset();
        }
        if (q.kind == Open::Run) {
            q.scope->release();
        } else {
            memory::drop_fresh(q.fresh);
        }
    }

    // The Native op: the call made under its frame, its result over the callee cell pushed
    // first. Answers the index after its arguments.
    [[gnu::noinline]] static int32_t native_step(Unit& u, const FlatOp& op, const Cell* locals) {
        return Runner(u).native_call(*op.s, *op.call, push_native(op), locals);
    }

    // The SetCall op's call at r.pc ran as a leaf, its value at `mark`, above its set-word's
    // cell's place: the word set as SetClose sets it and the registers at the op after it;
    // false when the code does not go on there (the set-word re-set a word the unit rests on).
    [[gnu::always_inline]] static bool set_leaf(Regs& r, Cell* mark) {
        const FlatOp& op = r.pc[-1];
        const Step& s = *op.s;
        r.i = s.end;
        r.pc += 3;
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

    // The SetCall op's set-word opened as the Call op at pc after it begins its full call, its
    // callee cell at `mark`: the set-word's frame and cell under the callee cell as SetOpen
    // pushes them.
    [[gnu::noinline]] static void open_set(const FlatOp* pc, Cell* mark) {
        // A callee that is no leaf as its unit stands: the set-word runs as SetOpen from now on.
        if (const Unit* const body = leaf::held_unit(*pc->call); body && !body->leaf) pc[-1].op = Op::SetOpen;
        Cell* const top = stack::g_args.top;
        stack::g_args.top = mark - 1;
        set_open(pc[-1]);
        stack::g_args.top = top;
    }

    // The callee cell of a Native or NativeOpen op's call pushed, the callee's spec made and the
    // frame pushed over it; answers the callee cell.
    static Cell* push_native(const FlatOp& op) {
        const Call& c = *op.call;
        set_index(op.at);
        P::check_machine_stack();
        Cell* const mark = stack::push(&c.callee);
        Runner::ensure_spec(c);
        frames::push_made(c.frame_header, c.name.w1);
        return mark;
    }

    // The NativeOpen op: the callee cell pushed, the frame over it and the record whose
    // arguments come next.
    [[gnu::noinline]] static void native_open(const FlatOp& op) {
        Cell* const mark = push_native(op);
        OpenRec& q = push_open();
        q.kind = Open::Native;
        q.item = op.a;
        q.callee_cell = mark;
        q.mark = mark + 1;
    }

    // The SetOpen op: the set-word's frame, the word's cell above it and the record whose
    // value comes next.
    [[gnu::noinline]] static void set_open(const FlatOp& op) {
        set_index(op.at);
        Cell* const target = push_set_word(op);
        OpenRec& q = push_open();
        q.kind = Open::Set;
        q.item = op.a;
        q.mark = target + 1;
    }

    // The set-word of a SetOpen or SetCall op opened on the top: its frame pushed and its cell
    // over it, which is answered.
    static Cell* push_set_word(const FlatOp& op) {
        frames::push_made(static_cast<uint32_t>(op.c), op.s->cell.w1);
        return stack::push(&op.s->cell);
    }

    // The BranchOpen op: the record of the condition to come and the frame over it.
    [[gnu::noinline]] static void branch_open(const FlatOp& op) {
        set_index(op.at);
        P::check_machine_stack();
        Runner::ensure_spec(*op.call);
        OpenRec& q = push_open();
        q.kind = Open::Cond;
        q.item = op.a;
        q.mark = stack::g_args.top;
        frames::push_made(op.call->frame_header, op.call->name.w1);
    }

    // The BranchTest op: the condition made at its record's mark (the frame's arguments[0])
    // checked, the literal blocks after it as their arguments, its truth as the native tests it
    // (either raises no-return for unset!). if's false condition leaves none and pops the frame;
    // else the chosen branch's sequence is open in the frame, whose arguments it drops.
    enum class Chosen : uint8_t { None, First, Second };
    [[gnu::noinline]] static Chosen branch_test(Unit& u, const FlatOp& op) {
        const Call& c = *op.call;
        Cell* const mark = (--g_open_top)->mark;
        check_argument(u, c, 0);
        mark[1] = c.blocks[0];
        if (c.arg_count == 3) mark[2] = c.blocks[1];
        stack::g_args.top = mark + c.arg_count;
        const bool two_way = c.flags & P::kTwoWay;
        const bool on = Runner::condition_holds(c, mark);
        if (!on && !two_way) {
            stack::set_result(none::shared());
            frames::pop_keep_result();
            return Chosen::None;
        }
        const int32_t si = c.branches[on ? 0 : 1];
        const Sequence& seq = u.sequences[si];
        stack::g_args.top = mark;
        open_sequence(Open::Branch, false, si, op.a, mark);
        push_code(seq.node, seq.head, u.boot);
        if (seq.steps.empty()) stack::push(unset::shared());
        return on ? Chosen::First : Chosen::Second;
    }

    // Argument `k` of call `c`, the top value, checked against its spec entry: script
    // expect-arg where it does not take it.
    [[gnu::noinline]] static void check_argument(const Unit& u, const Call& c, int32_t k) {
        const Arg& a = u.args[c.args_from + k];
        if (a.checked) return;
        const T got = stack::top_type();
        const auto id = static_cast<uint32_t>(got);
        const bool taken = id < 64 ? ((a.takes >> id) & 1) : typeset::has(&c.spec[2 * k + 1], got);
        if (!taken) [[unlikely]] P::fire_arg_type(c.compiled, 2 * k, &c.name, got);
    }

    // A native or action whose arguments are fetched under its frame, over its callee cell at
    // `mark`: called (unless an exit is pending), its frame popped, its result at `mark`.
    [[gnu::noinline]] static void call_native(const Call& c, Cell* mark) {
        if (!P::exit_pending()) [[likely]] Runner::native(c);
        Runner::close_call(mark);
    }

    // A set-word's value is there above its cell `target`: the word set (unless an exit is
    // pending), the value in the cell, the set-word's frame popped.
    [[gnu::noinline]] static void set_word_done(Cell* target) {
        if (!P::exit_pending()) [[likely]] P::set_word(target);
        *stack::arg(0) = *(target + 1);
        frames::pop_keep_result();
    }

    // The SetCall op's word set where it is not written in place, its value at target + 1: as
    // SetOpen and SetClose set it, under the set-word's frame over its cell at `target`.
    [[gnu::noinline]] static void set_word_framed(const FlatOp& op, Cell* target) {
        stack::g_args.top = target;
        push_set_word(op);
        stack::g_args.top = target + 2;
        set_word_done(target);
    }

    // An operator's right operand is there: checked against its spec and the operator called
    // under its frame, which is popped.
    static void finish_infix(const Unit& u, const Infix& in) {
        const Call& c = u.calls[in.call];
        if (!P::exit_pending()) [[likely]] {
            const T got = stack::top_type();
            const auto id = static_cast<uint32_t>(got);
            const Arg& a = u.args[c.args_from];
            const bool taken = id < 64 ? ((a.takes >> id) & 1) : typeset::has(&c.spec[3], got);
            if (!taken) [[unlikely]] P::fire_arg_type(c.compiled, 2, &c.name, got);
            Runner::native(c);
        }
        frames::pop_keep_result();
    }

    // An operator's right operand is there, above its left value under its frame: the two
    // computed in place as its call would compute them and the frame popped; false, with
    // nothing done, when the call must be made.
    [[gnu::always_inline]] static bool operate_in_frame(const Unit& u, const Infix& in) {
        const Call& c = u.calls[in.call];
        Cell* const left = stack::g_args.base;
        if (stack::g_args.top != left + 2 || P::exit_pending() ||
            !pure::operate(c.fast, c.fast_left, c.fast_right, left, left + 1, left))
            return false;
        frames::pop_keep_result();
        g_counters.operated_in_frame++;
        return true;
    }

    // The body on top has run (its value last pushed): its result, its frame popped, and the
    // caller's unit and op after the call.
    [[gnu::always_inline]] static void end_body(Regs& r) {
        const OpenRec& b = *--g_open_top;  // nothing below pushes a record
        *stack::arg(0) = *stack::top();
        if (P::g_exit_target == b.depth) [[unlikely]] {
            P::g_exit_target = 0;
            *stack::arg(0) = *P::g_exit_value;
            stack::keep_one();
        }
        leave_body(b, r);
    }

    // The body of record b (already off the record stack) has its result in its frame: the
    // frame goes, the result takes the call's place (the callee cell under the frame's
    // arguments), and the caller goes on after the call.
    [[gnu::always_inline]] static void leave_body(const OpenRec& b, Regs& r) {
        P::g_body_depth = b.saved_body_depth;
        set_code_level(b.code_level);
        memory::drop_fresh(b.fresh);
        end_run(b.callee);
        Cell* const callee = stack::g_args.base - 1;
        frames::pop_keep_result();
        *callee = *(callee + 1);
        stack::g_args.top = callee + 1;
        r.u = b.caller;
        r.pc = b.ret;
        r.i = r.u->steps[b.extra].value_end;
        r.locals = b.locals;
    }

    // The unit no longer holds, or an exit is pending, at index i: the open constructs of the
    // current body (or of the run's block) are finished by the interpreter's pieces, innermost
    // first (`value_only`: the innermost expression has its value; its operators may follow).
    // Answers true when the run's block is done; else the body has ended and the registers are
    // the caller's, at its check after the call.
    [[gnu::noinline]] static bool hand_back(Regs& r, bool value_only) {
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
                --P::g_code;
                memory::drop_fresh(o.fresh);
                g_open_top--;
                frames::pop_keep_result();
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
            case Open::Loop:
            case Open::AnyAll: break;
            }
            value_only = true;
        }
    }

    // An exit thrown at a body of this run ends that body as the body's own run would take it:
    // the records above it are closed and the caller goes on after the call.
    static bool take(const Unwind& unwind, size_t base, Regs& r) {
        if (unwind.kind == UnwindKind::Break || unwind.kind == UnwindKind::Continue) return take_loop(unwind, base, r);
        if (unwind.kind != UnwindKind::Return && unwind.kind != UnwindKind::Exit) return false;
        OpenRec* const records = g_open.data();
        const size_t top = open_count();
        size_t t = top;
        while (t > base && !(records[t - 1].kind == Open::Body && records[t - 1].depth == unwind.target)) t--;
        if (t == base) return false;
        const OpenRec b = records[t - 1];
        for (size_t k = top; k > t; k--) {
            if (records[k - 1].kind == Open::Body) end_run(records[k - 1].callee);
            if (records[k - 1].kind == Open::AnyAll) P::g_opaque_depth = records[k - 1].depth;
        }
        g_open_top = records + t - 1;
        leave_body(b, r);
        return true;
    }

    // A break or continue thrown at a loop of this run during a round of one of its blocks:
    // the records above the loop's are closed and its LoopStep takes the exit, whose value the
    // unwinding left in the loop frame.
    static bool take_loop(const Unwind& unwind, size_t base, Regs& r) {
        OpenRec* const records = g_open.data();
        const size_t top = open_count();
        size_t t = top;
        while (t > base && !(records[t - 1].kind == Open::Loop && records[t - 1].depth == unwind.target)) t--;
        if (t == base || records[t - 1].running < 0) return false;
        for (size_t k = top; k > t; k--) {
            const OpenRec& o = records[k - 1];
            if (o.kind == Open::AnyAll) P::g_opaque_depth = o.depth;
            if (o.kind != Open::Body) continue;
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

    // An unwinding leaves the run: every record it opened is closed.
    static void cleanup(size_t base) {
        OpenRec* const records = g_open.data();
        for (size_t k = open_count(); k > base; k--) {
            const OpenRec& o = records[k - 1];
            if (o.kind == Open::Body) {
                P::g_body_depth = o.saved_body_depth;
                end_run(o.callee);
            }
            if (o.kind == Open::AnyAll) P::g_opaque_depth = o.depth;
        }
        set_code_level(records[base].code_level);
        g_open_top = records + base;
    }
};

}  // namespace

void run_flat(Unit* u, bool sub, const collector::FreshScope& fresh) { Flat::run(u, sub, fresh); }
void run_flat_loop(Unit* u, int32_t next, int32_t left) { Flat::run_loop(u, next, left); }

}  // namespace nuv::units
