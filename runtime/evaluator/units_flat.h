// The flat runner's shared part: the records of the constructs open in flat code, the
// registers of a run and the runner's class. The runner is four translation units, each
// including this: units_flat.cpp (the op loop), units_flat_calls.cpp (the call, set-word,
// branch and exit ops it runs out of line), units_flat_loops.cpp (loops, any/all and try) and
// units_flat_back.cpp (handing back to the interpreter and unwinding). The record helpers they
// use on their paths are inline here.
#pragma once
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "runtime/evaluator/natives_loops.h"
#include "runtime/evaluator/units_tree.h"

namespace nuv::units::flat {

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
    Body,    // a function body (its sequence 0) under the function's frame; for the call of a
             // ParenCall's paren, which opens no record, its code level is the paren's
    BodyBranch,  // a Body whose sequence 0 is one branch, its chosen block open under the branch's
                 // frame and ending the body: one record for the two (item: the block's
                 // sequence; extra: the branch step; its values each made the frame's only one)
    Loop,    // a loop's frames over its native's arguments (item: the call step; mark: the
             // callee cell), its rounds run by the flat code
    Iter,    // a round of a loop's block (item: its sequence; extra: the loop step) in the
             // frame of its own the round pushes, each value the frame's only one
    AnyAll,  // any's or all's run of its block (item: its sequence; extra: the call step) in the
             // frame of its own the run pushes, each value pushed at `mark` (callee_cell: the
             // native's callee cell, its block and its kept value above it; depth: the depth
             // of the innermost call that ignores pending exits, before the native's)
    Refined, // a Native whose call is a path's with refinements (item: the Refined step): the
             // held path under its callee cell, its arguments in the order the unit lays them
    Try,     // try's or try/all's run of its block (item: its sequence; extra: the call step) in
             // the frame of its own the run pushes over the native's catching frame, each value
             // the frame's only one (callee_cell: the native's callee cell, under its block;
             // depth: the catching frame's; caller, ret, locals: where a caught unwinding goes on)
};

struct OpenRec {
    Open kind;
    bool sub;      // Run: its values pushed, else each made the only cell of the current call
    UnwindKind thrown;  // Loop: a break or continue thrown at the loop frame, for its LoopStep
    int32_t item;  // Run, Paren, Branch, Body, BodyBranch: the sequence; Infix: the operator's step
    union {
        int32_t extra; // Paren: its step; Branch, BodyBranch: the branch step; Infix: the operator;
                       // Body: the call step, in the caller's unit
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
        int32_t after;      // Body, BodyBranch: the caller's index after the call's value
    };
    // Body and BodyBranch (Loop: caller, ret, depth and locals too):
    Unit* caller;  // Loop: its unit
    Unit* callee;
    const FlatOp* ret;  // Loop: its LoopEnd op
    uint32_t depth;             // the function frame's depth (Loop: its loop frame's)
    union {
        uint32_t saved_body_depth;  // the innermost body's depth before this one
        uint32_t saved_opaque;      // Try: the innermost call ignoring pending exits before it
        int32_t next;  // Loop: when handed back between rounds, the block to run next
    };
    Cell* locals;               // the caller's locals register (Loop: the registers' then)
};

// An allocator that leaves what it makes unwritten: the open records are written as they are
// pushed, so the stack's growth writes (and takes the pages of) none of its new room.
template <typename T>
struct Unwritten : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = Unwritten<U>;
    };
    Unwritten() = default;
    template <typename U>
    Unwritten(const Unwritten<U>&) noexcept {}
    template <typename U>
    void construct(U* at) noexcept {
        ::new (static_cast<void*>(at)) U;
    }
    template <typename U, typename... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};
using OpenStack = std::vector<OpenRec, Unwritten<OpenRec>>;
static_assert(std::is_trivially_default_constructible_v<OpenRec> && std::is_trivially_copyable_v<OpenRec>);

extern OpenStack g_open;
extern OpenRec* g_open_top;   // past the top record
extern OpenRec* g_open_room;  // g_open's end: records are pushed with no size read

void grow_open();
inline OpenRec& push_open() {
    if (g_open_top == g_open_room) [[unlikely]] grow_open();
    return *g_open_top++;
}
inline OpenRec& top_open() { return g_open_top[-1]; }
// The records on the stack: a run's base is kept as a count, as the stack moves when it grows.
inline size_t open_count() { return static_cast<size_t>(g_open_top - g_open.data()); }

inline int32_t code_level() { return static_cast<int32_t>(P::g_code - P::g_codes.base); }

// Whether record q is a function body's (Body or BodyBranch).
inline bool is_body(const OpenRec& q) { return q.kind == Open::Body || q.kind == Open::BodyBranch; }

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
bool holds_slow(Unit& u);
[[gnu::always_inline]] inline bool holds(Unit& u) { return u.epoch == watch::g_epoch || holds_slow(u); }
// Before a loop's next round: the unit holds and is not to be built again (else the native
// takes the rounds left, and the loop's next run gets the new unit).
[[gnu::always_inline]] inline bool takes_rounds(Unit& u) { return holds(u) && !u.rebuild; }
// After anything that may have run code: whether the code goes on at the next op (no exit is
// pending, the index reached `i` is `want`, the unit holds); else the body is handed back.
[[gnu::always_inline]] inline bool goes_on(Unit& u, int32_t i, int32_t want) {
    return !P::exit_pending() && i == want && holds(u);
}

// What a call op stands in (see Flat::loop): a ParenCall's paren, or the set-word of a SetCall
// or SetCallChecked (the set-words last).
enum class Around : uint8_t { None, Paren, Set, SetChecked };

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
    // The entries (run_flat and run_flat_loop), in units_flat.cpp and units_flat_loops.cpp.
    static inline void run(Unit* entry, bool sub, const collector::FreshScope& fresh);
    static inline void run_loop(Unit* entry, int32_t next, int32_t left);

  private:
    // What pure_rounds answers besides the step a round goes on from.
    static constexpr int32_t kRoundsDone = -1;
    static constexpr int32_t kRoundsStale = -2;
    static constexpr int32_t kRoundsDue = -3;
    static constexpr int32_t kRoundsOn = -4;  // (fused_counted: the general rounds go on)

    // How exit_step ended.
    enum class Exited : uint8_t { Tree, Jumped, Pending };

    // How a round of a loop's block ended.
    enum class Ended : uint8_t { Done, Continue, Break };

    // What frameless_round did.
    enum class Frameless : uint8_t { No, Made, Exited };
    // The ops of a set-word of an operator over a leaf call: SetInfix, the operator's five over
    // its call (see FlatBuilder::infix_of_call) and SetClose.
    static constexpr int32_t kSetInfixOps = 7;
    static const FlatOp kEndBody;

    // Which branch branch_test opened.
    enum class Chosen : uint8_t { None, First, Second };

    // The op loop and the helpers it inlines (units_flat.cpp).
    static inline void drive(Regs r, size_t base);
    static void drive_apart(Regs r, size_t base);
    static inline const FlatOp* open_paren(const Unit* u, const FlatOp* pc, Cell* mark, size_t fresh);
    static inline const FlatOp* enter_paren(const Unit* u, const FlatOp* pc);
    static inline bool in_paren(const FlatOp* pc);
    static inline Cell* callee_locals(const Unit* callee, const Call& c, Cell* first);
    static inline bool loop(Regs& io);
    template <bool Fitting = false>
    [[gnu::always_inline]] static inline void open_infix(const FlatOp& op, Cell* mark);
    [[gnu::always_inline]] static inline bool pure_arguments(Unit& u, const Call& c, const Cell* locals);
    [[gnu::always_inline]] static inline bool condition(Unit& u, const Call& c, const Cell* locals, Cell* scratch, bool* on);
    [[gnu::always_inline]] static inline bool set_leaf(Regs& r, Cell* mark, int32_t skip);
    [[gnu::noinline]] static const FlatOp* set_infix(Unit* u, const FlatOp* pc, Cell* locals, int32_t* i,
                                                      bool framed);
    [[gnu::always_inline]] static inline bool operate_in_frame(const Unit& u, const Infix& in);

    // Ops out of line: calls, set-words, branches and exits (units_flat_calls.cpp).
    [[gnu::noinline]] static Exited exit_step(Regs& r);
    [[gnu::noinline]] static int32_t native_step(Unit& u, const FlatOp& op, const Cell* locals);
    [[gnu::noinline]] static void open_set(const FlatOp* pc, Cell* mark);
    [[gnu::noinline]] static void native_open(const FlatOp& op);
    [[gnu::noinline]] static int32_t refined_begin(Unit& u, const FlatOp& op);
    [[gnu::noinline]] static bool refined_fetch(Unit& u, const FlatOp& op, const Cell* locals);
    static void check_entry(const Call& c, const Arg& a, int32_t entry);
    [[gnu::noinline]] static void set_open(const FlatOp& op);
    static inline Cell* push_set_word(const FlatOp& op);
    [[gnu::noinline]] static void branch_open(const FlatOp& op);
    [[gnu::noinline]] static Chosen branch_test(Unit& u, const FlatOp& op);
    [[gnu::noinline]] static void check_argument(const Unit& u, const Call& c, int32_t k);
    [[gnu::noinline]] static void call_native(const Call& c, Cell* mark);
    [[gnu::noinline]] static void set_word_done(Cell* target);
    [[gnu::noinline]] static void set_close(const Step& s, Cell* target, Cell* locals);
    [[gnu::noinline]] static void set_word_framed(const FlatOp& op, Cell* target);

    // Loops and any/all (units_flat_loops.cpp).
    static inline int32_t pure_rounds(Unit& u, const Call& c, OpenRec& q, int32_t* next);
    static inline bool round_fits();
    [[gnu::noinline]] static bool fused_while(Unit& u, const Call& c, int32_t* next, int32_t* from);
    [[gnu::noinline]] static int32_t fused_counted(Unit& u, const Call& c, OpenRec& q, int32_t* from);
    static void make_branch_specs(Unit& u, const Call& c);
    [[gnu::noinline]] static void any_open(const Unit& u, const FlatOp& op);
    [[gnu::noinline]] static void any_end();
    [[gnu::noinline]] static int32_t finish_any(const Unit& u, const OpenRec& o, int32_t i, bool value_only);
    [[gnu::noinline]] static const FlatOp* loop_open(Unit* u, const FlatOp* pc, Cell* locals, int32_t* i);
    [[gnu::noinline]] static const FlatOp* rounds_in_place(Unit* u, const FlatOp* pc);
    [[gnu::noinline]] static void loop_run(Unit* u, const FlatOp* pc);
    [[gnu::always_inline]] static inline void open_round(Unit* u, const FlatOp* pc);
    static inline const FlatOp* open_round_at(Unit* u, const FlatOp* open, int32_t next, int32_t step);
    [[gnu::noinline]] static const FlatOp* loop_step(Unit* u, const FlatOp* pc);
    [[gnu::always_inline]] static inline bool may_skip_frame(const FlatOp* run);
    [[gnu::noinline]] static const FlatOp* frameless_rounds(Unit* u, const FlatOp* run);
    static inline const FlatOp* first_round_op(Unit* u, const FlatOp* pc);
    [[gnu::always_inline]] static inline bool round_taken(Unit& u, Ended* ended);
    [[gnu::always_inline]] static inline Frameless frameless_round(Unit* u, const FlatOp* run, OpenRec& q);
    [[gnu::always_inline]] static inline Frameless made_round(Unit* u, const FlatOp* run, OpenRec& q);
    [[gnu::noinline]] static Frameless branch_round(Unit* u, const FlatOp* run, OpenRec& q);
    [[gnu::noinline]] static bool serve_between_rounds(Unit& u);
    [[gnu::noinline]] static int32_t loop_end(const FlatOp* pc);
    static inline bool open_loop(const Regs& r, Cell* mark);
    [[gnu::noinline]] static bool first_round(const Call& c, Cell* args);
    static inline void loop_record(const Regs& r, Cell* mark, int32_t left);
    static inline Ended take_exit();
    [[gnu::always_inline]] static inline int32_t after_round(OpenRec& q, const Call& c, int32_t b, Ended ended);
    [[gnu::noinline]] static int32_t words_round(OpenRec& q, const Call& c, Ended ended);
    static inline void close_loop(const Call& c, Cell* mark);
    [[gnu::noinline]] static void finish_loop(OpenRec& o);

    // try over a literal block, or a block a word holds (units_flat_loops.cpp).
    static inline Cell* open_try_call(Unit* u, const FlatOp& op);
    [[gnu::noinline]] static bool try_open(Unit* u, const FlatOp* pc, Cell* locals);
    [[gnu::noinline]] static bool try_run(Unit* u, const FlatOp* pc, Cell* locals);
    [[gnu::noinline]] static void try_end();
    static void close_try(const OpenRec& q);
    static void close_try_call(const Step& s, Cell* mark);

    // Handing back and unwinding (units_flat_back.cpp).
    static inline void leave_loop();
    [[gnu::noinline]] static bool hand_back(Regs& r, bool value_only);
    static bool take(const Unwind& unwind, size_t base, Regs& r);
    static inline bool take_loop(const Unwind& unwind, size_t base, Regs& r);
    static bool take_try(const Unwind& unwind, size_t base, Regs& r);
    [[gnu::noinline]] static bool take_no_memory(size_t base, Regs& r);
    static void cleanup(size_t base);

    // Shared by the files, inline where each uses them.

    // The AnyTest op: the value at record q's mark taken as any (`any`) or all takes it; true
    // when the next expression is to run, else the native's value is kept.
    [[gnu::always_inline]] static bool any_test(const OpenRec& q, bool any) {
        stack::g_args.top = q.mark;
        return natives_loops::take_value(q.mark - 1, q.mark, any);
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

    // The loop frame on top popped as the native's owner of it pops it.
    static void pop_loop_frame() { const frames::Owner owner{frames::Owner::Adopt{}}; }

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

    // An operator's right operand is there: checked against its spec and the operator called
    // under its frame, which is popped.
    [[gnu::noinline]] static void finish_infix(const Unit& u, const Infix& in) {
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

    // The body on top has run (its value last pushed): its result, its frame popped, and the
    // caller's unit and op after the call.
    // The result goes straight to the callee cell: nothing between reads the frame's
    // arguments[0].
    [[gnu::always_inline]] static void end_body(Regs& r) {
        const OpenRec& b = *--g_open_top;  // nothing below pushes a record
        const Cell* result = stack::top();
        if (P::g_exit_target == b.depth) [[unlikely]] {
            P::g_exit_target = 0;
            result = P::g_exit_value;
        }
        leave_body(b, r, result);
    }

    // The body of record b (already off the record stack) has its result in its frame (at
    // `result`, else its arguments[0]): the frame goes, the result takes the call's place (the
    // callee cell under the frame's arguments), and the caller goes on after the call.
    [[gnu::always_inline]] static void leave_body(const OpenRec& b, Regs& r, const Cell* result = nullptr) {
        P::g_body_depth = b.saved_body_depth;
        set_code_level(b.code_level);
        memory::drop_fresh(b.fresh);
        end_run(b.callee);
        Cell* const callee = stack::g_args.base - 1;
        if (!result) result = callee + 1;
        frames::pop_known_keep_result<true>();
        *callee = *result;
        stack::g_args.top = callee + 1;
        r.u = b.caller;
        r.pc = b.ret;
        r.i = b.after;
        r.locals = b.locals;
    }
};

}  // namespace nuv::units::flat
