// Path calls with refinements in compiled code: the refinements a unit found in the callee's
// spec when it was built, their arguments fetched by its steps, under the frame and at the stack
// places the interpreter's path call gives them. Where the unit stops holding part way, the
// interpreter's own pieces fetch the rest, reading the path as it then stands.
#include <algorithm>

#include "runtime/evaluator/units_tree.h"

namespace nuv::units {

namespace {

// No refinement of `n` given a stack position yet (-1): a few written one by one, as a small
// count is more often than not.
inline void no_positions(int32_t* positions, int32_t n) {
    switch (n) {
    case 4: positions[3] = -1; [[fallthrough]];
    case 3: positions[2] = -1; [[fallthrough]];
    case 2: positions[1] = -1; [[fallthrough]];
    case 1: positions[0] = -1; [[fallthrough]];
    case 0: break;
    default: std::fill_n(positions, n, -1); break;
    }
}

class Refine {
  public:
    Refine(Unit& u, const Step& s)
        : u_(u), s_(s), r_(u.refined[s.child]), c_(u.calls[r_.call]), run_(u) {}

    // The path held under the callee, the call, and its value where the path was.
    int32_t call() {
        held_ = stack::push(&r_.path);
        P::check_machine_stack();
        Cell* const mark = stack::push(&c_.callee);
        Runner::ensure_spec(c_);
        Runner::push_frame(c_);
        const int32_t i = c_.type == T::Function ? function() : native();
        Runner::close_call(mark);
        *held_ = *mark;
        stack::g_args.top = held_ + 1;
        return i;
    }

    // RefinedCall's opening (see refined_open), the member already checked.
    int32_t open() {
        if (!r_.in_place) return 0;
        held_ = stack::push(&r_.path);
        stack::push(&c_.callee);
        Runner::ensure_spec(c_);
        if (function_arguments()) return 1;
        stack::g_args.top = held_;
        return 0;
    }

  private:
    Unit& u_;
    const Step& s_;
    const Refined& r_;
    const Call& c_;
    Runner run_;
    Cell* held_ = nullptr;

    int32_t native() {
        int32_t positions[P::kMaxRefinements];
        no_positions(positions, c_.refinements);
        int32_t i = s_.value_end;
        if (!native_arguments(positions)) {
            bool compiled = true;
            i = run_.arguments(c_, s_.node, s_.at + 1, 0, &compiled);
            if (P::exit_pending()) [[unlikely]] return i;
            i = refinements(i, compiled, positions);
            if (P::exit_pending()) [[unlikely]] return i;
        } else if (r_.find_skip >= 0) {
            // The arguments stand where the plan put them: the entry reads them there.
            g_counters.direct_finds++;
            P::DepthScope opaque(&P::g_opaque_depth, frames::depth());
            actions::find_same_skip(positions[actions::kFindSkip]);
            return i;
        }
        if (c_.fast != P::Fast::None && P::compute(c_.fast, stack::arg(0), stack::arg(1))) {
            stack::keep_one();
            return i;
        }
        P::call_native(c_.type, c_.flags, c_.native_entry, c_.action_entry, positions);
        return i;
    }

    int32_t function() {
        int32_t i = s_.value_end;
        if (!function_arguments()) {
            bool compiled = true;
            i = run_.arguments(c_, s_.node, s_.at + 1, 0, &compiled);
            if (P::exit_pending()) [[unlikely]] return i;
            leaf::push_locals(c_);
            i = refinements(i, compiled, nullptr);
            if (P::exit_pending()) [[unlikely]] return i;
        }
        P::run_body_with(c_.ctx, [&] { run_.body(c_.body); }, [] {});
        return i;
    }

    // The arguments f .. end (see Refined::in_place), each of a type its entry takes, into
    // their cells from `from` on, pure ones reading the running call's `locals` where they lie
    // as flat code reads them; false when one needs the full path.
    [[gnu::always_inline]] bool fetch(const Fetch* f, const Fetch* const end, Cell* from, const Cell* locals) {
        for (; f != end; f++) {
            Cell* const out = from + f->at;
            const Step& s = *f->s;
            // (tested in the order of their frequency: a local first; no jump table)
            if (f->kind == FetchKind::Local && locals && s.pure && P::is_plain(cell::type_of(locals + f->slot))) {
                *out = locals[f->slot];
            } else if (f->kind == FetchKind::Const) {
                *out = s.cell;
                continue;
            } else if (!pure::fetched(u_, f->kind, s, out, locals)) {
                // (a local of another type, or a step that missed, takes the general reading)
                return false;
            }
            const auto id = static_cast<uint32_t>(cell::type_of(out));
            if (id >= 64 || !((f->takes >> id) & 1)) return false;
        }
        return true;
    }

    // Every argument of a native's call, the leading ones and the refinements', made in place
    // and taken: all made under the frame, as a plain call's are (nothing can observe them
    // being made), into the cells the unit's plan gives them; `positions` takes the stack
    // position of each refinement's first argument. False, the stack as it was, when one needs
    // the full path, which makes them again and raises where the interpreter raises.
    bool native_arguments(int32_t* positions) {
        if (!r_.in_place) return false;
        Cell* const from = stack::g_args.top;  // the call's arguments[0], its frame pushed
        const Fetch* const first = r_.first;
        if (!Runner::room(c_.total / 2 + 1) ||
            !fetch(first, first + r_.fetch_count, from, pure::values_of(u_.local_ctx)))
            return false;
        stack::g_args.top = from + r_.pushed;
        const auto base = static_cast<int32_t>(from - stack::g_args.base);
        const Refinement* r = u_.refinements.data() + r_.from;
        for (const Refinement* const end = r + r_.count; r != end; r++) positions[r->ordinal] = base + r->at;
        g_counters.refined_in_place++;
        return true;
    }

    // A function's: its frame's cells after the leading arguments are copied from the call's
    // own (Refined::frame, its refinements' slots on) and the refinements' arguments written
    // over theirs; its frame is not pushed yet.
    bool function_arguments() {
        if (!r_.in_place) return false;
        Cell* const from = stack::g_args.top;
        const auto n = static_cast<int32_t>(r_.frame.size());
        Cell* const rest = from + c_.arg_count;
        if (!Runner::room(c_.arg_count + n + 1)) return false;
        // (a small frame's cells copied one by one, as a leaf's locals are)
        const Cell* const cells = r_.frame.data();
        switch (n) {
        case 8: rest[7] = cells[7]; [[fallthrough]];
        case 7: rest[6] = cells[6]; [[fallthrough]];
        case 6: rest[5] = cells[5]; [[fallthrough]];
        case 5: rest[4] = cells[4]; [[fallthrough]];
        case 4: rest[3] = cells[3]; [[fallthrough]];
        case 3: rest[2] = cells[2]; [[fallthrough]];
        case 2: rest[1] = cells[1]; [[fallthrough]];
        case 1: rest[0] = cells[0]; [[fallthrough]];
        case 0: break;
        default: std::copy_n(cells, n, rest); break;
        }
        const Fetch* const first = r_.first;
        if (!fetch(first, first + r_.fetch_count, from, pure::values_of(u_.local_ctx))) return false;
        stack::g_args.top = rest + n;
        g_counters.refined_in_place++;
        return true;
    }

    // The refinements' arguments from cell i, after the leading ones (`compiled`: fetched by
    // the unit's steps, which still hold): for a native, `positions` takes the stack position
    // of each one's first argument; for a function (nullptr), each one's slot is turned on and
    // its arguments are moved into theirs.
    int32_t refinements(int32_t i, bool compiled, int32_t* positions) {
        const Refinement* r = u_.refinements.data() + r_.from;
        const Refinement* const end = r + r_.count;
        for (; r != end; r++) {
            if (!compiled) return rest(i, r->element, positions);
            const Arg* a = u_.args.data() + r->args_from;
            if (positions) {
                positions[r->ordinal] = static_cast<int32_t>(stack::g_args.top - stack::g_args.base);
                i = run_.arguments_of(c_, a, r->arg_count, s_.node, i, r->entry + 2, false, &compiled);
                if (P::exit_pending()) [[unlikely]] return i;
                continue;
            }
            *stack::arg(r->entry / 2) = *logic::shared(true);
            for (int32_t k = 0; k < r->arg_count; k++) {
                const int32_t entry = r->entry + 2 + 2 * k;
                if (compiled) {
                    i = run_.arguments_of(c_, a + k, 1, s_.node, i, entry, false, &compiled);
                } else {
                    i = P::fetch_one(s_.node, i, c_.compiled, entry, &c_.name, false);
                }
                if (P::exit_pending()) [[unlikely]] return i;
                *stack::arg(entry / 2) = *stack::top();
                stack::drop(1);
            }
        }
        if (!compiled) return rest(i, r_.count ? (end - 1)->element + 1 : r_.member.element + 1, positions);
        return i;
    }

    // The path's elements from `element` on, as the interpreter reads them now.
    int32_t rest(int32_t i, int32_t element, int32_t* positions) {
        if (positions) return P::native_refinements(s_.node, i, c_.compiled, &c_.name, held_, element, positions);
        return P::function_refinements(s_.node, i, c_.compiled, &c_.name, held_, element);
    }
};

}  // namespace

void resolve_refined(Unit& u) {
    for (Fetch& f : u.fetches) {
        f.s = &u.steps[f.step];
        const Step& s = *f.s;
        f.slot = s.left.index;
        f.kind = fetch_kind(s, f.checked);
    }
    const Cell on = *logic::shared(true);
    for (Refined& r : u.refined) {
        r.c = &u.calls[r.call];
        r.first = u.fetches.data() + r.fetch_from;
        if (!r.in_place || r.c->type != T::Function) continue;
        const Call& c = *r.c;
        // The plain call's cells, as its first call would make them (the frame's size is the
        // one counted when the unit was built), its refinements' slots then turned on.
        if (c.frame_rest.size() != static_cast<size_t>(c.rest_cells)) leaf::make_locals(c, leaf::frame_cells(c));
        r.frame = c.frame_rest;
        for (int32_t k = r.from; k < r.from + r.count; k++) r.frame[static_cast<size_t>(u.refinements[k].at - c.arg_count)] = on;
    }
}

int32_t run_refined(Unit& u, const Step& s) { return Refine(u, s).call(); }

const Arg& refined_argument(const Unit& u, const Refined& r, int32_t at, int32_t* entry) {
    const Call& c = u.calls[r.call];
    if (at < c.arg_count) {
        *entry = 2 * at;
        return u.args[c.args_from + at];
    }
    const Refinement* q = u.refinements.data() + r.from;
    while (at >= q->at + q->arg_count) q++;
    *entry = q->entry + 2 + 2 * (at - q->at);
    return u.args[q->args_from + (at - q->at)];
}

namespace {

// The native of a Refined step called over its arguments, `positions` its refinements'
// places; the frame popped and the result over the held path.
void call_with(const Call& c, Cell* callee, const int32_t* positions) {
    if (!P::exit_pending()) [[likely]] {
        if (c.fast != P::Fast::None && P::compute(c.fast, stack::arg(0), stack::arg(1))) {
            stack::keep_one();
        } else {
            P::call_native(c.type, c.flags, c.native_entry, c.action_entry, positions);
        }
    }
    Runner::close_call(callee);
    *(callee - 1) = *callee;
    stack::g_args.top = callee;
}

}  // namespace

void call_refined(Unit& u, const Step& s, Cell* callee) {
    const Refined& r = u.refined[s.child];
    const Call& c = u.calls[r.call];
    int32_t positions[P::kMaxRefinements];
    no_positions(positions, c.refinements);
    const auto base = static_cast<int32_t>(callee + 1 - stack::g_args.base);
    const Refinement* q = u.refinements.data() + r.from;
    for (const Refinement* const end = q + r.count; q != end; q++) positions[q->ordinal] = base + q->at;
    call_with(c, callee, positions);
}

int32_t finish_refined(Unit& u, const Step& s, Cell* callee, int32_t made, int32_t i) {
    const Refined& r = u.refined[s.child];
    const Call& c = u.calls[r.call];
    int32_t positions[P::kMaxRefinements];
    no_positions(positions, c.refinements);
    const auto base = static_cast<int32_t>(callee + 1 - stack::g_args.base);
    for (int32_t k = made; k < c.arg_count && !P::exit_pending(); k++)
        i = P::fetch_one(s.node, i, c.compiled, 2 * k, &c.name, false);
    // The refinements made whole keep their places; the one begun gets the rest of its
    // arguments, and the path is read from the next (or from the first not begun) on.
    const Refinement* q = u.refinements.data() + r.from;
    const Refinement* const end = q + r.count;
    for (; q != end && !P::exit_pending(); q++) {
        if (made >= q->at + q->arg_count && made >= c.arg_count) {
            positions[q->ordinal] = base + q->at;
            continue;
        }
        int32_t element = q->element;
        if (made > q->at) {
            positions[q->ordinal] = base + q->at;
            for (int32_t k = made - q->at; k < q->arg_count && !P::exit_pending(); k++)
                i = P::fetch_one(s.node, i, c.compiled, q->entry + 2 + 2 * k, &c.name, false);
            element++;
        }
        if (!P::exit_pending())
            i = P::native_refinements(s.node, i, c.compiled, &c.name, callee - 1, element, positions);
        break;
    }
    call_with(c, callee, positions);
    return i;
}

int32_t refined_open(Unit& u, const Step& s) {
    if (!refined_holds(u, s)) [[unlikely]] return -1;
    return Refine(u, s).open();
}

bool member_holds(Unit& u, const Step& s) {
    const Refined& r = u.refined[s.child];
    const Member& m = r.member;
    // The interpreter's walk holds four cells above the path: where they would not fit, it
    // raises the overflow as it walks.
    bool holds = stack::g_args.top + 5 < stack::g_args.end;
    const NodeId pn = cell::node(&r.path);
    const int32_t head = cell::head(&r.path);
    const Cell* cells = block::raw_cells(pn);
    const Cell* value = holds ? context::plain_slot(cells + head) : nullptr;
    const Cell* holder = nullptr;
    for (int32_t k = head + 1; value && k <= m.element; k++) {
        if (!cell::is(value, T::Object)) {
            value = nullptr;
            break;
        }
        holder = value;
        value = object::read_field(holder, cells + k, &m.hints[k - head - 1]);
    }
    const Cell& callee = u.calls[r.call].callee;
    holds = value && (!holder || object::context_of(holder) == m.ctx) &&
            std::memcmp(value, &callee, sizeof(Cell)) == 0;
    if (holds) [[likely]] {
        g_counters.member_calls++;
        return true;
    }
    // A site whose member keeps changing (a different object at each run) stops being built
    // again once its block has failed as often as a block that goes stale.
    g_counters.member_misses++;
    Entry& e = entry_of(u.node);
    if (e.failures < kMaxFailures) {
        e.failures++;
        u.rebuild = true;
        u.epoch = 0;
    }
    return false;
}

}  // namespace nuv::units
