// The cycle stack lives in static storage: 1,000 node ids, no allocation, nothing to release.
#include "runtime/cycles.h"

#include <array>
#include <cstring>

#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/string.h"
#include "runtime/errors.h"

namespace nuv::cycles {

namespace {

// Fixed storage of kCapacity ids. Only the entries below g_top are live, and they are the nodes
// currently walked, outermost first.
std::array<NodeId, kCapacity> g_stack{};
int32_t g_top = 0;

// One text per type slot. A null entry means detect reports the cycle but appends nothing.
struct Markers {
    const char* mold[kTypeSlots]{};
};

// The molded marker of each type whose series can hold itself; the others write nothing.
consteval Markers build_markers() {
    Markers m;
    auto set = [&m](TypeId t, const char* text) { m.mold[type_index(t)] = text; };
    set(TypeId::Block, "[...]");
    set(TypeId::Hash, "[...]");
    set(TypeId::Paren, "(...)");
    set(TypeId::Map, "#[...]");
    set(TypeId::Object, "make object! [...]");
    set(TypeId::Port, "make object! [...]");
    set(TypeId::Path, "...");
    set(TypeId::LitPath, "...");
    set(TypeId::SetPath, "...");
    set(TypeId::GetPath, "...");
    return m;
}
// Built at compile time, so the table is complete before any code runs.
constexpr Markers kMarkers = build_markers();

// Object-layout values keep their context node in word 1; series keep their node in word 2.
NodeId walked_node(const Cell* value) {
    switch (cell::type_of(value)) {
    case TypeId::Object:
    case TypeId::Error:
    case TypeId::Port: return value->w1;
    default: return cell::node(value);
    }
}

}  // namespace

// The id is stored before the check. When the store fills the last slot, the whole stack is
// emptied before raising, so code unwound by the error starts from depth 0. A Guard made earlier
// then finds nothing to drop.
void push(NodeId node) {
    g_stack[static_cast<size_t>(g_top++)] = node;
    if (g_top >= kCapacity) {
        g_top = 0;
        fire(Err::TooDeep);
    }
}

void pop() {
    if (g_top > 0) g_top--;
}

// Negative n removes nothing, and n at or past the depth empties the stack. With depth 5: drop(2)
// leaves 3, drop(9) leaves 0, drop(-1) leaves 5.
void drop(int32_t n) { g_top = n >= g_top ? 0 : g_top - (n > 0 ? n : 0); }

void reset() { g_top = 0; }

int32_t depth() { return g_top; }

// Linear scan from the bottom; the stack never holds more than kCapacity entries.
bool find(NodeId node) {
    for (int32_t i = 0; i < g_top; i++)
        if (g_stack[static_cast<size_t>(i)] == node) return true;
    return false;
}

void gc_mark(void (*mark)(NodeId)) {
    for (int32_t i = 0; i < g_top; i++) mark(g_stack[static_cast<size_t>(i)]);
}

// When mold is false the marker is always "...". When mold is true, a type without a marker, or an
// index past the table, still answers true but leaves buffer and budget untouched.
bool detect(const Cell* value, Cell* buffer, int32_t& budget, bool mold) {
    if (!find(walked_node(value))) return false;
    int t = type_index(cell::type_of(value));
    const char* marker = !mold ? "..." : t < kTypeSlots ? kMarkers.mold[t] : nullptr;
    if (marker) {
        string::append_cstr(buffer, marker);
        budget -= static_cast<int32_t>(std::strlen(marker));
    }
    return true;
}

namespace {

// Answers true at the first node already on the stack. It then returns without popping, so the
// pushed entries stay for the caller's Guard to drop.
bool walk(const Cell* value) {
    const TypeId t = cell::type_of(value);
    const bool fields = t == TypeId::Object;
    if (!fields && t != TypeId::Block && t != TypeId::Paren && t != TypeId::Hash && t != TypeId::Map &&
        (t < TypeId::Path || t > TypeId::GetPath))
        return false;
    const NodeId node = walked_node(value);
    if (find(node)) return true;
    push(node);
    const int32_t count = fields ? context::word_count(node) : block::count(node);
    // Objects and maps are walked from their first entry, and other series from the value's head.
    for (int32_t i = fields || t == TypeId::Map ? 0 : block::head_index(value); i < count; i++) {
        // Each item is copied out of the buffer before recursing.
        const Cell item = fields ? *context::values_at(node, i) : block::at(node, i);
        if (walk(&item)) return true;
    }
    pop();
    return false;
}

}  // namespace

bool holds_itself(const Cell* value) {
    // The Guard restores the depth whether walk answers true with entries left behind or push
    // raises too-deep.
    const Guard guard;
    const Cell held = *value;
    return walk(&held);
}

}  // namespace nuv::cycles
