// block! storage: cell access, constructors and the editing helpers the runtime builds blocks
// with. Every helper re-reads its buffer through the node after each allocation. The actions
// and the registration record are in block_actions.cpp.
#include "runtime/datatypes/block.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "runtime/cycles.h"
#include "runtime/datatypes/hash_block.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/errors.h"
#include "runtime/hashtable.h"
#include "runtime/memory.h"
#include "runtime/roots.h"
#include "runtime/stack.h"
#include "runtime/support.h"

namespace nuv::block {

namespace {

using memory::SeriesBuf;
// Byte counts in a block's buffer are turned into cell counts and indexes by dividing or
// multiplying by this size.
constexpr size_t kCellBytes = sizeof(Cell);

// The pointer is into the buffer as it stands; any allocation that may move the buffer makes it
// stale, so callers re-read it through the node.
const Cell* first_cell(SeriesBuf* b) { return reinterpret_cast<const Cell*>(b->offset_ptr()); }
// Counts whole cells between the buffer's offset and its tail.
int32_t cell_count(const SeriesBuf* b) { return static_cast<int32_t>(b->used() / kCellBytes); }
SeriesBuf* buffer_of(const Cell* block) { return memory::buf(cell::node(block)); }

// The head as the operations use it: inside [0, count].
int32_t clamped_head(const Cell* block, const SeriesBuf* b) {
    // A negative head reads as 0 and a head past the tail as the count: head 7 on a 5-cell block
    // gives 5, so loops starting there run zero times.
    return std::clamp(cell::head(block), 0, cell_count(b));
}

// Makes room for n more cells at the tail, growing to twice the size or to what is needed.
// An external buffer (the root block, the stacks) has a fixed capacity: running out of it is
// fatal, since values in it are addressed directly and it must never move.
SeriesBuf* reserve_cells(NodeId node, size_t n) {
    // Grows to the larger of twice the size and the used bytes plus the new cells: a 64-byte
    // buffer using 64 bytes grows to 128 for 16 more bytes, but to 264 for 200 more.
    SeriesBuf* b = memory::buf(node);
    if (b->tail + n * kCellBytes <= b->size) return b;
    if (b->flags & memory::kExternal)
        fatal("an external block is full (the root block and the stacks never grow)", 1);
    size_t needed = b->used() + n * kCellBytes;
    return memory::expand_series(node, std::max(size_t{2} * b->size, needed));
}

// Scans from `from` to the tail with the key type's compare slot in FindEqual mode and answers the
// first index that compares as 0, or -1. The loop bound is re-read from the refreshed buffer each
// time, so it follows a block that changes size during a compare.
int32_t find_equal(SeriesBuf* b, NodeId node, int32_t from, const Cell* value) {
    // The key is copied out because `value` may live in a buffer that a compare moves.
    Cell key = *value;
    auto compare = lookup<&ActionRow::compare>(&key, ActionId::Compare);
    for (int32_t i = from; i < cell_count(b); i++) {
        // The item is copied out of the buffer before the compare, which may move the buffer.
        Cell item = first_cell(b)[i];
        bool equal = compare(&key, &item, CompareOp::FindEqual) == 0;
        b = memory::buf(node);  // a compare slot may allocate
        if (equal) return i;
    }
    return -1;
}

// One flag per type slot, indexed by type_index; make_set fills it at compile time.
struct TypeSet {
    bool has[kTypeSlots]{};
};
consteval TypeSet make_set(std::initializer_list<TypeId> ids) {
    TypeSet s;
    for (TypeId t : ids) s.has[type_index(t)] = true;
    return s;
}
// copy_deep descends only into block! with this set, or into block!, paren! and every path kind
// with the next.
constexpr TypeSet kDeepCopied = make_set({TypeId::Block});
constexpr TypeSet kDeepCopiedAny = make_set({TypeId::Block, TypeId::Paren, TypeId::Path,
                                             TypeId::LitPath, TypeId::SetPath, TypeId::GetPath});

// An index at or beyond kTypeSlots reads as absent instead of reading outside the table.
bool in_set(const TypeSet& s, TypeId t) {
    int i = type_index(t);
    return i < kTypeSlots && s.has[i];
}

// Pushes a new block holding the source's cells from its clamped head. When deep, each item whose
// type is in `nested` is replaced by a recursive copy; the source's node stays on the cycles stack
// meanwhile, so an item reaching back to it raises NoCycle.
Cell* copy_level(const Cell source, bool deep, const TypeSet& nested) {
    SeriesBuf* from = buffer_of(&source);
    int32_t head = clamped_head(&source, from);
    int32_t n = cell_count(from) - head;
    // push_new allocates, which is why the source buffer is fetched again on the next line.
    Cell* result = push_new(n);
    NodeId to = cell::node(result);
    from = buffer_of(&source);
    std::memcpy(write_cells(to), first_cell(from) + head, static_cast<size_t>(n) * kCellBytes);
    SeriesBuf* b = memory::buf(to);
    // The new buffer starts empty; the copied cells count only once the tail covers them.
    b->tail = b->offset + static_cast<size_t>(n) * kCellBytes;
    if (!deep) return result;
    cycles::push(cell::node(&source));
    for (int32_t i = 0; i < n; i++) {
        // Re-read through the node on every pass: the recursive copy allocates and may move this
        // buffer.
        Cell item = first_cell(memory::buf(to))[i];
        if (!in_set(nested, cell::type_of(&item))) continue;
        if (cycles::find(cell::node(&item))) fire(Err::NoCycle);
        Cell* copy = copy_level(item, deep, nested);
        Cell* target = write_cells(to) + i;
        // The item keeps its header, so a paren! or path! stays that type, while w2 and w3 come
        // from the copy and w1 is zeroed.
        target->w1 = 0;
        target->w2 = copy->w2;
        target->w3 = copy->w3;
        // Each recursive copy is left on the stack by push_new; its slot is dropped once its node
        // is stored in the parent copy.
        stack::drop(1);
    }
    cycles::pop();
    return result;
}

}  // namespace

// Raises NotDone for a map!, so the positional editing helpers that call this first never change a
// map.
void check_no_index(const Cell* block) {
    if (cell::is(block, TypeId::Map)) fire(Err::NotDone);
}

// Unlike reserve_cells, this sizes from the offset: room for `cells` cells in total, growing to
// exactly that many or to twice as many when doubling.
SeriesBuf* ensure_room(NodeId node, int64_t cells, bool doubling) {
    SeriesBuf* b = memory::buf(node);
    size_t needed = static_cast<size_t>(cells) * kCellBytes;
    if (b->offset + needed <= b->size) return b;
    if (b->flags & memory::kExternal)
        fatal("an external block is full (the root block and the stacks never grow)", 1);
    return memory::expand_series(node, doubling ? 2 * needed : needed);
}

// ---- Cell access ----

int32_t rs_length(const Cell* block) { return cell_count(buffer_of(block)) - cell::head(block); }

// The clamped head is written back into the cell, so afterwards the cell's own head is in range.
const Cell* rs_head(Cell* block) {
    SeriesBuf* b = buffer_of(block);
    int32_t head = clamped_head(block, b);
    if (head != cell::head(block)) cell::set_head(block, head);
    return first_cell(b) + head;
}

// Points one past the last cell.
const Cell* rs_tail(const Cell* block) {
    return reinterpret_cast<const Cell*>(buffer_of(block)->tail_ptr());
}

// Only a head exactly at the count answers true.
bool rs_is_tail(const Cell* block) { return cell::head(block) == cell_count(buffer_of(block)); }

// The index counts from the buffer's first cell and ignores the head.
const Cell* rs_abs_at(const Cell* block, int32_t index) {
    return first_cell(buffer_of(block)) + index;
}

// Answers whether the head is now at the tail: with 3 cells, head 2 becomes 3 and answers true,
// and head 5 reads as 3 and also answers true.
bool next(Cell* block) {
    int32_t count = cell_count(buffer_of(block));
    int32_t head = std::min(cell::head(block), count);  // beyond the tail counts as the tail
    if (head < count) head++;
    cell::set_head(block, head);
    return head == count;
}

void clear(Cell* block) { clear_from(block, cell::head(block)); }

// A negative index clears every cell; an index at or past the count changes nothing and tells no
// watcher.
void clear_from(Cell* block, int32_t index) {
    SeriesBuf* b = buffer_of(block);
    if (index < 0) index = 0;
    if (index >= cell_count(b)) return;
    watch::series_written(cell::node(block));
    b->tail = b->offset + static_cast<size_t>(index) * kCellBytes;
}

// A head left past the new count is pulled back to it: 3 cells with head 3 become 2 cells with
// head 2.
void remove_last(Cell* block) {
    SeriesBuf* b = buffer_of(block);
    if (b->tail == b->offset) return;
    watch::series_written(cell::node(block));
    b->tail -= kCellBytes;
    if (cell::head(block) > cell_count(b)) cell::set_head(block, cell_count(b));
}

// ---- Constructors ----

Cell* make_at(Cell* cell, int32_t size) {
    // At least one cell is allocated, so a size of zero or less still gets a buffer.
    NodeId node = memory::alloc_cells(static_cast<size_t>(std::max(size, 1)));
    *cell = Cell{static_cast<uint32_t>(TypeId::Block), 0, node, 0};
    return cell;
}

// An outside buffer has a fixed capacity and is never grown (see reserve_cells); otherwise the
// cells are allocated unset.
Cell* make_at_ext(Cell* cell, int32_t size, bool outside) {
    size_t n = static_cast<size_t>(std::max(size, 1));
    NodeId node = outside ? memory::alloc_series_external(n, kCellBytes, 0)
                          : memory::alloc_cells_unset(n);
    *cell = Cell{static_cast<uint32_t>(TypeId::Block), 0, node, 0};
    return cell;
}

namespace {
// The child's cell is taken at the parent's tail before its buffer is made, so the new node
// is never unreachable across an allocation.
Cell* make_child(Cell* parent, int32_t size, bool outside) {
    // With no parent the new block is stored in the root cell.
    if (!parent) return make_at_ext(roots::root(), size, outside);
    Cell owner = *parent;
    // The slot is taken first and its index read after, since alloc_tail may move the parent's
    // buffer.
    alloc_tail(&owner);
    int32_t index = cell_count(buffer_of(&owner)) - 1;
    Cell fresh;
    if (outside) make_at_ext(&fresh, size, true);
    else make_at(&fresh, size);
    // The slot is found again through the node because making the child may have moved the
    // parent's buffer.
    Cell* slot = write_cells(cell::node(&owner)) + index;
    *slot = fresh;
    return slot;
}
}  // namespace

Cell* make_external(Cell* parent, int32_t size) { return make_child(parent, size, true); }

Cell* make_in(Cell* parent, int32_t size) { return make_child(parent, size, false); }

Cell* push(const Cell* block) { return stack::push(block); }

Cell* push_new(int32_t size) {
    Cell* slot = stack::reserve();
    // The slot gets a header before make_at allocates.
    slot->header = static_cast<uint32_t>(TypeId::Unset);  // readable while the buffer is made
    return make_at(slot, size);
}

// ---- Editing ----

Cell* alloc_tail(const Cell* block) {
    NodeId node = cell::node(block);
    reserve_cells(node, 1);
    return memory::series_alloc_tail(node);
}

// The value is copied before alloc_tail, since it may sit in this block's buffer and move.
Cell* append_cell(const Cell* block, const Cell* value) {
    Cell copy = *value;
    Cell* slot = alloc_tail(block);
    *slot = copy;
    return slot;
}

void append_cells(const Cell* block, const Cell* values, size_t n) {
    const NodeId node = cell::node(block);
    SeriesBuf* b = reserve_cells(node, n);
    watch::series_written(node);
    // `values` is read after reserve_cells, so it must point outside this block's buffer.
    std::memcpy(b->tail_ptr(), values, n * kCellBytes);
    b->tail += n * kCellBytes;
}

Cell* append_all(Cell* block, const Cell* source) {
    Cell from = *source;
    NodeId node = cell::node(block);
    SeriesBuf* src = buffer_of(&from);
    int32_t head = clamped_head(&from, src);
    size_t n = static_cast<size_t>(cell_count(src) - head);
    SeriesBuf* b = reserve_cells(node, n);
    src = buffer_of(&from);  // the same buffer when a block is appended to itself
    watch::series_written(node);
    // memmove, as the source and destination share a buffer when a block is appended to itself; n
    // was counted beforehand, so only the original cells are appended.
    std::memmove(b->tail_ptr(), first_cell(src) + head, n * kCellBytes);
    b->tail += n * kCellBytes;
    return block;
}

Cell* insert_value(Cell* block, const Cell* value, bool advance, bool at_start) {
    check_no_index(block);
    Cell copy = *value;
    NodeId node = cell::node(block);
    // The insertion point is the clamped head, or 0 when at_start.
    int32_t at = at_start ? 0 : static_cast<int32_t>(rs_head(block) - first_cell(buffer_of(block)));
    SeriesBuf* b = reserve_cells(node, 1);
    Cell* cells = write_cells(node);
    // Cells from the insertion point to the tail shift one cell right; the regions overlap.
    std::memmove(cells + at + 1, cells + at, static_cast<size_t>(cell_count(b) - at) * kCellBytes);
    memory::counters().bytes_moved += static_cast<uint64_t>(cell_count(b) - at) * kCellBytes;
    cells[at] = copy;
    b->tail += kCellBytes;
    // The hash index hears that one cell was inserted at `at` and none removed.
    if (NodeId index = hash_block::index_of(block)) hashtable::cells_replaced(index, at, 0, 1);
    if (advance) cell::set_head(block, cell::head(block) + 1);
    return block;
}

void insert_each(Cell* block, const Cell* source) {
    check_no_index(block);
    Cell from = *source;
    NodeId node = cell::node(block);
    SeriesBuf* src = buffer_of(&from);
    int32_t from_head = clamped_head(&from, src);
    size_t n = static_cast<size_t>(cell_count(src) - from_head);
    if (n == 0) return;
    int32_t at = static_cast<int32_t>(rs_head(block) - first_cell(buffer_of(block)));
    // Inserting a block into itself reads the source before the cells move.
    std::vector<Cell> own;
    // The copy is made only for a self-insert, before the memmove below overwrites the source
    // range.
    if (cell::node(&from) == node) own.assign(first_cell(src) + from_head, first_cell(src) + from_head + n);
    SeriesBuf* b = reserve_cells(node, n);
    Cell* cells = write_cells(node);
    std::memmove(cells + at + n, cells + at, static_cast<size_t>(cell_count(b) - at) * kCellBytes);
    memory::counters().bytes_moved += static_cast<uint64_t>(cell_count(b) - at) * kCellBytes;
    const Cell* items = own.empty() ? first_cell(buffer_of(&from)) + from_head : own.data();
    std::memcpy(cells + at, items, n * kCellBytes);
    b->tail += n * kCellBytes;
    if (NodeId index = hash_block::index_of(block))
        hashtable::cells_replaced(index, at, 0, static_cast<int32_t>(n));
    // The head ends after the inserted cells: head 2 with 3 cells inserted becomes 5.
    cell::set_head(block, at + static_cast<int32_t>(n));
}

Cell* append_arg1() {
    Cell* block = stack::arg(0);
    check_no_index(block);
    append_cell(block, stack::arg(1));
    // After the append, the new cell's index is the last one, which is what the hash index is
    // told.
    if (NodeId index = hash_block::index_of(block)) {
        const int32_t last = cell_count(buffer_of(block)) - 1;
        hashtable::cells_replaced(index, last, 0, 1);
    }
    return block;
}

Cell* append_arg() {
    // The target block sits in the slot just below the first argument.
    Cell* block = stack::g_args.base - 1;
    append_cell(block, stack::arg(0));
    return block;
}

Cell* append_stack() {
    Cell* block = stack::g_args.base - 1;
    // Inserts at the head and advances past the new value.
    insert_value(block, stack::arg(0), true, false);
    return block;
}

const Cell* select_value(const Cell* block, const Cell* value) {
    Cell from = *block;
    NodeId node = cell::node(&from);
    SeriesBuf* b = memory::buf(node);
    int32_t i = find_equal(b, node, clamped_head(&from, b), value);
    b = memory::buf(node);
    // No match, or a match in the last cell, answers none: in [a 1 b] selecting b gives none.
    if (i < 0 || i + 1 >= cell_count(b)) return none::shared();
    return first_cell(b) + i + 1;
}

const Cell* find_word(const Cell* block, const Cell* word, bool case_) {
    const NodeId node = cell::node(block);
    // With case_, symbols compare exactly; otherwise both sides are resolved first.
    const SymId wanted = case_ ? word::symbol_of(word) : symbol::resolve(word::symbol_of(word));
    SeriesBuf* b = memory::buf(node);
    const Cell* cells = first_cell(b);
    for (int32_t i = clamped_head(block, b), n = cell_count(b); i < n; i++) {
        const TypeId t = cell::type_of(cells + i);
        if (t != TypeId::Word && t != TypeId::SetWord && t != TypeId::LitWord && t != TypeId::GetWord)
            continue;
        const SymId sym = word::symbol_of(cells + i);
        if ((case_ ? sym : symbol::resolve(sym)) != wanted) continue;
        // The answer points into the buffer, so it goes stale if the buffer later moves.
        return i + 1 < n ? cells + i + 1 : none::shared();
    }
    return none::shared();
}

// Removes the first equal cell at or after the head (or from 0 when from_start) and answers its
// index plus one, or 0 when none: removing y from [x y z] answers 2.
int32_t remove_value(Cell* block, const Cell* value, bool from_start) {
    check_no_index(block);
    Cell from = *block;
    NodeId node = cell::node(&from);
    SeriesBuf* b = memory::buf(node);
    int32_t i = find_equal(b, node, from_start ? 0 : clamped_head(&from, b), value);
    if (i < 0) return 0;
    // Re-read because a compare may have moved the buffer.
    b = memory::buf(node);
    Cell* cells = write_cells(node);
    std::memmove(cells + i, cells + i + 1, static_cast<size_t>(cell_count(b) - i - 1) * kCellBytes);
    memory::counters().bytes_moved += static_cast<uint64_t>(cell_count(b) - i - 1) * kCellBytes;
    b->tail -= kCellBytes;
    // The hash index hears that one cell was removed at `i`.
    if (NodeId index = hash_block::index_of(&from)) hashtable::cells_replaced(index, i, 1, 0);
    return i + 1;
}

Cell* copy_deep(const Cell* block, bool deep, bool any_block) {
    cycles::Guard guard;
    // The result is the new block left on the stack by push_new.
    return copy_level(*block, deep, any_block ? kDeepCopiedAny : kDeepCopied);
}

}  // namespace nuv::block
