// The entry points of compiled units: the settings and start-up, the block's unit looked up,
// built or checked again, and its runs as the interpreter asks for them.
#include "runtime/evaluator/units.h"

#include <cstdlib>
#include <cstring>

#include "runtime/evaluator/natives_control.h"
#include "runtime/evaluator/units_rounds.h"
#include "runtime/evaluator/units_tree.h"

namespace nuv::units {

bool g_on = true;
NodeId g_pure_hints[kPureHints];
NodeId g_interpreted_hints[kPureHints];

Settings g_settings{};
Counters g_counters{};

namespace {

bool env_on(const char* name) {
    const char* v = std::getenv(name);
    return v && std::strcmp(v, "1") == 0;
}

}  // namespace

Settings& settings() { return g_settings; }
const Counters& counters() { return g_counters; }

void init() {
    static bool read = false;  // the environment is read once per process
    if (!read) {
        read = true;
        if (const char* mode = std::getenv("NUV_EVAL")) {
            if (std::strcmp(mode, "interp") == 0) g_settings.mode = Mode::Interp;
            if (std::strcmp(mode, "eager") == 0) g_settings.mode = Mode::Eager;
        }
        g_settings.deopt_stress = env_on("NUV_DEOPT_STRESS");
        g_settings.verify = env_on("NUV_CODE_VERIFY");
        collector::add_purge_hook(purge);
    } else {
        release();  // the first runtime finds the tables as the program was loaded: clear
    }
    g_on = g_settings.mode != Mode::Interp;
}

void release() { free_all(); }

namespace {

// The block's unit when it may run now: made when the block's runs call for it, re-validated
// when the epoch moved; nullptr when the interpreter runs the block. A block read for its values
// (`data`: reduce, any, all) waits for its second run in eager mode too: it may be data read
// once, which a unit would cost far more than it saves.
// Unit `u`, kept in the `slot` of block `owner`'s entry, made ready to run: checked again when
// the epoch moved (dropped, with a failure counted in `failures`, when it no longer holds) and
// made anew by `remake` when it is marked to be built again. nullptr when the interpreter runs.
template <typename Remake>
Unit* checked(Unit* u, NodeId owner, Unit* Entry::*slot, uint32_t Entry::*failures, Remake remake) {
    if (u->epoch != watch::g_epoch || u->dead) {
        if (!revalidate(*u)) {
            Entry& again = entry_of(owner);  // (the table may have moved since)
            again.*failures = u->forsaken ? kMaxFailures : again.*failures + 1;
            again.*slot = nullptr;
            drop(u);
            return nullptr;
        }
    }
    if (u->rebuild) {
        drop(u, false);
        entry_of(owner).*slot = nullptr;  // (remake may raise: a block nested too deep)
        u = remake();
        entry_of(owner).*slot = u;
        g_counters.rebuilt++;
        if (!u) return nullptr;
    }
    if (g_settings.verify) verify(*u);
    return u;
}

// The runs a block makes before it gets its unit. A method body an object copied for itself
// waits for more: objects made in numbers (faces, reactors) each run their copies a few times
// while they are made and changed, and a unit per copy would cost each object kilobytes and a
// build that those runs never pay back. Eager mode still builds it on its first run.
constexpr uint32_t kCopiedMethodRuns = 16;
uint32_t runs_wanted(NodeId node, bool data) {
    if (g_settings.mode == Mode::Eager && !data) return 1;
    return (memory::buf(node)->flags & memory::kCopiedMethod) ? kCopiedMethodRuns : 2;
}

[[gnu::noinline]] Unit* unit_slow(NodeId node, int32_t head, bool data) {
    if (trace::active()) return nullptr;
    Entry& e = entry_of(node);
    Unit* u = e.unit;
    if (!u) {
        if (e.failures >= kMaxFailures) return nullptr;
        if (++e.runs < runs_wanted(node, data)) return nullptr;
        u = build(node, head);  // allocates no series: the entry still stands
        if (!u) return nullptr;  // (nested too deep: the interpreter's)
        e.unit = u;
    }
    if (u->head != head) return nullptr;
    return checked(u, node, &Entry::unit, &Entry::failures, [&] { return build(node, head); });
}

}  // namespace

int32_t pure_sequence(Unit& u, const Sequence& seq, Cell* out, Cell* locals) {
    return rounds::sequence(u, seq, out, locals);
}

int32_t run_pure(NodeId node, int32_t head, bool framed) {
    Unit* const u = entry_of(node).unit;
    if (!u || u->epoch != watch::g_epoch || u->head != head || !u->sequences[0].all_pure) return head;
    // The frames the interpreter pushes (the run's own, a set-word's) must fit, or it raises.
    if (frames::g_frames.end - frames::g_frames.top < (framed ? 2 : 1)) return head;
    Cell* const out = stack::g_args.top;
    // (a set-path's write pushes the most: see access::write)
    if (out + access::kWriteCells >= stack::g_args.end) return head;
    const Sequence& seq = u->sequences[0];
    const int32_t missed = pure_sequence(*u, seq, out, pure::values_of(u->local_ctx));
    if (missed >= 0) {
        stack::g_args.top = out;
        if (!seq.all_pure) g_pure_hints[node % kPureHints] = 0;
        return u->steps[seq.steps[missed]].at;
    }
    g_counters.runs++;
    stack::g_args.top = out + 1;
    return -1;
}

namespace {

// The unit's run, as run() answers it.
[[gnu::noinline]] void run_unit(Unit* u, bool sub, const collector::FreshScope& fresh) {
    g_counters.runs++;
    // A block that is one pure expression: its value where the block loop leaves it (the top,
    // which is the call's arguments[0] when the value is to be the only cell), and no more.
    const int32_t lone = u->sequences[0].lone_pure;
    if (lone >= 0 && stack::g_args.top + 1 < stack::g_args.end &&
        Runner::pure_value(*u, u->steps[lone], stack::g_args.top)) {
        stack::g_args.top++;
        return;
    }
    if (u->flat) {
        run_flat(u, sub, fresh);
        return;
    }
    Active active(u);
    Runner(*u).sequence(0, sub, fresh);
}

// The block's unit that holds from `head`, built or checked again when it must be, or nullptr
// when the block is to be interpreted. A unit whose epoch matches was checked since the last
// change (and no trace run opened).
[[gnu::always_inline]] inline Unit* unit_to_run(NodeId node, int32_t head, bool data = false) {
    const Entry& e = entry_of(node);
    Unit* const u = e.unit;
    if (u && u->epoch == watch::g_epoch && u->head == head) [[likely]] return u;
    if (!u && e.failures >= kMaxFailures) {  // the block stays interpreted
        g_interpreted_hints[node % kPureHints] = node;
        return nullptr;
    }
    return unit_slow(node, head, data);
}

}  // namespace

int32_t each_value(NodeId node, int32_t head, bool (*take)(Cell* value, void* data), void* data) {
    Unit* const u = unit_to_run(node, head, true);
    if (!u || u->sequences[0].steps.empty()) return head;
    g_counters.runs++;
    Active active(u);
    return Runner(*u).each(take, data);
}

namespace {

// The unit of the loop expression at block `site`, index `at`, kept in the entry of its last
// block `body`: made when there is none, checked again when the epoch moved; nullptr when the
// interpreter's native runs the loop.
Unit* loop_unit(NodeId site, int32_t at, NodeId body) {
    Entry& e = entry_of(body);
    Unit* u = e.loop;
    if (u && (u->node != site || u->head != at)) {  // the block runs at another place: a new unit
        e.loop = nullptr;
        drop(u, false);
        u = nullptr;
    }
    if (!u) {
        if (e.loop_failures >= kMaxFailures) return nullptr;
        u = build_loop(site, at);  // allocates no series: the entry still stands
        if (!u) {
            entry_of(body).loop_failures = kMaxFailures;
            return nullptr;
        }
        entry_of(body).loop = u;
    }
    return checked(u, body, &Entry::loop, &Entry::loop_failures, [&] { return build_loop(site, at); });
}

}  // namespace

bool run_loop(int32_t id, int32_t next, int32_t left) {
    if (trace::active() || !cell::is(P::g_code, T::Block)) return false;
    // The native's block arguments, under its loop frame: the last is the body.
    const auto [first, count] = natives_control::loop_blocks(static_cast<natives::NativeId>(id));
    const Cell* const blocks = stack::at_index(frames::top()->saved_base) + first;
    const auto site = static_cast<NodeId>(P::g_code->w2);
    const auto at = static_cast<int32_t>(P::g_code->w1);
    Unit* const u = loop_unit(site, at, cell::node(&blocks[count - 1]));
    if (!u) return false;
    // The unit's loop must be the one running: the same native over the same blocks.
    const Call& c = *u->flat->call;
    if (c.loop_native != id) return false;
    for (int32_t k = 0; k < count; k++) {
        const Sequence& seq = u->sequences[c.loop_seqs[k]];
        if (seq.node != cell::node(&blocks[k]) || seq.head != cell::head(&blocks[k])) return false;
    }
    g_counters.loop_entries++;
    run_flat_loop(u, next, left);
    return true;
}

bool run(NodeId node, int32_t head, bool sub, const collector::FreshScope& fresh) {
    Unit* const u = unit_to_run(node, head);
    if (!u) return false;
    run_unit(u, sub, fresh);
    return true;
}

}  // namespace nuv::units
