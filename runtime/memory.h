// The memory manager: node table, series frames, big-series blocks and series buffers.
// A value never holds a buffer address: it holds a node id, and the node table slot says where
// the buffer is now, so buffers can move. Any allocation may move every buffer in a
// frame (the collector, or the relocation stress mode): re-read buffers through their nodes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/cell.h"

namespace nuv::memory {

// Series buffer header (20 bytes), then the data. A buffer whose data size is a multiple of 16
// starts kBufferSkew bytes past a 16-byte boundary (the usual place), so its data is 16-byte
// aligned. One whose size is 8k + 4 (a small buffer, kSmallBytes, or a tight one, sized to the
// units of a text or binary made whole: alloc_series_tight) holds no cell and takes exactly its
// header and data; it starts at the usual place or 8 bytes further, its data then 8-byte aligned.
// A buffer that needs the usual place where the one before it ended 8 bytes off leaves an 8-byte
// filler before itself (kFiller). `offset` and `tail` are byte positions from the data start:
// 0 <= offset <= tail <= size. A series holds less than 4 GB.
struct SeriesBuf {
    uint32_t flags;
    NodeId node;      // back-pointer; 0 on a dead buffer
    uint32_t size;    // data size in bytes: 8k + 4 up to kTightMost, or a multiple of 16
    uint32_t offset;  // first unit in use
    uint32_t tail;    // one past the last unit in use

    uint8_t* data() { return reinterpret_cast<uint8_t*>(this + 1); }
    uint8_t* offset_ptr() { return data() + offset; }
    uint8_t* tail_ptr() { return data() + tail; }
    uint8_t* end_ptr() { return data() + size; }
    uint32_t unit() const { return flags & 0x1F; }
    size_t used() const { return tail - offset; }
    Cell* cells() { return reinterpret_cast<Cell*>(data()); }
};
static_assert(sizeof(SeriesBuf) == 20);

// Buffer flags.
inline constexpr uint32_t kUnitMask = 0x1F;
inline constexpr uint32_t kInUse = 0x80000000;
inline constexpr uint32_t kAllocated = 0x20000000;  // set on every buffer the allocator makes
inline constexpr uint32_t kCentred = 0x10000000;
inline constexpr uint32_t kMark = 0x08000000;       // the collector's mark
inline constexpr uint32_t kBig = 0x01000000;        // lives in an OS block of its own
inline constexpr uint32_t kExternal = 0x00100000;   // lives in an OS block of its own, never moved
// A block of the boot image's code (boot_code.h); a copy never gets it from its source.
inline constexpr uint32_t kBootCode = 0x00200000;
// A function body in a boot unit's code, which the function made from it takes as it is
// (boot_code.h). (0x00080000 is a flag of the series' kind: a watched block or context's,
// watch.h, a complemented bitset's, bitset.h.)
inline constexpr uint32_t kBootBody = 0x00800000;
// The body of a method an object copied for itself (make, clone): compiled code waits for more
// runs of it than of other blocks (units.cpp).
inline constexpr uint32_t kCopiedMethod = 0x00400000;
inline constexpr uint32_t kUtf16Loaded = 0x00040000;
inline constexpr uint32_t kOwned = 0x00020000;      // ownership flags (owned, owner)
inline constexpr uint32_t kOwner = 0x00010000;
// The shared empty buffer of its unit (see alloc_empty): never changed, in no frame, never
// marked, moved or freed.
inline constexpr uint32_t kShared = 0x40000000;
inline constexpr uint32_t kLocationBits = kCentred | kBig | kExternal | kShared;
// The largest data size a series buffer holds.
inline constexpr size_t kMaxBufferBytes = 0xFFFFFFF0;

inline constexpr size_t kHeaderBytes = sizeof(SeriesBuf);
// How far past a 16-byte boundary a buffer starts: its data then starts on one.
inline constexpr size_t kBufferSkew = 16 - kHeaderBytes % 16;
static_assert((kBufferSkew + kHeaderBytes) % 16 == 0);
// The frame bytes of a small buffer, the least any buffer takes, and the data they hold after
// the header.
inline constexpr size_t kSmallFootprint = 32;
inline constexpr size_t kSmallBytes = kSmallFootprint - kHeaderBytes;
inline constexpr size_t kTinyFootprint = 24;
inline constexpr size_t kTinyBytes = kTinyFootprint - kHeaderBytes;
// The largest tight buffer's data: a longer piece gets the usual size.
inline constexpr size_t kTightMost = 60;
// Whether a buffer of `size` data bytes may start 8 bytes past the usual place: one of 8k + 4.
inline constexpr bool sits_anywhere(size_t size) { return (size & 4) != 0; }
// The flags word of the 8 bytes a frame leaves before a buffer that needs the usual place when
// the one before it ends 8 bytes off. No buffer has these flags (each keeps kAllocated); the
// frame walkers skip a filler as a dead buffer.
inline constexpr uint32_t kFiller = 0;
inline constexpr size_t kFillerBytes = 8;
// Whether a request of `count` units of `unit` bytes at offset 0 gets a small buffer: units of
// 1 to 4 bytes (a wider unit keeps its 16-byte granule), at most kSmallBytes of them; a tight
// request (alloc_series_tight) a tight buffer when units of 1, 2 or 4 bytes take at most
// kTightMost, its size the least 8k + 4 that holds them (tight_size).
inline bool fits_small(size_t count, size_t unit) {
    return unit - 1 < 4 && count <= kSmallBytes && count * unit <= kSmallBytes;
}
inline bool fits_tight(size_t count, size_t unit) {
    return unit <= 4 && ((0x16u >> unit) & 1) && count <= kTightMost && count * unit <= kTightMost;
}
inline constexpr size_t tight_size(size_t bytes) { return ((bytes + 3) & ~size_t{7}) + 4; }
static_assert(tight_size(0) == kTinyBytes && tight_size(4) == kTinyBytes && tight_size(5) == kSmallBytes &&
              tight_size(12) == kSmallBytes && tight_size(13) == 20 && tight_size(kTightMost) == kTightMost);
// The big-series threshold counts a 24-byte header, so the boundary between frame buffers and
// big blocks is the same request size on every build.
inline constexpr size_t kBigHeaderAccount = 24;
inline constexpr size_t kFirstFrameSize = 0x100000;  // 1 MB
inline constexpr size_t kBigThreshold = 0x200000;    // 2 MB
inline constexpr size_t kMinFrameRoom = 0xCCCC;
inline constexpr uint32_t kNodeFrameCapacity = 10000;
inline constexpr size_t kMaxChunks = 13000;  // node frames at most: the node table's chunks
inline constexpr size_t kNodeTableIds = kMaxChunks * kNodeFrameCapacity + 1;

struct NodeFrame {
    NodeFrame* next;
    NodeFrame* prev;
    uint32_t capacity;
    NodeId free_head;       // first id of the free chain, 0 when the chain is empty
    NodeId untouched;       // the ids from here to the chunk's end were never taken: free, off the chain
    uint32_t in_use;
    uint32_t born;          // collection count when the frame was made
    uint32_t last_in_use;   // in-use count at the last sweep
    uint32_t history;       // bit 0: in-use count unchanged since the previous sweep
    bool evacuate;
    NodeId base;            // first node id of the frame's chunk
    uint32_t chunk;         // chunk index in the node table
};

struct SeriesFrame {
    SeriesFrame* next;
    SeriesFrame* prev;
    size_t total;     // data size + header
    uint8_t* free;    // first unused byte
    uint8_t* end;     // one past the last byte
    uint8_t* ready;   // the pages below are taken from the OS; allocation takes more ahead
    uint8_t* start() { return reinterpret_cast<uint8_t*>(this) + kFrameHeader; }
    static constexpr size_t kFrameHeader = 48 + kBufferSkew;
};

struct BigBlock {
    BigBlock* next;
    BigBlock* prev;
    size_t requested;
    size_t pad;
    SeriesBuf* buffer() { return reinterpret_cast<SeriesBuf*>(reinterpret_cast<uint8_t*>(this + 1) + kBufferSkew); }
};
static_assert(sizeof(BigBlock) % 16 == 0);

struct Record {
    size_t os_bytes;  // bytes taken from the OS, each block counted after rounding
    NodeFrame* first_node_frame;
    NodeFrame* last_node_frame;
    NodeFrame* current_node_frame;
    SeriesFrame* first_frame;  // ascending address order
    SeriesFrame* current_frame;
    SeriesFrame* last_frame;
    size_t frame_size;
    size_t next_frame_size;
    size_t big_threshold;
    BigBlock* first_big;
    uint32_t collections;  // collection count (the collector keeps it)
};
const Record& record();

// The node table: slot n says where node n's buffer is. The table opens one address
// range that holds every series buffer as well (the shared empty ones, frames, big blocks and
// external buffers), so a slot is a 32-bit count of 8-byte steps from the table's start to the
// buffer, which reaches 32 GB: every buffer starts kSlotBias bytes past a step. A slot of at
// most kNodeTableIds is no buffer's: 0 for a node taken and not linked yet (or no node at all),
// next + 1 for a free node whose chain goes on to id `next` (0: the chain ends).
using Slot = uint32_t;
inline constexpr size_t kSlotStep = 8;
inline constexpr size_t kSlotBias = kBufferSkew % kSlotStep;
extern Slot* g_node_slots;

// The buffer of a node. The pointer is valid only until the next allocation.
inline SeriesBuf* buf(NodeId n) {
    return reinterpret_cast<SeriesBuf*>(reinterpret_cast<uint8_t*>(g_node_slots) + kSlotBias +
                                        uintptr_t{g_node_slots[n]} * kSlotStep);
}
inline SeriesBuf* buf_of(const Cell* c) { return buf(cell::node(c)); }

// memory-init: the record, the node table, and the boot image's place. The image is the file
// named by NUV_TEST_BOOT_IMAGE when set (a test's own image), else the one the program carries
// (unpacked first when the word before it is 1); a program built without one has none.
void init();
// The boot image and its length in bytes, or nullptr when there is none. Valid until exit.
const uint8_t* boot_image(size_t* length);
// init's step that finds the boot image boot_image answers (memory_image.cpp).
void locate_image();
// The image stored in [start, end) behind its word: the bytes after the word, or when the word
// is 1 their LZ77 container unpacked (a tracked allocation); a container that does not unpack
// prints "Error: Nuvbin compressed data corrupted!" and ends the process with status 1.
// nullptr for fewer than 4 bytes.
const uint8_t* image_behind_word(const uint8_t* start, const uint8_t* end, size_t* length);
void release_all();   // every node frame, series frame, big block and the node table back to the OS

// OS pages (mmap); a refusal raises internal no-memory / wrong-mem.
void* os_alloc(size_t size);
void os_free(void* p);

// Tracked heap allocations that live until runtime-exit (tables, registries).
void* tracked_alloc(size_t size);
void tracked_free(void* p);
void tracked_release_all();
// Has the C heap's next `bytes` filled in one call, for a run of allocations about to follow: a
// block taken from the heap's top, its pages filled and given back joins the top again, so the
// allocations after it land on pages already there. Below the heap's trim threshold (128 KB) the
// heap keeps the pages. A hint: where it cannot, the pages fault in as before.
void take_heap_ahead(size_t bytes);

// Series allocation. `offset` is a byte offset from the data start, or -1 for centred data.
// Each may run the collector (or the relocation stress) first and so move every buffer.
SeriesBuf* alloc_series_buffer(size_t count, size_t unit, ptrdiff_t offset);
// The frame bytes a buffer of `size` data bytes takes, its header included: size + kHeaderBytes
// for one of 8k + 4, size + kSmallFootprint for a multiple of 16. Bit 2 tells them apart, so one
// subtraction does it with no test. For a buffer the frame walkers know to be live (a filler
// never is).
inline constexpr size_t footprint_of_size(size_t size) { return size + kSmallFootprint - 3 * (size & 4); }
static_assert(footprint_of_size(kTinyBytes) == kTinyFootprint && footprint_of_size(kSmallBytes) == kSmallFootprint &&
              footprint_of_size(0) == kSmallFootprint && footprint_of_size(16) == 48 &&
              footprint_of_size(28) == 48 && kHeaderBytes == 20);
// The same for any buffer in a frame, a filler included.
inline size_t footprint_of(const SeriesBuf* b) {
    return b->flags == kFiller ? kFillerBytes : footprint_of_size(b->size);
}
// The frame bytes a buffer of `count` units of `unit` bytes takes, its header included (what
// make_room counts). No check for overflow: the allocation itself raises.
inline size_t footprint(size_t count, size_t unit) {
    return footprint_of_size(fits_small(count, unit) ? kSmallBytes : (count * unit + 15) & ~size_t{15});
}
// The same for a tight request (alloc_series_tight).
inline size_t footprint_tight(size_t count, size_t unit) {
    return fits_tight(count, unit) ? footprint_of_size(tight_size(count * unit)) : footprint(count, unit);
}
// Room for `bytes` frame bytes of buffers (footprints) in one frame, made the current one: the
// series allocations that follow, up to that many bytes (and the filler each may leave before
// itself), each below the big-series threshold, run no collection (the stress mode still
// collects and relocates at each). When no frame has the room the collector runs once first and
// the frames grow by the policy of a full frame, to hold twice the room in one frame. For code about to make many buffers whose total it knows.
// May allocate (and so move every buffer).
void make_room(size_t bytes);
NodeId alloc_series(size_t count, size_t unit, ptrdiff_t offset);
// Room for `count` units at offset 0, and for `least` at least. With no least, no more room than
// the units need: a tight buffer when they fit one (fits_tight), else as alloc_series. For a
// piece made whole that seldom grows (a text cut out of another), whose first append would move
// it.
NodeId alloc_series_holding(size_t count, size_t least, size_t unit);
inline NodeId alloc_series_tight(size_t count, size_t unit) { return alloc_series_holding(count, 0, unit); }
NodeId alloc_series_external(size_t count, size_t unit, ptrdiff_t offset);
// The size of a series a run makes (alloc_series_run): its flags beyond where it lives, the unit
// among them, and the bytes it holds.
struct SeriesShape {
    uint32_t flags;
    uint32_t used;
};
// Ids handed out together: series `index` + k got `id` + k, for k below `length`.
struct IdRun {
    uint32_t index;
    NodeId id;
    uint32_t length;
};
// Series for a run of shapes, for a reader that makes many at once whose sizes it knows: the
// shape of series i is at `first` plus i times `stride` bytes. The series whose indexes `skip`
// lists (rising, then one of n or more) are not made; the ids the others get are appended to
// `ids` as runs, in rising order of index, each as long as it goes on. Each buffer holds its used
// bytes at offset 0, unwritten; one with no bytes and no flags but its unit has the shared empty
// buffer. The frame buffers come from one room made once, with no collection between them;
// every node made is recorded fresh.
void alloc_series_run(const SeriesShape* first, size_t stride, size_t n, const uint32_t* skip,
                      std::vector<IdRun>* ids);
NodeId alloc_cells(size_t n);
NodeId alloc_cells_unset(size_t n);
NodeId alloc_bytes(size_t size);
NodeId alloc_units(size_t count, size_t unit);
NodeId alloc_bytes_zeroed(size_t size, uint8_t byte);
// Sets flags on the node's buffer, which it first makes its own (own_buffer): may allocate.
void series_set_flags(NodeId node, uint32_t flags);
// Clears flags on the node's buffer; a shared empty buffer has none of them to clear.
void series_clear_flags(NodeId node, uint32_t flags);

// An empty series of `unit`-byte units that has no buffer of its own: its node points at the
// one shared empty buffer of that unit (size 0, so the first write that adds a unit expands it
// into a buffer of its own), made by no allocation but the node's. For a series made empty with
// no room asked for; flags beyond the unit are not kept, so its maker gives it none.
NodeId alloc_empty(size_t unit);
inline bool is_shared(const SeriesBuf* b) { return (b->flags & kShared) != 0; }
// The node's buffer, given a buffer of its own first when it has the shared empty one (an
// allocation then, which may move every buffer). For a write that changes the header in place
// without growing it: its flags, its offset or tail.
SeriesBuf* own_buffer(NodeId node);

// Moves the node's series into a new buffer of new_size bytes (0: twice the old size, 16 bytes
// at least) and copies the units in use to the start of the new data. Returns the new buffer.
SeriesBuf* expand_series(NodeId node, size_t new_size);
SeriesBuf* expand_series_zeroed(NodeId node, size_t new_size, uint8_t byte);
// A new byte series holding a copy of the units in use, flags copied but the watch and the
// boot-code mark; returns its node. A buffer keeps every flag when it moves or grows.
NodeId copy_series_buffer(NodeId node);

// Nodes and frames.
NodeId alloc_node();
void free_node(NodeId node);
NodeFrame* node_frame_of(NodeId node);
NodeFrame* new_node_frame(uint32_t capacity);
SeriesFrame* new_series_frame();
BigBlock* big_alloc(size_t bytes);
void big_free(SeriesBuf* buffer);
void sweep_node_frames();
// Frees every big block whose buffer is unmarked (clearing the mark on the others); the
// buffer's node goes to `release`.
void sweep_big_series(void (*release)(NodeId));

// Cell-level series helpers.
// Appends one unset! cell at the tail (doubling a full buffer), through the write barrier; the
// pointer is valid until the next allocation.
Cell* series_alloc_tail(NodeId node);
// Moves the tail on n bytes, expanding a buffer that lacks room; returns the place to write.
uint8_t* series_alloc_tail_bytes(NodeId node, size_t n);
// A new series with the same unit holding count units from unit index start, flags copied but
// where it lives, its ownership, its watch and the boot-code mark.
NodeId series_copy_range(NodeId node, size_t start, size_t count);

// ---- Fresh nodes ----
// Every node an allocation links is recorded until the innermost collector::FreshScope drops
// it; the collector keeps recorded nodes alive, so a value that C++ code has just made and holds
// only in a local survives the allocations (and collections) that follow. No allocation but the
// record's own growth.

// The record: a tracked array that doubles. Written only by memory and drop_fresh. An item is a
// node, or the first of a run of nodes recorded at once (kFreshRun with the first id; the next
// item is how many ids from it), written and dropped together.
struct FreshList {
    NodeId* items;
    size_t count;
    size_t room;
};
extern FreshList g_fresh;
inline constexpr NodeId kFreshRun = 0x80000000;
static_assert(kNodeTableIds < kFreshRun);

inline size_t fresh_count() { return g_fresh.count; }
// Calls `visit` with each node recorded.
template <typename Visit>
void each_fresh(Visit visit) {
    const NodeId* items = g_fresh.items;
    for (size_t i = 0, n = g_fresh.count; i < n; i++) {
        if (!(items[i] & kFreshRun)) [[likely]] {
            visit(items[i]);
            continue;
        }
        const NodeId first = items[i] & ~kFreshRun;
        for (NodeId k = 0, length = items[++i]; k < length; k++) visit(first + k);
    }
}
// Forgets every node recorded after the first `count`.
inline void drop_fresh(size_t count) {
    if (count < g_fresh.count) g_fresh.count = count;
}

// ---- Collection: the memory side of a cycle, run by the collector after marking ----
// A live buffer is one whose kMark bit is set.

// Whether the node is in use and linked to a buffer (a node that a value may hold). Every slot
// of the table that no node frame holds is zero (a released chunk's slots are cleared), and so
// is slot 0: the slot alone tells. Without a runtime there is no table and nothing is linked.
inline bool is_linked(NodeId node) {
    return node < kNodeTableIds && g_node_slots && g_node_slots[node] > kNodeTableIds;
}
// Whether the node is on its frame's free chain (walks the chain: for tests).
bool is_free(NodeId node);
struct Reclaimed {
    uint64_t nodes;  // nodes returned to their frames' free chains
    uint64_t bytes;  // buffer bytes given up, headers included
};
// Frees every linked node whose buffer is unmarked, and the buffer with it when it lives
// outside the frames (big or external); live external buffers lose their mark. Frame buffers
// are left to compact_frames.
// A node with a shared empty buffer is live when its side mark is set (mark_shared); the sweep
// clears the side marks it reads.
Reclaimed sweep_dead_nodes();
// The collector's mark for a node with a shared empty buffer, which cannot hold one: true when
// this call set it.
bool mark_shared(NodeId node);
bool shared_marked(NodeId node);
struct Compacted {
    uint64_t moved;  // bytes slid
    uint64_t freed;  // bytes of dead and abandoned buffers dropped
};
// Slides the marked frame buffers down, in address order, into the first place that holds
// them (an earlier frame when it has room), one move per run of adjacent buffers; their nodes
// are pointed at the new places and their marks cleared. Unmarked buffers (dead, or abandoned
// by a move: node 0, not in use) are dropped without touching any node. Frames left empty go
// back to the OS, except the first frame and one spare.
Compacted compact_frames();
// Ends a cycle: the collection count rises (caches keyed by node id compare it).
void count_collection();

// The collector hook: run when no frame has room, and before a big allocation once the big
// blocks made since the last cycle (less those given back since) reach the bytes in use after
// it, while the collector switch is on; collector::collect unless replaced (nullptr: never).
using CollectFn = void (*)();
void set_collector(CollectFn fn);

// Relocation stress: while it is on and the collector switch is on, every series allocation
// first runs the collector, then moves every in-use frame buffer into fresh frames.
// NUV_GC_STRESS=1 turns it on at `program_starts` (a runner calls it before the program's first
// statement, so a stressed run does not pay for a stressed boot); NUV_GC_STRESS=boot turns it
// on at `init`, from the first boot allocation.
bool stress_enabled();
void set_stress(bool on);
void program_starts();
void relocate_all();
uint64_t relocations();  // how many times relocate_all ran

// ---- Statistics ----

// Bytes in use: the node-table slot of every node in use, the used part of every series frame
// and every big-series block (header included). No allocation.
uint64_t bytes_in_use();
// Bytes held by tracked heap allocations, each with its header.
uint64_t tracked_bytes();
// A byte count as a value: integer! up to 2,147,483,647, float! above.
void set_byte_count(Cell* out, uint64_t bytes);
// *result (a cell outside series buffers) becomes a new block! of five values, each list on a
// new line: per node frame [free in-use capacity] (nodes), per series frame [free used size]
// (bytes), the size of each big-series block, the total bytes held (OS blocks, the node-table
// slots of every node frame, tracked allocations) and the tracked bytes alone. The collector
// switch is off while the frames are walked. Allocates.
void stats_info(Cell* result);

// Counters for complexity tests.
struct Counters {
    uint64_t allocations;  // series buffers allocated
    uint64_t expansions;   // expand_series calls
    uint64_t bytes_copied; // bytes copied by expansions and buffer copies
    uint64_t bytes_moved;  // bytes moved within a buffer to open or close room in it
};
Counters& counters();

}  // namespace nuv::memory
