// The collector: what a cycle keeps (through globals, roots, objects, functions, errors, paths,
// bound words, owners), what it reclaims (nodes, big blocks, frames, registry slots, ownership
// entries), compaction moving buffers without changing what they hold, and the recycle native.
#include "runtime/collector.h"

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/datatypes/handle.h"
#include "runtime/handles.h"
#include "runtime/hashtable.h"
#include "runtime/memory.h"
#include "runtime/ownership.h"
#include "runtime/roots.h"
#include "tests/unit/eval_support.h"

namespace nuv::test {
namespace {

using memory::buf;
using memory::SeriesBuf;

// A new string! on the argument stack holding the text.
Cell* push_text(const std::string& text) {
    Cell* cell = stack::push(none::shared());
    string::load(reinterpret_cast<const uint8_t*>(text.data()), text.size(), cell, string::kUtf8);
    return cell;
}

SymId sym(const char* name) { return symbol::make_cstr(name); }

// What a test makes is held only where the test puts it: collect() runs a cycle as one runs
// between the interpreter's expressions, with nothing made since construction held otherwise.
struct Made {
    collector::FreshScope fresh;
    void collect() const {
        fresh.release();
        collector::collect();
    }
};

size_t count_frames() {
    size_t n = 0;
    for (auto* f = memory::record().first_frame; f; f = f->next) n++;
    return n;
}

size_t count_big() {
    size_t n = 0;
    for (auto* b = memory::record().first_big; b; b = b->next) n++;
    return n;
}

// A new text of some forty bytes appended to the block, which alone holds it.
void keep_text(const Cell* kept) {
    const collector::FreshScope fresh;
    block::append_cell(kept, push_text("a text of forty or so bytes, kept alive"));
    stack::drop(1);
}

// Texts of 100 bytes made and dropped until `bytes` of their footprint are made, `each` run after
// each one.
template <typename Each>
void make_garbage(uint64_t bytes, Each each) {
    for (uint64_t made = 0; made < bytes; made += memory::footprint(100, 1)) {
        const collector::FreshScope fresh;
        string::make_at(stack::push(none::shared()), 100);
        stack::drop(1);
        each();
    }
}

TEST(Collector, AGlobalWordKeepsItsSeriesAndAnUnreachedNodeIsFreed) {
    eval_environment();
    StackScope scope;
    Made made;
    const NodeId kept = cell::node(push_text("kept text"));
    context::set_global(sym("collector-kept"), stack::top());
    const NodeId dropped = cell::node(block::push_new(4));
    const NodeId dropped_text = cell::node(push_text("dropped text"));
    stack::drop(3);
    made.collect();
    EXPECT_TRUE(memory::is_linked(kept));
    EXPECT_EQ(string::to_std_utf8(context::global_slot(sym("collector-kept"))), "kept text");
    for (NodeId n : {dropped, dropped_text}) {
        EXPECT_FALSE(memory::is_linked(n)) << n;
        EXPECT_TRUE(memory::is_free(n)) << n;
    }
    context::set_global(sym("collector-kept"), none::shared());
}

TEST(Collector, CompactionMovesLiveBuffersAndKeepsTheirUnits) {
    eval_environment();
    StackScope scope;
    Made made;
    // Live texts between dead ones: every live buffer after a dead one slides down.
    std::vector<NodeId> live;
    for (int i = 0; i < 50; i++) {
        string::make_at(stack::push(none::shared()), 4000);
        stack::drop(1);
        live.push_back(cell::node(push_text("text " + std::to_string(i) + " \u00e9\u4e2d")));
    }
    std::vector<uintptr_t> before;
    for (NodeId n : live) before.push_back(reinterpret_cast<uintptr_t>(buf(n)));
    const uint64_t moved = collector::stats().bytes_moved;
    made.collect();
    EXPECT_GT(collector::stats().bytes_moved, moved);
    int moves = 0;
    for (size_t i = 0; i < live.size(); i++) {
        moves += reinterpret_cast<uintptr_t>(buf(live[i])) != before[i];
        const Cell text{static_cast<uint32_t>(TypeId::String), 0, live[i], 0};
        EXPECT_EQ(string::to_std_utf8(&text), "text " + std::to_string(i) + " \u00e9\u4e2d");
        EXPECT_FALSE(buf(live[i])->flags & memory::kMark) << "marks are cleared";
    }
    EXPECT_GT(moves, 0);
}

// Tight buffers (pieces cut from a text) take their header and data alone, so what follows them
// may start 8 bytes off: another tight or small buffer sits there, a larger one leaves a filler and
// keeps its data 16-byte aligned. Dead buffers of each size between live ones shift what follows
// by 8 bytes or more, and compaction (or the stressed run's relocation) keeps both rules and
// every text.
TEST(Collector, TightBuffersPackAndKeepTheOthersAligned) {
    eval_environment();
    StackScope scope;
    Made made;
    // Lengths in a cycle of 7, some made dead: runs of tight buffers of each parity, small ones,
    // cell blocks (16-byte units) and wider texts in every order.
    const int32_t lengths[] = {1, 4, 0, 12, 70, 2, 30};
    const std::string letters = "abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz0123456789";
    const NodeId source = cell::node(push_text(letters));
    std::vector<NodeId> live;
    std::vector<std::string> texts;
    for (int i = 0; i < 700; i++) {
        const std::string text = letters.substr(0, static_cast<size_t>(lengths[i % 7]));
        Cell* cell = nullptr;
        if (i % 5 == 4) {
            cell = block::push_new(3);
        } else {
            const Cell piece{static_cast<uint32_t>(TypeId::String), 0,
                             series::copy_units(source, 0, lengths[i % 7], 0), 0};
            cell = stack::push(&piece);
        }
        if (i % 3 == 1) {
            stack::drop(1);
            continue;
        }
        live.push_back(cell::node(cell));
        texts.push_back(i % 5 == 4 ? "" : text);
    }
    const auto check = [&](const char* when) {
        for (size_t i = 0; i < live.size(); i++) {
            SeriesBuf* b = buf(live[i]);
            const uintptr_t data = reinterpret_cast<uintptr_t>(b->data());
            if (memory::sits_anywhere(b->size)) {
                EXPECT_EQ(data % 8, 0u) << when << " " << i;
            } else {
                EXPECT_EQ(data % 16, 0u) << when << " " << i << " of size " << b->size;
            }
            if (b->unit() == 1) {
                const Cell text{static_cast<uint32_t>(TypeId::String), 0, live[i], 0};
                EXPECT_EQ(string::to_std_utf8(&text), texts[i]) << when << " " << i;
            }
        }
    };
    check("made");
    size_t tiny = 0;
    for (NodeId n : live) tiny += buf(n)->size == memory::kTinyBytes;
    EXPECT_GT(tiny, live.size() / 4);
    made.collect();
    check("after a cycle");
    made.collect();
    check("after two cycles");
}

// A buffer left behind by a move (node 0, not in use) is only dropped: no node is freed for it.
TEST(Collector, AbandonedBuffersFreeNoNode) {
    StackScope scope;
    Made made;
    Cell* text = push_text("grown");
    const NodeId node = cell::node(text);
    for (int i = 0; i < 6; i++) memory::expand_series(node, 0);  // each leaves a buffer behind
    const memory::Slot slot0 = memory::g_node_slots[0];
    made.collect();
    EXPECT_TRUE(memory::is_linked(node));
    EXPECT_EQ(string::to_std_utf8(text), "grown");
    EXPECT_EQ(memory::g_node_slots[0], slot0);
    EXPECT_FALSE(memory::is_free(node));
}

TEST(Collector, ScopedRootsKeepValuesHeldOutsideTheStack) {
    StackScope scope;
    Made made;
    const Cell held = *push_text("rooted");
    stack::drop(1);
    {
        collector::Root keep{&held};
        made.collect();
        EXPECT_TRUE(memory::is_linked(cell::node(&held)));
        EXPECT_EQ(string::to_std_utf8(&held), "rooted");
    }
    EXPECT_EQ(collector::Root::innermost(), nullptr);
    made.collect();
    EXPECT_FALSE(memory::is_linked(cell::node(&held)));
}

// What C++ code has just made lives until the innermost fresh scope lets it go; an outer
// scope's values outlive an inner release.
TEST(Collector, FreshNodesLiveUntilTheirScopeReleasesThem) {
    StackScope scope;
    collector::FreshScope outer;
    const Cell first = *push_text("outer");
    stack::drop(1);
    NodeId inner_node = 0;
    {
        collector::FreshScope inner;
        const Cell second = *push_text("inner");
        stack::drop(1);
        inner_node = cell::node(&second);
        collector::collect();
        EXPECT_EQ(string::to_std_utf8(&second), "inner");
        inner.release();
        collector::collect();
        EXPECT_FALSE(memory::is_linked(inner_node));
        EXPECT_EQ(string::to_std_utf8(&first), "outer");
    }
    outer.release();
    collector::collect();
    EXPECT_FALSE(memory::is_linked(cell::node(&first)));
}

// Reserved stack cells may hold anything until written: ids naming no node are passed over.
TEST(Collector, StaleIdsOnTheStackArePassedOver) {
    StackScope scope;
    Made made;
    const NodeId freed = cell::node(push_text("gone"));
    stack::drop(1);
    made.collect();
    ASSERT_FALSE(memory::is_linked(freed));
    const Cell stale[] = {{static_cast<uint32_t>(TypeId::Block), 0, 0x7FFFFFF0, 0},
                          {static_cast<uint32_t>(TypeId::Object), freed, 0, freed},
                          {static_cast<uint32_t>(TypeId::Context), freed, freed, 0}};
    for (const Cell& c : stale) stack::push(&c);
    const NodeId kept = cell::node(push_text("kept"));
    made.collect();
    EXPECT_TRUE(memory::is_linked(kept));
}

TEST(Collector, CyclesAreKeptWhileReachedAndFreedAfter) {
    eval_environment();
    StackScope scope;
    Made made;
    Cell* b = block::push_new(2);
    block::append_cell(b, b);
    const NodeId node = cell::node(b);
    context::set_global(sym("collector-cycle"), b);
    stack::drop(1);
    made.collect();
    ASSERT_TRUE(memory::is_linked(node));
    EXPECT_EQ(cell::node(block::raw_cells(node)), node);
    context::set_global(sym("collector-cycle"), none::shared());
    made.collect();
    EXPECT_FALSE(memory::is_linked(node));
}

// The room the frames have left, however far earlier tests in the process grew them.
size_t frames_room() {
    size_t room = 0;
    for (auto* f = memory::record().first_frame; f; f = f->next) room += f->end - f->free;
    return room;
}

TEST(Collector, DeadBigSeriesAndEmptyFramesGoBackToTheOs) {
    // Compaction's own frames: a stressed cycle moves every survivor into one fresh frame.
    const bool was = memory::stress_enabled();
    memory::set_stress(false);
    struct Restore {
        bool was;
        ~Restore() { memory::set_stress(was); }
    } restore{was};
    StackScope scope;
    Made made;
    made.collect();
    const size_t frames = count_frames();
    const size_t bigs = count_big();
    const NodeId big_kept = cell::node(block::push_new(200000));  // beyond the big threshold
    block::push_new(200000);
    stack::drop(1);
    // The room there is and about 6 MB more of frame buffers, all dead.
    for (size_t made_bytes = 0, more = frames_room() + 6000000; made_bytes < more; made_bytes += 200000) {
        string::make_at(stack::push(none::shared()), 200000);
        stack::drop(1);
    }
    EXPECT_GT(count_frames(), frames);
    EXPECT_EQ(count_big(), bigs + 2);
    made.collect();
    EXPECT_LE(count_frames(), frames + 1);  // at most one spare
    EXPECT_EQ(count_big(), bigs + 1);
    EXPECT_TRUE(memory::is_linked(big_kept));
    EXPECT_TRUE(buf(big_kept)->flags & memory::kBig);
}

size_t frame_bytes() {
    size_t n = 0;
    for (auto* f = memory::record().first_frame; f; f = f->next) n += f->end - f->start();
    return n;
}

// The bytes the frames' buffers take; after a collection, what is live in them.
size_t frame_bytes_used() {
    size_t n = 0;
    for (auto* f = memory::record().first_frame; f; f = f->next) n += f->free - f->start();
    return n;
}

// `texts` texts kept live in a block on the stack, then a cycle: answers the bytes live in the
// frames.
uint64_t keep_live_texts(const Made& made, int32_t texts) {
    Cell* kept = block::push_new(16);
    for (int32_t i = 0; i < texts; i++) keep_text(kept);
    made.collect();
    return frame_bytes_used();
}

TEST(Collector, AllocationPressureCollectsOnlyWhileTheSwitchIsOn) {
    StackScope scope;
    Made made;
    const bool was = roots::collector_on();
    // The room the frames have and at least as much again as they hold (4 MB at least) of dead
    // text, dropped as the interpreter drops it: the frames it grows are then at most half live,
    // however much earlier tests in the process left live, so that a cycle needs no new frame.
    auto make_garbage = [&made] {
        const size_t more = frames_room() + std::max<size_t>(frame_bytes(), 4000000);
        for (size_t made_bytes = 0; made_bytes < more; made_bytes += 100000) {
            string::make_at(stack::push(none::shared()), 100000);
            stack::drop(1);
            made.fresh.release();
        }
    };
    roots::set_collector_on(false);
    uint64_t cycles = collector::stats().collections;
    make_garbage();
    EXPECT_EQ(collector::stats().collections, cycles);
    const size_t grown = frame_bytes();
    roots::set_collector_on(true);
    cycles = collector::stats().collections;
    make_garbage();
    EXPECT_GT(collector::stats().collections, cycles);
    EXPECT_LE(frame_bytes(), grown);
    roots::set_collector_on(was);
}

// A big allocation collects first once the big blocks made since the last cycle reach what was
// in use after it: dead big blocks adding up to about what is live cost a cycle or two, not one
// each, and a block that doubles while more is live runs none.
TEST(CollectorScale, BigAllocationsCollectOnceTheyReachWhatIsInUse) {
    StackScope scope;
    Made made;
    const roots::CollectorSwitch on(true);
    block::push_new(1 << 20);  // 16 MB held
    made.collect();
    const uint64_t in_use = memory::bytes_in_use();
    uint64_t cycles = collector::stats().collections;
    constexpr int32_t kCells = 160000;  // 2.5 MB, beyond the big threshold
    // Enough to pass what is in use, which earlier tests in the process may have grown.
    constexpr uint64_t kBlockBytes = uint64_t{kCells} * sizeof(Cell);
    const uint64_t blocks = std::max<uint64_t>(10, in_use / kBlockBytes + 2);
    const uint64_t made_bytes = blocks * kBlockBytes;
    for (uint64_t i = 0; i < blocks; i++) {
        block::push_new(kCells);
        stack::drop(1);
        made.fresh.release();
    }
    const uint64_t ran = collector::stats().collections - cycles;
    EXPECT_GE(ran, 1u);
    EXPECT_LE(ran, made_bytes / in_use + 1) << in_use << " bytes in use";
    made.collect();
    cycles = collector::stats().collections;
    Cell* grown = block::push_new(1 << 17);  // 2 MB, grown to 8 MB
    for (int32_t i = 0; i < 300000; i++) block::append_cell(grown, none::shared());
    EXPECT_EQ(collector::stats().collections, cycles);
}

// While what is live keeps growing, a cycle that finds little dead (less than a quarter of what
// is live) grows the frames by as much as is live: the frames growing eightfold
// take about three cycles (log of 8 to the base 2), so a growing heap is marked about twice per
// byte it gains, not four and a half times as with the room of two sevenths that a heap making
// garbage gets. The room costs no pages until it fills, and it fills with what stays live. The
// block that keeps the texts has its room from the start (a text takes over 64 bytes of the
// frames): its regrowing, big allocations with cycles of their own, would add more cycles the
// larger the frames that earlier tests in the process left.
TEST(CollectorScale, LiveDataThatKeepsGrowingGrowsTheFramesByAsMuchAsIsLiveAtEachCycle) {
    StackScope scope;
    Made made;
    const roots::CollectorSwitch on(true);
    const auto room = static_cast<int32_t>(8 * frame_bytes() / 64);
    Cell* kept = block::push_new(room);
    made.collect();
    const size_t first = frame_bytes();
    const uint64_t cycles = collector::stats().collections;
    for (int32_t i = 0; i < room && frame_bytes() < 8 * first; i++) keep_text(kept);
    ASSERT_GE(frame_bytes(), 8 * first);
    EXPECT_LE(collector::stats().collections - cycles, 4u) << first << " bytes of frames at first";
}

// A cycle leaves the frames room for at least two sevenths of what is live in them: making
// garbage of eight times those live bytes costs twenty-eight cycles at most, each marking what is
// live once (three and a half passes over what is live per byte made at most), not a cycle for
// each few bytes. Two sevenths, not all, of what is live: the room is the peak's share beside the
// live bytes. (The bound was sixteen cycles while the room was half, and twenty-four while it
// was a third; two sevenths trade those cycles for a lower peak.) (What is live outside the
// frames, the big blocks and the node table, which earlier tests in the process may have left,
// takes none of their room.)
TEST(CollectorScale, EachCycleLeavesRoomForAtLeastTwoSeventhsOfWhatIsLive) {
    StackScope scope;
    Made made;
    const roots::CollectorSwitch on(true);
    const uint64_t live = keep_live_texts(made, 200000);
    const uint64_t cycles = collector::stats().collections;
    make_garbage(8 * live, [] {});
    EXPECT_LE(collector::stats().collections - cycles, 28u) << live << " bytes live";
}

// However much garbage is made while a large heap stays live, the frames hold at most about nine
// sevenths of what is live in them: a million live texts and garbage of four times their bytes
// grow the frames to two sevenths again what is live and one frame more at most (a frame added
// is no smaller than the next frame size), unless they were larger to begin with (a spare frame
// earlier tests in the process left). The cycle that keeps the texts finds the heap grown, and
// leaves it room as large as what is live, so garbage of half that is collected first: the
// heap then no longer grows, whatever frames earlier tests left.
TEST(CollectorScale, FramesHoldAboutNineSeventhsOfWhatIsLive) {
    StackScope scope;
    Made made;
    const roots::CollectorSwitch on(true);
    const uint64_t live = keep_live_texts(made, 1000000);
    make_garbage(live / 2, [] {});
    made.collect();
    const uint64_t bound = std::max<uint64_t>(frame_bytes(), live + 2 * live / 7 + 2 * memory::kBigThreshold);
    uint64_t largest = 0;
    make_garbage(4 * live, [&] { largest = std::max<uint64_t>(largest, frame_bytes()); });
    EXPECT_LE(largest, bound) << live << " bytes live";
}

// Room made for many buffers takes them all in one frame without a cycle, however many there
// are; making the room runs one cycle at most.
TEST(CollectorScale, RoomMadeForManyBuffersTakesThemWithoutACycle) {
    StackScope scope;
    const roots::CollectorSwitch on(true);
    constexpr int32_t kBuffers = 400000;
    Cell* kept = block::push_new(kBuffers);
    const uint64_t cycles = collector::stats().collections;
    memory::make_room(kBuffers * memory::footprint(5, 1));
    EXPECT_LE(collector::stats().collections - cycles, 1u);
    const uint64_t made_room = collector::stats().collections;
    const memory::SeriesFrame* frame = memory::record().current_frame;
    for (int32_t i = 0; i < kBuffers; i++) {
        const collector::FreshScope fresh;
        Cell piece;
        string::make_at(&piece, 5);
        block::append_cell(kept, &piece);
    }
    EXPECT_EQ(collector::stats().collections, made_room);
    EXPECT_EQ(memory::record().current_frame, frame);
}

// split takes the room for all its pieces before making them: two cycles at most (one for its
// block of pieces, a big one, and one for the room), not one for each doubling of the frames the
// pieces fill.
TEST(CollectorScale, SplittingIntoManyPiecesCollectsTwiceAtMost) {
    const roots::CollectorSwitch on(true);
    EXPECT_EQ(eval_text("split-source: append/dup copy {} {ab } 300000 length? split-source"),
              "900000");
    const uint64_t cycles = collector::stats().collections;
    EXPECT_EQ(eval_text("length? split split-source charset { }"), "300001");
    EXPECT_LE(collector::stats().collections - cycles, 2u);
    eval_text("split-source: none");
}

// split's pieces take the bytes their units need and nothing beside them: a word's piece its
// header and units, an empty piece between two delimiters its header alone, each a node slot and
// a cell of the block.
TEST(CollectorScale, SplitPiecesTakeWhatTheirUnitsNeed) {
    const roots::CollectorSwitch on(true);
    constexpr uint64_t kWords = 100000;
    eval_text("split-source: append/dup copy {} {ab  } 100000");
    eval_text("split-pieces: none");
    collector::collect();
    const uint64_t before = memory::bytes_in_use();
    EXPECT_EQ(eval_text("split-pieces: split split-source charset { } length? split-pieces"),
              "200001");
    collector::collect();
    const uint64_t pieces = 2 * kWords + 1;
    const uint64_t wanted = memory::footprint(pieces, sizeof(Cell)) +
                            kWords * (memory::footprint(2, 1) + memory::footprint(0, 1)) +
                            memory::footprint(1, 1) + (pieces + 1) * sizeof(memory::Slot);
    EXPECT_LE(memory::bytes_in_use() - before, wanted + 4096) << wanted << " bytes wanted";
    eval_text("split-source: split-pieces: none");
}

// An empty piece between two delimiters takes no buffer: its node points at the empty buffer
// its unit shares. The block of pieces, the last piece (a string of one byte) and what the
// evaluation of the text makes are a handful of buffers, against a thousand pieces. Each piece
// is still a series of its own, and a cycle keeps every one held.
TEST(CollectorScale, EmptySplitPiecesAllocateNoBuffer) {
    const roots::CollectorSwitch on(true);
    eval_text("split-source: append/dup copy {} { } 1000 split-by: charset { }");
    const uint64_t made = memory::counters().allocations;
    EXPECT_EQ(eval_text("split-pieces: split split-source split-by length? split-pieces"), "1001");
    EXPECT_LE(memory::counters().allocations - made, 16u);
    collector::collect();
    EXPECT_EQ(eval_text("append split-pieces/500 {x} same? split-pieces/1 split-pieces/2"), "false");
    EXPECT_EQ(eval_text("reduce [split-pieces/499 split-pieces/500 split-pieces/501]"),
              R"(["" "x" ""])");
    eval_text("split-source: split-pieces: none");
}

// A put of a key built by append makes two buffers, the key and the map's copy of it (the
// integer is spelled into the key, no scratch text), so the dead keys waiting for the collector
// are one per put; what the map keeps per entry is its key's copy (a buffer and a node slot), two
// cells of its body and its share of the index, each at most twice what it holds.
TEST(CollectorScale, MapPutsOfBuiltKeysLeaveOneDeadKeyEach) {
    const roots::CollectorSwitch on(true);
    constexpr uint64_t kPuts = 100000;
    eval_text("put-map: make map! [] put-i: 0");
    eval_text("loop 1000 [put put-map append copy {k} put-i put-i put-i: put-i + 1]");
    collector::collect();
    const uint64_t before = memory::bytes_in_use();
    const uint64_t made = memory::counters().allocations;
    eval_text("loop 100000 [put put-map append copy {k} put-i put-i put-i: put-i + 1]");
    EXPECT_LE(memory::counters().allocations - made, 2 * kPuts + 64);
    collector::collect();
    const uint64_t kept = memory::bytes_in_use() - before;
    const uint64_t entry = memory::footprint(7, 1) + sizeof(memory::Slot) + 2 * (2 * sizeof(Cell)) +
                           2 * (2 * sizeof(uint32_t));
    EXPECT_LE(kept, kPuts * entry) << kept / kPuts << " bytes an entry";
    eval_text("put-map: none");
}

const Cell* g_hooked = nullptr;
void mark_hooked() { collector::mark_cell(g_hooked); }

TEST(Collector, MarkHooksKeepWhatTheirModuleHolds) {
    StackScope scope;
    Made made;
    const Cell held = *push_text("hooked");
    stack::drop(1);
    g_hooked = &held;
    collector::add_mark_hook(mark_hooked);
    made.collect();
    EXPECT_EQ(string::to_std_utf8(&held), "hooked");
    collector::remove_mark_hook(mark_hooked);
    made.collect();
    EXPECT_FALSE(memory::is_linked(cell::node(&held)));
}

std::vector<void*> g_released;
void record_release(void* pointer) { g_released.push_back(pointer); }

TEST(Collector, AnUnreferencedHandleIsReleasedOnce) {
    eval_environment();
    static const int32_t kind = handles::register_kind("collector-test", record_release);
    g_released.clear();
    StackScope scope;
    Made made;
    void* resource = &g_released;
    Cell* h = handle::push(7, handle::Kind::Font);
    h->w3 = static_cast<uint32_t>(handles::alloc(resource, static_cast<uint32_t>(kind)));
    context::set_global(sym("collector-handle"), h);
    stack::drop(1);
    made.collect();
    EXPECT_TRUE(g_released.empty()) << "a live handle keeps its slot";
    context::set_global(sym("collector-handle"), none::shared());
    made.collect();
    made.collect();
    EXPECT_EQ(g_released, std::vector<void*>{resource});
}

int32_t owned_entries() { return static_cast<int32_t>(hashtable::record(ownership::table())->count); }

// An entry lives as long as its series: the series keeps its owner (whose handler still runs),
// and a dead series' entry leaves the table.
TEST(Collector, OwnershipEntriesFollowTheirSeries) {
    eval_environment();
    Made made;
    made.collect();
    const int32_t entries = owned_entries();
    check_cases({
        {"collector-seen: copy [] o: make object! [list: copy [] on-deep-change*: func [o w t a n i c] "
         "[append collector-seen a]] collector-keep: o/list o: none recycle append collector-keep 1 "
         "collector-seen",
         "[append appended]"},
    });
    EXPECT_GT(owned_entries(), entries);
    eval_text("collector-keep: none collector-seen: none");
    made.collect();
    EXPECT_EQ(owned_entries(), entries);
}

TEST(Collector, ValuesKeepWhatTheyReferTo) {
    check_cases({
        {"o: make object! [a: copy \"text\" b: reduce [1 copy \"two\"]] recycle reduce [o/a o/b]",
         "[\"text\" [1 \"two\"]]"},
        {"f: func [a /r b] [reduce [a copy \"body\"]] m: mold :f recycle reduce [f 1 m = mold :f]",
         "[[1 \"body\"] true]"},
        {"mk: func [] [make object! [n: 0 bump: func [] [n: n + 1]]] c: mk mk: none recycle c/bump "
         "c/bump",
         "2"},
        {"add2: func [a b] [a + b] ++: make op! :add2 add2: none recycle 1 ++ 2", "3"},
        {"e: try [1 / 0] recycle e/id", "zero-divide"},
        {"p: to path! reduce ['a copy \"b\" 'c] recycle p", "a/\"b\"/c"},
        {"o: make object! [x: copy \"in object\"] w: in o 'x o: none recycle get w", "\"in object\""},
        {"b: copy [] append/only b b recycle same? b b/1", "true"},
        {"o: make object! [me: none] o/me: o recycle same? o o/me/me", "true"},
    });
}

// A collection in the middle of a native's work keeps what the native holds.
TEST(Collector, ACollectionDuringEvaluationKeepsPartialResults) {
    check_cases({
        {"f: func [s] [recycle append copy s \"!\"] f \"hi\"", "\"hi!\""},
        {"reduce [copy \"a\" do [recycle \"x\"] copy \"b\"]", "[\"a\" \"x\" \"b\"]"},
        {"compose [(copy \"a\") (recycle \"x\")]", "[\"a\" \"x\"]"},
        {"out: copy [] foreach s reduce [copy \"a\" copy \"b\"] [recycle append out s] out",
         "[\"a\" \"b\"]"},
        {"parse-it: func [b] [recycle b] parse-it reduce [copy \"p\"]", "[\"p\"]"},
        // Values taken out of their series while the native still works with them.
        {"b: reduce [copy \"a\" copy \"b\" copy \"c\"] reduce [take b take/last b b]",
         "[\"a\" \"c\" [\"b\"]]"},
        {"b: reduce [reduce [copy \"q\"]] poke b 1 copy \"r\" b", "[\"r\"]"},
        {"seen: none o: make object! [a: copy \"x\" on-change*: func [w old new] [seen: old]] "
         "o/a: copy \"y\" recycle reduce [seen o/a]",
         "[\"x\" \"y\"]"},
        {"sort/compare reduce [copy \"b\" copy \"a\"] func [x y] [recycle x < y]", "[\"a\" \"b\"]"},
        {"union reduce [copy \"a\"] reduce [copy \"b\"]", "[\"a\" \"b\"]"},
    });
}

TEST(Collector, AReservedStackCellHoldsNoDeadValue) {
    eval_environment();
    StackScope scope;
    Made made;
    // A block reached only through another, and above the top a dead string! cell whose node
    // id the inner block has since taken: reserving that cell must not mark the block as text.
    Cell* outer = block::push_new(1);
    Cell* inner = block::push_new(1);
    const NodeId text = cell::node(push_text("inside"));
    block::append_cell(inner, stack::top());
    block::append_cell(outer, inner);
    const NodeId inner_node = cell::node(inner);
    stack::drop(2);
    *stack::g_args.top = Cell{static_cast<uint32_t>(TypeId::String), 0, inner_node, 0};
    stack::reserve();
    made.collect();
    ASSERT_TRUE(memory::is_linked(text));
    const Cell item = block::at(inner_node, 0);
    EXPECT_EQ(string::to_std_utf8(&item), "inside");
}

TEST(Collector, RecycleSwitchesAndReportsMemoryInUse) {
    const bool was = roots::collector_on();
    check_cases({
        {"type? recycle/off", "unset!"},
        {"type? recycle", "integer!"},
    });
    EXPECT_FALSE(roots::collector_on());
    check_cases({{"type? recycle/on", "unset!"}});
    EXPECT_TRUE(roots::collector_on());
    roots::set_collector_on(was);
    // Dropped blocks are reclaimed: memory in use comes back to where it was.
    check_cases({{"start: recycle loop 100 [make block! 10000] (recycle - start) < 10000", "true"}});
    eval_environment();
    Made made;
    made.collect();
    const uint64_t in_use = memory::bytes_in_use();
    made.collect();
    EXPECT_EQ(memory::bytes_in_use(), in_use) << "a second cycle finds nothing more";
    EXPECT_EQ(collector::stats().nodes_freed_last, 0u);
}

}  // namespace
}  // namespace nuv::test
