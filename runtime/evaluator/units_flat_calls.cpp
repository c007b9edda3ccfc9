// The flat runner's ops that run out of line: a native's call, a set-word and a branch opened
// under their frames and closed, an argument checked, and the exit op.
#include "runtime/evaluator/units_flat.h"

namespace nuv::units::flat {

// The Exit op at r.pc: the exit recorded as the tree runner records it (Runner::quick_exit),
// its value read with the registers' locals; Tree, with nothing done, when it must be the
// tree runner's.
// Then, when the body it is aimed at is this run's with only branches and loops it runs
// between, the exit is a jump: they are closed as an exit passing closes them, the body ends
// and the registers are the caller's after the call (Jumped); else it is pending (Pending).
[[gnu::noinline]] Flat::Exited Flat::exit_step(Regs& r) {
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
    const bool jump = t > 0 && is_body(records[t - 1]) && records[t - 1].depth == P::g_body_depth &&
                      P::g_body_depth > P::g_opaque_depth;
    const uint32_t target = jump ? P::g_body_depth : P::pending_exit_target(frames::depth());
    if (!target || !pure::exit_value(*r.u, c, stack::g_args.top, r.locals)) return Exited::Tree;
    stack::g_args.top++;
    P::record_pending(target, (c.flags & P::kExitWithValue) ? UnwindKind::Return : UnwindKind::Exit,
                      *stack::top());
    if (!jump) return Exited::Pending;
    if (t < top || records[t - 1].kind == Open::BodyBranch) {
        // The frames of the constructs passed (rounds', loops', natives', a BodyBranch's
        // branch) keep no function context: popping them one by one leaves what cutting the
        // frames back to the body's leaves, its base that of the lowest of them, and the
        // body's end drops their code cells and fresh nodes with its own.
        const uint32_t depth = records[t - 1].depth;
        stack::g_args.base = stack::at_index(frames::at_depth(depth + 1)->saved_base);
        stack::keep_one();
        frames::set_depth(depth);
        g_open_top = g_open.data() + t;
    }
    end_body(r);
    return Exited::Jumped;
}

// The Native op: the call made under its frame, its result over the callee cell pushed
// first. Answers the index after its arguments.
[[gnu::noinline]] int32_t Flat::native_step(Unit& u, const FlatOp& op, const Cell* locals) {
    return Runner(u).native_call(*op.s, *op.call, push_native(op), locals);
}

// The SetCall op's set-word opened as the Call op at pc after it begins its full call, its
// callee cell at `mark`: the set-word's frame and cell under the callee cell as SetOpen
// pushes them.
[[gnu::noinline]] void Flat::open_set(const FlatOp* pc, Cell* mark) {
    // A callee that is no leaf as its unit stands: the set-word runs as SetOpen from now on.
    if (const Unit* const body = leaf::held_unit(*pc->call); body && !body->leaf()) pc[-1].op = Op::SetOpen;
    Cell* const top = stack::g_args.top;
    stack::g_args.top = mark - 1;
    set_open(pc[-1]);
    stack::g_args.top = top;
}

// The NativeOpen op: the callee cell pushed, the frame over it and the record whose
// arguments come next.
[[gnu::noinline]] void Flat::native_open(const FlatOp& op) {
    Cell* const mark = push_native(op);
    OpenRec& q = push_open();
    q.kind = Open::Native;
    q.item = op.a;
    q.callee_cell = mark;
    q.mark = mark + 1;
}

// The RefinedOpen op: the path held, the callee cell and its frame pushed over it, and the
// record whose arguments come next: 1. Else nothing pushed: 0 when the step is to run as
// run_refined runs it (no room for its arguments here), -1 when the path no longer reaches
// the member (the interpreter makes the call).
[[gnu::noinline]] int32_t Flat::refined_begin(Unit& u, const FlatOp& op) {
    const Step& s = *op.s;
    const Refined& r = u.refined[s.child];
    if (!refined_holds(u, s)) [[unlikely]] return -1;
    const Call& c = *op.call;
    if (!Runner::room(c.total / 2 + 3)) [[unlikely]] return 0;
    stack::push(&r.path);
    P::check_machine_stack();
    Cell* const mark = stack::push(&c.callee);
    Runner::ensure_spec(c);
    Runner::push_frame(c);
    OpenRec& q = push_open();
    q.kind = Open::Refined;
    q.item = op.a;
    q.callee_cell = mark;
    q.mark = mark + 1;
    g_counters.refined_args++;
    return 1;
}

// The RefinedFetch op's argument made in place on the top and checked; false, nothing
// pushed, when its step is to be made by the tree runner. The RefinedOpen made room for it.
[[gnu::noinline]] bool Flat::refined_fetch(Unit& u, const FlatOp& op, const Cell* locals) {
    const Arg& a = u.args[op.b];
    Cell* const out = stack::g_args.top;
    if (!pure::fetched(u, op.fetch, u.steps[a.step], out, locals)) return false;
    stack::g_args.top = out + 1;
    check_entry(*op.call, a, op.c);
    return true;
}

// The SetOpen op: the set-word's frame, the word's cell above it and the record whose
// value comes next.
[[gnu::noinline]] void Flat::set_open(const FlatOp& op) {
    set_index(op.at);
    Cell* const target = push_set_word(op);
    OpenRec& q = push_open();
    q.kind = Open::Set;
    q.item = op.a;
    q.mark = target + 1;
}

// The set-word of a SetOpen or SetCall op opened on the top: its frame pushed and its cell
// over it, which is answered.
inline Cell* Flat::push_set_word(const FlatOp& op) {
    frames::push_made(static_cast<uint32_t>(op.c), op.s->cell.w1);
    return stack::push(&op.s->cell);
}

namespace {

// The argument on top, of spec entry `entry`, checked as fetch_one checks it: script
// expect-arg where it does not take it.
[[gnu::always_inline]] inline void check_on_top(const Call& c, const Arg& a, int32_t entry) {
    if (a.checked) return;
    const T got = stack::top_type();
    const auto id = static_cast<uint32_t>(got);
    const bool taken = id < 64 ? ((a.takes >> id) & 1) : typeset::has(&c.spec[entry + 1], got);
    if (!taken) [[unlikely]] P::fire_arg_type(c.compiled, entry, &c.name, got);
}

}  // namespace

// The BranchOpen op: the record of the condition to come and the frame over it.
[[gnu::noinline]] void Flat::branch_open(const FlatOp& op) {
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
[[gnu::noinline]] Flat::Chosen Flat::branch_test(Unit& u, const FlatOp& op) {
    const Call& c = *op.call;
    Cell* const mark = (--g_open_top)->mark;
    check_on_top(c, u.args[c.args_from], 0);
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

void Flat::check_entry(const Call& c, const Arg& a, int32_t entry) { check_on_top(c, a, entry); }

// Argument `k` of call `c`, the top value, checked as check_entry checks it.
[[gnu::noinline]] void Flat::check_argument(const Unit& u, const Call& c, int32_t k) {
    check_on_top(c, u.args[c.args_from + k], 2 * k);
}

// A native or action whose arguments are fetched under its frame, over its callee cell at
// `mark`: called (unless an exit is pending), its frame popped, its result at `mark`.
[[gnu::noinline]] void Flat::call_native(const Call& c, Cell* mark) {
    if (!P::exit_pending()) [[likely]] Runner::native(c);
    Runner::close_call(mark);
}

// A set-word's value is there above its cell `target`: the word set (unless an exit is
// pending), the value in the cell, the set-word's frame popped.
[[gnu::noinline]] void Flat::set_word_done(Cell* target) {
    if (!P::exit_pending()) [[likely]] P::set_word(target);
    *stack::arg(0) = *(target + 1);
    frames::pop_keep_result();
}

// The SetClose op of set-word step s: its value is there above its cell `target`, its word set
// as set_word_done sets it, a local of the running call (`locals`) where it lies.
[[gnu::noinline]] void Flat::set_close(const Step& s, Cell* target, Cell* locals) {
    if (s.left.src != Src::Local || !locals || P::exit_pending()) [[unlikely]] {
        set_word_done(target);
        return;
    }
    locals[s.left.index] = *target = *(target + 1);
    frames::pop_known_keep_result<false>();
}

// The SetCall op's word set where it is not written in place, its value at target + 1: as
// SetOpen and SetClose set it, under the set-word's frame over its cell at `target`.
[[gnu::noinline]] void Flat::set_word_framed(const FlatOp& op, Cell* target) {
    stack::g_args.top = target;
    push_set_word(op);
    stack::g_args.top = target + 2;
    set_word_done(target);
}

}  // namespace nuv::units::flat
