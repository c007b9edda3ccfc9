// Checking a unit: re-validating it when the epoch moved, and the verify mode's comparison of
// what it covers and speculates on with what it saw when built.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/evaluator/units_internal.h"

namespace nuv::units {

uint64_t checked_epoch() { return g_settings.deopt_stress || g_settings.verify ? 0 : watch::g_epoch; }

namespace {

// The speculated slot's value now, or nullptr past its context's values.
const Cell* speculated_value(const Speculation& s) {
    const NodeId node = s.library != 0 ? context::cell_of(s.library)->w2 : context::g_global_values;
    memory::SeriesBuf* values = memory::buf(node);
    if (s.index < 0 || static_cast<size_t>(s.index) >= values->used() / sizeof(Cell)) return nullptr;
    return reinterpret_cast<const Cell*>(values->offset_ptr()) + s.index;
}

[[noreturn]] void verify_failed(const char* what, NodeId node) {
    std::fprintf(stderr, "compiled code: %s changed without a barrier (node %u)\n", what, node);
    std::abort();
}

}  // namespace

void snapshot(Unit& u) {
    for (Watched& w : u.series) {
        const int32_t n = block::count(w.node);
        w.snapshot.assign(block::raw_cells(w.node), block::raw_cells(w.node) + n);
    }
}

void verify(const Unit& u) {
    for (const Watched& w : u.series) {
        const auto n = static_cast<size_t>(block::count(w.node));
        if (n != w.snapshot.size() ||
            (n > 0 && std::memcmp(block::raw_cells(w.node), w.snapshot.data(), n * sizeof(Cell)) != 0))
            verify_failed("a covered series", w.node);
    }
    for (const Speculation& s : u.speculations) {
        const Cell* slot = speculated_value(s);
        if (!slot || std::memcmp(slot, &s.value, sizeof(Cell)) != 0)
            verify_failed("a speculated global", static_cast<NodeId>(s.index));
    }
}

// Whether a call that waits for its callee's compiled spec has it now (compiling a spec moves
// the epoch). The callees are those of the speculated slots, checked alive before.
bool specs_made(Unit& u) {
    bool made = false;
    for (const Call& c : u.calls) {
        if (!c.waits_spec) continue;
        if (!c.compiled) c.compiled = interp::compiled_spec_made(&c.callee);
        made = made || c.compiled != 0;
    }
    return made;
}

[[gnu::noinline]] bool revalidate(Unit& u) {
    if (u.dead) return false;
    if (trace::active()) return false;  // traced runs are the interpreter's
    for (const Watched& w : u.series) {
        if (watch::stamp(w.node) != w.stamp) {
            u.dead = true;
            return false;
        }
    }
    for (const Speculation& s : u.speculations) {
        const Cell* slot = speculated_value(s);
        if (!slot || std::memcmp(slot, &s.value, sizeof(Cell)) != 0) {
            u.dead = true;
            return false;
        }
    }
    if (u.waiting > 0 && !u.rebuild) u.rebuild = specs_made(u);
    // A unit to be built again keeps an epoch that never matches, so that its block's next run
    // asks for the new one; the runs in progress go on with it.
    u.epoch = u.rebuild ? 0 : checked_epoch();
    g_counters.revalidated++;
    return true;
}

}  // namespace nuv::units
