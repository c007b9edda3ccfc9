// block! storage: cell access, clearing, growth, insertion, search, removal and deep copy.
#include "runtime/datatypes/block.h"

#include <initializer_list>
#include <string>
#include <vector>

#include "runtime/cycles.h"
#include "runtime/datatypes/datatype.h"
#include "runtime/datatypes/hash_block.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/none.h"
#include "runtime/memory.h"
#include "tests/unit/support.h"

namespace nuv {
namespace {

using test::block_of;
using test::int_cell;
using test::ints;

// These helpers build cells directly as four words: the type id goes in the header word and the
// payload in w1, with false as 0 and true as 1 for logic! and the named type id for datatype!.
Cell none_cell() { return Cell{static_cast<uint32_t>(TypeId::None), 0, 0, 0}; }
Cell logic_cell(bool v) { return Cell{static_cast<uint32_t>(TypeId::Logic), v ? 1u : 0u, 0, 0}; }
Cell type_cell(TypeId t) { return Cell{static_cast<uint32_t>(TypeId::Datatype), static_cast<uint32_t>(t), 0, 0}; }

// Declared ahead because show and contents call each other to print nested blocks and parens.
std::string show(const Cell* c);
// Every cell of the buffer, from its first to its tail, whatever the head.
std::string contents(const Cell* block) {
    // The loop runs on a copy whose w1 is zeroed, so rs_length and rs_abs_at count from cell 0
    // while the caller's cell keeps its head.
    std::string out;
    Cell b = *block;
    b.w1 = 0;
    for (int32_t i = 0; i < block::rs_length(&b); i++) {
        if (i) out += ' ';
        out += show(block::rs_abs_at(&b, i));
    }
    return out;
}
// Renders one cell as text for comparisons; blocks and parens recurse through contents, and any
// other type prints as "?".
std::string show(const Cell* c) {
    switch (cell::type_of(c)) {
    case TypeId::Integer: return std::to_string(cell::get_int(c));
    case TypeId::Logic: return c->w1 ? "true" : "false";
    case TypeId::None: return "none";
    case TypeId::Unset: return "unset";
    case TypeId::Datatype: return type_name(static_cast<TypeId>(c->w1));
    case TypeId::Block: return "[" + contents(c) + "]";
    case TypeId::Paren: return "(" + contents(c) + ")";
    default: return "?";
    }
}

// Traces show how each call treats a head outside 0..3 on three cells. At head 5, rs_length
// reports -2 and is_tail is false, but rs_head writes 3 back and answers the tail cell. At head
// -2, rs_length reports 5 and rs_head clamps to 0. next from head 2 steps to 3 and answers true.
// From 5 it answers true with head 3. From -2 it answers false with head -1, stepping by one
// without clamping.
TEST(Block, CellAccessClampsAHeadBeyondTheTail) {
    struct Row {
        int32_t head;
        int32_t length;
        bool is_tail;
        int32_t clamped;   // head after rs_head
        bool next_answer;  // next reaches the tail
        int32_t head_after_next;
    } rows[] = {
        {0, 3, false, 0, false, 1},
        {2, 1, false, 2, true, 3},
        {3, 0, true, 3, true, 3},
        {5, -2, false, 3, true, 3},
        {-2, 5, false, 0, false, -1},
    };
    test::StackScope scope;
    Cell* b = ints({1, 2, 3});
    for (const Row& r : rows) {
        Cell v = *b;
        cell::set_head(&v, r.head);
        EXPECT_EQ(block::rs_length(&v), r.length) << "head " << r.head;
        EXPECT_EQ(block::rs_is_tail(&v), r.is_tail) << "head " << r.head;
        const Cell* head_cell = block::rs_head(&v);
        // rs_head changed the head stored in v, so this reads the clamped value and not the one
        // set above.
        EXPECT_EQ(cell::head(&v), r.clamped) << "head " << r.head;
        EXPECT_EQ(head_cell, block::rs_abs_at(&v, r.clamped)) << "head " << r.head;
        if (r.clamped == 3) {
            EXPECT_EQ(head_cell, block::rs_tail(&v)) << "head " << r.head;
        }
        // The head is set again because rs_head overwrote it, so next sees the raw head of the
        // row.
        cell::set_head(&v, r.head);
        EXPECT_EQ(block::next(&v), r.next_answer) << "head " << r.head;
        EXPECT_EQ(cell::head(&v), r.head_after_next) << "head " << r.head;
    }
}

// clear truncates at the head, so head 1 leaves "1" and a head past the tail removes nothing.
// clear_from 2 keeps two cells, an index past the tail changes nothing and -1 empties the block.
// remove_last drops the final cell, pulling a head that sat on the tail back from 3 to 2, and does
// nothing on an empty block.
TEST(Block, ClearingMovesTheTailBackNeverOn) {
    enum Op { Clear, ClearFrom, RemoveLast };
    struct Row {
        const char* what;
        std::initializer_list<int32_t> start;
        int32_t head;
        Op op;
        int32_t index;
        const char* want;
        int32_t want_head;
    } rows[] = {
        {"clear at 1", {1, 2, 3}, 1, Clear, 0, "1", 1},
        {"clear beyond the tail", {1, 2, 3}, 5, Clear, 0, "1 2 3", 5},
        {"clear_from 2", {1, 2, 3}, 0, ClearFrom, 2, "1 2", 0},
        {"clear_from past the tail", {1, 2, 3}, 0, ClearFrom, 7, "1 2 3", 0},
        {"clear_from negative", {1, 2, 3}, 0, ClearFrom, -1, "", 0},
        {"remove_last at the tail", {1, 2, 3}, 3, RemoveLast, 0, "1 2", 2},
        {"remove_last before the tail", {1, 2, 3}, 1, RemoveLast, 0, "1 2", 1},
        {"remove_last of empty", {}, 0, RemoveLast, 0, "", 0},
    };
    for (const Row& r : rows) {
        // Each row gets its own scope and freshly built block, so one row's edits never reach the
        // next.
        test::StackScope scope;
        Cell* b = ints(r.start);
        cell::set_head(b, r.head);
        switch (r.op) {
        case Clear: block::clear(b); break;
        case ClearFrom: block::clear_from(b, r.index); break;
        case RemoveLast: block::remove_last(b); break;
        }
        EXPECT_EQ(contents(b), r.want) << r.what;
        EXPECT_EQ(cell::head(b), r.want_head) << r.what;
    }
}

// A thousand appends to an empty block must trigger only a few expansions, so the buffer grows
// geometrically rather than by one cell each time.
TEST(Block, AppendingGrowsByDoubling) {
    test::StackScope scope;
    Cell* b = block::push_new(0);
    uint64_t before = memory::counters().expansions;
    for (int32_t i = 0; i < 1000; i++) {
        Cell c = int_cell(i);
        block::append_cell(b, &c);
    }
    EXPECT_LE(memory::counters().expansions - before, 11u);  // 1 -> 1024 cells
    ASSERT_EQ(block::rs_length(b), 1000);
    for (int32_t i = 0; i < 1000; i++) ASSERT_EQ(cell::get_int(block::rs_abs_at(b, i)), i);
    // alloc_tail adds one unset cell past the last used one and counts it in the length.
    Cell* tail = block::alloc_tail(b);
    EXPECT_EQ(cell::type_of(tail), TypeId::Unset);
    EXPECT_EQ(block::rs_length(b), 1001);
}

// append_all copies the source from its head to its tail: head 1 of [3 4] adds only 4, and a head
// past the tail adds nothing. With the block as its own source, only the two cells present before
// the call are copied, giving "1 2 1 2".
TEST(Block, AppendAllCopiesFromTheSourceHead) {
    struct Row {
        const char* what;
        std::initializer_list<int32_t> target;
        std::initializer_list<int32_t> source;  // empty: the target itself
        int32_t source_head;
        const char* want;
    } rows[] = {
        {"other block", {1, 2}, {3, 4}, 1, "1 2 4"},
        {"source head beyond its tail", {1, 2}, {3, 4}, 9, "1 2"},
        {"itself", {1, 2}, {}, 0, "1 2 1 2"},
    };
    for (const Row& r : rows) {
        test::StackScope scope;
        Cell* b = ints(r.target);
        // source is a copy of a block cell, so setting its head below never moves the target's
        // head.
        Cell source = r.source.size() ? *ints(r.source) : *b;
        cell::set_head(&source, r.source_head);
        block::append_all(b, &source);
        EXPECT_EQ(contents(b), r.want) << r.what;
    }
}

// Without at_start the value goes in at the head, and with it at cell 0 whatever the head. advance
// then moves the head one step. Without advance an insertion at the start leaves head 2 on the old
// cell 1. A head of 5 inserts at the tail and the head comes back clamped to 3.
TEST(Block, InsertValueAtTheHeadOrTheStart) {
    struct Row {
        int32_t head;
        bool advance;
        bool at_start;
        const char* want;
        int32_t want_head;
    } rows[] = {
        {1, false, false, "1 9 2 3", 1},
        {1, true, false, "1 9 2 3", 2},
        {2, false, true, "9 1 2 3", 2},
        {2, true, true, "9 1 2 3", 3},
        {5, false, false, "1 2 3 9", 3},  // a head beyond the tail inserts at the tail
        {3, true, false, "1 2 3 9", 4},
    };
    for (const Row& r : rows) {
        test::StackScope scope;
        Cell* b = ints({1, 2, 3});  // full: every insertion grows it
        cell::set_head(b, r.head);
        Cell v = int_cell(9);
        block::insert_value(b, &v, r.advance, r.at_start);
        EXPECT_EQ(contents(b), r.want) << "head " << r.head << " advance " << r.advance
                                       << " at_start " << r.at_start;
        EXPECT_EQ(cell::head(b), r.want_head) << "head " << r.head << " advance " << r.advance
                                              << " at_start " << r.at_start;
    }
}

// The source's cells from its head go in at the target's head in order, and the head moves past
// all of them: head 1 plus two cells from [7 8 9] gives head 3. Inserting the block into itself at
// 1 copies all three original cells, giving head 4.
TEST(Block, InsertEachKeepsTheOrderAndAdvances) {
    struct Row {
        const char* what;
        std::initializer_list<int32_t> source;  // empty with `itself`: the target
        bool itself;
        int32_t target_head;
        int32_t source_head;
        const char* want;
        int32_t want_head;
    } rows[] = {
        {"other block", {7, 8, 9}, false, 1, 1, "1 8 9 2 3", 3},
        {"empty source", {}, false, 1, 0, "1 2 3", 1},
        {"itself", {}, true, 1, 0, "1 1 2 3 2 3", 4},
    };
    for (const Row& r : rows) {
        test::StackScope scope;
        Cell* b = ints({1, 2, 3});
        // For the itself row the source shares the target's buffer, and only its head differs.
        Cell source = r.itself ? *b : *ints(r.source);
        cell::set_head(b, r.target_head);
        cell::set_head(&source, r.source_head);
        block::insert_each(b, &source);
        EXPECT_EQ(contents(b), r.want) << r.what;
        EXPECT_EQ(cell::head(b), r.want_head) << r.what;
    }
}

// select_value searches from the head for the first cell equal to the key and answers the cell
// after it. The shared none cell comes back when the match is the last cell, when nothing matches,
// or when the only match lies before the head.
TEST(Block, SelectValueAnswersTheNextCellOrNone) {
    struct Row {
        const char* what;
        Cell key;
        int32_t head;
        const char* want;  // nullptr: the shared none cell
    } rows[] = {
        {"first", logic_cell(true), 0, "none"},
        {"middle", none_cell(), 0, "integer!"},
        {"datatype", type_cell(TypeId::Integer), 0, "false"},
        {"last value", logic_cell(false), 0, nullptr},
        {"absent", type_cell(TypeId::Block), 0, nullptr},
        {"before the head", logic_cell(true), 1, nullptr},
    };
    // One block serves every row, and each row works on a copy v so its head never carries over.
    test::StackScope scope;
    Cell* b = block_of({logic_cell(true), none_cell(), type_cell(TypeId::Integer), logic_cell(false)});
    for (const Row& r : rows) {
        Cell v = *b;
        cell::set_head(&v, r.head);
        const Cell* got = block::select_value(&v, &r.key);
        if (r.want) {
            EXPECT_EQ(show(got), r.want) << r.what;
        } else {
            EXPECT_EQ(got, none::shared()) << r.what;
        }
    }
}

// The answer is one more than the index of the removed cell, so index 0 gives 1 and index 2 gives
// 3, and it is 0 when nothing matched and nothing was removed. With head 1 the true at index 0 is
// skipped and the one at 2 goes.
TEST(Block, RemoveValueTakesOutTheFirstMatch) {
    struct Row {
        const char* what;
        Cell key;
        int32_t head;
        bool from_start;
        int32_t answer;
        const char* want;
    } rows[] = {
        {"first match from the head", logic_cell(true), 0, false, 1, "none true false"},
        {"match after the head", logic_cell(true), 1, false, 3, "true none false"},
        {"match before the head", logic_cell(false), 3, true, 4, "true none true"},
        {"absent", type_cell(TypeId::Block), 0, true, 0, "true none true false"},
    };
    for (const Row& r : rows) {
        test::StackScope scope;
        Cell* b = block_of({logic_cell(true), none_cell(), logic_cell(true), logic_cell(false)});
        cell::set_head(b, r.head);
        EXPECT_EQ(block::remove_value(b, &r.key, r.from_start), r.answer) << r.what;
        EXPECT_EQ(contents(b), r.want) << r.what;
    }
}

// copy_deep copies from the source's head, dropping the leading 0, into a new node whose head is
// 0. With deep off, nested blocks share nodes with the source. With deep on, the block and its
// inner block are copied but the paren stays shared unless any_block is also set. Every row must
// leave cycles::depth at 0.
TEST(Block, CopyDeepCopiesNestedBlocksAsAsked) {
    struct Row {
        bool deep;
        bool any_block;
        bool block_copied;
        bool paren_copied;
    } rows[] = {
        {false, false, false, false},
        {true, false, true, false},
        {true, true, true, true},
    };
    for (const Row& r : rows) {
        test::StackScope scope;
        Cell inner = *ints({3});
        Cell nested = *block_of({int_cell(2), inner});
        // The new-line marker lets the header check below prove that copied cells keep their
        // header bits.
        nested.header |= cell::kNewLine;
        Cell paren = *ints({4});
        cell::set_type(&paren, TypeId::Paren);
        Cell* source = block_of({int_cell(0), int_cell(1), nested, paren});
        cell::set_head(source, 1);
        Cell* copy = block::copy_deep(source, r.deep, r.any_block);
        std::string what = "deep " + std::to_string(r.deep) + " any " + std::to_string(r.any_block);
        EXPECT_EQ(cell::type_of(copy), TypeId::Block) << what;
        EXPECT_EQ(cell::head(copy), 0) << what;
        EXPECT_NE(cell::node(copy), cell::node(source)) << what;
        EXPECT_EQ(contents(copy), "1 [2 [3]] (4)") << what;
        const Cell* b = block::rs_abs_at(copy, 1);
        const Cell* p = block::rs_abs_at(copy, 2);
        EXPECT_EQ(b->header, nested.header) << what;  // type and new-line marker kept
        EXPECT_EQ(cell::node(b) != cell::node(&nested), r.block_copied) << what;
        EXPECT_EQ(cell::node(block::rs_abs_at(b, 1)) != cell::node(&inner), r.block_copied) << what;
        EXPECT_EQ(cell::type_of(p), TypeId::Paren) << what;
        EXPECT_EQ(cell::node(p) != cell::node(&paren), r.paren_copied) << what;
        EXPECT_EQ(cycles::depth(), 0) << what;
    }
}

// An empty source still gets a buffer with room for at least one cell, so the append after the
// copy succeeds.
TEST(Block, CopyDeepOfAnEmptyBlockHasRoom) {
    test::StackScope scope;
    Cell* source = ints({});
    Cell* copy = block::copy_deep(source, true, true);
    EXPECT_EQ(block::rs_length(copy), 0);
    EXPECT_GE(memory::buf_of(copy)->size, sizeof(Cell));
    Cell v = int_cell(5);
    block::append_cell(copy, &v);
    EXPECT_EQ(contents(copy), "5");
}

// outer holds inner and inner holds outer, so a deep copy must raise NoCycle and still bring
// cycles::depth back to 0.
TEST(Block, CopyDeepOfASelfContainingBlockRaisesNoCycle) {
    test::StackScope scope;
    Cell* outer = ints({1});
    Cell inner = *ints({2});
    // inner is a copy of a block cell and shares its node, so appending through it puts outer
    // inside that node.
    block::append_cell(&inner, outer);  // outer -> inner -> outer
    block::append_cell(outer, &inner);
    EXPECT_RAISES(block::copy_deep(outer, true, false), Err::NoCycle);
    EXPECT_EQ(cycles::depth(), 0);
    // A block met twice without a cycle is copied twice.
    Cell* shared = ints({7});
    Cell* twice = block_of({*shared, *shared});
    // Only a true cycle is refused: the same block reached twice is copied twice into separate
    // nodes.
    Cell* copy = block::copy_deep(twice, true, false);
    EXPECT_EQ(contents(copy), "[7] [7]");
    EXPECT_NE(cell::node(block::rs_abs_at(copy, 0)), cell::node(block::rs_abs_at(copy, 1)));
}

// make_in and make_external each add a new empty block cell at the end of the parent, and only
// make_external marks its buffer external with exactly the requested cells. make_at_ext gives a
// size of zero or less one cell of room and otherwise the size asked. Each block starts with
// length 0, and an internal buffer's last cell is unset.
TEST(Block, MakersPlaceTheirBlocks) {
    test::StackScope scope;
    Cell* parent = ints({1});
    Cell* child = block::make_in(parent, 4);
    EXPECT_EQ(child, block::rs_abs_at(parent, 1));
    EXPECT_EQ(contents(parent), "1 []");
    EXPECT_FALSE(memory::buf_of(child)->flags & memory::kExternal);
    Cell* outside = block::make_external(parent, 3);
    EXPECT_TRUE(memory::buf_of(outside)->flags & memory::kExternal);
    EXPECT_EQ(memory::buf_of(outside)->size, 3 * sizeof(Cell));
    EXPECT_EQ(contents(parent), "1 [] []");

    struct Row {
        int32_t size;
        bool outside;
        size_t room;
    } rows[] = {{-4, false, 1}, {0, false, 1}, {5, false, 5}, {5, true, 5}};
    for (const Row& r : rows) {
        Cell c{};
        block::make_at_ext(&c, r.size, r.outside);
        memory::SeriesBuf* b = memory::buf_of(&c);
        EXPECT_EQ(b->size / sizeof(Cell), r.room) << r.size;
        EXPECT_EQ(block::rs_length(&c), 0) << r.size;
        if (!r.outside) {
            EXPECT_EQ(cell::type_of(b->cells() + r.room - 1), TypeId::Unset) << r.size;
        }
    }
}

// append_arg adds the value on top of the stack to the block and answers that block. append_stack
// then puts the last stack value in at the head, which was set to 0, and moves the head to 1.
// append_arg1 adds argument 1 to the block held in argument 0 and answers argument 0.
TEST(Block, StackAppendersCollectIntoABlock) {
    test::StackScope scope;
    Cell* b = ints({1});
    stack::g_args.base = stack::g_args.top;  // the block lies just below the arguments base
    Cell v = int_cell(2);
    stack::push(&v);
    EXPECT_EQ(block::append_arg(), b);
    cell::set_head(b, 0);
    v = int_cell(3);
    stack::set_last(&v);
    block::append_stack();
    EXPECT_EQ(contents(b), "3 1 2");
    EXPECT_EQ(cell::head(b), 1);

    // The block cell is pushed and the arguments base set to the pushed slot, so arg(0) is that
    // block and the next push is argument 1.
    stack::g_args.base = block::push(b);
    v = int_cell(4);
    stack::push(&v);
    EXPECT_EQ(block::append_arg1(), stack::arg(0));
    EXPECT_EQ(contents(b), "3 1 2 4");
}

// find_word answers the cell after the first word whose spelling matches the key. The match
// ignores case unless case_ is set: "alpha" finds "Alpha" only without case. set-word, lit-word
// and get-word spellings count but a refinement does not. A match in the last cell, with no value
// after it, answers none, as does an absent spelling.
TEST(Block, FindWordReadsTheValueAfterAWordOfThatSpelling) {
    struct Row {
        const char* name;
        bool case_;
        int32_t want;  // index of the answer, -1 for none
    } rows[] = {
        {"alpha", false, 1}, {"alpha", true, -1}, {"Alpha", true, 1}, {"beta", false, 3},
        {"GAMMA", false, 5}, {"delta", false, 7}, {"ref", false, -1}, {"last", false, -1},
        {"zeta", false, -1},
    };
    test::StackScope scope;
    Cell* b = block_of({test::loose_word("Alpha"), int_cell(1),
                        test::loose_word("beta", TypeId::SetWord), int_cell(2),
                        test::loose_word("gamma", TypeId::LitWord), int_cell(3),
                        test::loose_word("delta", TypeId::GetWord), int_cell(4),
                        test::loose_word("ref", TypeId::Refinement), int_cell(5),
                        test::loose_word("last")});
    for (const Row& r : rows) {
        Cell key = test::loose_word(r.name);
        const Cell* got = block::find_word(b, &key, r.case_);
        const Cell* want = r.want < 0 ? none::shared() : block::rs_abs_at(b, r.want);
        EXPECT_EQ(got, want) << r.name << (r.case_ ? " /case" : "");
    }
}

TEST(Block, CopyTypesReplacesTheNamedSeriesKeepingTheirHeaders) {
    test::StackScope scope;
    Cell nested = *ints({2});
    Cell marked = nested;
    marked.header |= cell::kNewLine;
    Cell* b = block_of({nested, int_cell(1), marked});
    Cell strings = type_cell(TypeId::String);
    // A string! datatype matches none of the cells here, so the nested block keeps its node.
    block::copy_types(cell::node(b), 0, 3, 1, false, &strings);
    EXPECT_EQ(cell::node(block::rs_abs_at(b, 0)), cell::node(&nested));
    // A typeset cell is built by hand with w1 as its bit mask, so only type id 5 is selected.
    Cell blocks{static_cast<uint32_t>(TypeId::Typeset), 0, 0, 0};
    blocks.w1 = 0x80u >> 5;  // type 5 is bit 0x80 >> 5 of byte 0
    // Starting at cell 2 leaves cell 0 sharing its node. Cell 2 gets a new node with the same
    // contents and its header, new-line marker included, kept.
    block::copy_types(cell::node(b), 2, 3, 1, false, &blocks);
    EXPECT_EQ(cell::node(block::rs_abs_at(b, 0)), cell::node(&nested));
    const Cell copied = *block::rs_abs_at(b, 2);
    EXPECT_NE(cell::node(&copied), cell::node(&nested));
    EXPECT_EQ(copied.header, marked.header);
    EXPECT_EQ(contents(&copied), "2");
}

// Edits through insert_value, insert_each, append_arg1 and remove_value must keep the hash index
// current. The block goes from "1 2" to "3 1 2", then "3 4 1 1 2", then "3 4 1 1 2 3". Removing
// the 2 at index 4 answers 5, and no cell is left out of the index.
TEST(Block, EditingHelpersKeepAHashIndexed) {
    test::StackScope scope;
    Cell* hash = hash_block::index(ints({1, 2}), 0);
    Cell v = int_cell(3);
    block::insert_value(hash, &v, true, false);
    block::insert_each(hash, ints({4, 1}));
    stack::g_args.base = stack::push(hash);
    stack::push(&v);
    block::append_arg1();
    Cell two = int_cell(2);
    EXPECT_EQ(block::remove_value(hash, &two, true), 5);
    EXPECT_EQ(contents(hash), "3 4 1 1 3");
    EXPECT_EQ(test::unindexed_cells(hash), std::vector<int32_t>{});
}

// An external block of two cells takes two appends, and the third ends the process with code 1 and
// that message instead of growing it.
TEST(BlockDeathTest, AFullExternalBlockNeverGrows) {
    Cell c{};
    block::make_at_ext(&c, 2, true);
    Cell v = int_cell(1);
    block::append_cell(&c, &v);
    block::append_cell(&c, &v);
    EXPECT_EXIT(block::append_cell(&c, &v), ::testing::ExitedWithCode(1), "external block is full");
}

#ifdef NUV_CHECK_CELLS
// A sanitized build stops where memory that holds no cell is read as one: a type byte that names
// no type (here the bytes of a text, "aaaa"), or a cell outside a block's used ones.
TEST(BlockDeathTest, AReadOfWhatIsNoCellEndsTheProcessThere) {
    // Each of the four words holds the same text bytes, so the type byte read from the header
    // names no type.
    const Cell text{0x61616161u, 0x61616161u, 0x61616161u, 0x61616161u};
    // A three-cell block gives the past-the-tail and before-the-head reads a real node to index.
    const NodeId three = cell::node(ints({1, 2, 3}));
    const struct Row {
        const char* what;
        void (*read)(const Cell* text, NodeId three);
        const char* report;
    } rows[] = {
        {"type test", [](const Cell* t, NodeId) { (void)cell::is(t, TypeId::Block); },
         "type byte 97, which names no type"},
        {"type set", [](const Cell* t, NodeId) { (void)in(~uint64_t{0}, static_cast<TypeId>(t->header & 0xFF)); },
         "type id 97 names no type"},
        {"dispatch", [](const Cell* t, NodeId) { (void)lookup<&ActionRow::append>(t, ActionId::Append); },
         "type byte 97"},
        {"past the tail", [](const Cell*, NodeId n) { (void)block::at(n, 3); },
         "cell 3 of block node [0-9]+ read, which holds 3"},
        {"before the head", [](const Cell*, NodeId n) { (void)block::at(n, -1); },
         "cell -1 of block node [0-9]+ read"},
    };
    // Each reader runs in its own death test, and the process output must match that row's report
    // pattern.
    for (const Row& r : rows) EXPECT_DEATH(r.read(&text, three), r.report) << r.what;
}
#endif

}  // namespace
}  // namespace nuv
