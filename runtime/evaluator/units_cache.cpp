// The table of units by block node, with the direct-mapped cache in front of it: units are
// dropped when they go stale or what they cover dies, and freed once no run is left in them.
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "runtime/evaluator/units_internal.h"

namespace nuv::units {

CacheSlot g_cache[kCacheSlots];
uint64_t g_dropped = 1;

namespace {

std::unordered_map<NodeId, Entry> g_table;
std::vector<Unit*> g_buried;
// The units left when the process ends without ending the runtime go with the table.
struct FreeAtExit {
    ~FreeAtExit() { free_all(); }
} g_free_at_exit;

// Every slot holds an entry of the table: with few entries, only the slots they can take are
// emptied, so that the pages of the cache no entry went to stay untouched.
void clear_cache() {
    if (g_table.size() > kCacheSlots / 16) {
        std::memset(g_cache, 0, sizeof g_cache);
        return;
    }
    for (const auto& [node, e] : g_table) g_cache[node % kCacheSlots] = CacheSlot{};
}

// Whether what the unit covers and speculates on lives through this collection.
bool survives(const Unit* u) {
    bool alive = true;
    for (const Watched& w : u->series) alive = alive && collector::is_marked(w.node);
    for (NodeId n : u->callees) alive = alive && collector::is_marked(n);
    return alive;
}

template <class V>
uint64_t room(const V& v) {
    return v.capacity() * sizeof(typename V::value_type);
}

uint64_t bytes_of(const Unit* u) {
    if (!u) return 0;
    uint64_t n = sizeof(Unit) + room(u->steps) + room(u->infixes) + room(u->calls) + room(u->args) +
                 room(u->pure_ops) + room(u->sequences) + room(u->series) + room(u->speculations) +
                 room(u->callees) + room(u->code) + room(u->step_ops) + room(u->indexes) +
                 room(u->refined) + room(u->refinements);
    for (const Call& c : u->calls) n += room(c.spec);
    for (const Sequence& s : u->sequences) n += room(s.steps);
    for (const Watched& w : u->series) n += room(w.snapshot);
    return n;
}

}  // namespace

uint64_t held_bytes() {
    uint64_t n = 0;
    for (const auto& [node, e] : g_table) n += bytes_of(e.unit) + bytes_of(e.loop);
    return n;
}

void drop(Unit* u, bool dead) {
    if (!u) return;
    g_dropped++;
    g_counters.dropped++;
    u->dead = dead;
    // A series no other unit covers is no longer watched: its writes move the epoch no more. A
    // run still going on with the unit finds its stamps changed and hands back.
    for (const Watched& w : u->series) watch::unwatch_series(w.node);
    if (g_pure_hints[u->node % kPureHints] == u->node) g_pure_hints[u->node % kPureHints] = 0;
    if (u->active > 0) {
        u->buried = true;
        g_buried.push_back(u);
    } else {
        delete u;
    }
}

[[gnu::noinline]] void free_buried(Unit* u) {
    g_buried.erase(std::find(g_buried.begin(), g_buried.end(), u));
    delete u;
}

void purge() {
    clear_cache();
    for (auto it = g_table.begin(); it != g_table.end();) {
        if (!collector::is_marked(it->first)) {
            if (g_interpreted_hints[it->first % kPureHints] == it->first) g_interpreted_hints[it->first % kPureHints] = 0;
            drop(it->second.unit);
            drop(it->second.loop);
            it = g_table.erase(it);
            continue;
        }
        Unit* u = it->second.unit;
        if (u && !survives(u)) {
            drop(u);
            it->second.unit = nullptr;
        }
        if (it->second.loop && !survives(it->second.loop)) {
            drop(it->second.loop);
            it->second.loop = nullptr;
        }
        ++it;
    }
}

void free_all() {
    clear_cache();
    for (auto& [node, e] : g_table) {
        drop(e.unit);
        drop(e.loop);
    }
    g_table.clear();
    for (Unit* u : g_buried) delete u;  // no run is in progress once the runtime ends
    g_buried.clear();
    std::memset(g_pure_hints, 0, sizeof g_pure_hints);
    std::memset(g_interpreted_hints, 0, sizeof g_interpreted_hints);
}

[[gnu::noinline]] Entry& entry_missed(NodeId node) {
    Entry& e = g_table[node];
    g_cache[node % kCacheSlots] = CacheSlot{node, &e};
    return e;
}

}  // namespace nuv::units
