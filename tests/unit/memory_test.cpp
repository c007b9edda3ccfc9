// Memory manager: buffer sizes and placement, growth, copies, node frames, relocation stress.
#include "runtime/memory.h"
#include "runtime/roots.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "tests/unit/support.h"

namespace nuv {
namespace {

using memory::buf;
using memory::SeriesBuf;

TEST(Memory, SmallRequestsRoundUp) {
    struct Case {
        const char* what;
        NodeId node;
        size_t size;
        uint32_t unit;
    };
    Case cases[] = {
        {"alloc_bytes 0", memory::alloc_bytes(0), 16, 1},
        {"alloc_units 0 of 2", memory::alloc_units(0, 2), 16, 2},
        {"alloc_units 0 of 4", memory::alloc_units(0, 4), 16, 4},
        {"alloc_bytes 17", memory::alloc_bytes(17), 32, 1},
        {"alloc_cells 3", memory::alloc_cells(3), 48, 16},
    };
    for (const Case& c : cases) {
        SeriesBuf* b = buf(c.node);
        EXPECT_EQ(b->size, c.size) << c.what;
        EXPECT_EQ(b->unit(), c.unit) << c.what;
        EXPECT_EQ(b->offset, 0u) << c.what;
        EXPECT_EQ(b->tail, 0u) << c.what;
        EXPECT_EQ(b->node, c.node) << c.what;
        EXPECT_TRUE(b->flags & memory::kInUse) << c.what;
        EXPECT_TRUE(b->flags & memory::kAllocated) << c.what;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b->data()) % 16, 0u) << c.what;
    }
    EXPECT_EQ(buf(memory::alloc_units(0, 2))->size / 2, 8u);
}

// A small request (up to twelve bytes of units) takes 32 bytes, header included, and a tight one
// (alloc_series_tight) of up to kTightMost bytes its header and its units rounded up to 8k + 4,
// data 8-byte aligned at least; any other buffer's data is 16-byte aligned, 8 bytes of filler
// before it where the buffer before it ended 8 bytes off.
TEST(Memory, SmallAndTightRequestsTakeTheirHeaderAndDataAlone) {
    const roots::CollectorSwitch off(false);  // no relocation between the places compared
    constexpr ptrdiff_t kTight = -2;  // alloc_series_tight, at offset 0
    struct Case {
        size_t count;
        size_t unit;
        ptrdiff_t offset;
        size_t size;  // the data size of a small or tight buffer; 0 for another
    };
    const Case cases[] = {
        {0, 1, 0, 12},      {12, 1, 0, 12},     {13, 1, 0, 0},      {6, 2, 0, 12},
        {7, 2, 0, 0},       {3, 4, 0, 12},      {4, 4, 0, 0},       {1, 8, 0, 0},
        {0, 16, 0, 0},      {4, 1, -1, 0},      {4, 1, 2, 0},       {0, 1, kTight, 4},
        {4, 1, kTight, 4},  {5, 1, kTight, 12}, {2, 2, kTight, 4},  {3, 2, kTight, 12},
        {1, 4, kTight, 4},  {2, 4, kTight, 12}, {13, 1, kTight, 20}, {1, 8, kTight, 0},
        {3, 1, kTight, 4},  {4, 1, 0, 12},      {1, 1, kTight, 4},  {16, 1, 0, 0},
        {21, 1, kTight, 28}, {28, 1, kTight, 28}, {29, 1, kTight, 36}, {60, 1, kTight, 60},
        {61, 1, kTight, 0}, {15, 4, kTight, 60}, {16, 4, kTight, 0}, {9, 2, kTight, 20},
        {3, 3, kTight, 12}, {5, 3, kTight, 0},
    };
    for (const Case& c : cases) {
        memory::make_room(256);  // both buffers in one frame
        const bool tight = c.offset == kTight;
        const NodeId n = tight ? memory::alloc_series_tight(c.count, c.unit)
                               : memory::alloc_series(c.count, c.unit, c.offset);
        SeriesBuf* b = buf(n);
        const auto* header = reinterpret_cast<const uint8_t*>(b);
        SCOPED_TRACE(testing::Message() << c.count << " of " << c.unit << " at " << c.offset);
        EXPECT_EQ(b->unit(), c.unit);
        EXPECT_EQ(b->node, n);
        EXPECT_EQ(b->data(), header + memory::kHeaderBytes);
        const size_t counted = tight ? memory::footprint_tight(c.count, c.unit)
                                     : memory::footprint(c.count, c.unit);
        if (c.size != 0) {
            EXPECT_EQ(b->size, c.size);
            EXPECT_EQ(memory::footprint_of(b), memory::kHeaderBytes + c.size);
        } else {
            EXPECT_EQ(b->size % 16, 0u);
            EXPECT_GE(b->size, c.count * c.unit);
            EXPECT_EQ(memory::footprint_of(b), b->size + 32u);
        }
        if (c.offset == 0 || tight) EXPECT_EQ(counted, memory::footprint_of(b));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b->data()) % (c.size != 0 ? 8 : 16), 0u);
        const NodeId next = memory::alloc_bytes(64);
        const auto* after = reinterpret_cast<const uint8_t*>(buf(next));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(buf(next)->data()) % 16, 0u);
        const uint8_t* end = header + memory::footprint_of(b);  // the frame takes the footprint
        const bool off = (reinterpret_cast<uintptr_t>(end) + memory::kHeaderBytes) % 16 != 0;
        EXPECT_EQ(after, end + (off ? memory::kFillerBytes : 0));
    }
}

// Tight buffers side by side take their header and data each, whatever their place; the frame's
// bytes in use are their footprints' sum, less than the usual sizes would take.
TEST(Memory, TightBuffersSitSideBySide) {
    const roots::CollectorSwitch off(false);
    constexpr size_t kBuffers = 101;
    memory::make_room(64 * kBuffers);
    const memory::SeriesFrame* f = memory::record().current_frame;
    const uint8_t* first = f->free;
    std::vector<NodeId> nodes;
    size_t wanted = 0;
    size_t usual = 0;
    for (size_t i = 0; i < kBuffers; i++) {
        const size_t length = i * 7 % 31;  // 0 to 30
        nodes.push_back(memory::alloc_series_tight(length, 1));
        std::memset(buf(nodes.back())->data(), static_cast<int>('a' + i % 26), length);
        buf(nodes.back())->tail = static_cast<uint32_t>(length);
        wanted += memory::footprint_tight(length, 1);
        usual += memory::footprint(length, 1);
    }
    EXPECT_EQ(memory::record().current_frame, f);
    EXPECT_EQ(static_cast<size_t>(f->free - first), wanted);
    EXPECT_LT(wanted, usual);
    for (size_t i = 0; i < kBuffers; i++) {
        SeriesBuf* b = buf(nodes[i]);
        const size_t length = i * 7 % 31;
        EXPECT_EQ(b->size, memory::tight_size(length)) << i;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b->data()) % 8, 0u) << i;
        EXPECT_EQ(b->used(), length) << i;
        for (size_t k = 0; k < length; k++) EXPECT_EQ(b->data()[k], 'a' + i % 26) << i;
    }
}

TEST(Memory, ASmallBufferGrowsIntoAFrameBufferWithItsUnits) {
    const NodeId n = memory::alloc_series(12, 1, 0);
    std::memcpy(buf(n)->data(), "twelve bytes", 12);
    buf(n)->tail = 12;
    std::memcpy(memory::series_alloc_tail_bytes(n, 1), "!", 1);
    SeriesBuf* b = buf(n);
    EXPECT_EQ(b->size, 32u);
    EXPECT_EQ(b->used(), 13u);
    EXPECT_EQ(std::memcmp(b->data(), "twelve bytes!", 13), 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b->data()) % 16, 0u);
    // A copy of a short range is small again; a copy of the whole is not.
    const NodeId part = memory::series_copy_range(n, 7, 5);
    EXPECT_EQ(buf(part)->size, memory::kSmallBytes);
    EXPECT_EQ(std::memcmp(buf(part)->data(), "bytes", 5), 0);
    EXPECT_EQ(buf(memory::copy_series_buffer(n))->size, 32u);
}

TEST(Memory, RelocationKeepsSmallAndLargeBuffersSideBySide) {
    // Tight buffers of several sizes and larger ones, adjacent in their frame, each moved with its data.
    std::vector<NodeId> nodes;
    for (size_t i = 0; i < 40; i++) {
        const size_t length = i % 3 == 2 ? 20 + 2 * i : i % 13;
        const NodeId n = memory::alloc_series_tight(length, 1);
        for (size_t k = 0; k < length; k++) buf(n)->data()[k] = static_cast<uint8_t>('a' + (i + k) % 26);
        buf(n)->tail = static_cast<uint32_t>(length);
        nodes.push_back(n);
    }
    memory::relocate_all();
    memory::relocate_all();
    for (size_t i = 0; i < nodes.size(); i++) {
        const size_t length = i % 3 == 2 ? 20 + 2 * i : i % 13;
        SeriesBuf* b = buf(nodes[i]);
        ASSERT_EQ(b->used(), length) << i;
        const bool tight = length <= memory::kTightMost;
        if (tight) EXPECT_EQ(b->size, memory::tight_size(length)) << i;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b->data()) % (tight ? 8 : 16), 0u) << i;
        EXPECT_EQ(b->node, nodes[i]) << i;
        for (size_t k = 0; k < length; k++)
            ASSERT_EQ(b->data()[k], static_cast<uint8_t>('a' + (i + k) % 26)) << i << " " << k;
    }
}

TEST(Memory, CentredBufferStartsInTheMiddle) {
    NodeId n = memory::alloc_series(64, 1, -1);
    SeriesBuf* b = buf(n);
    EXPECT_EQ(b->size, 64u);
    EXPECT_EQ(b->offset, 32u);
    EXPECT_EQ(b->tail, 32u);
    EXPECT_EQ(b->offset_ptr(), b->data() + 32);
    EXPECT_TRUE(b->flags & memory::kCentred);
}

TEST(Memory, BigSeriesBoundary) {
    // A request whose rounded size plus the 24-byte header account reaches 2 MB gets its own
    // OS block; 16 bytes less stays in a frame.
    const size_t big = memory::kBigThreshold - 24;   // rounds up to 2 MB - 16
    const size_t small = memory::kBigThreshold - 32;
    NodeId a = memory::alloc_bytes(big);
    EXPECT_TRUE(buf(a)->flags & memory::kBig);
    EXPECT_EQ(buf(a)->size, memory::kBigThreshold - 16);
    NodeId b = memory::alloc_bytes(small);
    EXPECT_FALSE(buf(b)->flags & memory::kBig);
    EXPECT_EQ(buf(b)->size, small);
    // Both are usable to their last byte.
    buf(a)->data()[buf(a)->size - 1] = 7;
    buf(b)->data()[buf(b)->size - 1] = 9;
    EXPECT_EQ(buf(a)->data()[buf(a)->size - 1], 7);
    EXPECT_EQ(buf(b)->data()[buf(b)->size - 1], 9);
}

TEST(Memory, ABigBlockPassesOverAPlaceAnotherMappingTook) {
    // Buffers live in the node table's range, which maps only what is in use: a place there
    // that another mapping took meanwhile is passed over, and that mapping is left as it was.
    const roots::CollectorSwitch off(false);
    const size_t bytes = memory::kBigThreshold;
    auto place_of = [](NodeId n) { return reinterpret_cast<uintptr_t>(buf(n)) & ~uintptr_t{4095}; };
    auto drop = [](NodeId n) {
        memory::big_free(buf(n));
        memory::free_node(n);
    };
    NodeId first = memory::alloc_bytes(bytes);
    const uintptr_t place = place_of(first);
    drop(first);
    NodeId again = memory::alloc_bytes(bytes);
    ASSERT_EQ(place_of(again), place);  // the place freed is the one taken next
    drop(again);
    void* foreign = mmap(reinterpret_cast<void*>(place), 4096, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    ASSERT_EQ(reinterpret_cast<uintptr_t>(foreign), place);
    std::memset(foreign, 0x5A, 4096);
    NodeId moved = memory::alloc_bytes(bytes);
    EXPECT_NE(place_of(moved), place);
    EXPECT_EQ(buf(moved)->node, moved);
    std::memset(buf(moved)->data(), 1, buf(moved)->size);
    const auto* kept = static_cast<const uint8_t*>(foreign);
    EXPECT_TRUE(std::all_of(kept, kept + 4096, [](uint8_t b) { return b == 0x5A; }));
    drop(moved);
    munmap(foreign, 4096);
}

TEST(Memory, GrowingMovesUsedUnitsToTheDataStart) {
    NodeId n = memory::alloc_series(32, 1, 8);
    SeriesBuf* b = buf(n);
    std::memcpy(b->offset_ptr(), "abcdef", 6);
    b->tail = b->offset + 6;
    SeriesBuf* g = memory::expand_series(n, 0);
    EXPECT_EQ(g, buf(n));
    EXPECT_EQ(g->size, 64u);
    EXPECT_EQ(g->offset, 0u);
    EXPECT_EQ(g->used(), 6u);
    EXPECT_EQ(std::memcmp(g->data(), "abcdef", 6), 0);
    EXPECT_EQ(g->node, n);
}

TEST(Memory, GrowthRecomputesLocationBits) {
    NodeId n = memory::alloc_series(64, 1, -1);
    buf(n)->tail += 4;
    SeriesBuf* g = memory::expand_series(n, 128);
    EXPECT_FALSE(g->flags & memory::kCentred);
    EXPECT_FALSE(g->flags & memory::kBig);

    NodeId big = memory::alloc_bytes(memory::kBigThreshold);
    buf(big)->tail = 10;
    size_t before = memory::record().os_bytes;
    SeriesBuf* shrunk = memory::expand_series(big, 4096);
    EXPECT_FALSE(shrunk->flags & memory::kBig);
    EXPECT_EQ(shrunk->used(), 10u);
    EXPECT_LT(memory::record().os_bytes, before);  // the dead big block went back to the OS

    NodeId ext = memory::alloc_series_external(4, 16, 0);
    EXPECT_TRUE(buf(ext)->flags & memory::kExternal);
    SeriesBuf* moved = memory::expand_series(ext, 0);
    EXPECT_FALSE(moved->flags & memory::kExternal);
}

TEST(Memory, ZeroedExpansionFillsTheNewPart) {
    NodeId n = memory::alloc_bytes_zeroed(16, 0xAB);
    for (size_t i = 0; i < 16; i++) EXPECT_EQ(buf(n)->data()[i], 0xAB);
    SeriesBuf* g = memory::expand_series_zeroed(n, 64, 0);
    for (size_t i = 16; i < 64; i++) ASSERT_EQ(g->data()[i], 0) << i;
}

TEST(Memory, CopyKeepsUnitsAndFlagsButNotLocation) {
    NodeId n = memory::alloc_series(64, 1, -1);
    memory::series_set_flags(n, memory::kOwned | 0x400);
    std::memcpy(buf(n)->offset_ptr(), "xyz", 3);
    buf(n)->tail += 3;
    NodeId c = memory::copy_series_buffer(n);
    SeriesBuf* b = buf(c);
    EXPECT_EQ(b->used(), 3u);
    EXPECT_EQ(std::memcmp(b->offset_ptr(), "xyz", 3), 0);
    EXPECT_FALSE(b->flags & memory::kCentred);
    EXPECT_TRUE(b->flags & memory::kOwned);
    EXPECT_EQ(b->node, c);

    NodeId r = memory::series_copy_range(n, 1, 2);
    EXPECT_EQ(buf(r)->used(), 2u);
    EXPECT_EQ(std::memcmp(buf(r)->data(), "yz", 2), 0);
    EXPECT_FALSE(buf(r)->flags & memory::kOwned);
}

TEST(Memory, TailBytesExpandToTwiceTheRequest) {
    NodeId n = memory::alloc_bytes(64);
    buf(n)->tail = 60;
    uint8_t* at = memory::series_alloc_tail_bytes(n, 100);
    EXPECT_EQ(buf(n)->size, 208u);  // 200 bytes, rounded to the 16-byte granule
    EXPECT_EQ(at, buf(n)->data() + 60);
    EXPECT_EQ(buf(n)->tail, 160u);
}

TEST(Memory, TailCellsDoubleAFullBuffer) {
    NodeId n = memory::alloc_cells(2);
    for (int i = 0; i < 5; i++) {
        Cell* c = memory::series_alloc_tail(n);
        EXPECT_EQ(cell::type_of(c), TypeId::Unset);
        c->w2 = static_cast<uint32_t>(i);
    }
    SeriesBuf* b = buf(n);
    EXPECT_EQ(b->used(), 5 * sizeof(Cell));
    EXPECT_EQ(b->size, 8 * sizeof(Cell));
    for (uint32_t i = 0; i < 5; i++) EXPECT_EQ(b->cells()[i].w2, i);
}

TEST(Memory, OversizedRequestsRaiseNoMemory) {
    EXPECT_RAISES(memory::alloc_series(SIZE_MAX / 8, 16, 0), Err::NoMemory);
    EXPECT_RAISES(memory::alloc_series(size_t{1} << 41, 1, 0), Err::NoMemory);
    EXPECT_RAISES(memory::alloc_series(size_t{1} << 32, 1, 0), Err::NoMemory);  // 4 GB at most
}

TEST(Memory, FrameSizesStartAt1MbThenDouble) {
    const roots::CollectorSwitch off(false);  // no relocation moves the frames inspected
    // The first frame made at start-up held 1 MB, so the next one holds 2 MB, and so on.
    EXPECT_EQ(memory::record().frame_size, memory::kFirstFrameSize);
    EXPECT_EQ(memory::record().next_frame_size, memory::kBigThreshold);
    memory::SeriesFrame* f = memory::new_series_frame();
    EXPECT_EQ(static_cast<size_t>(f->end - f->start()), memory::kBigThreshold);
    EXPECT_EQ(memory::record().next_frame_size, memory::kBigThreshold);
    // Frames are kept in ascending address order.
    for (memory::SeriesFrame* p = memory::record().first_frame; p && p->next; p = p->next)
        EXPECT_LT(reinterpret_cast<uintptr_t>(p), reinterpret_cast<uintptr_t>(p->next));
}

// A frame's pages are taken from the kernel ahead of the allocations that fill it, a run of them
// at a time, rather than by one page fault each as they are first written: the pages past the
// last buffer made are already in memory, unwritten.
TEST(Memory, FramePagesAreTakenAheadOfAllocation) {
    const roots::CollectorSwitch off(false);
    const bool was = memory::stress_enabled();
    memory::set_stress(false);  // relocation stress copies every buffer at each allocation
    // A buffer longer than the run taken ahead passes what any earlier allocation took.
    constexpr size_t kLength = 300000;
    memory::make_room(size_t{1} << 20);
    const NodeId n = memory::alloc_bytes(kLength);
    const memory::SeriesFrame* f = memory::record().current_frame;
    const uintptr_t past = reinterpret_cast<uintptr_t>(buf(n)->data()) + kLength;
    auto* first = reinterpret_cast<void*>((past + 4095) & ~uintptr_t{4095});
    const size_t pages = std::min<size_t>(32, static_cast<size_t>(f->end - static_cast<uint8_t*>(first)) / 4096);
    std::vector<unsigned char> resident(pages);
    ASSERT_EQ(mincore(first, pages * 4096, resident.data()), 0);
    for (size_t i = 0; i < pages; i++) EXPECT_TRUE(resident[i] & 1) << "page " << i;
    memory::set_stress(was);
}

TEST(Memory, FullFrameLeadsToANewFrameNotACollection) {
    const roots::CollectorSwitch off(false);  // no relocation moves the frames inspected
    auto frame_count = [] {
        size_t n = 0;
        for (auto* f = memory::record().first_frame; f; f = f->next) n++;
        return n;
    };
    size_t frames_before = frame_count();
    size_t room = 0;  // what the frames hold yet, however far earlier tests grew them
    for (auto* f = memory::record().first_frame; f; f = f->next) room += f->end - f->free;
    uint64_t moves = memory::relocations();
    for (size_t made = 0; made <= room + 1000000; made += 100000) memory::alloc_bytes(100000);
    EXPECT_GT(frame_count(), frames_before);
    EXPECT_EQ(memory::relocations(), moves);
}

TEST(Memory, NodeFramesAreMadeAndSweptAway) {
    std::vector<NodeId> nodes;
    size_t frames_before = 0;
    for (auto* f = memory::record().first_node_frame; f; f = f->next) frames_before++;
    // Earlier collections may have left free ids in the frames there are: allocate until a new
    // frame is needed.
    auto count_frames = [] {
        size_t n = 0;
        for (auto* f = memory::record().first_node_frame; f; f = f->next) n++;
        return n;
    };
    while (count_frames() == frames_before && nodes.size() < 64 * memory::kNodeFrameCapacity)
        nodes.push_back(memory::alloc_node());
    EXPECT_GT(count_frames(), frames_before);
    for (NodeId n : nodes) memory::free_node(n);
    memory::sweep_node_frames();
    size_t frames_after = 0;
    for (auto* f = memory::record().first_node_frame; f; f = f->next) frames_after++;
    EXPECT_LE(frames_after, frames_before);
    // Ids are handed out again after a sweep.
    NodeId again = memory::alloc_node();
    EXPECT_NE(again, 0u);
    memory::free_node(again);
}

TEST(Memory, BigSweepFreesUnmarkedBlocks) {
    NodeId kept = memory::alloc_bytes(memory::kBigThreshold);
    NodeId dead = memory::alloc_bytes(memory::kBigThreshold);
    // Mark every other big buffer that exists so only `dead` goes.
    for (auto* b = memory::record().first_big; b; b = b->next)
        if (b->buffer()->node != dead) b->buffer()->flags |= memory::kMark;
    static NodeId released;
    released = 0;
    memory::sweep_big_series([](NodeId n) { released = n; });
    EXPECT_EQ(released, dead);
    EXPECT_FALSE(buf(kept)->flags & memory::kMark);
    memory::free_node(dead);
}

TEST(Memory, StressRelocationMovesLiveBuffersAndKeepsTheirData) {
    bool was = memory::stress_enabled();
    memory::set_stress(true);
    NodeId n = memory::alloc_bytes(32);
    std::memcpy(buf(n)->data(), "kept across moves", 17);
    buf(n)->tail = 17;
    uintptr_t before = reinterpret_cast<uintptr_t>(buf(n));
    uint64_t moves = memory::relocations();
    size_t os_start = memory::record().os_bytes;
    for (int i = 0; i < 200; i++) {
        memory::alloc_bytes(64);
        uintptr_t now = reinterpret_cast<uintptr_t>(buf(n));
        ASSERT_NE(now, before) << "allocation " << i;
        before = now;
    }
    EXPECT_GE(memory::relocations(), moves + 200);
    EXPECT_EQ(std::memcmp(buf(n)->data(), "kept across moves", 17), 0);
    EXPECT_EQ(buf(n)->node, n);
    // Emptied frames go back: memory stays bounded by what is live.
    EXPECT_LT(memory::record().os_bytes, os_start + 8 * memory::kBigThreshold);
    memory::set_stress(was);
}

}  // namespace
}  // namespace nuv
