// A built unit made ready to run: its tables' cross references resolved, the plan of a body that
// may run as a leaf, and its steps laid out as flat code.
#include <algorithm>
#include <iterator>
#include <vector>

#include "runtime/evaluator/units_internal.h"

namespace nuv::units {

namespace {

// Lays a unit's steps out as flat code: sequence 0 with its calls, branches and parens inline.
class FlatBuilder {
  public:
    explicit FlatBuilder(Unit& u) : u_(u) {}

    void build() {
        if (u_.sequences[0].steps.empty()) return;  // the tree runner runs an empty block
        u_.step_ops.resize(u_.steps.size());
        steps_of(0);
        emit(Op::Return);
        // Flat code pays off where it runs a call, a branch or a paren inline; elsewhere the
        // tree runner's entry is the cheaper one.
        bool inline_work = false;
        for (const FlatOp& op : u_.code)
            inline_work = inline_work || op.op == Op::Call || op.op == Op::Native || op.op == Op::Branch ||
                          op.op == Op::BranchOpen || op.op == Op::ParenOpen ||
                          op.op == Op::ParenCall || op.op == Op::LoopOpen || op.op == Op::AnyOpen ||
                          op.op == Op::TryOpen || op.op == Op::RefinedCall || op.op == Op::RefinedNative ||
                          op.op == Op::RefinedOpen;
        if (!inline_work) {
            u_.code.clear();
            u_.code.shrink_to_fit();
            u_.step_ops.clear();
            u_.step_ops.shrink_to_fit();
            return;
        }
        u_.code.shrink_to_fit();
        for (FlatOp& op : u_.code) resolve(op);
        for (FlatOp& op : u_.code) {
            if (op.op == Op::BranchEnd && u_.code[op.c].op == Op::Return) op.op = Op::BranchReturn;
            if (op.op == Op::Branch) op.ends_block = u_.code[op.c].op == Op::Return;
        }
        u_.flat = u_.code.data();
    }

  private:
    Unit& u_;
    int32_t at_ = 0;  // the expression being laid out

    void resolve(FlatOp& op) const {
        switch (op.op) {
        case Op::ParenOpen: op.seq = &u_.sequences[op.a]; return;
        case Op::ParenCall:
            op.s = &u_.steps[op.a];
            op.call = &u_.calls[op.s->child];
            op.seq = &u_.sequences[u_.steps[op.b].child];
            return;
        case Op::ParenClose:
        case Op::ParenDone:
        case Op::Next:
        case Op::Return: return;
        default: break;
        }
        op.s = &u_.steps[op.a];
        switch (op.op) {
        case Op::Value:
        case Op::SetElement:
        case Op::SetOpen:
        case Op::SetCall:
        case Op::SetCallChecked:
        case Op::SetInfix:
        case Op::SetClose: return;  // op.s is all they read
        case Op::Call:
        case Op::Native:
        case Op::NativeOpen:
        case Op::NativeArg:
        case Op::NativeEnd:
        case Op::BranchOpen:
        case Op::BranchTest:
        case Op::Branch:
        case Op::Ahead:
        case Op::LoopOpen:
        case Op::LoopRun:
        case Op::LoopStep:
        case Op::LoopEnd:
        case Op::Exit: op.call = &u_.calls[op.s->child]; return;
        case Op::RefinedCall:
        case Op::RefinedNative:
        case Op::RefinedAfter:
        case Op::RefinedOpen:
        case Op::RefinedFetch:
        case Op::RefinedArg:
        case Op::RefinedEnd: op.call = &u_.calls[u_.refined[op.s->child].call]; return;
        case Op::AnyOpen:
        case Op::AnyTest:
        case Op::AnyEnd:
            op.call = &u_.calls[op.s->child];
            op.seq = &u_.sequences[op.call->block_seq];
            return;
        case Op::TryOpen:
        case Op::TryEnd:
            op.call = &u_.calls[op.s->kind == Kind::Refined ? u_.refined[op.s->child].call : op.s->child];
            if (op.call->block_seq >= 0) op.seq = &u_.sequences[op.call->block_seq];
            return;
        case Op::InPlace:
        case Op::InfixOpen:
        case Op::InfixCall:
        case Op::InfixEnd:
        case Op::InfixTree:
            op.in = &u_.infixes[op.s->ops_from + op.b];
            op.call = &u_.calls[op.in->call];
            return;
        default: return;
        }
    }

    int32_t here() const { return static_cast<int32_t>(u_.code.size()); }
    int32_t emit(Op op, int32_t a = 0, int32_t b = 0, int32_t c = 0) {
        u_.code.push_back(FlatOp{op, a, b, c, at_});
        return here() - 1;
    }

    // Whether the ops from `from` to the end are a Value op and an InfixCall of a Call (as
    // operators() lays out an operator over an inline call), and nothing else.
    bool infix_of_call(int32_t from) const {
        constexpr Op kShape[] = {Op::Value, Op::InfixCall, Op::Call, Op::AfterCall, Op::InfixEnd};
        if (here() != from + static_cast<int32_t>(std::size(kShape))) return false;
        for (const Op op : kShape)
            if (u_.code[from++].op != op) return false;
        return true;
    }

    // The steps of a sequence, a Next between each two.
    void steps_of(int32_t si) {
        const std::vector<int32_t> steps = u_.sequences[si].steps;
        for (size_t k = 0; k < steps.size(); k++) {
            if (k > 0) emit(Op::Next);
            u_.step_ops[steps[k]] = here();
            at_ = u_.steps[steps[k]].at;
            step(steps[k]);
        }
    }

    // A call whose body the flat code runs inline: a function whose arguments are pure.
    bool inline_call(const Step& s) const {
        if (s.kind != Kind::Call) return false;
        const Call& c = u_.calls[s.child];
        return c.type == T::Function && c.pure_args && !c.quick_exit && c.frame_header;
    }

    // A path call with refinements of a function whose arguments are all made in place (see
    // Refined::in_place): its body runs inline as a plain call's does.
    bool refined_call(const Step& s) const {
        if (s.kind != Kind::Refined || s.ops_count != 0) return false;
        const Refined& r = u_.refined[s.child];
        const Call& c = u_.calls[r.call];
        return r.in_place && c.type == T::Function && c.frame_header;
    }

    // A path call with refinements of a native, action or routine whose arguments are all made
    // in place.
    bool refined_native(const Step& s) const {
        if (s.kind != Kind::Refined || s.ops_count != 0) return false;
        const Refined& r = u_.refined[s.child];
        return r.in_place && u_.calls[r.call].type != T::Function;
    }

    // A path call with refinements of a native or action, some argument of which is made by
    // code of its own (`set/any 'w try/all code`).
    bool refined_args(const Step& s) const {
        if (s.kind != Kind::Refined || s.ops_count != 0) return false;
        const Refined& r = u_.refined[s.child];
        const T type = u_.calls[r.call].type;
        return !r.in_place && (type == T::Native || type == T::Action);
    }

    // RefinedOpen opens the call; each argument follows in the order the interpreter fetches
    // them (the leading ones, then each refinement's in path order): one of a kind made in
    // place as a RefinedFetch, any other as its own ops and a RefinedArg; RefinedEnd calls.
    void refined_args(int32_t k) {
        const Refined& r = u_.refined[u_.steps[k].child];
        const Call& c = u_.calls[r.call];
        const int32_t open = emit(Op::RefinedOpen, k);
        const auto argument = [&](int32_t arg, int32_t entry) {
            const Arg& a = u_.args[arg];
            const Step& st = u_.steps[a.step];
            if (made_in_place(a, st)) {
                u_.code[emit(Op::RefinedFetch, k, arg, entry)].fetch = fetch_kind(st, a.checked);
                return;
            }
            step(a.step);
            emit(Op::RefinedArg, k, arg, entry);
        };
        for (int32_t j = 0; j < c.arg_count; j++) argument(c.args_from + j, 2 * j);
        for (int32_t q = r.from; q < r.from + r.count; q++) {
            const Refinement& ref = u_.refinements[q];
            for (int32_t j = 0; j < ref.arg_count; j++) argument(ref.args_from + j, ref.entry + 2 + 2 * j);
        }
        emit(Op::RefinedEnd, k);
        u_.code[open].c = here();
    }

    // A call of a native, action or routine, made under its frame.
    bool native_call(const Step& s) const {
        if (s.kind != Kind::Call) return false;
        const Call& c = u_.calls[s.child];
        return c.type != T::Function && !c.quick_exit && c.frame_header;
    }

    // A loop whose rounds run inline; its arguments pure, or fetched as a native's are when
    // one calls out (`repeat j length? row [...]`).
    bool loop_call(const Step& s) const {
        if (s.kind != Kind::Call) return false;
        const Call& c = u_.calls[s.child];
        return c.loop_native != 0 && c.frame_header && c.loop_header && c.round_headers[0] && !c.quick_exit;
    }

    // The loop op opens the loop; each block's round is opened by its LoopRun and ends at its
    // LoopStep, which chooses the next round or the LoopEnd.
    void loop(int32_t k) {
        const Call& c = u_.calls[u_.steps[k].child];
        const int32_t expression = at_;
        const int32_t open = emit(Op::LoopOpen, k);
        for (int32_t b = 0; b < 2 && c.loop_seqs[b] >= 0; b++) {
            const int32_t run = emit(Op::LoopRun, k, b);
            steps_of(c.loop_seqs[b]);
            at_ = expression;
            u_.code[run].c = emit(Op::LoopStep, k, b, open + 1);
        }
        u_.code[open].c = emit(Op::LoopEnd, k);
    }

    // any or all whose block's steps run inline (Builder::any_call).
    bool any_all(const Step& s) const {
        if (s.kind != Kind::Call) return false;
        const Call& c = u_.calls[s.child];
        return c.any_header && c.frame_header && !c.quick_exit;
    }

    // The AnyOpen op opens the native's run of its block; an AnyTest after each step takes the
    // step's value, going on or to the AnyEnd, which closes the call.
    void any_all(int32_t k) {
        const Call& c = u_.calls[u_.steps[k].child];
        const int32_t expression = at_;
        emit(Op::AnyOpen, k);
        const bool any = native::index_of(&c.callee) == static_cast<int32_t>(natives::NativeId::Any);
        std::vector<int32_t> tests;
        for (const int32_t step : u_.sequences[c.block_seq].steps) {
            at_ = u_.steps[step].at;
            this->step(step);
            at_ = expression;
            tests.push_back(emit(Op::AnyTest, k, any ? 1 : 0));
        }
        const int32_t end = emit(Op::AnyEnd, k);
        for (const int32_t t : tests) u_.code[t].c = end;
    }

    // try or try/all whose block's steps run inline, or whose word's block runs with no call of
    // the native (Builder::try_call); a refined one with no operator after it.
    bool try_block(const Step& s) const {
        const bool refined = s.kind == Kind::Refined && s.ops_count == 0;
        if (s.kind != Kind::Call && !refined) return false;
        const Call& c = u_.calls[refined ? u_.refined[s.child].call : s.child];
        return c.try_header && c.frame_header && !c.quick_exit;
    }

    // The TryOpen op opens the native's call and its run of the block, whose steps follow; the
    // TryEnd closes them, and the AfterCall after it checks the unit still holds, as it does
    // where the catch took an unwinding. Over a word's block, the TryOpen op runs the whole call
    // and the ParenDone after it makes that check.
    void try_block(int32_t k) {
        const Call& c = *(u_.steps[k].kind == Kind::Refined ? &u_.calls[u_.refined[u_.steps[k].child].call]
                                                             : &u_.calls[u_.steps[k].child]);
        const int32_t expression = at_;
        const bool word = c.block_seq < 0;
        const int32_t open = emit(Op::TryOpen, k);
        if (word) {
            emit(Op::ParenDone, 0, 0, u_.steps[k].value_end);
        } else {
            steps_of(c.block_seq);
            at_ = expression;
            emit(Op::TryEnd, k);
            u_.code[open].b = emit(Op::AfterCall, k);
        }
        operators(k);
        u_.code[open].c = here();
    }

    // A value whose code ends in the check after its call (AfterCall, or RefinedAfter, which
    // goes on to it), then the word after it tested for an operator: a try over a literal
    // block, a function call run inline, a path call with refinements of a function, none with
    // operators.
    bool ends_after_call(const Step& s) const {
        if (s.ops_count != 0) return false;
        return try_block(s) || inline_call(s) || refined_call(s);
    }

    // The call step of a paren sequence that is one inline call and nothing after it, else -1.
    int32_t lone_call(int32_t si) const {
        const std::vector<int32_t>& steps = u_.sequences[si].steps;
        if (steps.size() != 1) return -1;
        const Step& s = u_.steps[steps[0]];
        return !s.pure && inline_call(s) && s.ops_count == 0 && !s.check_after ? steps[0] : -1;
    }

    void step(int32_t k) {
        const Step& s = u_.steps[k];
        if (s.pure) {
            emit(Op::Pure, k);
            return;
        }
        if (s.kind == Kind::SetWord && s.ops_count == 0 && u_.steps[s.child].pure) {
            emit(Op::SetPure, k);
            return;
        }
        if (s.set_element && s.ops_count == 0) {
            emit(Op::SetElement, k);
            return;
        }
        // (a set-word before a word too, a local or one the unit speculates on, when its
        // value's code ends in the check after a call: that check, or the value's check after
        // it, sees the word if it comes to hold an operator, and applies it to the value before
        // the word is set, as the interpreter does)
        if (s.kind == Kind::SetWord && s.ops_count == 0 &&
            (!s.check_after || ends_after_call(u_.steps[s.child]))) {
            // The value's own code between the set-word's frame and its setting, unless that
            // is the tree runner's: then the whole set-word is.
            const uint32_t header = frames::header_for(&s.cell, frames::kNative);
            if (header) {
                const int32_t open = emit(Op::SetOpen, k, 0, static_cast<int32_t>(header));
                step(s.child);
                if (here() == open + 2 && u_.code[open + 1].op == Op::Tree) {
                    u_.code.resize(open);
                    emit(Op::Tree, k);
                    return;
                }
                // (the leaf shapes set their word before any check after the call, but for
                // the checked one, which looks at the following word before its call)
                const bool checked = here() == open + 4 && u_.code[open + 3].op == Op::CheckAfter;
                if (((here() == open + 3 && !s.check_after) || checked) &&
                    u_.code[open + 1].op == Op::Call && u_.code[open + 2].op == Op::AfterCall)
                    u_.code[open].op = checked ? Op::SetCallChecked : Op::SetCall;
                if (!s.check_after && infix_of_call(open + 1)) u_.code[open].op = Op::SetInfix;
                emit(Op::SetClose, k);
                return;
            }
        }
        if (s.kind == Kind::Call && u_.calls[s.child].quick_exit && s.ops_count == 0 && !s.check_after) {
            emit(Op::Exit, k);
            return;
        }
        int32_t ahead = -1;
        if (try_block(s)) {
            try_block(k);
            return;
        }
        if (inline_call(s)) {
            emit(Op::Call, k);
            emit(Op::AfterCall, k);
        } else if (refined_call(s)) {
            emit(Op::RefinedCall, k);
            emit(Op::RefinedAfter, k);
        } else if (refined_native(s)) {
            emit(Op::RefinedNative, k);
        } else if (refined_args(s)) {
            refined_args(k);
        } else if (loop_call(s)) {
            ahead = ahead_op(k);
            loop(k);
        } else if (any_all(s)) {
            any_all(k);
        } else if (native_call(s)) {
            const Call& c = u_.calls[s.child];
            if (c.pure_args) {
                emit(Op::Native, k);
            } else {
                // Each argument's own code, then its check, as the arguments are fetched.
                emit(Op::NativeOpen, k);
                for (int32_t j = 0; j < c.arg_count; j++) {
                    step(u_.args[c.args_from + j].step);
                    emit(Op::NativeArg, k, j);
                }
                emit(Op::NativeEnd, k);
            }
        } else if (s.kind == Kind::Branch && u_.calls[s.child].literal_branches && u_.calls[s.child].frame_header) {
            ahead = ahead_op(k);
            branch(k);
        } else if (((s.kind == Kind::Const || s.kind == Kind::Word || s.kind == Kind::Path || s.pick) &&
                    s.ops_count > 0 && !s.prefix) ||
                   (s.kind == Kind::GetWord && s.cell.w1 != 0 && !s.prefix)) {
            // (a get-word's value read as a word's is: one no word would push as it stands, such
            // as a function or unset, takes the tree runner's way)
            const int32_t at = emit(Op::Value, k);
            operators(k);
            u_.code[at].c = here() - at;
            return;
        } else if (s.kind == Kind::Paren) {
            const int32_t call = lone_call(s.child);
            const bool lone = call >= 0;
            emit(lone ? Op::ParenCall : Op::ParenOpen, lone ? call : s.child, k);
            // The paren's expressions have positions of their own; what follows it belongs
            // to the expression it stands in.
            const int32_t at = at_;
            steps_of(s.child);
            at_ = at;
            emit(lone ? Op::ParenDone : Op::ParenClose, 0, 0, s.at + 1);
        } else {
            emit(Op::Tree, k);
            return;
        }
        operators(k);
        if (ahead >= 0) u_.code[ahead].c = here();
    }

    // The Ahead op before a branch or loop step whose last block has a word after it, or -1.
    int32_t ahead_op(int32_t k) { return u_.calls[u_.steps[k].child].block_ahead ? emit(Op::Ahead, k) : -1; }

    // The branch op opens the chosen branch's sequence; each branch ends at the same op.
    // A condition that is not pure is made by its own ops under the frame, then tested.
    void branch(int32_t k) {
        const Call& c = u_.calls[u_.steps[k].child];
        const int32_t expression = at_;
        int32_t at = 0;
        if (c.pure_branch) {
            at = emit(Op::Branch, k);
        } else {
            emit(Op::BranchOpen, k);
            step(u_.args[c.args_from].step);
            at_ = expression;
            at = emit(Op::BranchTest, k);
        }
        std::vector<int32_t> ends;
        for (int32_t b = 0; b + 1 < c.arg_count; b++) {
            if (b == 1) u_.code[at].b = here();
            steps_of(c.branches[b]);
            at_ = expression;
            ends.push_back(emit(Op::BranchEnd, k));
        }
        u_.code[at].c = here();
        for (const int32_t e : ends) u_.code[e].c = here();
    }

    void operators(int32_t k) {
        const Step& s = u_.steps[k];
        for (int32_t o = 0; o < s.ops_count; o++) {
            const Call& c = u_.calls[u_.infixes[s.ops_from + o].call];
            const int32_t right = u_.args[c.args_from].step;
            const Kind kind = u_.steps[right].kind;
            if (kind == Kind::Const || kind == Kind::Word ||
                ((kind == Kind::Path || kind == Kind::Paren) && u_.steps[right].pure)) {
                emit(Op::InPlace, k, o);
            } else if (c.type == T::Function) {
                emit(Op::InfixTree, k, o);  // the tree runner runs its body
            } else if (inline_call(u_.steps[right]) && c.frame_header) {
                const int32_t open = emit(Op::InfixCall, k, o);
                emit(Op::Call, right);
                emit(Op::AfterCall, right);
                emit(Op::InfixEnd, k, o);
                u_.code[open].c = here() - open;
            } else if (native_call(u_.steps[right]) && c.frame_header) {
                emit(Op::InfixOpen, k, o);
                step(right);
                emit(Op::InfixEnd, k, o);
            } else if (kind == Kind::Paren && c.frame_header) {
                // The paren runs inline under the operator's frame; the expression's position
                // stays the code position of what follows it.
                const bool lone = lone_call(u_.steps[right].child) >= 0;
                const int32_t open = emit(lone ? Op::InfixCall : Op::InfixOpen, k, o);
                const int32_t at = at_;
                step(right);
                at_ = at;
                emit(Op::InfixEnd, k, o);
                u_.code[open].c = here() - open;
            } else {
                emit(Op::InfixTree, k, o);
            }
        }
        if (s.check_after) emit(Op::CheckAfter, k);
    }
};

// Whether a body of the unit may run as a leaf (see leaf::body), with its plan: one pure
// expression, `return` of one (or `exit`), or if/either with a pure condition whose branches the
// flat code runs inline, one of which is such a leaf, first, and for if alone or followed by a
// pure step or an exit (the body's end when its condition is false); or one loop (forever,
// until, loop of a pure count, while of a pure condition) whose first round is such an exit or a
// branch that may choose one; or repeat of a pure count over such a round, alone or followed by
// a pure step or an exit; forever's and repeat's, and the body before them, may set locals first.
bool leaf_form(Unit& u) {
    Unit::LeafPlan& p = u.plan;
    const Sequence& body = u.sequences[0];
    // An exit pushes return's frame, which needs a header (a name too long for one raises).
    const auto exit_of = [&](int32_t step) {
        const Call& c = u.calls[u.steps[step].child];
        return c.frame_header ? &c : nullptr;
    };
    if (body.lone_pure >= 0) p.value = &u.steps[body.lone_pure];
    if (body.lone_exit >= 0) p.exit = exit_of(body.lone_exit);
    if (p.value || p.exit) return true;
    if (body.steps.empty()) return false;
    // The leaf writes only its call's cells, and puts back what it wrote where it leaves the
    // call to be made in full: local `at` counted among those it writes (false: too many).
    const auto writes = [&](int32_t at) {
        if (std::find(p.written, p.written + p.written_count, at) != p.written + p.written_count) return true;
        if (p.written_count == Unit::LeafPlan::kWritten) return false;
        p.written[p.written_count++] = at;
        return true;
    };
    // Set-words of the function's own locals to pure values, which may lead forever or repeat
    // and their rounds.
    const auto local_sets = [&](const Sequence& q, std::vector<const Step*>* sets) {
        size_t k = 0;
        for (; k + 1 < q.steps.size(); k++) {
            const Step& st = u.steps[q.steps[k]];
            if (st.kind != Kind::SetWord || st.ops_count != 0 || st.left.src != Src::Local ||
                !u.steps[st.child].pure)
                break;
            sets->push_back(&st);
            if (!writes(st.left.index)) return size_t{0} - 1;
        }
        return k;
    };
    const size_t lead = local_sets(body, &p.before);
    if (lead > body.steps.size()) return false;
    const Step* first = &u.steps[body.steps[lead]];
    if (lead > 0 && first->kind != Kind::Call) return false;
    const size_t rest = body.steps.size() - lead;
    p.alone = rest == 1;
    // A pure step or an exit after a lone loop or branch: the body's end when the loop ends
    // with no exit or if's condition is false.
    const Step* tail = nullptr;
    const Call* tail_exit = nullptr;
    if (rest == 2 && first->ops_count == 0) {
        const Step& last = u.steps[body.steps.back()];
        if (last.pure && !last.check_after) tail = &last;
        if (last.kind == Kind::Call && u.calls[last.child].quick_exit) tail_exit = exit_of(body.steps.back());
    }
    // The word after the loop or if, which would take its last argument if it came to hold an
    // operator (one the unit speculates on cannot while the leaf runs: see Step::held_shape).
    if (first->check_after && !first->after_speculated) p.ahead = &first->after;
    if ((p.alone || tail || tail_exit) && first->kind == Kind::Call) {
        // The loop's frames (the native's, the loop's, the rounds') are pushed and popped with
        // nothing between that reads them.
        const Call& c = u.calls[first->child];
        using N = natives::NativeId;
        const auto id = static_cast<N>(c.loop_native);
        if (!c.compiled || !c.pure_args || !c.frame_header || !c.loop_header || !c.round_headers[0]) return false;
        int32_t round = c.loop_seqs[0];
        if (!p.alone && id != N::Repeat) return false;
        if (id == N::Repeat) {
            // Its rounds are made in the leaf: the word set as the native sets it, the
            // round's exit or branch tried in each.
            const Step& word = u.steps[u.args[c.args_from].step];
            if (word.kind != Kind::Const || !cell::is(&word.cell, T::Word)) return false;
            if (u.local_ctx && word.cell.w1 == u.local_ctx && !writes(static_cast<int32_t>(word.cell.w3)))
                return false;
            p.repeat_word = &word;
            p.loop_enter = &u.steps[u.args[c.args_from + 1].step];
            p.tail = tail;
            p.tail_exit = tail_exit;
        } else if (id == N::Loop) {
            p.loop_enter = &u.steps[u.args[c.args_from].step];
        } else if (id == N::While) {
            const int32_t condition = u.sequences[c.loop_seqs[0]].lone_pure;
            if (condition < 0 || !c.round_headers[1]) return false;
            p.loop_enter = &u.steps[condition];
            round = c.loop_seqs[1];
        } else if (id != N::Forever && id != N::Until) {
            return false;
        }
        if (lead > 0 && id != N::Forever && id != N::Repeat) return false;
        const Sequence& block = u.sequences[round];
        const size_t sets = local_sets(block, &p.each);
        if (sets > block.steps.size() || (sets > 0 && id != N::Forever && id != N::Repeat)) return false;
        if (block.lone_exit >= 0) {
            // (forever's or until's round is the exit alone: the plain exit's plan, unless a
            // count, a condition, locals or a word ahead must be looked at first)
            if (p.loop_enter || p.written_count || p.ahead) p.loop_native = c.loop_native;
            p.exit = exit_of(block.lone_exit);
            return p.exit != nullptr;
        }
        p.loop_native = c.loop_native;
        // A round that is one branch after those set-words: only a chosen exit ends the body.
        if (block.steps.size() != sets + 1) return false;
        first = &u.steps[block.steps[sets]];
        if (first->kind != Kind::Branch || first->ops_count != 0 || first->check_after) return false;
        p.alone = false;
    }
    if (first->kind != Kind::Branch) return false;
    const Call& c = u.calls[first->child];
    if (!c.pure_branch || !c.frame_header) return false;
    p.branch = &c;
    p.condition = &u.steps[u.args[c.args_from].step];
    p.takes = u.args[c.args_from].takes;
    if (!p.loop_native) {
        p.tail = tail;
        p.tail_exit = tail_exit;
    }
    // if's false condition ends the body with none, or with the step after it
    bool any = (p.alone || p.tail || p.tail_exit) && !(c.flags & P::kTwoWay);
    for (int32_t k = 0; k + 1 < c.arg_count; k++) {
        const Sequence& branch = u.sequences[c.branches[k]];
        if (branch.lone_pure >= 0 && p.alone) p.chosen_value[k] = &u.steps[branch.lone_pure];
        if (branch.lone_exit >= 0) p.chosen_exit[k] = exit_of(branch.lone_exit);
        any = any || p.chosen_value[k] || p.chosen_exit[k];
    }
    return any;
}

// The kind of a plan that leaf_form made (`leaf`), in the order leaf::body tells them apart.
Unit::LeafPlan::Kind leaf_kind(bool leaf, const Unit::LeafPlan& p) {
    using K = Unit::LeafPlan::Kind;
    if (!leaf) return K::None;
    if (p.value) return K::Value;
    if (p.loop_native) return K::Loop;
    if (p.exit) return K::Exit;
    return p.ahead ? K::BranchAhead : K::Branch;
}

// Each paren operand's step resolved, and each element operand's deeper indexes (the unit's
// tables never change once it is built).
void resolve_parens(Unit& u) {
    const auto resolve = [&u](Operand& o) {
        if (o.src == Src::Element && o.deeper) {
            o.deeper_at = u.indexes.data() + o.deeper_from;
            return;
        }
        if (o.src == Src::Builtin) {
            o.unit = &u;
            o.call = &u.calls[o.call_index];
            if (o.call->block_seq >= 0) o.seq = &u.sequences[o.call->block_seq];
            return;
        }
        if (o.src != Src::Paren) return;
        o.step = &u.steps[o.index];
        o.unit = &u;
        const auto direct = [](const Operand& side) {
            return side.src == Src::Const || side.src == Src::Local || side.src == Src::Global;
        };
        o.one = o.step->form == Form::One && !o.step->check_after && direct(o.step->left) && direct(o.step->right);
    };
    for (Step& s : u.steps) {
        resolve(s.left);
        resolve(s.right);
    }
    for (PureOp& op : u.pure_ops) resolve(op.right);
}

// How argument `a`, its step resolved, is fetched by the short path: the kind of what it
// computes, as value() computes it (a word after it that may come to hold an operator is
// looked at as value() looks at it, see Arg::after).
ArgKind arg_kind(const Arg& a) {
    constexpr uint64_t kInteger = uint64_t{1} << static_cast<uint32_t>(T::Integer);
    const Step& s = *a.s;
    if (a.checked || a.literal) return ArgKind::Const;
    if (!s.pure) return ArgKind::General;
    if (s.form == Form::Value) {
        if (s.left.src == Src::Local) return ArgKind::Local;
        return s.left.src == Src::Global ? ArgKind::Global : ArgKind::General;
    }
    const bool int_const = s.form == Form::One && s.left.src == Src::Local && s.right.src == Src::Const &&
                           cell::is(&s.right.cell, T::Integer) && (s.left_types & kInteger) &&
                           (s.right_types & kInteger) && (a.takes & kInteger);
    if (int_const && s.fast == P::Fast::Add) return ArgKind::LocalAdd;
    if (int_const && s.fast == P::Fast::Subtract) return ArgKind::LocalSub;
    return ArgKind::General;
}

// The word after argument `a` looked at before the short path takes it (see Arg::after).
int32_t arg_after(const Unit& u, const Arg& a) {
    if (a.kind == ArgKind::General || a.checked || !a.s->check_after) return Arg::kNoWordAfter;
    const Cell& w = a.s->after;
    const bool own = w.w1 == u.local_ctx && u.local_ctx && static_cast<int32_t>(w.w3) >= 0;
    return own ? static_cast<int32_t>(w.w3) : Arg::kWordAfter;
}

// Each argument's step resolved (the unit's tables never change once it is built).
void resolve_args(Unit& u) {
    constexpr uint64_t kInteger = uint64_t{1} << static_cast<uint32_t>(T::Integer);
    for (Arg& a : u.args) {
        a.s = &u.steps[a.step];
        a.int_step = a.s->pure && a.s->shape == Shape::LocalInt && (a.takes & kInteger) &&
                     (a.s->fast == P::Fast::Add || a.s->fast == P::Fast::Subtract || a.s->fast == P::Fast::Multiply);
        a.global_step = a.s->pure && a.s->form == Form::Value && a.s->left.src == Src::Global && !a.s->check_after;
        a.kind = arg_kind(a);
        a.after = arg_after(u, a);
        a.local = a.s->left.index;
        a.constant = a.kind == ArgKind::LocalAdd || a.kind == ArgKind::LocalSub ? cell::get_int(&a.s->right.cell) : 0;
    }
    for (Call& c : u.calls) {
        const auto from = u.args.begin() + c.args_from;
        const auto to = from + c.arg_count;
        const bool quick = (c.arg_count == 1 || c.arg_count == 2) &&
                           std::none_of(from, to, [](const Arg& a) { return a.kind == ArgKind::General; });
        const bool local = std::any_of(from, to, [](const Arg& a) {
            return a.kind == ArgKind::LocalAdd || a.kind == ArgKind::LocalSub || a.kind == ArgKind::Local;
        });
        c.quick_args = !quick ? 0 : local ? Call::kQuickLocalArgs : Call::kQuickArgs;
        if (quick) g_counters.quick_calls++;
        c.arg_at = u.args.data() + c.args_from;
        c.plain = c.total == 2 * c.arg_count;
        c.bare = c.plain && c.frame_words == c.arg_count;
        c.rest_cells = std::max(c.total / 2, c.frame_words) - c.arg_count;
        if (!c.pure_branch) continue;
        c.condition = u.args[c.args_from].s;
    }
}

// Whether step k is pure or a set-word of a pure value.
bool pure_or_set(const Unit& u, int32_t k) {
    const Step& s = u.steps[k];
    return s.pure || (s.kind == Kind::SetWord && s.ops_count == 0 && u.steps[s.child].pure);
}

// Whether the rounds of a block may be computed in place: its steps are all pure, or (`branches`)
// pure steps, set-words of pure values and branches of a pure condition over blocks of one such
// step each.
bool pure_block(const Unit& u, const Sequence& seq, bool branches) {
    if (seq.all_pure) return true;
    if (!branches || seq.steps.empty()) return false;
    for (const int32_t k : seq.steps) {
        if (pure_or_set(u, k)) continue;
        const Step& s = u.steps[k];
        if (s.kind != Kind::Branch) return false;
        const Call& c = u.calls[s.child];
        if (!c.pure_branch) return false;
        for (int32_t b = 0; b + 1 < c.arg_count; b++) {
            const Sequence& block = u.sequences[c.branches[b]];
            if (block.steps.size() != 1 || !pure_or_set(u, block.steps[0])) return false;
        }
    }
    return true;
}

// Each loop's blocks checked for rounds computed in place (the unit's tables never change once
// it is built).
void resolve_loops(Unit& u) {
    for (Call& c : u.calls) {
        if (c.loop_native == 0) continue;
        const bool branches = c.loop_native == static_cast<int32_t>(natives::NativeId::While);
        c.pure_rounds = true;
        for (const int32_t b : c.loop_seqs)
            if (b >= 0) c.pure_rounds = c.pure_rounds && pure_block(u, u.sequences[b], branches);
    }
}

// Each step that a run of pure steps computes from globals where they lie, with its value step
// (the unit's tables never change once it is built).
void resolve_globals(Unit& u) {
    for (Step& s : u.steps) {
        const bool set = s.kind == Kind::SetWord;
        if (set && s.check_after) continue;
        const Step& v = set ? u.steps[s.child] : s;
        s.global_form = v.global_int ? GlobalForm::Int : v.global_pair ? GlobalForm::Pair : GlobalForm::None;
        s.global_set = set;
    }
}

}  // namespace

void prepare(Unit& u) {
    resolve_parens(u);
    resolve_args(u);
    resolve_refined(u);
    resolve_globals(u);
    resolve_loops(u);
    u.plan.kind = leaf_kind(leaf_form(u), u.plan);
    if (g_settings.flat) FlatBuilder(u).build();
}

}  // namespace nuv::units
