// Node table, series frames, big blocks, the series allocation and expansion operations, and
// the collector's sweeps and compaction. Node ids index one reserved table; a node frame owns a
// chunk of ids and their free chain. Series frames are bump-allocated and kept in ascending
// address order, which compaction preserves.
#include "runtime/memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "runtime/buffer_range.h"
#include "runtime/collector.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/float.h"
#include "runtime/datatypes/integer.h"
#include "runtime/errors.h"
#include "runtime/lz77.h"
#include "runtime/roots.h"
#include "runtime/watch.h"

namespace nuv::memory {

Slot* g_node_slots = nullptr;
FreshList g_fresh{};

namespace {

// An OS block starts with its rounded size; the word just before what it holds gives that
// place's distance from the block's start (kOsPrefix, or more for a shifted frame).
constexpr size_t kOsPrefix = 16;

Record g_record{};
NodeFrame* g_chunk_frames[kMaxChunks];
size_t g_chunks_used = 0;      // chunks ever handed out
uint32_t g_free_chunks[kMaxChunks];
size_t g_free_chunk_count = 0;
CollectFn g_collect = nullptr;
bool g_stress = false;
bool g_stress_at_program = false;  // NUV_GC_STRESS=1: stress waits for the program's first statement
bool g_relocating = false;
uint64_t g_relocations = 0;
Counters g_counters{};
// Bytes of the big blocks made since the last collection less those given back since, and the
// bytes in use after it: a big allocation runs the collector first once the first reach the
// second, so the garbage big blocks can leave stays within what is live, and a block that keeps
// doubling while more is live does not start a cycle at every doubling.
uint64_t g_big_since = 0;
uint64_t g_live_after = 0;

// The shared empty buffers, one per unit, each followed by zero bytes (a read at an empty
// buffer's tail finds a zero). A write that adds a unit finds no room in them and expands;
// one that adds none (an append of nothing, a clear, a removal of nothing) stores what is
// there already, so they stay as made; a header change that is no write of units (flags, the
// unit) takes own_buffer first. Every cycle checks them (check_shared_empty). Mapped once per
// process and kept across runtimes; counted in no figure.
struct SharedEmpty {
    uint8_t skew[kBufferSkew];
    SeriesBuf header;
    uint8_t zeros[32];
};
static_assert(sizeof(SharedEmpty) % 16 == 0);
SharedEmpty* g_shared_empty = nullptr;
constexpr size_t kUnits = kUnitMask + 1;

// One bit per node id: the collector's marks for nodes with a shared empty buffer (reserved
// whole, so only the pages of ids in use are ever taken).
uint64_t* g_shared_marks = nullptr;
constexpr size_t kSharedMarkBytes = (kNodeTableIds + 63) / 64 * sizeof(uint64_t);

void map_shared_empty(void* page) {
    static_assert(kUnits * sizeof(SharedEmpty) <= kPage);
    auto* all = static_cast<SharedEmpty*>(page);
    for (uint32_t unit = 0; unit < kUnits; unit++)
        all[unit].header = SeriesBuf{unit | kInUse | kAllocated | kShared, 0, 0, 0, 0};
    g_shared_empty = all;
}

// A shared empty buffer changed would change every empty series: a fault of the runtime.
void check_shared_empty() {
    for (uint32_t unit = 0; unit < kUnits; unit++) {
        const SharedEmpty& e = g_shared_empty[unit];
        const SeriesBuf& h = e.header;
        bool intact = h.flags == (unit | kInUse | kAllocated | kShared) && h.node == 0 &&
                      h.size == 0 && h.offset == 0 && h.tail == 0;
        for (uint8_t z : e.zeros) intact = intact && z == 0;
        if (!intact) fatal("a shared empty buffer was written", 1);
    }
}

// Start-up notes some 8,000 fresh nodes: the list starts with room for them, so that it is not
// copied four times on the way there.
constexpr size_t kFirstFreshRoom = 16384;

[[gnu::noinline]] void grow_fresh() {
    const size_t room = g_fresh.room ? 2 * g_fresh.room : kFirstFreshRoom;
    auto* items = static_cast<NodeId*>(tracked_alloc(room * sizeof(NodeId)));
    if (g_fresh.items) {
        std::memcpy(items, g_fresh.items, g_fresh.count * sizeof(NodeId));
        tracked_free(g_fresh.items);
    }
    g_fresh.items = items;
    g_fresh.room = room;
}

inline void note_fresh(NodeId node) {
    if (g_fresh.count == g_fresh.room) [[unlikely]] grow_fresh();
    g_fresh.items[g_fresh.count++] = node;
}

// Tracked heap allocations, kept in a doubly linked list so runtime-exit frees them all. The
// header keeps the size for the statistics; it is 32 bytes so the data stays 16-byte aligned.
struct Tracked {
    Tracked* next;
    Tracked* prev;
    size_t size;
    size_t pad;
};
static_assert(sizeof(Tracked) % 16 == 0);
Tracked* g_tracked = nullptr;
uint64_t g_tracked_bytes = 0;  // sizes plus headers of the live tracked allocations

// A free node's slot holds the next free id, one up, so it never looks like a buffer's.
constexpr Slot free_link(NodeId next) { return next + 1; }
constexpr NodeId free_next(Slot slot) { return slot - 1; }

bool collector_enabled() { return roots::collector_on() && g_collect != nullptr; }

void run_collector() {
    if (collector_enabled()) g_collect();
}

size_t frame_room(const SeriesFrame* f) { return static_cast<size_t>(f->end - f->free); }
bool frame_fits(const SeriesFrame* f, size_t needed) { return f->free + needed <= f->end; }

// The filler a buffer of `size` data bytes leaves before itself when placed at `at`: none at
// the usual place (kBufferSkew past a 16-byte boundary) nor for one that sits anywhere, else
// kFillerBytes, which put_filler marks.
// With no test: `at` is the usual place or 8 bytes past it, and (size & 4) - 1 is 3 for a buffer
// that sits anywhere and all ones for another.
inline size_t pad_at(const uint8_t* at, size_t size) {
    return (reinterpret_cast<uintptr_t>(at) - kBufferSkew) & kFillerBytes & ((size & 4) - 1);
}
static_assert(kTinyFootprint % 16 == kFillerBytes && kSmallFootprint % 16 == 0);

inline void put_filler(uint8_t* at) { reinterpret_cast<SeriesBuf*>(at)->flags = kFiller; }

void link_frame_in_address_order(SeriesFrame* f) {
    Record& r = g_record;
    if (!r.first_frame) {
        r.first_frame = r.last_frame = r.current_frame = f;
        f->next = f->prev = nullptr;
        return;
    }
    SeriesFrame* after = nullptr;  // last frame below f
    for (SeriesFrame* p = r.first_frame; p && p < f; p = p->next) after = p;
    f->prev = after;
    f->next = after ? after->next : r.first_frame;
    if (f->next) f->next->prev = f; else r.last_frame = f;
    if (after) after->next = f; else r.first_frame = f;
}

// Lays an empty frame of data_size bytes out at `at` and links it in.
SeriesFrame* open_frame(void* at, size_t data_size) {
    auto* f = static_cast<SeriesFrame*>(at);
    f->total = data_size + SeriesFrame::kFrameHeader;
    f->free = f->start();
    f->end = f->start() + data_size;
    f->ready = f->start();
    link_frame_in_address_order(f);
    return f;
}
static_assert(sizeof(SeriesFrame) <= SeriesFrame::kFrameHeader);

// How far ahead of an allocation a frame's pages are taken: a frame fills from its start, so the
// pages taken are written soon after.
constexpr size_t kTakenAhead = size_t{256} << 10;

// Takes the frame's pages through `upto` and on for `ahead` more (up to the frame's end).
// Where the kernel cannot, the pages are left to fault in as written.
[[gnu::noinline]] void take_frame_pages(SeriesFrame* f, uint8_t* upto, size_t ahead = kTakenAhead) {
    uint8_t* to = f->end;
    if (static_cast<size_t>(f->end - upto) > ahead) to = upto + ahead;
    if (!take_pages(f->ready, static_cast<size_t>(to - f->ready))) to = f->end;
    f->ready = to;
}

// The place `offset` bytes into an OS block, its distance from the block's start written before
// it.
uint8_t* place_in_block(uint8_t* block, size_t offset) {
    reinterpret_cast<size_t*>(block + offset)[-1] = offset;
    return block + offset;
}

// The OS block holding a place made by place_in_block.
uint8_t* block_of(void* place) {
    return static_cast<uint8_t*>(place) - static_cast<const size_t*>(place)[-1];
}

// OS pages for os_alloc.
void* os_map(size_t size) {
    size_t rounded = round_up(size + kOsPrefix, kPage);
    void* p = mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) fire(Err::NoMemory);
    *static_cast<size_t*>(p) = rounded;
    g_record.os_bytes += rounded;
    return place_in_block(static_cast<uint8_t*>(p), kOsPrefix);
}

// A block of several huge pages asks for them: the kernel then fills it by one fault per 2 MB
// instead of one per page. Frames fill from their start and big blocks are mostly written
// through, so little of a huge page lies unused. A hint: without huge pages the block works as
// well.
void advise_huge(void* block, size_t size) {
    if (size < 2 * kHugePage) return;
    const uintptr_t start = round_up(reinterpret_cast<uintptr_t>(block), kHugePage);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(kHugePage - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}


std::vector<uint8_t*> g_external;  // the places of the external buffers' blocks

// An OS block of the area for buffers, as os_map makes one elsewhere.
uint8_t* range_map(size_t size, size_t align = kPage) {
    const size_t rounded = round_up(size + kOsPrefix, kPage);
    uint8_t* block = range::take(rounded, align);
    *reinterpret_cast<size_t*>(block) = rounded;
    g_record.os_bytes += rounded;
    return place_in_block(block, kOsPrefix);
}

void range_free(void* place) {
    uint8_t* block = block_of(place);
    const size_t rounded = *reinterpret_cast<size_t*>(block);
    range::give(block, rounded);
    g_record.os_bytes -= rounded;
}

// The slot naming a buffer of the range.
Slot slot_of(const SeriesBuf* b) {
    return static_cast<Slot>(static_cast<size_t>(reinterpret_cast<const uint8_t*>(b) -
                                                 reinterpret_cast<const uint8_t*>(g_node_slots)) /
                             kSlotStep);
}

SeriesFrame* make_frame(size_t data_size) {
    void* block = range_map(data_size + SeriesFrame::kFrameHeader);
    advise_huge(block, data_size);
    return open_frame(block, data_size);
}

// A frame made to measure for a run of buffers written at once (a restored image's): aligned to
// a huge page and marked for them before its first byte is written, so that the kernel fills
// each whole 2 MB of it by one fault instead of one per page; the rest of it fills by pages. A
// hint: without huge pages the frame works as well.
SeriesFrame* make_run_frame(size_t data_size) {
    const size_t rounded = round_up(data_size + SeriesFrame::kFrameHeader + kOsPrefix, kPage);
    uint8_t* block = range::take(rounded, kHugePage);
    if (rounded >= kHugePage) madvise(block, rounded & ~(kHugePage - 1), MADV_HUGEPAGE);
    *reinterpret_cast<size_t*>(block) = rounded;
    g_record.os_bytes += rounded;
    return open_frame(place_in_block(block, kOsPrefix), data_size);
}

SeriesFrame* find_frame(size_t needed) {
    for (SeriesFrame* f = g_record.first_frame; f; f = f->next)
        if (frame_fits(f, needed)) return f;
    return nullptr;
}

// The room a cycle leaves the frames, as a share of the bytes live in them: two sevenths. The
// next cycle comes once at least that much has been made anew, so a cycle's marking costs at
// most three and a half passes over what is live per byte allocated, and a growing heap, which
// gains two sevenths at each cycle, is marked about four and a half times per byte it gains; the
// frames meanwhile hold about nine sevenths of what is live. A larger share would buy fewer
// cycles with a higher peak: a heap of a million short keys peaked some 10 MB higher at half for
// six cycles fewer, and 3 MB higher at a third for two cycles fewer.
constexpr size_t kRoomParts = 2;  // room >= live * kRoomParts / kLiveParts
constexpr size_t kLiveParts = 7;
// A cycle that found less dead than a quarter of what is live found a heap that mostly grows
// (a parse collecting pieces, a block filled in a loop): the pages of its room fill mostly with
// what stays live, so a room as large as what is live costs few more pages, and the growing heap
// is marked about twice per byte it gains instead of four and a half times.
constexpr size_t kGrowingParts = 4;  // dead * kGrowingParts < live
// The frame bytes the last cycle's compaction dropped (dead buffers and abandoned ones).
size_t g_dead_last_cycle = 0;

// The frame for a request after a collection. When the frames lack the room for two sevenths of
// what is live in them, a frame of the missing room alone is added (the request's size and the
// next frame size at least).
SeriesFrame* frame_after_collection(size_t needed) {
    Record& r = g_record;
    size_t total = 0;
    size_t room = 0;
    for (SeriesFrame* f = r.first_frame; f; f = f->next) {
        total += static_cast<size_t>(f->end - f->start());
        room += frame_room(f);
    }
    const size_t live = total - room;
    const bool growing = g_dead_last_cycle * kGrowingParts < live;
    const size_t wanted = growing ? live : live * kRoomParts / kLiveParts;
    SeriesFrame* f = find_frame(needed);
    if (f && frame_room(f) >= kMinFrameRoom && room >= wanted) return f;
    size_t size = r.next_frame_size;
    if (size < r.big_threshold) r.next_frame_size = 2 * size;
    const size_t missing = wanted > room ? wanted - room : 0;
    size = std::max({size, round_up(missing, kFirstFrameSize), round_up(needed, kFirstFrameSize)});
    return make_frame(size);
}

void init_header(SeriesBuf* b, size_t size, size_t unit, ptrdiff_t offset, uint32_t location) {
    b->size = static_cast<uint32_t>(size);
    b->node = 0;
    b->flags = static_cast<uint32_t>(unit) | kInUse | location;
    if (offset == -1) {
        b->flags |= kCentred | kAllocated;
        b->offset = static_cast<uint32_t>(size / 2);
    } else {
        b->flags |= kAllocated;
        b->offset = static_cast<uint32_t>(offset);
    }
    b->tail = b->offset;
}

size_t checked_size(size_t count, size_t unit) {
    size_t bytes;
    if (__builtin_mul_overflow(count, unit, &bytes) || bytes > kMaxBufferBytes)
        fire(Err::NoMemory);
    return round_up(bytes, 16);
}

// The data size of a request: kSmallBytes for one that a small buffer holds, else the checked
// size. Raises no-memory for a size out of range or an offset past the data.
size_t request_size(size_t count, size_t unit, ptrdiff_t offset) {
    if (offset == 0 && fits_small(count, unit)) return kSmallBytes;
    const size_t size = checked_size(count, unit);
    if (offset > static_cast<ptrdiff_t>(size)) fire(Err::NoMemory);
    return size;
}

void link(NodeId node, SeriesBuf* b) {
    g_node_slots[node] = slot_of(b);
    b->node = node;
}

// The word of g_shared_marks holding a node's mark, and its bit there.
struct SharedMark {
    uint64_t& word;
    uint64_t bit;
};
SharedMark shared_mark_of(NodeId node) {
    return {g_shared_marks[node / 64], uint64_t{1} << (node % 64)};
}

bool take_shared_mark(NodeId node) {
    const SharedMark m = shared_mark_of(node);
    const bool marked = (m.word & m.bit) != 0;
    m.word &= ~m.bit;
    return marked;
}

void free_external(uint8_t* place) {
    g_external.erase(std::find(g_external.begin(), g_external.end(), place));
    range_free(place);
}

// Frees a dead buffer that does not live in a frame (frame space is reclaimed by compaction).
void release_outside_frames(SeriesBuf* b) {
    if (b->flags & kBig) big_free(b);
    else if (b->flags & kExternal) free_external(reinterpret_cast<uint8_t*>(b) - kBufferSkew);
}

}  // namespace

const Record& record() { return g_record; }
void set_collector(CollectFn fn) { g_collect = fn; }
bool stress_enabled() { return g_stress; }
void set_stress(bool on) { g_stress = on; }
void program_starts() {
    if (g_stress_at_program) g_stress = true;
}
uint64_t relocations() { return g_relocations; }
Counters& counters() { return g_counters; }

void init() {
    Record& r = g_record;
    r = Record{};
    r.frame_size = kFirstFrameSize;
    r.next_frame_size = kFirstFrameSize;
    r.big_threshold = kBigThreshold;
    g_fresh = FreshList{};  // a runtime made again starts with no record (the old one was released)
    g_relocations = 0;      // and lays its buffers out as the first one did under stress
    g_big_since = g_live_after = 0;
    g_dead_last_cycle = 0;
    g_node_slots = reinterpret_cast<Slot*>(range::open(map_shared_empty));
    void* marks = mmap(nullptr, kSharedMarkBytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (marks == MAP_FAILED) fatal("cannot reserve the node marks", 1);
    g_shared_marks = static_cast<uint64_t*>(marks);
    g_collect = collector::collect;
    const char* stress = std::getenv("NUV_GC_STRESS");
    g_stress_at_program = stress && std::strcmp(stress, "1") == 0;
    g_stress = stress && std::strcmp(stress, "boot") == 0;
    locate_image();
}

void* os_alloc(size_t size) { return os_map(size); }

void os_free(void* p) {
    uint8_t* block = block_of(p);
    size_t rounded = *reinterpret_cast<size_t*>(block);
    if (munmap(block, rounded) != 0) fire(Err::WrongMem);
    g_record.os_bytes -= rounded;
}

void* tracked_alloc(size_t size) {
    if (size > (size_t{1} << 40)) fire(Err::NoMemory);
    void* p = std::aligned_alloc(16, round_up(size + sizeof(Tracked), 16));
    if (!p) fire(Err::NoMemory);
    auto* t = static_cast<Tracked*>(p);
    t->prev = nullptr;
    t->next = g_tracked;
    t->size = size;
    if (g_tracked) g_tracked->prev = t;
    g_tracked = t;
    g_tracked_bytes += size + sizeof(Tracked);
    return t + 1;
}

void tracked_free(void* p) {
    auto* t = static_cast<Tracked*>(p) - 1;
    if (t->prev) t->prev->next = t->next; else g_tracked = t->next;
    if (t->next) t->next->prev = t->prev;
    g_tracked_bytes -= t->size + sizeof(Tracked);
    std::free(t);
}

void take_heap_ahead(size_t bytes) {
    void* ahead = std::malloc(bytes);
    if (!ahead) return;
    take_pages(ahead, bytes);
    std::free(ahead);
}

void tracked_release_all() {
    while (g_tracked) {
        Tracked* next = g_tracked->next;
        std::free(g_tracked);
        g_tracked = next;
    }
    g_tracked_bytes = 0;
}

// ---- Nodes ----

NodeFrame* new_node_frame(uint32_t capacity) {
    if (capacity != kNodeFrameCapacity) fatal("node frames hold a fixed number of nodes", 1);
    uint32_t chunk;
    if (g_free_chunk_count) chunk = g_free_chunks[--g_free_chunk_count];
    else if (g_chunks_used < kMaxChunks) chunk = static_cast<uint32_t>(g_chunks_used++);
    else fire(Err::NoMemory);
    auto* f = static_cast<NodeFrame*>(os_alloc(sizeof(NodeFrame)));
    *f = NodeFrame{};
    f->capacity = capacity;
    f->born = g_record.collections;
    f->chunk = chunk;
    f->base = chunk * kNodeFrameCapacity + 1;
    take_pages(g_node_slots + f->base, capacity * sizeof(Slot));
    // The chain is laid out as ids are taken (chain_untouched): every id is untouched yet.
    f->free_head = 0;
    f->untouched = f->base;
    g_chunk_frames[chunk] = f;
    Record& r = g_record;
    f->prev = r.last_node_frame;
    if (r.last_node_frame) r.last_node_frame->next = f; else r.first_node_frame = f;
    r.last_node_frame = f;
    if (!r.current_node_frame) r.current_node_frame = f;
    return f;
}

NodeFrame* node_frame_of(NodeId node) {
    return g_chunk_frames[(node - 1) / kNodeFrameCapacity];
}

namespace {

NodeId end_of(const NodeFrame* f) { return f->base + f->capacity; }
bool has_room(const NodeFrame* f) { return (f->free_head || f->untouched < end_of(f)) && !f->evacuate; }

// The ids laid on the chain at a time once it is empty: a page of slots.
constexpr uint32_t kChainedAtOnce = static_cast<uint32_t>(kPage / sizeof(Slot));

// Lays the next untouched ids onto the empty chain, in rising order, as a frame laid out whole
// would have them.
void chain_untouched(NodeFrame* f) {
    const NodeId first = f->untouched;
    const NodeId end = std::min(end_of(f), first + kChainedAtOnce);
    for (NodeId n = first; n + 1 < end; n++) g_node_slots[n] = free_link(n + 1);
    g_node_slots[end - 1] = free_link(0);
    f->free_head = first;
    f->untouched = end;
}

// The current node frame when it has a free id, else the first that has one (a new one when
// none has), made the current one.
[[gnu::noinline]] NodeFrame* node_frame_with_room() {
    Record& r = g_record;
    NodeFrame* f = r.current_node_frame && has_room(r.current_node_frame) ? r.current_node_frame : nullptr;
    for (NodeFrame* p = r.first_node_frame; p && !f; p = p->next)
        if (has_room(p)) f = p;
    if (!f) f = new_node_frame(kNodeFrameCapacity);
    r.current_node_frame = f;
    return f;
}

// As node_frame_with_room, its chain not empty.
[[gnu::noinline]] NodeFrame* node_frame_with_chain() {
    NodeFrame* f = node_frame_with_room();
    if (!f->free_head) chain_untouched(f);
    return f;
}

inline NodeId take_node() {
    NodeFrame* f = g_record.current_node_frame;
    if (!f || !f->free_head) [[unlikely]] f = node_frame_with_chain();
    NodeId n = f->free_head;
    f->free_head = free_next(g_node_slots[n]);
    g_node_slots[n] = 0;
    f->in_use++;
    return n;
}

}  // namespace

NodeId alloc_node() { return take_node(); }

void free_node(NodeId node) {
    NodeFrame* f = node_frame_of(node);
    g_node_slots[node] = free_link(f->free_head);
    f->free_head = node;
    f->in_use--;
}

// `slots_stay`: false only when the whole table goes next, whose pages need no giving back
// one chunk at a time (splitting the huge pages they may sit in made exits slow).
static void release_node_frame(NodeFrame* f, bool slots_stay = true) {
    Record& r = g_record;
    if (f->prev) f->prev->next = f->next; else r.first_node_frame = f->next;
    if (f->next) f->next->prev = f->prev; else r.last_node_frame = f->prev;
    if (r.current_node_frame == f) r.current_node_frame = r.last_node_frame;
    // Give the chunk's table pages back (they read as zero again); the slots on pages it shares
    // with its neighbours are cleared, so that no slot of the chunk holds an address any more
    // and a stale id reads as unlinked. The chunk is reused by the next new frame.
    Slot* first = &g_node_slots[f->base];
    Slot* last = first + f->capacity;
    auto* from = reinterpret_cast<Slot*>(round_up(reinterpret_cast<uintptr_t>(first), kPage));
    auto* to = reinterpret_cast<Slot*>(reinterpret_cast<uintptr_t>(last) & ~(kPage - 1));
    if (!slots_stay) {
        // the table is unmapped next
    } else if (to > from) {
        madvise(from, static_cast<size_t>(to - from) * sizeof(Slot), MADV_DONTNEED);
        std::fill(first, from, 0);
        std::fill(to, last, 0);
    } else {
        std::fill(first, last, 0);
    }
    g_chunk_frames[f->chunk] = nullptr;
    g_free_chunks[g_free_chunk_count++] = f->chunk;
    os_free(f);
}

void sweep_node_frames() {
    Record& r = g_record;
    bool current_set = false;
    for (NodeFrame* f = r.first_node_frame; f;) {
        NodeFrame* next = f->next;
        if (f->in_use == 0 || f->evacuate) {
            release_node_frame(f);
        } else {
            if (!current_set && f->in_use < f->capacity) {
                r.current_node_frame = f;
                current_set = true;
            }
            f->history = (f->history << 1) | (f->in_use == f->last_in_use ? 1u : 0u);
            f->last_in_use = f->in_use;
        }
        f = next;
    }
}

// ---- Series frames and big blocks ----

SeriesFrame* new_series_frame() {
    Record& r = g_record;
    size_t s = r.next_frame_size;
    if (s < r.big_threshold) r.next_frame_size = 2 * s;
    return make_frame(s);
}

SeriesFrame* find_series_frame(size_t bytes) { return find_frame(bytes); }

BigBlock* big_alloc(size_t bytes) {
    auto* b = reinterpret_cast<BigBlock*>(range_map(bytes + sizeof(BigBlock) + kBufferSkew));
    advise_huge(b, bytes);
    b->requested = bytes;
    b->next = nullptr;
    Record& r = g_record;
    BigBlock* last = r.first_big;
    while (last && last->next) last = last->next;
    b->prev = last;
    if (last) last->next = b; else r.first_big = b;
    return b;
}

void big_free(SeriesBuf* buffer) {
    BigBlock* b = reinterpret_cast<BigBlock*>(reinterpret_cast<uint8_t*>(buffer) - kBufferSkew) - 1;
    g_big_since -= std::min(g_big_since, uint64_t{b->requested});
    if (b->prev) b->prev->next = b->next; else g_record.first_big = b->next;
    if (b->next) b->next->prev = b->prev;
    range_free(b);
}

void sweep_big_series(void (*release)(NodeId)) {
    for (BigBlock* b = g_record.first_big; b;) {
        BigBlock* next = b->next;
        SeriesBuf* buffer = b->buffer();
        if (buffer->flags & kMark) {
            buffer->flags &= ~kMark;
        } else {
            if (buffer->node && release) release(buffer->node);
            big_free(buffer);
        }
        b = next;
    }
}

namespace {

// Frames a relocation leaves are kept mapped but closed to every access, so a stale pointer
// still faults; a later relocation opens one again for its targets instead of mapping fresh
// memory, which spares the page faults that made stressed runs slow. A frame is reused only by
// a relocation after the one that retired it, whose dead gap differs from the one it held.
struct RetiredFrame {
    uint8_t* block;  // the OS block, its rounded size in the prefix
    size_t rounded;
    size_t generation;
};
std::vector<RetiredFrame> g_retired;
constexpr size_t kMaxRetired = 8;

void retire_frame(SeriesFrame* f) {
    uint8_t* block = block_of(f);
    const size_t rounded = *reinterpret_cast<size_t*>(block);
    g_record.os_bytes -= rounded;
    if (g_retired.size() >= kMaxRetired) {
        range::give(g_retired.front().block, g_retired.front().rounded);
        g_retired.erase(g_retired.begin());
    }
    if (mprotect(block, rounded, PROT_NONE) != 0) fire(Err::WrongMem);
    g_retired.push_back({block, rounded, g_relocations});
}

void release_retired() {
    for (const RetiredFrame& r : g_retired) range::give(r.block, r.rounded);
    g_retired.clear();
}

// A frame over the whole of an OS block of `rounded` bytes, `shift` bytes later than it could
// start.
SeriesFrame* open_shifted(uint8_t* block, size_t rounded, size_t shift) {
    const size_t at = kOsPrefix + shift;
    return open_frame(place_in_block(block, at), rounded - at - SeriesFrame::kFrameHeader);
}

// Relocation targets are mapped in whole huge pages, aligned to them and marked for them: the
// kernel then closes and opens a frame by one table entry per 2 MB instead of one per page,
// which made closing and reopening frames the bulk of a stressed run's time.

SeriesFrame* huge_frame(size_t rounded, size_t shift) {
    uint8_t* block = range::take(rounded, kHugePage);
    madvise(block, rounded, MADV_HUGEPAGE);  // a hint: without huge pages the frame still works
    *reinterpret_cast<size_t*>(block) = rounded;
    g_record.os_bytes += rounded;
    return open_shifted(block, rounded, shift);
}

// A relocation target of at least data_size bytes, holding the whole of its huge pages: a
// retired frame of that size when one is free to be reused, else a fresh one. The frame starts
// `shift` bytes further into its block than it could, a distance that changes from one
// relocation to the next, so that a buffer never lands at the address it had two relocations
// ago: a stale pointer reads other data.
SeriesFrame* relocation_frame(size_t data_size) {
    const size_t shift = kSmallFootprint * (1 + g_relocations % 3);
    const size_t rounded =
        round_up(data_size + SeriesFrame::kFrameHeader + kOsPrefix + shift, kHugePage);
    for (auto it = g_retired.begin(); it != g_retired.end(); ++it) {
        if (it->rounded != rounded || it->generation >= g_relocations) continue;
        uint8_t* block = it->block;
        g_retired.erase(it);
        if (mprotect(block, rounded, PROT_READ | PROT_WRITE) != 0) fire(Err::WrongMem);
        g_record.os_bytes += rounded;
        return open_shifted(block, rounded, shift);
    }
    return huge_frame(rounded, shift);
}

}  // namespace

void release_all() {
    Record& r = g_record;
    while (r.first_node_frame) release_node_frame(r.first_node_frame, false);
    for (SeriesFrame* f = r.first_frame; f;) {
        SeriesFrame* next = f->next;
        range_free(f);
        f = next;
    }
    r.first_frame = r.current_frame = r.last_frame = nullptr;
    release_retired();
    while (r.first_big) big_free(r.first_big->buffer());
    for (uint8_t* place : g_external) range_free(place);
    g_external.clear();
    // A runtime made again lays its buffers out as the first one did, and hands out the same
    // node ids.
    range::close();
    g_node_slots = nullptr;
    munmap(g_shared_marks, kSharedMarkBytes);
    g_shared_marks = nullptr;
    g_chunks_used = 0;
    g_free_chunk_count = 0;
}

// ---- Relocation stress ----

namespace {

// Moves the buffers that survive into fresh frames and retires the old frames. With `collected`
// the survivors are the marked ones (their marks cleared), as compaction would keep them;
// without it, every buffer in use.
Compacted relocate_frames(bool collected) {
    Compacted got{0, 0};
    Record& r = g_record;
    SeriesFrame* old_first = r.first_frame;
    r.first_frame = r.current_frame = r.last_frame = nullptr;
    g_relocating = true;
    // What the frames hold bounds what moves: one target takes it all, so that a relocation
    // opens and closes as few frames (each a system call) as it can.
    size_t held = 0;
    for (SeriesFrame* f = old_first; f; f = f->next) held += static_cast<size_t>(f->free - f->start());
    SeriesFrame* target = nullptr;
    // The run waiting to be copied: adjacent survivors, bound for the target's free end.
    const uint8_t* run_from = nullptr;
    size_t run_bytes = 0;
    auto flush = [&] {
        if (run_bytes == 0) return;
        std::memcpy(target->free, run_from, run_bytes);
        target->free += run_bytes;
        got.moved += run_bytes;
        run_bytes = 0;
    };
    for (SeriesFrame* f = old_first; f; f = f->next) {
        for (uint8_t* p = f->start(); p < f->free;) {
            auto* b = reinterpret_cast<SeriesBuf*>(p);
            const bool keep = collected ? (b->flags & kMark) != 0 : (b->flags & kInUse) && b->node;
            if (!keep) {
                flush();
                const size_t footprint = footprint_of(b);
                if (collected) got.freed += footprint;
                p += footprint;
            } else {
                const size_t footprint = footprint_of_size(b->size);
                b->flags &= ~kMark;
                if (!target || !frame_fits(target, run_bytes + kFillerBytes + footprint)) {
                    flush();
                    size_t want = std::max(r.next_frame_size, held + 4 * kSmallFootprint);
                    while (want <= footprint + 3 * kSmallFootprint) want *= 2;
                    target = relocation_frame(want);
                }
                if (const size_t pad = pad_at(target->free + run_bytes, b->size)) {
                    flush();
                    put_filler(target->free);
                    target->free += pad;
                }
                if (run_bytes == 0) run_from = p;
                g_node_slots[b->node] = slot_of(reinterpret_cast<SeriesBuf*>(target->free + run_bytes));
                run_bytes += footprint;
                p += footprint;
            }
        }
        flush();
    }
    for (SeriesFrame* f = old_first; f;) {
        SeriesFrame* next = f->next;
        retire_frame(f);
        f = next;
    }
    if (r.first_frame) r.current_frame = r.first_frame;
    if (collected) g_dead_last_cycle = got.freed;
    g_relocating = false;
    g_relocations++;
    return got;
}

}  // namespace

void relocate_all() { relocate_frames(false); }

// ---- Collection ----

bool is_free(NodeId node) {
    if (node == 0 || (node - 1) / kNodeFrameCapacity >= g_chunks_used) return false;
    const NodeFrame* f = g_chunk_frames[(node - 1) / kNodeFrameCapacity];
    if (!f) return false;
    if (node >= f->untouched) return true;
    for (NodeId n = f->free_head; n; n = free_next(g_node_slots[n]))
        if (n == node) return true;
    return false;
}

Reclaimed sweep_dead_nodes() {
    Reclaimed got{0, 0};
    for (NodeFrame* f = g_record.first_node_frame; f; f = f->next) {
        for (NodeId n = f->base, end = f->base + f->capacity; n < end; n++) {
            if (g_node_slots[n] <= kNodeTableIds) continue;  // free, or taken and not linked yet
            SeriesBuf* b = buf(n);
            if (b->flags & kMark) {
                if (b->flags & kExternal) b->flags &= ~kMark;
                continue;
            }
            if ((b->flags & kShared) && take_shared_mark(n)) continue;
            if (b->flags & (kBig | kExternal)) {
                got.bytes += footprint_of(b);
                release_outside_frames(b);
            }
            free_node(n);
            got.nodes++;
        }
    }
    return got;
}

namespace {

// Frees an empty frame, keeping the list's ends and the current frame right.
void release_series_frame(SeriesFrame* f) {
    Record& r = g_record;
    if (f->prev) f->prev->next = f->next; else r.first_frame = f->next;
    if (f->next) f->next->prev = f->prev; else r.last_frame = f->prev;
    if (r.current_frame == f) r.current_frame = r.first_frame;
    range_free(f);
}

}  // namespace

Compacted compact_frames() {
    // A stressed run moves every live buffer at each allocation anyway: the move that compacts
    // is that one, so the survivors are copied once instead of slid and then copied.
    if (g_stress && !g_relocating) return relocate_frames(true);
    Compacted got{0, 0};
    Record& r = g_record;
    SeriesFrame* dest = r.first_frame;
    if (!dest) return got;
    uint8_t* to = dest->start();
    // The run waiting to be moved: adjacent live buffers bound for adjacent places.
    uint8_t* run_from = nullptr;
    uint8_t* run_to = nullptr;
    size_t run_bytes = 0;
    auto flush = [&] {
        if (run_bytes && run_from != run_to) {
            std::memmove(run_to, run_from, run_bytes);
            got.moved += run_bytes;
        }
        run_bytes = 0;
    };
    for (SeriesFrame* f = r.first_frame; f; f = f->next) {
        for (uint8_t* p = f->start(); p < f->free;) {
            auto* b = reinterpret_cast<SeriesBuf*>(p);
            if (!(b->flags & kMark)) {
                flush();
                const size_t footprint = footprint_of(b);
                got.freed += footprint;
                p += footprint;
                continue;
            }
            const size_t footprint = footprint_of_size(b->size);
            if (to == p) {
                // Nothing dead below it in the frames: it stays where it is, as its node says
                // (what is live from earlier cycles, the bulk of a growing heap). A run open
                // here moves nothing either (it ends where it starts).
                b->flags &= ~kMark;
                to += footprint;
                p += footprint;
                continue;
            }
            // The destination never passes the buffer: in its own frame the buffer fits where
            // it is, or lower (one that needs the usual place has it, so a `to` below it that
            // is 8 bytes off lies 8 bytes below at least).
            size_t pad = pad_at(to, b->size);
            while (to + pad + footprint > dest->end) {
                flush();
                dest->free = to;
                dest = dest->next;
                to = dest->start();
                pad = 0;
            }
            if (pad) {
                flush();
                put_filler(to);
                to += pad;
            }
            // A dead buffer, a change of frame on either side and the end of a source frame
            // each end the run: a run going on always ends where p and `to` are.
            if (run_bytes == 0) {
                run_from = p;
                run_to = to;
            }
            b->flags &= ~kMark;
            g_node_slots[b->node] = slot_of(reinterpret_cast<SeriesBuf*>(to));
            run_bytes += footprint;
            to += footprint;
            p += footprint;
        }
        flush();
    }
    dest->free = to;
    r.current_frame = dest;
    g_dead_last_cycle = got.freed;
    bool spare = false;
    for (SeriesFrame* f = dest->next; f;) {
        SeriesFrame* next = f->next;
        f->free = f->start();
        if (spare) release_series_frame(f);
        spare = true;
        f = next;
    }
    return got;
}

bool mark_shared(NodeId node) {
    const SharedMark m = shared_mark_of(node);
    if (m.word & m.bit) return false;
    m.word |= m.bit;
    return true;
}

bool shared_marked(NodeId node) {
    const SharedMark m = shared_mark_of(node);
    return (m.word & m.bit) != 0;
}

void count_collection() {
    check_shared_empty();
    g_record.collections++;
    g_big_since = 0;
    g_live_after = bytes_in_use();
}

// ---- Series buffers ----

namespace {

// A frame with room for `needed` bytes, after a collection when none has it.
SeriesFrame* frame_for(size_t needed) {
    Record& r = g_record;
    SeriesFrame* f = find_frame(needed);
    if (!f && collector_enabled()) {
        g_collect();
        f = frame_after_collection(needed);
    } else if (!f) {
        if (needed >= r.next_frame_size) r.next_frame_size = r.big_threshold;
        f = new_series_frame();
    }
    return f;
}

// The buffer at the frame's free end, `needed` bytes of it.
SeriesBuf* place_buffer(SeriesFrame* f, size_t needed, size_t size, size_t unit, ptrdiff_t offset,
                        uint32_t location) {
    const size_t pad = pad_at(f->free, size);
    if (f->free + pad + needed > f->ready) take_frame_pages(f, f->free + pad + needed);
    if (pad) put_filler(f->free);
    f->free += pad;
    auto* b = reinterpret_cast<SeriesBuf*>(f->free);
    f->free += needed;
    init_header(b, size, unit, offset, location);
    return b;
}

// A buffer of `size` checked bytes, where the current frame has no room, the buffer is big or a
// stressed run collects and relocates first.
[[gnu::noinline]] SeriesBuf* alloc_series_buffer_slowly(size_t size, size_t unit, ptrdiff_t offset) {
    if (g_stress && roots::collector_on() && !g_relocating) {
        const uint64_t before = g_relocations;
        if (g_collect) g_collect();
        if (g_relocations == before) relocate_all();  // no cycle ran, so none relocated
    }
    g_counters.allocations++;
    const size_t needed = footprint_of_size(size);
    Record& r = g_record;
    if (size + kBigHeaderAccount >= r.big_threshold) {
        if (g_big_since + needed > g_live_after) run_collector();
        g_big_since += needed;
        BigBlock* big = big_alloc(needed);
        SeriesBuf* b = big->buffer();
        init_header(b, size, unit, offset, kBig);
        return b;
    }
    SeriesFrame* f = r.current_frame;
    if (!f || !frame_fits(f, needed + kFillerBytes))
        r.current_frame = f = frame_for(needed + kFillerBytes);
    return place_buffer(f, needed, size, unit, offset, 0);
}

// A buffer of `size` checked bytes from the room left in the current frame: what nearly every
// allocation takes. The rest goes the slow way.
inline SeriesBuf* take_buffer(size_t size, size_t unit, ptrdiff_t offset) {
    const Record& r = g_record;
    SeriesFrame* f = r.current_frame;
    if (g_stress || !f || size + kBigHeaderAccount >= r.big_threshold) [[unlikely]]
        return alloc_series_buffer_slowly(size, unit, offset);
    const size_t needed = footprint_of_size(size);
    // One that needs a filler before it (after a tight buffer) goes the slow way.
    if (f->free + needed > f->ready || pad_at(f->free, size)) [[unlikely]]
        return alloc_series_buffer_slowly(size, unit, offset);
    g_counters.allocations++;
    auto* b = reinterpret_cast<SeriesBuf*>(f->free);
    f->free += needed;
    init_header(b, size, unit, offset, 0);
    return b;
}

}  // namespace

void make_room(size_t bytes) {
    // A filler may come before each buffer of 48 bytes or more.
    bytes += bytes / (kSmallFootprint / kFillerBytes);
    Record& r = g_record;
    if (r.current_frame && frame_fits(r.current_frame, bytes)) return;
    SeriesFrame* f = find_frame(bytes);
    if (!f && collector_enabled()) {
        // Twice the room, so that the buffers once made leave as much room again: the next
        // cycle comes once about what they hold has been made anew, as after any cycle.
        g_collect();
        f = frame_after_collection(2 * bytes);
    } else if (!f) {
        f = bytes <= r.next_frame_size ? new_series_frame()
                                       : make_run_frame(round_up(bytes, kFirstFrameSize));
    }
    r.current_frame = f;
}

SeriesBuf* alloc_series_buffer(size_t count, size_t unit, ptrdiff_t offset) {
    return take_buffer(request_size(count, unit, offset), unit, offset);
}

// A node taken for the buffer just made, linked to it and counted fresh.
inline NodeId fresh_node_of(SeriesBuf* b) {
    NodeId n = take_node();
    link(n, b);
    note_fresh(n);
    return n;
}

NodeId alloc_series(size_t count, size_t unit, ptrdiff_t offset) {
    return fresh_node_of(take_buffer(request_size(count, unit, offset), unit, offset));
}

NodeId alloc_series_holding(size_t count, size_t least, size_t unit) {
    const size_t size = least == 0 && fits_tight(count, unit) ? tight_size(count * unit)
                                                              : request_size(std::max(count, least), unit, 0);
    return fresh_node_of(take_buffer(size, unit, 0));
}

NodeId alloc_series_external(size_t count, size_t unit, ptrdiff_t offset) {
    size_t size = checked_size(count, unit);
    if (offset > static_cast<ptrdiff_t>(size)) fire(Err::NoMemory);
    uint8_t* place = range_map(kBufferSkew + kHeaderBytes + size);
    g_external.push_back(place);
    auto* b = reinterpret_cast<SeriesBuf*>(place + kBufferSkew);
    init_header(b, size, unit, offset, kExternal);
    NodeId n = alloc_node();
    link(n, b);
    note_fresh(n);
    return n;
}

void alloc_series_run(const SeriesShape* first, size_t stride, size_t n, const uint32_t* skip,
                      std::vector<IdRun>* ids) {
    const auto shape = [&](size_t i) -> const SeriesShape& {
        return *reinterpret_cast<const SeriesShape*>(reinterpret_cast<const uint8_t*>(first) + i * stride);
    };
    const auto shared = [](const SeriesShape& s) { return s.used == 0 && s.flags == (s.flags & kUnitMask); };
    // The data size a buffer gets, as request_size at offset 0.
    const auto size_of = [](const SeriesShape& s) -> size_t {
        const size_t unit = s.flags & kUnitMask;
        return unit - 1 < 4 && s.used <= kSmallBytes ? kSmallBytes : round_up(size_t{s.used}, 16);
    };
    // The room series i takes, a filler included.
    const auto room_of = [&](size_t i) -> size_t {
        const SeriesShape& s = shape(i);
        return shared(s) ? 0 : footprint_of_size(size_of(s)) + kFillerBytes;
    };
    // The room the run takes, and the most bytes any shape holds.
    size_t room = 0;
    uint32_t most = 0;
    for (size_t i = 0; i < n; i++) {
        room += room_of(i);
        most = std::max(most, shape(i).used);
    }
    for (const uint32_t* k = skip; *k < n; k++) room -= room_of(*k);
    // A buffer big enough for a block of its own is made alone, before the room is made; its id
    // is handed out in its place in the run.
    struct Alone {
        size_t index;
        NodeId id;
    };
    std::vector<Alone> alone;
    if (round_up(size_t{most}, 16) + kBigHeaderAccount >= g_record.big_threshold) {
        room = 0;
        const uint32_t* skipped = skip;
        for (size_t i = 0; i < n; i++) {
            const SeriesShape& s = shape(i);
            const bool made = *skipped != i;
            skipped += !made;
            if (!made || shared(s)) continue;
            if (size_of(s) + kBigHeaderAccount < g_record.big_threshold) {
                room += room_of(i);
                continue;
            }
            if (s.used > kMaxBufferBytes) fire(Err::NoMemory);
            const NodeId node = alloc_series(s.used / (s.flags & kUnitMask), s.flags & kUnitMask, 0);
            buf(node)->flags |= s.flags;
            buf(node)->tail = s.used;
            alone.push_back({i, node});
        }
    }
    alone.push_back({n, 0});
    make_room(room);
    SeriesFrame* f = g_record.current_frame;
    // The run's pages are taken, and none ahead of them: what comes after a run is seldom as much.
    if (f->free + room > f->ready) take_frame_pages(f, std::min(f->free + room, f->end), 0);
    uint8_t* at = f->free;
    // Ids are taken down the node frame's free chain, then from its untouched ids in a row; its
    // head and count are set once the run is done.
    NodeFrame* nodes = g_record.current_node_frame;
    if (!nodes || !has_room(nodes)) nodes = node_frame_with_room();
    // The frame's chain and untouched ids, kept here while the run goes and put back at its end.
    NodeId next = nodes->free_head;
    NodeId untouched = nodes->untouched;
    NodeId untouched_end = end_of(nodes);
    uint32_t taken = 0;
    uint32_t made = 0;
    const Alone* next_alone = alone.data();
    // The run of ids going on: a skipped series ends it, so it always ends at the series before.
    IdRun run{0, 0, 0};
    // A run ended is handed out, and its nodes (those of a series made alone too, recorded
    // already) are recorded fresh as one.
    const auto end_run = [&] {
        if (!run.length) return;
        ids->push_back(run);
        while (g_fresh.room - g_fresh.count < 2) grow_fresh();
        if (run.length == 1) {
            g_fresh.items[g_fresh.count++] = run.id;
        } else {
            g_fresh.items[g_fresh.count++] = kFreshRun | run.id;
            g_fresh.items[g_fresh.count++] = run.length;
        }
        run.length = 0;
    };
    // Series i on get the `length` ids from `node` on: the run goes on, or a new one starts.
    const auto hand_out = [&](size_t i, NodeId node, uint32_t length) {
        if (run.id + run.length == node && run.length) [[likely]] {
            run.length += length;
            return;
        }
        end_run();
        run = IdRun{static_cast<uint32_t>(i), node, length};
    };
    // Series i's buffer, made at `at` for `node`; an empty one shares the empty buffer of its unit.
    const auto place = [&](size_t i, NodeId node) {
        const SeriesShape& s = shape(i);
        const size_t unit = s.flags & kUnitMask;
        if (shared(s)) {
            g_node_slots[node] = slot_of(&g_shared_empty[unit].header);
            return;
        }
        const size_t size = size_of(s);
        const size_t pad = pad_at(at, size);
        if (pad) put_filler(at);
        auto* b = reinterpret_cast<SeriesBuf*>(at + pad);
        at += pad + footprint_of_size(size);
        *b = SeriesBuf{static_cast<uint32_t>(unit) | kInUse | kAllocated | s.flags, node,
                       static_cast<uint32_t>(size), 0, s.used};
        g_node_slots[node] = slot_of(b);
        made++;
    };
    const uint32_t* skipped = skip;
    // The next series skipped or made alone: the series before it go in a row.
    size_t special = std::min<size_t>(*skipped, next_alone->index);
    for (size_t i = 0; i < n;) {
        if (i == special) [[unlikely]] {
            if (*skipped == i) {
                skipped++;
                end_run();
            } else {
                hand_out(i, next_alone->id, 1);
                next_alone++;
            }
            special = std::min<size_t>(*skipped, next_alone->index);
            i++;
            continue;
        }
        if (!next && untouched == untouched_end) [[unlikely]] {
            nodes->free_head = 0;
            nodes->untouched = untouched;
            nodes->in_use += taken;
            taken = 0;
            nodes = node_frame_with_room();
            next = nodes->free_head;
            untouched = nodes->untouched;
            untouched_end = end_of(nodes);
        }
        if (next) {
            const NodeId node = next;
            next = free_next(g_node_slots[node]);
            taken++;
            hand_out(i, node, 1);
            place(i, node);
            i++;
            continue;
        }
        // Untouched ids in a row, up to the next series skipped or made alone or the frame's end.
        const auto length = static_cast<uint32_t>(std::min<size_t>(special - i, untouched_end - untouched));
        hand_out(i, untouched, length);
        for (uint32_t k = 0; k < length; k++) place(i + k, untouched + k);
        untouched += length;
        taken += length;
        i += length;
    }
    end_run();
    nodes->free_head = next;
    nodes->untouched = untouched;
    nodes->in_use += taken;
    g_counters.allocations += made;
    f->free = at;
}

NodeId alloc_cells(size_t n) { return alloc_series(n, sizeof(Cell), 0); }

NodeId alloc_cells_unset(size_t n) {
    NodeId node = alloc_cells(n);
    SeriesBuf* b = buf(node);
    Cell* cells = b->cells();
    for (size_t i = 0, count = b->size / sizeof(Cell); i < count; i++)
        cells[i] = Cell{static_cast<uint32_t>(TypeId::Unset), 0, 0, 0};
    return node;
}

NodeId alloc_bytes(size_t size) { return alloc_series(size ? size : 16, 1, 0); }

NodeId alloc_units(size_t count, size_t unit) {
    return alloc_series(count ? count : 16 / unit, unit, 0);
}

NodeId alloc_bytes_zeroed(size_t size, uint8_t byte) {
    NodeId node = alloc_bytes(size);
    SeriesBuf* b = buf(node);
    std::memset(b->data(), byte, b->size);
    return node;
}

void series_set_flags(NodeId node, uint32_t flags) { own_buffer(node)->flags |= flags; }

void series_clear_flags(NodeId node, uint32_t flags) {
    SeriesBuf* b = buf(node);
    if (!(b->flags & kShared)) b->flags &= ~flags;
}

NodeId alloc_empty(size_t unit) {
    NodeId n = take_node();
    g_node_slots[n] = slot_of(&g_shared_empty[unit & kUnitMask].header);
    note_fresh(n);
    return n;
}

SeriesBuf* own_buffer(NodeId node) {
    SeriesBuf* b = buf(node);
    if (!(b->flags & kShared)) [[likely]] return b;
    SeriesBuf* fresh = alloc_series_buffer(0, b->unit(), 0);
    link(node, fresh);
    return fresh;
}

// A big buffer that grew holds its old data at first and fills the rest as its series grows, if
// ever: the pages past the first `bytes` of its data come one at a time as they are written, not
// as whole huge pages (a grown map's body would else keep up to 2 MB resident that it never
// writes). A hint: the buffer works the same either way.
static void small_pages_past(SeriesBuf* b, size_t bytes) {
    const uintptr_t from = round_up(reinterpret_cast<uintptr_t>(b->data()) + bytes, kPage);
    const uintptr_t to = round_up(reinterpret_cast<uintptr_t>(b->end_ptr()), kPage);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_NOHUGEPAGE);
}

// Gives the node a new buffer of new_size bytes (0: twice the old size) carrying the old
// flags (location bits recomputed) and the old used length. The old buffer is dead but stays
// readable until the caller's next allocation.
struct Moved {
    SeriesBuf* fresh;
    SeriesBuf* old;
};
static Moved realloc_buffer(NodeId node, size_t new_size) {
    SeriesBuf* old = buf(node);
    uint32_t unit = old->unit();
    if (new_size == 0) new_size = std::max(size_t{2} * old->size, size_t{16});
    if (unit == 0) fire(Err::NoMemory);
    SeriesBuf* fresh = alloc_series_buffer(new_size / unit, unit, 0);
    old = buf(node);  // the allocation may have moved it
    fresh->flags = (old->flags & ~kLocationBits) | (fresh->flags & kLocationBits) | kAllocated;
    fresh->tail = fresh->offset + old->used();
    if (fresh->flags & kBig) small_pages_past(fresh, old->used());
    link(node, fresh);
    if (!(old->flags & kShared)) {
        old->node = 0;
        old->flags &= ~kInUse;
    }
    return {fresh, old};
}

SeriesBuf* expand_series(NodeId node, size_t new_size) {
    Moved m = realloc_buffer(node, new_size);
    size_t used = m.old->used();
    if (used > m.fresh->size) used = m.fresh->size;  // a shrinking resize keeps what fits
    std::memcpy(m.fresh->data(), m.old->offset_ptr(), used);
    m.fresh->tail = used;
    g_counters.expansions++;
    g_counters.bytes_copied += used;
    release_outside_frames(m.old);
    return m.fresh;
}

SeriesBuf* expand_series_zeroed(NodeId node, size_t new_size, uint8_t byte) {
    size_t old_size = buf(node)->size;
    SeriesBuf* b = expand_series(node, new_size);
    if (b->size > old_size) std::memset(b->data() + old_size, byte, b->size - old_size);
    return b;
}

NodeId copy_series_buffer(NodeId node) {
    size_t size = buf(node)->size;
    NodeId fresh = alloc_bytes(size);
    SeriesBuf* from = buf(node);
    SeriesBuf* to = buf(fresh);
    to->flags = (from->flags & ~(kLocationBits | watch::kWatched | kBootCode | kBootBody)) |
                (to->flags & kLocationBits) | kAllocated;
    std::memcpy(to->data(), from->offset_ptr(), from->used());
    to->offset = 0;
    to->tail = from->used();
    g_counters.bytes_copied += from->used();
    return fresh;
}

// ---- Cell-level helpers ----

Cell* series_alloc_tail(NodeId node) {
    watch::series_written(node);
    SeriesBuf* b = buf(node);
    if (b->tail + sizeof(Cell) > b->size) b = expand_series(node, 0);
    auto* c = reinterpret_cast<Cell*>(b->tail_ptr());
    c->header = static_cast<uint32_t>(TypeId::Unset);
    b->tail += sizeof(Cell);
    return c;
}

uint8_t* series_alloc_tail_bytes(NodeId node, size_t n) {
    SeriesBuf* b = buf(node);
    if (b->tail + n > b->size) b = expand_series(node, b->size < n ? 2 * n : 0);
    uint8_t* at = b->tail_ptr();
    b->tail += n;
    return at;
}

NodeId series_copy_range(NodeId node, size_t start, size_t count) {
    uint32_t unit = buf(node)->unit();
    NodeId fresh = alloc_series(count, unit, 0);
    SeriesBuf* from = buf(node);
    SeriesBuf* to = buf(fresh);
    std::memcpy(to->data(), from->offset_ptr() + start * unit, count * unit);
    to->flags = (from->flags & ~(kLocationBits | kOwned | watch::kWatched | kBootCode | kBootBody)) |
                (to->flags & kLocationBits) | kAllocated;
    to->tail = count * unit;
    g_counters.bytes_copied += count * unit;
    return fresh;
}

// ---- Statistics ----

namespace {

void append_count(const Cell* list, uint64_t n) {
    Cell value;
    set_byte_count(&value, n);
    block::append_cell(list, &value);
}

// A new block of `size` cells appended to `parent`, marked to start a new line; the cell
// answered is a copy, so it stays valid as the parent grows.
Cell append_list(const Cell* parent, int32_t size) {
    Cell list;
    block::make_at(&list, size);
    list.header |= cell::kNewLine;
    block::append_cell(parent, &list);
    return list;
}

void append_triple(const Cell* parent, uint64_t a, uint64_t b, uint64_t c) {
    const Cell triple = append_list(parent, 3);
    append_count(&triple, a);
    append_count(&triple, b);
    append_count(&triple, c);
}

}  // namespace

uint64_t bytes_in_use() {
    uint64_t total = 0;
    for (const NodeFrame* f = g_record.first_node_frame; f; f = f->next)
        total += uint64_t{f->in_use} * sizeof(Slot);
    for (SeriesFrame* f = g_record.first_frame; f; f = f->next)
        total += static_cast<uint64_t>(f->free - f->start());
    for (const BigBlock* b = g_record.first_big; b; b = b->next) total += b->requested;
    return total;
}

uint64_t tracked_bytes() { return g_tracked_bytes; }

void set_byte_count(Cell* out, uint64_t bytes) {
    if (bytes <= static_cast<uint64_t>(INT32_MAX)) integer::set(out, static_cast<int32_t>(bytes));
    else floating::set(out, static_cast<double>(bytes));
}

void stats_info(Cell* result) {
    // The values being made must not start a collection (nor a relocation) that frees the
    // frames being walked.
    const roots::CollectorSwitch pause(false);
    int32_t node_frames = 0;
    int32_t series_frames = 0;
    int32_t bigs = 0;
    for (const NodeFrame* f = g_record.first_node_frame; f; f = f->next) node_frames++;
    for (const SeriesFrame* f = g_record.first_frame; f; f = f->next) series_frames++;
    for (const BigBlock* b = g_record.first_big; b; b = b->next) bigs++;
    Cell info;
    block::make_at(&info, 5);
    // Frames made while the lists fill are linked in as they come and may be reported too.
    const Cell nodes = append_list(&info, node_frames);
    for (const NodeFrame* f = g_record.first_node_frame; f; f = f->next)
        append_triple(&nodes, f->capacity - f->in_use, f->in_use, f->capacity);
    const Cell series = append_list(&info, series_frames);
    for (SeriesFrame* f = g_record.first_frame; f; f = f->next)
        append_triple(&series, static_cast<uint64_t>(f->end - f->free),
                      static_cast<uint64_t>(f->free - f->start()),
                      static_cast<uint64_t>(f->end - f->start()));
    const Cell big = append_list(&info, bigs);
    for (const BigBlock* b = g_record.first_big; b; b = b->next) append_count(&big, b->requested);
    uint64_t held = g_record.os_bytes + g_tracked_bytes;
    for (const NodeFrame* f = g_record.first_node_frame; f; f = f->next)
        held += uint64_t{f->capacity} * sizeof(Slot);
    append_count(&info, held);
    append_count(&info, g_tracked_bytes);
    *result = info;
}

}  // namespace nuv::memory
