// Change stamps live beside the buffers, in a table by node id: writes into watched series are
// rare (a program changing its own code), so the table stays small and off the hot paths.
#include "runtime/watch.h"

#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace nuv::watch {

uint64_t g_epoch = 1;
uint64_t* g_slot_bits = nullptr;
uint32_t g_slot_words = 0;

namespace {

// A watched series' stamp and the watchers that asked for it. Stamps are drawn from one count,
// so a value once taken stands for one state of one series: a series watched again after its
// watchers left never shows a stamp it showed before.
struct Watch {
    uint64_t stamp;
    uint32_t watchers;
    uint64_t id;  // its first stamp
};
std::unordered_map<NodeId, Watch> g_stamps;
uint64_t g_last_stamp = 0;
Counters g_counters{};

}  // namespace

uint64_t watch_series(NodeId node) {
    const auto [it, fresh] = g_stamps.try_emplace(node, Watch{0, 0, 0});
    if (fresh) {
        it->second.stamp = it->second.id = ++g_last_stamp;
        memory::series_set_flags(node, kWatched);
    }
    it->second.watchers++;
    return it->second.id;
}

namespace {

void unwatch_at(std::unordered_map<NodeId, Watch>::iterator it) {
    if (--it->second.watchers > 0) return;
    memory::series_clear_flags(it->first, kWatched);
    g_stamps.erase(it);
}

}  // namespace

void unwatch_series(NodeId node) {
    if (const auto it = g_stamps.find(node); it != g_stamps.end()) unwatch_at(it);
}

void unwatch_series(NodeId node, uint64_t id) {
    if (const auto it = g_stamps.find(node); it != g_stamps.end() && it->second.id == id) unwatch_at(it);
}

uint64_t stamp(NodeId node) {
    const auto it = g_stamps.find(node);
    return it == g_stamps.end() ? 0 : it->second.stamp;
}

void note_series_write(NodeId node) {
    const auto it = g_stamps.find(node);
    if (it != g_stamps.end()) it->second.stamp = ++g_last_stamp;
    g_counters.series_writes++;
    move();
}

void watch_slot(int32_t index) {
    const auto i = static_cast<uint32_t>(index);
    if (i / 64 >= g_slot_words) {
        uint32_t words = g_slot_words ? g_slot_words : 64;
        while (i / 64 >= words) words *= 2;
        auto* bits = static_cast<uint64_t*>(std::calloc(words, sizeof(uint64_t)));
        if (!bits) std::abort();
        if (g_slot_bits) std::memcpy(bits, g_slot_bits, g_slot_words * sizeof(uint64_t));
        std::free(g_slot_bits);
        g_slot_bits = bits;
        g_slot_words = words;
    }
    g_slot_bits[i / 64] |= uint64_t{1} << (i % 64);
}

void note_slot_write() {
    g_counters.slot_writes++;
    move();
}

void purge(bool (*is_marked)(NodeId)) {
    for (auto it = g_stamps.begin(); it != g_stamps.end();) {
        if (is_marked(it->first)) {
            ++it;
        } else {
            it = g_stamps.erase(it);
        }
    }
}

void reset() {
    g_stamps.clear();
    std::free(g_slot_bits);
    g_slot_bits = nullptr;
    g_slot_words = 0;
    move();
}

const Counters& counters() { return g_counters; }

}  // namespace nuv::watch
