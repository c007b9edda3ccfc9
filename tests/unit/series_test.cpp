// series!: the shared slots over every unit size. Each table runs on a block (letters stored as
// integers 1 = a, 2 = b, ...) and on strings of units 1, 2 and 4, so one row checks the same
// unit arithmetic for 16-, 1-, 2- and 4-byte units.
#include "runtime/datatypes/series.h"

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/datatypes/block.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/string.h"
#include "runtime/hashtable.h"
#include "runtime/memory.h"
#include "runtime/ownership.h"
#include "runtime/random.h"
#include "runtime/roots.h"
#include "runtime/words.h"
#include "tests/unit/support.h"

namespace nuv {
namespace {

using test::int_cell;

// The four shapes every table runs on: a block of integer cells and strings whose units are 1, 2
// or 4 bytes wide, so one row checks the same head and index arithmetic across each width.
enum class Kind { Cells, Text1, Text2, Text4 };
// Each table loops over this array, so a new Kind must be added here, in kind_name and in make for
// the tables to cover it.
constexpr Kind kKinds[] = {Kind::Cells, Kind::Text1, Kind::Text2, Kind::Text4};
// Labels used only in failure messages; the default branch also covers Text4, so any kind not
// listed prints as unit 4.
const char* kind_name(Kind k) {
    switch (k) {
    case Kind::Cells: return "block";
    case Kind::Text1: return "string unit 1";
    case Kind::Text2: return "string unit 2";
    default: return "string unit 4";
    }
}

// The letter as a value of the kind: an integer! for a block, a char! for text.
Cell letter_value(Kind kind, char c) {
    // Letters become the integers 1 to 26, for example 'c' gives 3; letter() turns 3 back into "c"
    // with 'a' + 3 - 1.
    if (kind == Kind::Cells) return int_cell(c - 'a' + 1);
    // A char! cell built by hand: the type id goes in the first word and the code point in w2, the
    // word letter() reads back.
    return Cell{static_cast<uint32_t>(TypeId::Char), 0, static_cast<uint32_t>(c), 0};
}

// A new series of the kind on the argument stack holding the letters, head at `head`.
Cell* make(Kind kind, const std::string& letters, int32_t head = 0) {
    // Blocks and strings are built through different paths, but both end as a series cell on the
    // argument stack, so the test's StackScope releases them.
    Cell* s;
    if (kind == Kind::Cells) {
        // The capacity is one more than the letter count, so "abcde" asks for 6 cells.
        s = block::push_new(static_cast<int32_t>(letters.size()) + 1);
        for (char c : letters) {
            Cell v = letter_value(kind, c);
            block::append_cell(s, &v);
        }
    } else {
        // Picks the unit width in bytes from the kind; a string of unit 1 can still be widened
        // later by a wider code point.
        const uint32_t unit = kind == Kind::Text1 ? 1 : kind == Kind::Text2 ? 2 : 4;
        // The string is made in a freshly reserved stack slot at the chosen unit, with room for
        // the letters plus one.
        s = string::make_at_unit(stack::reserve(), letters.size() + 1, unit);
        // Appends go to the buffer node, with each letter widened to a char32_t code point.
        for (char c : letters) string::append_char(cell::node(s), static_cast<char32_t>(c));
    }
    // The head is set after filling, and the rows rely on it not being clamped: a head of 8 on
    // "abcdef" or INT32_MAX - 1 is kept as given.
    cell::set_head(s, head);
    return s;
}

// Turns a picked cell back into text so tables can compare strings: integer 6 gives "f", a char!
// gives its w2, none and unset give their names, and any other type gives "?".
std::string letter(const Cell* c) {
    switch (cell::type_of(c)) {
    case TypeId::Integer: return std::string(1, static_cast<char>('a' + cell::get_int(c) - 1));
    case TypeId::Char: return std::string(1, static_cast<char>(c->w2));
    case TypeId::None: return "none";
    case TypeId::Unset: return "unset";
    default: return "?";
    }
}

// The letters of the whole buffer, whatever the head.
std::string all(const Cell* s) {
    // The copy shares the buffer, and zeroing w1 starts it at the buffer's beginning, so picks 1
    // to buffer_length cover every unit while the caller's cell keeps its head.
    Cell whole = *s;
    whole.w1 = 0;
    std::string out;
    for (int32_t i = 1; i <= series::buffer_length(&whole); i++)
        out += letter(series::pick(&whole, i, nullptr));
    return out;
}
// The letters from the head.
std::string rest(const Cell* s) {
    Cell from = *s;
    std::string out;
    // is_length counts from the head, so "abcdef" at head 2 gives "cdef".
    for (int32_t i = 1; i <= series::is_length(&from); i++)
        out += letter(series::pick(&from, i, nullptr));
    return out;
}

// A /part argument as a row gives it.
struct Part {
    // None leaves /part out; Int is a count, Position the same series at head a, Foreign a
    // different series of the same kind at head a, and Pair the pair a by b.
    enum Mode { None, Int, Position, Foreign, Pair } mode = None;
    // a is the count, head or first pair coordinate; b is read only for Pair.
    int32_t a = 0, b = 0;
};
// The part cell on the stack (nullptr when not given); a position is the series at head `a`.
Cell* part_cell(const Part& p, const Cell* series, Kind kind) {
    switch (p.mode) {
    case Part::None: return nullptr;
    case Part::Int: {
        Cell c = int_cell(p.a);
        // Pushed so the part cell lives on the argument stack, inside the caller's scope, like a
        // real argument.
        return stack::push(&c);
    }
    case Part::Position: {
        // A copy of the series cell shares its buffer but carries its own head, so moving it does
        // not move the series under test.
        Cell* c = stack::push(series);
        cell::set_head(c, p.a);
        return c;
    }
    // Same type as the series but a separate "abc" buffer; the rows expect every action to refuse
    // such a part with invalid-refine-arg.
    case Part::Foreign: return make(kind, "abc", p.a);
    case Part::Pair: {
        // A pair! cell holding a in w2 and b in w3.
        Cell c{static_cast<uint32_t>(TypeId::Pair), 0, static_cast<uint32_t>(p.a),
               static_cast<uint32_t>(p.b)};
        return stack::push(&c);
    }
    }
    // Reached only if a Mode value outside the switch is given.
    return nullptr;
}

// Runs a stack slot with arguments[0] = series and arguments[1] = arg; answers arguments[0].
Cell run_stack(void (*slot)(), const Cell* series, const Cell* arg) {
    // The scope pops both pushed arguments when this returns, so the caller's stack height is
    // unchanged.
    test::StackScope scope;
    Cell* base = stack::push(series);
    // A missing argument becomes the shared none, so arguments[1] is always filled for the slot to
    // read.
    stack::push(arg ? arg : none::shared());
    // Slots find their arguments through g_args.base, so it must point at the pushed series before
    // the call.
    stack::g_args.base = base;
    slot();
    // The result is copied out by value because the slot it lies in is released when the scope
    // ends.
    return *base;
}

// Tags each failure with the kind and the row, so a failing row can be found among the four kinds.
#define ROW_CONTEXT(kind, row) "kind " << kind_name(kind) << ", row " << (row)

// On "abcde" (tail at head 5) the rows expect at to count from 1 at the head, so at 0 and at 1
// stay and at -1 steps back, while skip counts from 0; every result is clamped to heads 0 through
// 5.
TEST(Series, NavigationMovesTheHeadWithinTheBuffer) {
    struct Row {
        void (*slot)();
        const char* name;
        int32_t head;
        int32_t arg;
        int32_t want_head;
    } rows[] = {
        {series::at, "at 0", 2, 0, 2},     {series::at, "at 1", 2, 1, 2},
        {series::at, "at 2", 2, 2, 3},     {series::at, "at -1", 2, -1, 1},
        {series::at, "at 99", 2, 99, 5},   {series::at, "at -99", 2, -99, 0},
        {series::skip, "skip 2", 1, 2, 3}, {series::skip, "skip -1", 0, -1, 0},
        {series::skip, "skip 9", 1, 9, 5}, {series::next, "next", 1, 0, 2},
        {series::next, "next at tail", 5, 0, 5}, {series::back, "back", 3, 0, 2},
        {series::back, "back at head", 0, 0, 0}, {series::head, "head", 4, 0, 0},
        {series::tail, "tail", 1, 0, 5},
    };
    for (Kind kind : kKinds) {
        for (const Row& r : rows) {
            test::StackScope scope;
            // A fresh series for each row, so no row sees a head moved by an earlier one.
            Cell* s = make(kind, "abcde", r.head);
            // next, back, head and tail ignore the number but are still given one in arguments[1].
            Cell n = int_cell(r.arg);
            Cell got = run_stack(r.slot, s, &n);
            EXPECT_EQ(cell::head(&got), r.want_head) << ROW_CONTEXT(kind, r.name);
        }
    }
}

// index? is the head plus one and the length counts only from the head: "abcd" at head 2 gives
// index 3 and length 2.
TEST(Series, QueriesAnswerFromTheHead) {
    struct Row {
        int32_t head;
        bool is_head, is_tail;
        int32_t index, length;
    } rows[] = {{0, true, false, 1, 4}, {2, false, false, 3, 2}, {4, false, true, 5, 0}};
    for (Kind kind : kKinds) {
        for (const Row& r : rows) {
            test::StackScope scope;
            Cell* s = make(kind, "abcd", r.head);
            Cell got = run_stack(series::is_head, s, nullptr);
            // A logic! result is read as true when w1 is nonzero.
            EXPECT_EQ(got.w1 != 0, r.is_head) << ROW_CONTEXT(kind, r.head);
            got = run_stack(series::is_tail, s, nullptr);
            EXPECT_EQ(got.w1 != 0, r.is_tail) << ROW_CONTEXT(kind, r.head);
            got = run_stack(series::is_index, s, nullptr);
            EXPECT_EQ(cell::get_int(&got), r.index) << ROW_CONTEXT(kind, r.head);
            // Unlike the other queries, the length is read by calling is_length directly rather
            // than through a stack slot.
            EXPECT_EQ(series::is_length(s), r.length) << ROW_CONTEXT(kind, r.head);
        }
    }
}

// A head can lie at 2,147,483,647 (the tail of the largest series, or past a tail cleared
// under it): its index? is one past the integer range and raises rather than wrapping.
TEST(Series, IndexPastTheIntegerRangeOverflows) {
    for (Kind kind : kKinds) {
        test::StackScope scope;
        Cell* s = make(kind, "abcd");
        // Head INT32_MAX - 1 gives index INT32_MAX, the largest index that still fits.
        cell::set_head(s, INT32_MAX - 1);
        Cell got = run_stack(series::is_index, s, nullptr);
        EXPECT_EQ(cell::get_int(&got), INT32_MAX) << kind_name(kind);
        // One more and the index would be INT32_MAX + 1, which has to raise Overflow.
        cell::set_head(s, INT32_MAX);
        EXPECT_RAISES(run_stack(series::is_index, s, nullptr), Err::Overflow);
        // The raised overflow carries no arguments.
        EXPECT_EQ(raised().argc, 0) << kind_name(kind);
    }
}

TEST(Series, AtRejectsANonIntegerIndex) {
    test::StackScope scope;
    Cell* s = make(Kind::Text1, "abc");
    // A none index, which at must refuse rather than treat as a number.
    Cell f{static_cast<uint32_t>(TypeId::None), 0, 0, 0};
    EXPECT_RAISES(run_stack(series::at, s, &f), Err::InvalidArg);
}

TEST(Series, LengthPullsAHeadBeyondTheTailBack) {
    for (Kind kind : kKinds) {
        test::StackScope scope;
        Cell* s = make(kind, "abcdef", 5);
        // A second reference to the same buffer, with its own head at 2.
        Cell other = *s;
        cell::set_head(&other, 2);
        series::clear(&other);  // the buffer shrinks under the first reference
        // After the clear the buffer is "ab"; from head 5 nothing remains, and the query itself
        // writes the head back to 2, the new tail.
        EXPECT_EQ(series::is_length(s), 0) << kind_name(kind);
        EXPECT_EQ(cell::head(s), 2) << kind_name(kind);
        EXPECT_TRUE(series::is_at_tail(s)) << kind_name(kind);
    }
}

// Index 1 is the unit at the head, 0 answers none and negative indexes count back, so head 3 with
// -1 gives "c"; anything outside the buffer, such as -4 from head 3, answers none.
TEST(Series, PickCountsFromTheHead) {
    struct Row {
        int32_t head, index;
        const char* want;
    } rows[] = {
        {0, 1, "a"}, {0, 6, "f"},  {0, 7, "none"}, {0, 0, "none"}, {3, -1, "c"},
        {3, -3, "a"}, {3, -4, "none"}, {3, 2, "e"}, {6, 1, "none"}, {6, -1, "f"},
    };
    for (Kind kind : kKinds) {
        for (const Row& r : rows) {
            test::StackScope scope;
            Cell* s = make(kind, "abcdef", r.head);
            EXPECT_EQ(letter(series::pick(s, r.index, nullptr)), r.want)
                << ROW_CONTEXT(kind, r.index) << " head " << r.head;
        }
    }
}

// Poke uses pick's positions, but a position where pick answers none raises out-of-range here
// instead.
TEST(Series, PokeStoresAtPicksPosition) {
    struct Row {
        int32_t head, index;
        const char* want;  // the whole buffer, or the error id
    } rows[] = {
        {0, 1, "zbcdef"}, {2, 1, "abzdef"}, {2, -1, "azcdef"}, {0, 6, "abcdez"},
        {0, 0, "out-of-range"}, {0, 7, "out-of-range"}, {2, -3, "out-of-range"},
    };
    for (Kind kind : kKinds) {
        for (const Row& r : rows) {
            test::StackScope scope;
            Cell* s = make(kind, "abcdef", r.head);
            Cell z = letter_value(kind, 'z');
            std::string got;
            try {
                // poke answers the pointer to the value it was given, not the series.
                Cell* back = series::poke(s, r.index, &z, nullptr);
                got = all(s);
                EXPECT_EQ(back, &z);
            } catch (const Unwind&) {
                // Errors are turned into their word, so error rows compare as strings alongside
                // buffer contents.
                got = err_word(raised().id);
            }
            EXPECT_EQ(got, r.want) << ROW_CONTEXT(kind, r.index) << " head " << r.head;
        }
    }
}

TEST(Series, PokeChecksTheValueTypeOfText) {
    test::StackScope scope;
    Cell* s = make(Kind::Text1, "abc");
    Cell n = int_cell(65);
    // An integer is not a char!, so a string refuses it, and the check below shows the buffer was
    // left as it was.
    EXPECT_RAISES(series::poke(s, 1, &n, nullptr), Err::InvalidArg);
    EXPECT_EQ(all(s), "abc");
    // A code point beyond the unit widens the buffer.
    Cell wide{static_cast<uint32_t>(TypeId::Char), 0, 0x1F600, 0};
    // Poking a code point too wide for the current unit widens the whole buffer to unit 4 and
    // keeps the other letters.
    series::poke(s, 2, &wide, nullptr);
    EXPECT_EQ(string::unit_of(s), 4u);
    EXPECT_EQ(string::to_std_utf8(s), "a\xF0\x9F\x98\x80" "c");
}

TEST(Series, PickAndPokeOnBinaryUseBytes) {
    test::StackScope scope;
    // A binary is built as a unit-1 string with room for 4 bytes and then retyped.
    Cell* b = string::make_at_unit(stack::reserve(), 4, 1);
    cell::set_type(b, TypeId::Binary);
    for (uint8_t byte : {10, 20, 30}) string::append_char(cell::node(b), byte);
    // Pick on a binary answers an integer! for the byte.
    const Cell* got = series::pick(b, 2, nullptr);
    EXPECT_EQ(cell::type_of(got), TypeId::Integer);
    EXPECT_EQ(cell::get_int(got), 20);
    // 0x1FF does not fit a byte; the row expects only its low byte 0xFF to be stored.
    Cell v = int_cell(0x1FF);
    series::poke(b, 3, &v, nullptr);
    EXPECT_EQ(cell::get_int(series::pick(b, 3, nullptr)), 0xFF);
    Cell none{static_cast<uint32_t>(TypeId::None), 0, 0, 0};
    // A binary accepts only integers, so none raises InvalidArg.
    EXPECT_RAISES(series::poke(b, 1, &none, nullptr), Err::InvalidArg);
}

// Without /part one unit goes; a count is clamped to what follows the head, so 99 from head 1
// leaves "a"; 0 or a negative count removes nothing; a position removes up to it, and one before
// the head removes nothing.
TEST(Series, RemoveTakesUnitsAtTheHead) {
    struct Row {
        int32_t head;
        Part part;
        const char* want;  // whole buffer, or the error id
    } rows[] = {
        {0, {}, "bcdef"},
        {2, {}, "abdef"},
        {6, {}, "abcdef"},
        {1, {Part::Int, 2}, "adef"},
        {1, {Part::Int, 99}, "a"},
        {1, {Part::Int, 0}, "abcdef"},
        {1, {Part::Int, -2}, "abcdef"},
        {1, {Part::Position, 4}, "aef"},
        {3, {Part::Position, 1}, "abcdef"},
        {1, {Part::Foreign, 2}, "invalid-refine-arg"},
    };
    for (Kind kind : kKinds) {
        for (const Row& r : rows) {
            test::StackScope scope;
            Cell* s = make(kind, "abcdef", r.head);
            std::string got;
            try {
                Cell* back = series::remove(s, part_cell(r.part, s, kind), nullptr);
                got = all(s);
                // remove answers the series itself and leaves its head where it was.
                EXPECT_EQ(back, s);
                EXPECT_EQ(cell::head(s), r.head);
            } catch (const Unwind&) {
                got = err_word(raised().id);
            }
            EXPECT_EQ(got, r.want) << ROW_CONTEXT(kind, r.head) << " part " << r.part.a;
        }
    }
}

TEST(Series, RemoveWithAKeyTakesTheKeyAndTheCountAfterIt) {
    // The key rows depend on string! find, so the test is skipped when no find is registered for
    // strings.
    if (!registry::row(TypeId::String).find) GTEST_SKIP() << "string! find is not registered";
    struct Row {
        int32_t head;
        char32_t key;
        int32_t part;  // 0: not given
        // The rows expect the search to start at the head and to be case-sensitive: 'C' is not
        // found, and 'b' behind head 3 is not found either, so both answer none.
        const char* want;  // whole buffer, or "none" when the key is absent
    } rows[] = {
        {0, 'c', 0, "abef"}, {0, 'c', 2, "abf"}, {0, 'C', 0, "none"},
        {3, 'b', 0, "none"},  {0, 'f', 5, "abcde"}, {0, 'c', -1, "abcdef"},
    };
    for (const Row& r : rows) {
        test::StackScope scope;
        Cell* s = make(Kind::Text1, "abcdef", r.head);
        Cell key{static_cast<uint32_t>(TypeId::Char), 0, static_cast<uint32_t>(r.key), 0};
        Cell n = int_cell(r.part);
        // The count is passed only when the row gives one, so part 0 means no /part at all.
        Cell* got = series::remove(s, r.part ? &n : nullptr, &key);
        EXPECT_EQ(cell::is(got, TypeId::None) ? "none" : all(s), r.want)
            << "key " << static_cast<char>(r.key) << " part " << r.part;
        if (!cell::is(got, TypeId::None)) {
            EXPECT_EQ(cell::head(s), r.head);
        }
    }
}

// Without /skip the units from the head to the tail, or to the part, are reversed; with /skip n,
// records of n units trade places, so skip 2 turns "abcdef" into "efcdab".
TEST(Series, ReverseSwapsRecordsFromBothEnds) {
    struct Row {
        int32_t head;
        Part part;
        // Besides the markers given here, -1 stands for a skip of 0, which is built below and must
        // raise out-of-range.
        int32_t skip;  // 0: not given; -100: a non-integer skip
        const char* want;
    } rows[] = {
        {0, {}, 0, "fedcba"},
        {2, {}, 0, "abfedc"},
        {6, {}, 0, "abcdef"},
        {1, {Part::Int, 3}, 0, "adcbef"},
        {1, {Part::Int, 0}, 0, "abcdef"},
        {0, {Part::Position, 2}, 0, "bacdef"},
        {0, {}, 2, "efcdab"},
        {0, {}, 3, "defabc"},
        {0, {}, 6, "abcdef"},
        {0, {}, 4, "invalid-refine-arg"},
        {2, {}, 3, "invalid-refine-arg"},
        {0, {}, -1, "out-of-range"},
        {0, {}, -100, "invalid-refine-arg"},
        {0, {Part::Foreign, 1}, 0, "invalid-refine-arg"},
    };
    for (Kind kind : kKinds) {
        for (const Row& r : rows) {
            test::StackScope scope;
            Cell* s = make(kind, "abcdef", r.head);
            Cell* part = part_cell(r.part, s, kind);
            // -100 becomes the shared none as a non-integer skip, -1 becomes the integer 0, and
            // any other value is used as it is.
            Cell skip = r.skip == -100 ? *none::shared() : int_cell(r.skip == -1 ? 0 : r.skip);
            std::string got;
            try {
                // The skip is passed only for rows that give one, so a 0 in the table means no
                // /skip.
                series::reverse(s, part, r.skip ? &skip : nullptr);
                got = all(s);
            } catch (const Unwind&) {
                got = err_word(raised().id);
            }
            EXPECT_EQ(got, r.want) << ROW_CONTEXT(kind, r.head) << " skip " << r.skip;
        }
    }
}

// Rows cover counts clamped at both ends (head 3 with -9 copies "abc"), positions on either side
// of the head, and pairs: from head 1 the pair 2x4 copies "cd" and 4x2 copies nothing.
TEST(Series, CopyTakesTheRangeTheRefinementsSay) {
    struct Row {
        int32_t head;
        Part part;
        const char* want;
    } rows[] = {
        {0, {}, "abcdef"},
        {2, {}, "cdef"},
        {6, {}, ""},
        {8, {}, ""},
        {1, {Part::Int, 2}, "bc"},
        {1, {Part::Int, 99}, "bcdef"},
        {3, {Part::Int, -2}, "bc"},
        {3, {Part::Int, -9}, "abc"},
        {1, {Part::Position, 4}, "bcd"},
        {4, {Part::Position, 1}, "bcd"},
        {1, {Part::Pair, 2, 4}, "cd"},
        {1, {Part::Pair, -1, 2}, "abc"},
        {1, {Part::Pair, 4, 2}, ""},
        {0, {Part::Pair, 5, 99}, "ef"},
        {1, {Part::Foreign, 0}, "invalid-refine-arg"},
    };
    for (Kind kind : kKinds) {
        for (const Row& r : rows) {
            test::StackScope scope;
            Cell* s = make(kind, "abcdef", r.head);
            Cell* part = part_cell(r.part, s, kind);
            // The copy is written into this slot, which starts as none.
            Cell* result = stack::push(none::shared());
            std::string got;
            try {
                Cell* back = series::copy(s, result, part, false, nullptr);
                EXPECT_EQ(back, result);
                // The new series has the source's type, starts at head 0, owns a different node,
                // and the source buffer is left as "abcdef".
                EXPECT_EQ(cell::type_of(result), cell::type_of(s));
                EXPECT_EQ(cell::head(result), 0);
                EXPECT_NE(cell::node(result), cell::node(s));
                got = all(result);
                EXPECT_EQ(all(s), "abcdef");
            } catch (const Unwind&) {
                got = err_word(raised().id);
            }
            EXPECT_EQ(got, r.want) << ROW_CONTEXT(kind, r.head) << " part " << r.part.a;
        }
    }
}

// Without /part one unit at the head is taken, and with /last one from the tail; at the tail
// nothing is taken and the result is none.
TEST(Series, TakeMovesUnitsIntoANewSeries) {
    struct Row {
        int32_t head;
        Part part;
        bool last;
        const char* taken;  // letters of the new series, "none", or the error id
        const char* left;
    } rows[] = {
        {0, {}, false, "a", "bcdef"},
        {2, {}, false, "c", "abdef"},
        {2, {}, true, "f", "abcde"},
        {6, {}, false, "none", "abcdef"},
        {1, {Part::Int, 2}, false, "bc", "adef"},
        {1, {Part::Int, 99}, false, "bcdef", "a"},
        {1, {Part::Int, 2}, true, "ef", "abcd"},
        {1, {Part::Int, 0}, false, "b", "acdef"},
        {3, {Part::Int, -2}, false, "bc", "adef"},
        {3, {Part::Int, -2}, true, "f", "abcde"},
        {1, {Part::Position, 3}, false, "bc", "adef"},
        {3, {Part::Position, 1}, false, "d", "abcef"},
        {1, {Part::Position, 4}, true, "ef", "abcd"},
        {1, {Part::Foreign, 0}, false, "invalid-refine-arg", "abcdef"},
    };
    for (Kind kind : kKinds) {
        for (const Row& r : rows) {
            test::StackScope scope;
            Cell* s = make(kind, "abcdef", r.head);
            Cell* part = part_cell(r.part, s, kind);
            // The result starts as another reference to s; take replaces it with the new series or
            // none, while s, sharing the old buffer, shows what is left.
            Cell* result = stack::push(s);
            std::string got;
            try {
                series::take(result, part, false, r.last);
                got = cell::is(result, TypeId::None) ? "none" : all(result);
                if (!cell::is(result, TypeId::None)) {
                    EXPECT_EQ(cell::type_of(result), cell::type_of(s));
                    EXPECT_EQ(cell::head(result), 0);
                }
            } catch (const Unwind&) {
                got = err_word(raised().id);
            }
            EXPECT_EQ(got, r.taken) << ROW_CONTEXT(kind, r.head) << " part " << r.part.a;
            EXPECT_EQ(all(s), r.left) << ROW_CONTEXT(kind, r.head) << " part " << r.part.a;
        }
    }
}

// The unit or units at the from head go to the target head of the same buffer: from 0 to 2 turns
// "abcdef" into "bcadef", and from 0 to 4 with a count of 2 gives "cdefab".
TEST(Series, MoveWithinOneSeries) {
    struct Row {
        int32_t from, to;
        int32_t part;  // 0: not given
        const char* want;
    } rows[] = {
        {0, 2, 0, "bcadef"}, {0, 4, 2, "cdefab"}, {4, 1, 0, "aebcdf"}, {3, 0, 3, "defabc"},
        {2, 2, 0, "abcdef"}, {0, 5, 2, "abcdef"}, {0, 9, 0, "abcdef"}, {6, 0, 0, "abcdef"},
        {1, 3, -1, "abcdef"},
    };
    for (Kind kind : kKinds) {
        for (const Row& r : rows) {
            test::StackScope scope;
            Cell* s = make(kind, "abcdef", r.from);
            // The target is a second reference to the same buffer with its own head, so origin and
            // target lie in one series.
            Cell* target = stack::push(s);
            cell::set_head(target, r.to);
            Cell n = int_cell(r.part);
            series::move(s, target, r.part ? &n : nullptr);
            EXPECT_EQ(all(s), r.want) << ROW_CONTEXT(kind, r.from) << " to " << r.to;
        }
    }
}

// Moving across strings of different units keeps the letters; "bcd" from head 1 of "abcdef" lands
// at head 1 of "xyz", giving "xbcdyz".
TEST(Series, MoveBetweenSeriesOfOneFamily) {
    struct Row {
        Kind origin, target;
    } rows[] = {
        {Kind::Cells, Kind::Cells}, {Kind::Text1, Kind::Text1}, {Kind::Text1, Kind::Text4},
        {Kind::Text4, Kind::Text1}, {Kind::Text2, Kind::Text4},
    };
    for (const Row& r : rows) {
        test::StackScope scope;
        Cell* from = make(r.origin, "abcdef", 1);
        Cell* to = make(r.target, "xyz", 1);
        Cell n = int_cell(3);
        series::move(from, to, &n);
        EXPECT_EQ(all(from), "aef") << kind_name(r.origin) << " -> " << kind_name(r.target);
        EXPECT_EQ(all(to), "xbcdyz") << kind_name(r.origin) << " -> " << kind_name(r.target);
    }
    test::StackScope scope;
    // A block and a string are not of one family, so moving between them raises MoveBad.
    EXPECT_RAISES(series::move(make(Kind::Cells, "ab"), make(Kind::Text1, "cd"), nullptr),
                  Err::MoveBad);
}

// Clearing at head 2 keeps "ab"; a head past the tail leaves the buffer whole.
TEST(Series, ClearCutsTheTailAtTheHead) {
    for (Kind kind : kKinds) {
        test::StackScope scope;
        Cell* s = make(kind, "abcdef", 2);
        series::clear(s);
        EXPECT_EQ(all(s), "ab") << kind_name(kind);
        Cell* past = make(kind, "abc", 5);
        series::clear(past);
        EXPECT_EQ(all(past), "abc") << kind_name(kind);
    }
}

TEST(Series, RandomShufflesInPlaceAndSeedsFromTheUnits) {
    for (Kind kind : kKinds) {
        test::StackScope scope;
        Cell* s = make(kind, "abcdefghijklmnop", 2);
        Cell* seeded = stack::push(s);
        // With the second argument true the units only seed the generator and the slot answers
        // unset.
        series::random(seeded, true, false, false);
        EXPECT_EQ(cell::type_of(seeded), TypeId::Unset) << kind_name(kind);
        // Seeding twice from the same units must yield the same next number.
        const int32_t first = random::mt_next();
        series::random(stack::push(s), true, false, false);
        EXPECT_EQ(random::mt_next(), first) << "the same units give the same seed";

        // A shuffle works from the head: "ab" before head 2 stays, and sorting the result gives
        // the original letters back, so it is a permutation.
        series::random(s, false, false, false);
        std::string got = all(s);
        EXPECT_EQ(got.substr(0, 2), "ab") << kind_name(kind);
        std::string sorted = got;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, "abcdefghijklmnop") << kind_name(kind);

        Cell* one = stack::push(s);
        // With the last argument true the cell is replaced by one picked unit, which must be found
        // among the units from the head.
        series::random(one, false, false, true);
        EXPECT_NE(rest(s).find(letter(one)), std::string::npos) << kind_name(kind);
        // At the tail there is nothing to pick, so the answer is none.
        Cell* empty = make(kind, "ab", 2);
        series::random(empty, false, false, true);
        EXPECT_EQ(cell::type_of(empty), TypeId::None) << kind_name(kind);
    }
}

TEST(Series, CopyAndTakeMakeBuffersOfTheirOwn) {
    test::StackScope scope;
    // An external block (the kind the stacks use) never lends its location to a copy.
    Cell* outside = block::make_external(roots::root(), 8);
    Cell v = int_cell(1);
    block::append_cell(outside, &v);
    block::append_cell(outside, &v);
    Cell* source = stack::push(outside);
    Cell* owner = stack::push(none::shared());
    *owner = Cell{static_cast<uint32_t>(TypeId::Object), 0, 0, 0};
    Cell word = test::loose_word("field");
    // Binding the source to an object field marks its buffer as owned, which the assertion
    // confirms before the copies are made.
    ownership::bind(source, owner, &word);
    ASSERT_TRUE(memory::buf_of(source)->flags & memory::kOwned);

    Cell* copied = stack::push(none::shared());
    series::copy(source, copied, nullptr, false, nullptr);
    Cell* taken = stack::push(source);
    series::take(taken, nullptr, false, false);
    for (const Cell* c : {copied, taken}) {
        const uint32_t flags = memory::buf_of(c)->flags;
        EXPECT_FALSE(flags & memory::kExternal);
        EXPECT_FALSE(flags & memory::kOwned);
        // The copy and the taken series both have fresh buffers: not external, not owned, with a
        // unit the size of one cell.
        EXPECT_EQ(flags & memory::kUnitMask, sizeof(Cell));
        // The copy grows like any collected series.
        block::append_cell(c, &v);
    }
    // Undoes the bind made above on the source.
    ownership::unbind(source);
}

TEST(Series, InPlaceActionsAllocateNothing) {
    for (Kind kind : kKinds) {
        test::StackScope scope;
        // From head 1 the ten letters leave nine units, so skip 3 below divides them into whole
        // records and reverse does not raise.
        Cell* s = make(kind, "abcdefghij", 1);
        Cell* target = stack::push(s);
        cell::set_head(target, 6);
        Cell two = int_cell(2);
        Cell skip = int_cell(3);
        Cell z = letter_value(kind, 'z');
        // Every action after this reading works inside the existing buffers, so the allocation
        // count must not change.
        const uint64_t before = memory::counters().allocations;
        series::reverse(s, nullptr, &skip);
        series::random(s, false, false, false);
        series::move(s, target, &two);
        series::poke(s, 1, &z, nullptr);
        series::remove(s, &two, nullptr);
        series::clear(target);
        EXPECT_EQ(memory::counters().allocations, before) << kind_name(kind);
    }
}

// A hash! keeps its index in step: every cell is found at its own position.
void expect_index_matches(const Cell* h, const char* what) {
    // The hash table's id is kept in w3 of the hash cell.
    const NodeId table = h->w3;
    Cell whole = *h;
    whole.w1 = 0;
    for (int32_t i = 0; i < series::buffer_length(&whole); i++) {
        const Cell c = *series::pick(&whole, i + 1, nullptr);
        // Each cell must be found at its own 0-based position in the buffer; the letters stay
        // distinct, so each has exactly one position to match.
        EXPECT_EQ(hashtable::find(table, &c, CompareOp::StrictEqual), i)
            << what << ": cell " << i << " = " << letter(&c);
    }
}

TEST(Series, HashBlocksKeepTheirIndex) {
    test::StackScope scope;
    Cell* h = make(Kind::Cells, "abcdefgh");
    // Retyping the block to hash! and building its table in w3 turns it into a hash series.
    cell::set_type(h, TypeId::Hash);
    h->w3 = hashtable::make(8, h, hashtable::Kind::Hash, 0);
    Cell two = int_cell(2);
    // Traced through the actions: "abcdefgh" becomes "adefgh" after remove, "ahgfed" after
    // reverse, "ahzfed" after poke, "afehzd" after move, "afeh" after take, and "af" after clear.
    cell::set_head(h, 1);
    series::remove(h, &two, nullptr);
    expect_index_matches(h, "remove");
    series::reverse(h, nullptr, nullptr);
    expect_index_matches(h, "reverse");
    // The integer 26 prints as 'z' through letter().
    Cell z = int_cell(26);
    series::poke(h, 2, &z, nullptr);
    expect_index_matches(h, "poke");
    Cell* target = stack::push(h);
    cell::set_head(target, 3);
    series::move(h, target, &two);
    expect_index_matches(h, "move");
    Cell* taken = stack::push(h);
    series::take(taken, &two, false, true);
    expect_index_matches(h, "take (source)");
    expect_index_matches(taken, "take (new hash)");
    cell::set_head(h, 2);
    series::clear(h);
    expect_index_matches(h, "clear");
    EXPECT_EQ(all(h), "af");
}

TEST(Series, ReflectAndModifyOwned) {
    test::StackScope scope;
    Cell* s = make(Kind::Text2, "abc");
    Cell* owner = stack::push(none::shared());
    *owner = Cell{static_cast<uint32_t>(TypeId::Object), 0, 0, 0};
    Cell field = test::loose_word("owned");
    Cell other = test::loose_word("other");
    // An owned spec is a block of the owner object and a word naming the field.
    Cell* spec = test::block_of({*owner, other});

    // The slot writes its result over the argument at base, so the lambda returns the cell found
    // there.
    auto reflect_owned = [&] {
        Cell* base = stack::push(s);
        stack::g_args.base = base;
        series::reflect(base, words::sym::owned);
        return *base;
    };
    {
        test::StackScope inner;
        const Cell got = reflect_owned();
        // A series with no owner reflects owned as none.
        EXPECT_EQ(cell::type_of(&got), TypeId::None);
    }
    // modify answers the value it was given.
    EXPECT_EQ(series::modify(s, &field, spec, false), spec);
    {
        test::StackScope inner;
        const Cell got = reflect_owned();
        EXPECT_EQ(cell::type_of(&got), TypeId::Object);
    }
    ASSERT_NE(ownership::owner_of(s), nullptr);
    // The owner record holds the spec's word two cells past the pointer owner_of returns.
    EXPECT_EQ(word::symbol_of(ownership::owner_of(s) + 2), word::symbol_of(&other));
    Cell none = *none::shared();
    // Setting owned to none drops the owner.
    series::modify(s, &field, &none, false);
    EXPECT_EQ(ownership::owner_of(s), nullptr);
    // Any other field changes nothing; a field other than owned cannot be reflected.
    EXPECT_EQ(series::modify(s, &other, spec, false), spec);
    EXPECT_EQ(ownership::owner_of(s), nullptr);
    {
        test::StackScope inner;
        Cell* base = stack::push(s);
        stack::g_args.base = base;
        EXPECT_RAISES(series::reflect(base, word::symbol_of(&other)), Err::NotDone);
    }

    struct Row {
        const char* what;
        Cell first, second;
    } bad[] = {
        {"integer owner", int_cell(1), other},
        {"owner without a word", *owner, int_cell(2)},
    };
    // An integer in place of the owner, or a second element that is not a word, each raises
    // InvalidArg.
    for (const Row& r : bad) {
        test::StackScope inner;
        Cell* b = test::block_of({r.first, r.second});
        EXPECT_RAISES(series::modify(s, &field, b, false), Err::InvalidArg) << r.what;
    }
    // A spec with only the owner, or a value that is not a block at all, is refused as well.
    Cell* short_spec = test::block_of({*owner});
    EXPECT_RAISES(series::modify(s, &field, short_spec, false), Err::InvalidArg);
    Cell n = int_cell(3);
    EXPECT_RAISES(series::modify(s, &field, &n, false), Err::InvalidArg);
    // After all the refused specs, the series still has no owner.
    EXPECT_EQ(ownership::owner_of(s), nullptr);
}

}  // namespace
}  // namespace nuv
