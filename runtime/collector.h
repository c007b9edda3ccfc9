// The collector: precise mark-compact over the series memory. Marking starts from the roots
// (the root block, both stacks, the global context, the symbol table, the cycle stack, the
// last raise's arguments, scoped roots, fresh nodes, and the hooks modules register: the lexer's
// runs among them) and
// follows cells through each datatype's mark hook, on one explicit work stack. Dead nodes go
// back to their frames, dead big blocks to the OS, live frame buffers slide together; node ids
// never change.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/cell.h"
#include "runtime/memory.h"

namespace nuv::collector {

// ---- For mark hooks (valid only while a collection marks) ----

// What the four marking entries below do: mark, while a collection marks; note each node they
// are given and mark no registry slot, while references are read (read_references). Called
// through pointers, so that the marking path tests no mode.
struct Marking {
    void (*unmarked)(memory::SeriesBuf*, NodeId);
    void (*bytes)(NodeId);
    void (*table)(NodeId);
    void (*slot)(int32_t);
};
extern Marking g_marking;

// Marks a buffer not marked yet, queuing it when it holds cells (mark_series's slow half).
inline void mark_unmarked(memory::SeriesBuf* buffer, NodeId node) { g_marking.unmarked(buffer, node); }
// Marks the node's buffer; a buffer of cells is queued, so its cells are marked in turn.
// Node 0 is ignored. Inline: most nodes a cycle meets are marked already.
inline void mark_series(NodeId node) {
    if (!memory::is_linked(node)) return;
    memory::SeriesBuf* b = memory::buf(node);
    if (!(b->flags & memory::kMark)) mark_unmarked(b, node);
}
// The mark of a value whose one reference is the series in its word 1 (a word's context, an
// issue's text): the mark loop passes over a run of such values that name the same series.
void mark_series_in_w1(const Cell* value);
// Marks only the node's buffer (text, bytes): its content holds no references.
inline void mark_bytes(NodeId node) { g_marking.bytes(node); }
// Marks a hash table: its record and arrays, the block it indexes (kinds 0-2) and the cells of
// its entries (kind 3). The ownership table's entries are held weakly (see collect).
inline void mark_table(NodeId table) { g_marking.table(table); }
// Marks a slot of the handle registry (handles::mark) that a live value holds.
inline void mark_slot(int32_t index) { g_marking.slot(index); }
// Marks what the value refers to, through its type's hook.
void mark_cell(const Cell* value);

// ---- Roots ----

// Keeps `count` cells from `cells` (and what they refer to) alive while it exists. For values
// that C++ code holds outside the argument stack and rooted blocks across an allocation. Roots
// nest: each is released in the reverse order of its making, as scopes end.
class Root {
  public:
    explicit Root(const Cell* cells, size_t count = 1);
    ~Root();
    Root(const Root&) = delete;
    Root& operator=(const Root&) = delete;

    const Cell* cells() const { return cells_; }
    size_t count() const { return count_; }
    const Root* outer() const { return outer_; }
    static const Root* innermost();

  private:
    const Cell* cells_;
    size_t count_;
    Root* outer_;
};

// Nodes made while a scope is the innermost stay roots until it releases them or ends (see
// memory's fresh nodes). Code that keeps its values on the argument stack or in rooted blocks
// releases wherever nothing it made since the scope began is held elsewhere: the interpreter,
// between the expressions of a block. Scopes nest; an outer scope's nodes stay recorded.
class FreshScope {
  public:
    FreshScope() : base_(memory::fresh_count()) {}
    // A scope whose nodes are those made since the count was `base`.
    explicit FreshScope(size_t base) : base_(base) {}
    ~FreshScope() { memory::drop_fresh(base_); }
    FreshScope(const FreshScope&) = delete;
    FreshScope& operator=(const FreshScope&) = delete;
    void release() const { memory::drop_fresh(base_); }

  private:
    size_t base_;
};

// A function called during every marking, for roots a module keeps outside cells. At most
// kMaxHooks; adding one more ends the process (a build fault). Removing an absent one is
// ignored.
using MarkHook = void (*)();
inline constexpr int32_t kMaxHooks = 100;
void add_mark_hook(MarkHook hook);
void remove_mark_hook(MarkHook hook);
// A function called during every collection once marking is done and before anything is freed,
// for modules that hold node ids weakly: a node that `is_marked` denies is about to be freed
// and its id may be reused. No allocation.
void add_purge_hook(MarkHook hook);
bool is_marked(NodeId node);

// ---- Reading references (no collection) ----

// A node a value refers to; `opaque` for a hash table's own record and arrays, whose bytes hold
// node ids and hashes rather than a value's contents.
struct Reference {
    NodeId node;
    bool opaque;
};
// Appends the nodes the value refers to, in the order its mark hook reaches them, marking
// nothing. Outside a collection only, once read_root_references has filled the hooks' table.
void read_references(const Cell* value, std::vector<Reference>* out);
// The groups of roots in the order a cycle marks them; the mark hooks' groups follow, one a
// hook, in the order they were added.
enum class RootGroup : uint32_t { RootBlock, Symbols, Arguments, Frames, Global, Cycles, Raised, Scoped, Hooks };
// Appends the nodes the roots refer to (what a cycle marks first, fresh nodes left out), in
// marking order, marking nothing; with `group_ends`, the count of `out` where each group ends
// (RootGroup order, then one a hook).
void read_root_references(std::vector<Reference>* out, std::vector<size_t>* group_ends = nullptr);

// ---- Collecting ----

struct Stats {
    uint64_t collections;    // cycles run
    uint64_t nodes_freed;    // over all cycles
    uint64_t bytes_freed;    // frame, big and external bytes given up, headers included
    uint64_t bytes_moved;    // bytes slid by compaction
    uint64_t nodes_freed_last;
    uint64_t bytes_freed_last;
};
const Stats& stats();

// One full cycle, whatever the collector switch says: mark, drop the ownership entries of dead
// series, free dead nodes and blocks, compact the frames, then run the release callbacks of
// unmarked registry slots. Every buffer may move; no buffer pointer taken before survives it.
// Allocates no series. A call made while a cycle runs does nothing.
void collect();
// True while a cycle runs.
bool is_collecting();

}  // namespace nuv::collector
