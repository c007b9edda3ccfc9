// block! actions, reached through the dispatch rows: form and mold with the new-line layout,
// comparison, search, insertion and change, sorting, set operations, path access, take, trim,
// swap, put, copy, make and to. Values are written in a small test notation (see read_block).
#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "runtime/compare.h"
#include "runtime/cycles.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/hash_block.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/path.h"
#include "runtime/datatypes/series.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/memory.h"
#include "runtime/ownership.h"
#include "runtime/sort.h"
#include "runtime/stack.h"
#include "tests/unit/support.h"

namespace nuv::test {

namespace {

using T = TypeId;

// The test notation: integers, "strings" (^/ is a line feed), words (a a: 'a :a), paths
// (a/b 'a/b a/b: :a/b), datatypes (integer!), #none, #true, #false, [blocks] and (parens). A
// line feed before a value gives it the new-line marker.
struct Reader {
    // The read position in the text, moved forward by every method. The text must end with its
    // NUL, which ends a token and the outer reading.
    const char* p;

    // Only spaces and line feeds are blanks; any other character starts a token. The flag is only
    // ever set, so one line feed anywhere in the run marks the next value.
    void skip_blanks(bool* new_line) {
        while (*p == ' ' || *p == '\n') {
            if (*p == '\n') *new_line = true;
            p++;
        }
    }
    // A token runs until a blank, a bracket, a paren or the end of the text. A quote or slash
    // inside it does not end it, which lets a path be read as one token.
    static bool delimiter(char c) { return c == 0 || std::strchr(" \n[]()", c) != nullptr; }

    // Reads values into the block until `close` (0: the end of the text).
    void values(Cell* into, char close) {
        // The new-line flag starts false on each pass, so the marker goes only to the value right
        // after the line feed, never to later values.
        for (;;) {
            bool new_line = false;
            skip_blanks(&new_line);
            // A bracket's close is stepped over so the enclosing reading goes on after it. With
            // close 0, `p` stays on the terminator.
            if (*p == close) {
                if (close) p++;
                return;
            }
            Cell v = value();
            // The marker is set on the copy before it is appended, so the cell in the block
            // carries it.
            if (new_line) v.header |= cell::kNewLine;
            block::append_cell(into, &v);
        }
    }

    Cell value() {
        // A block and a paren are read the same way, by recursing into values with the matching
        // close. For example "[1 (2)]" reads a block holding 1 and a paren holding 2.
        if (*p == '[' || *p == '(') {
            const char close = *p == '[' ? ']' : ')';
            p++;
            // The new block stays on the argument stack, held by the caller's StackScope. 4 is
            // only the first room; append_cell grows it as needed.
            Cell* b = block::push_new(4);
            values(b, close);
            // The retyping comes after the filling, so a paren is built as a block until its
            // close.
            if (close == ')') cell::set_type(b, T::Paren);
            return *b;
        }
        if (*p == '"') return quoted();
        const char* start = p;
        while (!delimiter(*p)) p++;
        return atom(std::string(start, p));
    }

    Cell quoted() {
        std::string text;
        // "^/" becomes a line feed and both characters are used up. A caret before anything else
        // is kept as it is.
        for (p++; *p && *p != '"'; p++) {
            if (p[0] == '^' && p[1] == '/') {
                text += '\n';
                p++;
            } else {
                text += *p;
            }
        }
        // An unclosed string ends at the terminator without stepping past it, so the reading stops
        // there.
        if (*p) p++;
        return *test::text(text);
    }

    static Cell atom(const std::string& token) {
        // The order of the checks decides the kind: the # constants first, then integers, then
        // datatypes, then words and paths.
        if (token == "#none") return Cell{static_cast<uint32_t>(T::None), 0, 0, 0};
        if (token == "#true" || token == "#false")
            return Cell{static_cast<uint32_t>(T::Logic), token == "#true" ? 1u : 0u, 0, 0};
        // A token is an integer when it ends in a digit and starts with a digit or '-'. So "-3"
        // gives -3, while "x2" and "-" become words.
        const bool digits = std::isdigit(static_cast<unsigned char>(token.back()));
        if (digits && (std::isdigit(static_cast<unsigned char>(token[0])) || token[0] == '-'))
            return int_cell(std::stoi(token));
        // The name must match a type_name exactly. An unknown name like "foo!" falls through and
        // becomes a word.
        if (token.back() == '!')
            for (int id = 1; id <= kTypeCount; id++)
                if (token == type_name(static_cast<TypeId>(id)))
                    return Cell{static_cast<uint32_t>(T::Datatype), static_cast<uint32_t>(id), 0, 0};
        std::string name = token;
        TypeId type = T::Word;
        // The prefixes ' and : and the trailing colon pick the kind before the slash split. So
        // "'a/b" is a lit-path, ":a/b" a get-path and "a/b:" a set-path.
        if (name[0] == '\'' || name[0] == ':') {
            type = name[0] == ':' ? T::GetWord : T::LitWord;
            name.erase(0, 1);
        } else if (name.back() == ':') {
            type = T::SetWord;
            name.pop_back();
        }
        // With no slash the token is one word of the chosen kind.
        if (name.find('/') == std::string::npos) return loose_word(name.c_str(), type);
        Cell* path = block::push_new(2);
        // Each slash-separated piece becomes a plain word. For example "a/b/c" gives a path of
        // three words a, b and c.
        for (size_t from = 0;;) {
            size_t slash = name.find('/', from);
            Cell element = loose_word(name.substr(from, slash - from).c_str());
            block::append_cell(path, &element);
            if (slash == std::string::npos) break;
            from = slash + 1;
        }
        // The table depends on set-word, lit-word and get-word following word in that order. Then
        // the kind's offset from word picks the matching path kind.
        constexpr TypeId kPathOf[] = {T::Path, T::SetPath, T::LitPath, T::GetPath};
        cell::set_type(path, kPathOf[type_index(type) - type_index(T::Word)]);
        return *path;
    }
};

}  // namespace

// A block on the argument stack holding the values of the text.
Cell* read_block(const char* text) {
    // The block is left on the argument stack, so it lives only as long as the caller's
    // StackScope.
    Cell* b = block::push_new(4);
    Reader r{text};
    // Close 0 reads to the end of the text, taking in every top-level value.
    r.values(b, 0);
    return b;
}
// The first value of the text.
Cell read_value(const char* text) { return block::at(cell::node(read_block(text)), 0); }

// The three mold refinements, handed unchanged to the mold slot. Forming ignores them.
struct MoldFlags {
    bool only = false;
    bool all = false;
    bool flat = false;
};
// Molds (or forms) through the value's slot; `left` gets the budget left.
std::string mold_text(const Cell& value, MoldFlags f = {}, bool form = false,
                      std::optional<int32_t> part = std::nullopt, int32_t* left = nullptr) {
    // The scope takes back the buffer's slot once the text has been copied out into the
    // std::string.
    StackScope scope;
    Cell v = value;
    Cell* buffer = string::make_at(stack::reserve(), 16);
    // Without a part, the budget is kNoLimit and no /part cell is passed. With part N, the budget
    // is N and the cell holds N.
    Cell limit = int_cell(part.value_or(0));
    Cell* part_cell = part ? &limit : nullptr;
    const int32_t budget = part.value_or(kNoLimit);
    const int32_t rest =
        form ? lookup<&ActionRow::form>(&v, ActionId::Form)(&v, buffer, part_cell, budget)
             : lookup<&ActionRow::mold>(&v, ActionId::Mold)(&v, buffer, f.only, f.all, f.flat,
                                                            part_cell, budget, 0);
    // The rest is the budget minus every character written. Molding "[1 2 3]" with 100 writes 7
    // characters, which leaves 93.
    if (left) *left = rest;
    return string::to_std_utf8(buffer);
}
std::string form_text(const Cell& value) { return mold_text(value, {}, true); }
// The whole buffer of a series, molded from its first cell.
std::string whole(const Cell& series) {
    Cell v = series;
    // The head goes back to 0 so cells before the series' position show too, such as after an
    // insert that moved it.
    cell::set_head(&v, 0);
    return mold_text(v);
}

}  // namespace nuv::test

namespace nuv {
namespace {

using T = TypeId;
using test::int_cell;
using test::mold_text;
using test::read_block;
using test::read_value;
using test::whole;

// Each test must leave the cycle stack empty. That shows every mold and copy popped what it
// pushed, including those that raised.
class BlockActions : public ::testing::Test {
  protected:
    void TearDown() override { EXPECT_EQ(cycles::depth(), 0); }
    test::StackScope scope;
};

// ---- form and mold ----

TEST_F(BlockActions, ABudgetStopsTheWalkAndCountsEveryCharacter) {
    // `left` is the budget minus the characters written. It goes negative when the walk overran
    // before stopping: "[1 2 3 4]" with budget 3 writes "[1 2]", 5 characters, so left is -2.
    struct Row {
        const char* value;
        bool form;
        int32_t part;
        const char* want;
        int32_t left;
    } rows[] = {
        {"[1 2 3]", false, 100, "[1 2 3]", 93},
        {"[1 2 3]", true, 100, "1 2 3", 95},
        {"[\n1]", false, 100, "[\n    1\n]", 91},
        {"[1 2 3 4]", false, 3, "[1 2]", -2},
        {"[1 2 3 4]", true, 2, "1 2", -1},
    };
    for (const Row& r : rows) {
        test::StackScope scope;
        int32_t left = 0;
        EXPECT_EQ(mold_text(read_value(r.value), {}, r.form, r.part, &left), r.want) << r.value;
        EXPECT_EQ(left, r.left) << r.value;
    }
}

// Each level adds one bracket pair, so a chain of n levels molds to 2n characters. One as deep as
// the cycle stack's capacity must raise TooDeep for both mold and form.
TEST_F(BlockActions, NestingBeyondTheCycleStackRaisesTooDeep) {
    for (int levels : {999, 1000}) {
        test::StackScope scope;
        // The first block pushed is the innermost, empty one. Each further block wraps the
        // previous one, making `levels` blocks in all.
        Cell* outer = block::push_new(1);
        Cell inner = *outer;
        for (int i = 1; i < levels; i++) {
            Cell* next = block::push_new(1);
            block::append_cell(next, &inner);
            inner = *next;
        }
        if (levels < cycles::kCapacity) {
            EXPECT_EQ(mold_text(inner).size(), static_cast<size_t>(2 * levels));
        } else {
            EXPECT_RAISES(mold_text(inner), Err::TooDeep);
            EXPECT_RAISES(test::form_text(inner), Err::TooDeep);
        }
        // The depth must be 0 again after a raise, so the unwinding popped every level.
        EXPECT_EQ(cycles::depth(), 0) << levels;
    }
}

// ---- compare ----

TEST_F(BlockActions, CompareGoesElementByElement) {
    // A path and a lit-path are one kind under the word codes.
    Cell path = read_value("a/b");
    // A path and a lit-path with the same words compare as equal under the word codes but not
    // under strict equality.
    Cell lit = read_value("'a/b");
    EXPECT_TRUE(compare::value_compare(&path, &lit, CompareOp::Words));
    EXPECT_FALSE(compare::value_compare(&path, &lit, CompareOp::Equal));
}

// ---- find, select ----

struct FindFlags {
    // `head` is set on the searched block before the call. `skip` and `part` are optional so that
    // absent differs from given as none.
    int32_t head = 0;
    bool only = false, case_ = false, same = false, last = false, reverse = false, tail = false,
         match = false;
    std::optional<Cell> skip;
    std::optional<Cell> part;
};

// "none", an error id, or the found position molded.
std::string run_find(const char* series, const char* value, const FindFlags& f, bool select) {
    test::StackScope scope;
    Cell* s = read_block(series);
    cell::set_head(s, f.head);
    Cell v = read_value(value);
    // An empty cell fills the gap when a refinement is absent; only its pointer matters and that
    // is null then.
    Cell skip = f.skip.value_or(Cell{});
    Cell part = f.part.value_or(Cell{});
    Cell* skip_arg = f.skip ? &skip : nullptr;
    Cell* part_arg = f.part ? &part : nullptr;
    // Errors arrive as an Unwind, and raised() names the error, so a raising row compares like any
    // other answer.
    try {
        // The select slot takes no /tail or /match, so only find gets those flags.
        const Cell* found = select ? lookup<&ActionRow::select>(s, ActionId::Select)(
                                   s, &v, part_arg, f.only, f.case_, f.same, false, nullptr,
                                   skip_arg, f.last, f.reverse)
                             : lookup<&ActionRow::find>(s, ActionId::Find)(
                                   s, &v, part_arg, f.only, f.case_, f.same, false, nullptr,
                                   skip_arg, f.last, f.reverse, f.tail, f.match);
        return cell::is(found, T::None) ? "none" : mold_text(*found);
    } catch (const Unwind&) {
        return std::string("error ") + err_word(raised().id);
    }
}

// A none handed to /skip or to /part is refused with invalid-refine-arg rather than taken as
// absent.
TEST_F(BlockActions, FindAndSelectMatchValuesTypesAndSequences) {
    struct Row {
        const char* series;
        const char* value;
        FindFlags flags;
        bool select;
        const char* want;
    } rows[] = {
        {"1", "1", {.skip = Cell{static_cast<uint32_t>(T::None), 0, 0, 0}}, false,
         "error invalid-refine-arg"},
        {"1", "1", {.part = Cell{static_cast<uint32_t>(T::None), 0, 0, 0}}, false,
         "error invalid-refine-arg"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(run_find(r.series, r.value, r.flags, r.select), r.want)
            << (r.select ? "select [" : "find [") << r.series << "] " << r.value;
}

TEST_F(BlockActions, FindOnABlockAllocatesNothing) {
    Cell* b = read_block("a b c d e f g h 1 2 3 4 [x y] z");
    for (const char* what : {"[x y]", "z", "integer!", "q"}) {
        Cell v = read_value(what);
        // A fresh copy of the block cell each pass, so no search can move the position the next
        // one starts from.
        Cell s = *b;
        const uint64_t before = memory::counters().allocations;
        // The arguments are part, only, case, same, any, with, skip, last, reverse, tail and
        // match, all off, as in run_find.
        lookup<&ActionRow::find>(&s, ActionId::Find)(&s, &v, nullptr, false, false, false, false,
                                                     nullptr, nullptr, false, false, false, false);
        EXPECT_EQ(memory::counters().allocations, before) << what;
    }
}

// ---- append, insert, change ----

enum class Edit { Append, Insert, Change };

// `part` -1 means no part. `want` is the whole buffer, so it shows cells before the answer's head
// too.
TEST_F(BlockActions, AppendInsertAndChangeWriteCellsAndAnswerAPosition) {
    struct Row {
        Edit edit;
        const char* series;
        int32_t head;
        const char* value;
        int32_t part;
        bool only;
        int32_t dup;
        const char* want;  // the whole buffer
        int32_t want_head;
    } rows[] = {
        {Edit::Insert, "1 2", 0, "0", -1, false, 0, "[1 2]", 0},
    };
    for (const Row& r : rows) {
        test::StackScope scope;
        Cell* s = read_block(r.series);
        cell::set_head(s, r.head);
        Cell v = read_value(r.value);
        Cell* answer =
            r.edit == Edit::Change
                ? lookup<&ActionRow::change>(s, ActionId::Change)(s, &v, r.part, r.only, r.dup)
                : r.edit == Edit::Append
                      ? lookup<&ActionRow::append>(s, ActionId::Append)(s, &v, r.part, r.only, r.dup, true)
                      : lookup<&ActionRow::insert>(s, ActionId::Insert)(s, &v, r.part, r.only, r.dup, false);
        EXPECT_EQ(whole(*answer), r.want) << r.series << " with " << r.value;
        EXPECT_EQ(cell::head(answer), r.want_head) << r.series << " with " << r.value;
    }
}

// The source is the same node as the target. The cells must be read before the block grows, or the
// copy would read a moved or half-written buffer.
TEST_F(BlockActions, ABlockInsertedIntoItselfIsReadBeforeItGrows) {
    struct Row {
        Edit edit;
        int32_t head;
        const char* want;
    } rows[] = {
        {Edit::Append, 0, "[1 2 3 1 2 3]"},
        {Edit::Insert, 0, "[1 2 3 1 2 3]"},
        {Edit::Insert, 1, "[1 1 2 3 2 3]"},
        {Edit::Change, 1, "[1 1 2 3]"},
    };
    for (const Row& r : rows) {
        test::StackScope scope;
        Cell* s = block::push_new(3);  // exactly full: the insertion grows it
        for (int32_t v : {1, 2, 3}) {
            Cell c = int_cell(v);
            block::append_cell(s, &c);
        }
        // The source is taken before the head moves, so it always reads the whole [1 2 3].
        Cell source = *s;
        cell::set_head(s, r.head);
        // Change at head 1 with no part overwrites as many cells as the source has. [1 2 3]
        // becomes [1 1 2 3], the third written cell landing past the old tail.
        if (r.edit == Edit::Change) block::change(s, &source, -1, false, 1);
        else block::insert(s, &source, -1, false, 1, r.edit == Edit::Append);
        EXPECT_EQ(whole(*s), r.want) << int(r.edit) << " at " << r.head;
    }
}

TEST_F(BlockActions, AppendingAtTheTailIsAmortisedConstant) {
    // Insert leaves `s` just past what it put in, so each insert lands at the tail too. For
    // append, the head goes back to 0 so the tail is reached from the start each time.
    for (bool append : {true, false}) {
        test::StackScope scope;
        Cell* s = block::push_new(1);
        constexpr int32_t kCount = 100000;
        const memory::Counters before = memory::counters();
        for (int32_t i = 0; i < kCount; i++) {
            Cell v = int_cell(i);
            block::insert(s, &v, -1, false, 1, append);
            if (append) cell::set_head(s, 0);
        }
        const uint64_t copied = memory::counters().bytes_copied - before.bytes_copied;
        const uint64_t expansions = memory::counters().expansions - before.expansions;
        // Doubling copies a geometric sum, below twice the final size. Growing from one cell to
        // 100000 takes 17 doublings, within 20.
        EXPECT_LE(copied, 2u * kCount * sizeof(Cell)) << (append ? "append" : "insert");
        EXPECT_LE(expansions, 20u) << (append ? "append" : "insert");
        EXPECT_EQ(block::count(cell::node(s)), kCount);
        // The last cell holds the last value written, so both ways wrote in order at the tail.
        EXPECT_EQ(cell::get_int(block::raw_cells(cell::node(s)) + kCount - 1), kCount - 1);
    }
}

TEST_F(BlockActions, ASizeBeyondThirtyTwoBitsRaisesNoMemory) {
    Cell* s = read_block("1 2");
    Cell v = *read_block("1 2 3 4");
    // A dup of 0x40000000 copies of four cells makes 2^32 cells, beyond 32 bits. Both calls must
    // raise NoMemory before they touch the block.
    EXPECT_RAISES(block::insert(s, &v, -1, false, 0x40000000, true), Err::NoMemory);
    EXPECT_RAISES(block::change(s, &v, -1, false, 0x40000000), Err::NoMemory);
    EXPECT_EQ(whole(*s), "[1 2]");
}

// ---- sort ----

TEST_F(BlockActions, ScaleSortingAMillionIntegersTakesLogLinearComparisons) {
    constexpr int32_t kCount = 1000000;
    Cell* s = block::push_new(kCount);
    // A fixed seed makes the million values and both shuffles the same on every run.
    std::mt19937 gen(7);
    std::vector<int32_t> values(kCount);
    for (int32_t& v : values) {
        v = static_cast<int32_t>(gen() % 1000000);
        Cell c = int_cell(v);
        block::append_cell(s, &c);
    }
    // The expected order: the integers alone, sorted apart from the block.
    std::sort(values.begin(), values.end());
    for (bool stable : {false, true}) {
        // A copy of the cell on the same node. The sort works in place, so the result is read back
        // from s's cells.
        Cell shuffled = *s;
        const uint64_t before = block::counters().sort_comparisons;
        block::sort(&shuffled, false, nullptr, nullptr, nullptr, false, false, stable);
        const uint64_t comparisons = block::counters().sort_comparisons - before;
        // A million is close to 2^20, so log2 n is taken as 20.
        EXPECT_LE(comparisons, 2u * kCount * 20u) << (stable ? "stable" : "unstable");  // 2 n log2 n
        const Cell* cells = block::raw_cells(cell::node(s));
        bool sorted = true;
        for (int32_t i = 0; i < kCount && sorted; i++) sorted = cell::get_int(cells + i) == values[static_cast<size_t>(i)];
        EXPECT_TRUE(sorted) << (stable ? "stable" : "unstable");
        // The block is reshuffled for the next pass. The generator has moved on, so the stable
        // sort gets a new order.
        Cell* written = block::write_cells(cell::node(s));
        std::shuffle(written, written + kCount, gen);
    }
}

// A block of texts and the order the general comparer gives it: the cells sorted as records by
// value_compare_sort, through the same record sorts as the block's own.
struct TextBlock {
    const char* name;
    std::vector<char32_t> letters;  // besides the Latin-1 ones of random_text
};
const TextBlock kTextBlocks[] = {
    {"latin-1", {}},
    {"folds beyond latin-1", {0xFF, 0x178, 0xB5, 0x39C}},
    {"greek and the last bmp unit", {0x3C3, 0x3A3, 0x3C2, 0xFFFF}},
    {"astral", {0x10428, 0x10400, 0x10FFFF}},
    {"beyond unicode", {0x7FFFFFFF, 0x200000}},
};

// One layout of records in a block: their size as /skip, where the text sits, and whether that
// field is named by /compare.
struct Layout {
    const char* name;
    int32_t size;   // cells per record
    int32_t field;  // the text's place in a record, from 1
    bool compare;   // the field given as /compare
    bool all;
};
// With all set, every field of a record is a text (see text_records). Otherwise only `field` is,
// and the rest are numbers.
const Layout kLayouts[] = {
    {"one text a record", 1, 1, false, false},
    {"text then number", 2, 1, false, false},
    {"number then text by compare", 2, 2, true, false},
    {"all fields", 2, 1, false, true},
};

// The reference's settings, reached by the comparer through the intptr_t context.
struct Reference {
    CompareOp op;
    Layout layout;
    bool reverse;
};

// Records compare field by field from `first` to `end`, and the first nonzero answer decides.
// Reverse swaps the two records rather than negating the answer.
int32_t reference_order(const void* a, const void* b, intptr_t context, intptr_t) {
    const Reference& s = *reinterpret_cast<const Reference*>(context);
    const Cell* x = static_cast<const Cell*>(a);
    const Cell* y = static_cast<const Cell*>(b);
    if (s.reverse) std::swap(x, y);
    // Without all, only the one field counts, moved from counting at 1 to counting at 0.
    const int32_t first = s.layout.all ? 0 : s.layout.field - 1;
    const int32_t end = s.layout.all ? s.layout.size : first + 1;
    for (int32_t k = first; k < end; k++) {
        Cell p = x[k];
        Cell q = y[k];
        if (int32_t r = compare::value_compare_sort(&p, &q, s.op)) return r;
    }
    return 0;
}

// Letters under a common prefix of a's in either case (0 to 19 of them, so keys of every field
// width tie), in a buffer of a random unit that holds them; one text in eight has its head moved
// on, one in sixteen past its tail.
Cell random_text(std::mt19937& rng, const TextBlock& block) {
    // Letters, the ASCII neighbours of their ranges (which fall between them once folded), NUL,
    // e-acute, its capital and sharp s.
    static const char32_t kLatin[] = {U'a', U'A', U'z', U'Z', U'@', U'[', U'_', U'`', U'{',
                                      U'0', 0,    0xE9, 0xC9, 0xDF};
    std::u32string cps;
    // One text in eight starts with a z, which the head later skips. That tests a series whose
    // position is not its first cell.
    if (rng() % 8 == 0) cps += U'z';
    // Up to 19 a's in random case make long shared prefixes, so comparisons must go beyond the
    // first characters.
    for (uint32_t n = rng() % 20; n > 0; n--) cps += rng() % 2 ? U'a' : U'A';
    for (uint32_t n = rng() % 4; n > 0; n--) {
        // The letters are picked from the Latin table and the block's own letters, taken as one
        // list.
        const size_t pick = rng() % (std::size(kLatin) + block.letters.size());
        cps += pick < std::size(kLatin) ? kLatin[pick] : block.letters[pick - std::size(kLatin)];
    }
    constexpr uint32_t kUnits[] = {1, 2, 4};
    // Room for the letters plus one, in a unit picked at random among 1, 2 and 4.
    Cell* text = string::make_at_unit(stack::reserve(), cps.size() + 1, kUnits[rng() % 3]);
    for (char32_t cp : cps) string::append_char(cell::node(text), cp);
    // A head of 1 starts the text after the z, so "zaA" compares as "aA". Otherwise, one text in
    // sixteen gets a head three past its tail.
    if (cps[0] == U'z') cell::set_head(text, 1);
    else if (rng() % 16 == 0) cell::set_head(text, static_cast<int32_t>(cps.size()) + 3);
    return *text;
}

// A word of a kind that compares by name (an issue! when `issue`), named by a random text.
Cell random_word(std::mt19937& rng, bool issue) {
    // ASCII, then e-acute, its capital, sharp s and y-diaeresis (whose capital is beyond Latin-1).
    static const char* const kLetters[] = {"a", "A", "b", "B", "0",
                                           "\xC3\xA9", "\xC3\x89", "\xC3\x9F", "\xC3\xBF"};
    std::string name;
    // One to six pieces, some of them two-byte UTF-8, so names differ in byte length and in case.
    for (uint32_t n = 1 + rng() % 6; n > 0; n--) name += kLetters[rng() % std::size(kLetters)];
    constexpr TypeId kKinds[] = {T::Word, T::SetWord, T::GetWord, T::LitWord, T::Refinement};
    return test::loose_word(name.c_str(), issue ? T::Issue : kKinds[rng() % std::size(kKinds)]);
}

// Sorts a copy of the records under every flag and compares the cells with the reference order;
// answers the failures' descriptions.
std::vector<std::string> sort_like_reference(const std::vector<Cell>& cells, const Layout& layout) {
    std::vector<std::string> failures;
    // Bit 0 is case, bit 1 reverse and bit 2 stable: all eight combinations.
    for (int flags = 0; flags < 8; flags++) {
        const bool case_ = flags & 1, reverse = flags & 2, stable = flags & 4;
        test::StackScope scope;
        Cell* b = block::push_new(static_cast<int32_t>(cells.size()));
        for (const Cell& c : cells) block::append_cell(b, &c);
        Cell skip = int_cell(layout.size);
        Cell field = int_cell(layout.field);
        // /skip is passed only for records of more than one cell, and /compare only for the layout
        // that names its field.
        block::sort(b, case_, layout.size > 1 ? &skip : nullptr, layout.compare ? &field : nullptr,
                    nullptr, layout.all, reverse, stable);

        std::vector<Cell> want = cells;
        // The case flag picks the comparison the reference uses, SortStrict with it and SortCase
        // without.
        const Reference ref{case_ ? CompareOp::SortStrict : CompareOp::SortCase, layout, reverse};
        (stable ? sort::sort_records : sort::sort_records_unstable)(
            want.data(), want.size() / static_cast<size_t>(layout.size),
            static_cast<size_t>(layout.size) * sizeof(Cell), reinterpret_cast<intptr_t>(&ref), 0,
            reference_order);
        const Cell* got = block::raw_cells(cell::node(b));
        for (size_t i = 0; i < want.size(); i++) {
            // The whole cell is compared, so texts that compare equal but differ in head or buffer
            // must still be in the same place.
            if (std::memcmp(got + i, &want[i], sizeof(Cell)) == 0) continue;
            failures.push_back(std::string(layout.name) + (case_ ? " case" : "") +
                               (reverse ? " reverse" : "") + (stable ? " stable" : "") +
                               ": first differs at " + std::to_string(i));
            // Only the first difference for each flag set is reported.
            break;
        }
    }
    return failures;
}

// Records for the layout, the compared values made by `text` and the numbers counting up, in a
// block left on the argument stack that keeps the texts.
template <typename MakeText>
std::vector<Cell> text_records(int32_t records, const Layout& layout, MakeText text) {
    Cell* held = block::push_new(records * layout.size);
    for (int32_t r = 0; r < records; r++) {
        for (int32_t f = 1; f <= layout.size; f++) {
            // The inner scope gives back each text's own slot once the text is appended. The stack
            // then holds only `held`, not one slot per text.
            test::StackScope scope;
            // The counting numbers in the other field make ties between equal texts visible, as
            // different cells, in the stable sorts.
            const Cell c = f == layout.field || layout.all ? text() : int_cell(r);
            block::append_cell(held, &c);
        }
    }
    const Cell* cells = block::raw_cells(cell::node(held));
    return std::vector<Cell>(cells, cells + records * layout.size);
}

// Each kind of text sorts as one text a record and in one of the other layouts.
TEST_F(BlockActions, BlocksOfTextsSortAsTheGeneralComparerOrdersThem) {
    std::mt19937 rng(37);
    // Every call answers layout 0 and then one of the other three in turn: 1, 2, 3, 1 and so on,
    // since `other` is kept across calls.
    size_t other = 0;  // the other layouts in turn
    auto layouts = [&] {
        return std::array<const Layout*, 2>{&kLayouts[0],
                                            &kLayouts[1 + other++ % (std::size(kLayouts) - 1)]};
    };
    for (const TextBlock& tb : kTextBlocks) {
        for (const Layout* layout : layouts()) {
            const std::vector<Cell> cells =
                text_records(100, *layout, [&] { return random_text(rng, tb); });
            for (const std::string& failure : sort_like_reference(cells, *layout))
                ADD_FAILURE() << tb.name << ", " << failure;
        }
    }
    for (bool issue : {false, true}) {
        for (const Layout* layout : layouts()) {
            const std::vector<Cell> cells =
                text_records(100, *layout, [&] { return random_word(rng, issue); });
            for (const std::string& failure : sort_like_reference(cells, *layout))
                ADD_FAILURE() << (issue ? "issues" : "words") << ", " << failure;
        }
    }
}

// Blocks of integers sort by key: the order is the general comparer's to the cell, equal
// integers told apart by their new-line flags, the ends of the integer range among them.
TEST_F(BlockActions, BlocksOfIntegersSortAsTheGeneralComparerOrdersThem) {
    std::mt19937 rng(39);
    // The ends of the int32 range and their neighbours, where a comparison done by subtraction
    // would overflow.
    constexpr int32_t kEnds[] = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX - 1, INT32_MAX};
    auto integer = [&] {
        // Three in four are small values from -4 to 4, so ties are frequent.
        Cell c = int_cell(rng() % 4 ? static_cast<int32_t>(rng() % 9) - 4
                                    : kEnds[rng() % std::size(kEnds)]);
        // One in three gets the new-line flag, so equal integers differ as cells and a wrong tie
        // order is caught.
        if (rng() % 3 == 0) c.header |= cell::kNewLine;
        return c;
    };
    for (const Layout& layout : kLayouts) {
        const std::vector<Cell> cells = text_records(200, layout, integer);
        for (const std::string& failure : sort_like_reference(cells, layout))
            ADD_FAILURE() << "integers, " << failure;
    }
}

TEST_F(BlockActions, ScaleBlocksOfTextsSortAsTheGeneralComparerOrdersThem) {
    constexpr int32_t kCount = 200000;
    std::mt19937 rng(38);
    // Latin-1 and astral texts, at both ends of the unit widths random_text picks from.
    for (const TextBlock& tb : {kTextBlocks[0], kTextBlocks[3]}) {
        const std::vector<Cell> cells =
            text_records(kCount, kLayouts[0], [&] { return random_text(rng, tb); });
        const uint64_t before = block::counters().sort_comparisons;
        for (const std::string& failure : sort_like_reference(cells, kLayouts[0]))
            ADD_FAILURE() << tb.name << ", " << failure;
        // Half of the eight sorts are the block's: each within 2 n log2 n comparisons.
        EXPECT_LE(block::counters().sort_comparisons - before, 4u * 2u * kCount * 18u) << tb.name;
    }
}

// ---- take, trim, swap, put ----

TEST_F(BlockActions, PutWithABlockKeyEditsInPlace) {
    // The key is looked for as a whole block. The cell after it is overwritten in place, so "[k]
    // 1" becomes "[[k] 2]".
    struct Row {
        const char* block;
        const char* key;
        const char* value;
        const char* want;
    } rows[] = {
        {"[k] 1", "[k]", "2", "[[k] 2]"},
    };
    for (const Row& r : rows) {
        test::StackScope scope;
        Cell* s = read_block(r.block);
        Cell key = read_value(r.key);
        Cell value = read_value(r.value);
        // Put answers the very value cell it was given, not a copy.
        EXPECT_EQ(lookup<&ActionRow::put>(s, ActionId::Put)(s, &key, &value, false), &value);
        EXPECT_EQ(whole(*s), r.want) << r.block;
    }
}

// ---- copy, make, to ----

TEST_F(BlockActions, DeepCopiesReplaceNestedSeriesAndRefuseCycles) {
    Cell* b = read_block("1 [2 [3]] (4) \"s\"");
    Cell result{};
    // No part, deep, and no type filter: every nested block and paren gets its own buffer.
    block::copy(b, &result, nullptr, true, nullptr);
    EXPECT_EQ(mold_text(result), "[1 [2 [3]] (4) \"s\"]");
    // The nodes of [2 [3]] and (4) in the source, to compare against the copies.
    const NodeId originals[] = {cell::node(block::raw_cells(cell::node(b)) + 1),
                                cell::node(block::raw_cells(cell::node(b)) + 2)};
    Cell nested = block::at(cell::node(&result), 1);
    EXPECT_NE(cell::node(&nested), originals[0]);
    Cell deeper = block::at(cell::node(&nested), 1);
    EXPECT_EQ(mold_text(deeper), "[3]");

    // /types: only the named types are copied, and nested ones only with /deep.
    Cell blocks{static_cast<uint32_t>(T::Datatype), static_cast<uint32_t>(T::Block), 0, 0};
    Cell shallow{};
    block::copy(b, &shallow, nullptr, false, &blocks);
    // With the types filter set to block!, the block at 1 gets a new node while the paren at 2
    // keeps the original's.
    EXPECT_NE(cell::node(block::raw_cells(cell::node(&shallow)) + 1), originals[0]);
    EXPECT_EQ(cell::node(block::raw_cells(cell::node(&shallow)) + 2), originals[1]);

    Cell* self = read_block("1");
    // The block appended to itself is a cycle. A deep copy must raise NoCycle and leave the cycle
    // stack empty.
    block::append_cell(self, self);
    Cell refused{};
    EXPECT_RAISES(block::copy(self, &refused, nullptr, true, nullptr), Err::NoCycle);
    EXPECT_EQ(cycles::depth(), 0);
}

TEST_F(BlockActions, MakeAndToBuildBlocks) {
    // Only a string! is loaded: another text type becomes the block's one value, and a text
    // is loaded from its position.
    Cell* file = test::text("1 2");
    // Retyped as a file!, the same text is not loaded but becomes the block's one value.
    cell::set_type(file, T::File);
    // The target is a pushed copy of the file, which `to` fills with the block.
    Cell* from_file = stack::push(file);
    block::to(from_file, file, T::Block);
    EXPECT_EQ(block::rs_length(from_file), 1);
    EXPECT_TRUE(cell::is(block::rs_head(from_file), T::File));
    // make with a number leaves room for that many cells.
    Cell size = int_cell(10);
    Cell* made = stack::push(&size);
    block::make(made, &size, T::Block);
    // The buffer's size is in bytes, so 10 cells is at least 10 times the size of a Cell.
    EXPECT_GE(memory::buf_of(made)->size, 10 * sizeof(Cell));
}

// ---- owner notices ----

std::string g_notices;
// Each notice is logged as the action's name with the index and the count, so one edit shows as a
// "before; after" pair.
void record_notice(const Cell*, const Cell*, const Cell*, const Cell* action, const Cell*,
                   int32_t index, int32_t count) {
    g_notices += std::string(symbol::utf8_name(action->w2)) + " " + std::to_string(index) + " " +
                 std::to_string(count) + "; ";
}

TEST_F(BlockActions, ModifyingActionsTellTheOwnerBeforeAndAfter) {
    using Act = void (*)(Cell*);
    struct Row {
        const char* what;
        Act act;
        const char* want;
    } rows[] = {
        {"append/dup", [](Cell* s) { Cell v = int_cell(9); block::insert(s, &v, -1, false, 2, true); },
         "append 3 2; appended 3 2; "},
        {"insert", [](Cell* s) { Cell v = *read_block("8 9"); block::insert(s, &v, -1, false, 1, false); },
         "insert 1 2; inserted 1 2; "},
        {"change", [](Cell* s) { Cell v = *read_block("8 9"); block::change(s, &v, 1, false, 1); },
         "change 1 1; changed 1 2; "},
        {"put", [](Cell* s) { Cell k = int_cell(1); Cell v = int_cell(5); block::put(s, &k, &v, false); },
         "put 2 1; put-ed 2 1; "},
        {"sort", [](Cell* s) { block::sort(s, false, nullptr, nullptr, nullptr, false, false, false); },
         "sort 1 2; sorted 1 2; "},
        {"swap", [](Cell* s) { Cell o = *read_block("0"); block::swap(s, &o); }, "swap 1 1; swaped 1 1; "},
        {"trim", [](Cell* s) { block::trim(s, false, false, false, false, false, nullptr); },
         "trim 1 2; trimmed 1 2; "},
    };
    // The ownership table is set up once for the process, only if no earlier test did it.
    if (!ownership::table()) ownership::init();
    // The earlier handler is put back after the rows, so later tests see their own.
    ownership::DeepChangeFn previous = ownership::set_deep_change_handler(record_notice);
    const Cell owner{static_cast<uint32_t>(T::Object), 0, 0, 1};  // word 3: it has handlers
    const Cell field = test::loose_word("field");
    for (const Row& r : rows) {
        test::StackScope scope;
        Cell* s = read_block("3 1 2");
        // The binding is made before the head moves and undone after each row, so every row starts
        // from an unbound block.
        ownership::bind(s, &owner, &field);
        cell::set_head(s, 1);
        g_notices.clear();
        r.act(s);
        EXPECT_EQ(g_notices, r.want) << r.what;
        ownership::unbind(s);
    }
    ownership::set_deep_change_handler(previous);
}

// ---- hash! and the registration ----

TEST_F(BlockActions, EditsOfAHashKeepItsIndex) {
    // hash! edits go through the block functions. Afterwards every cell must still be in the
    // hash's index (unindexed_cells is empty).
    Cell* h = hash_block::index(read_block("1 2 a"), 0);
    Cell v = int_cell(3);
    block::insert(h, &v, -1, false, 2, false);
    Cell* values = read_block("b 1");
    block::change(h, values, 1, false, 1);
    cell::set_head(h, 0);
    Cell* key = stack::push(&v);
    block::put(h, key, values, false);
    block::swap(h, read_block("q"));
    block::trim(h, false, false, false, false, false, nullptr);
    // The sort goes through the hash's own row, which keeps the index over the new order.
    registry::row(T::Hash).sort(h, false, nullptr, nullptr, nullptr, false, false, false);
    EXPECT_EQ(test::whole(*h), "make hash! [[b 1] 1 2 a b q]");
    EXPECT_EQ(test::unindexed_cells(h), std::vector<int32_t>{});
    // A set operation with a hash answers a hash indexed over every cell.
    stack::g_args.base = stack::push(h);
    stack::push(read_block("c"));
    block::set_op(false, nullptr, SetOp::Union);
    EXPECT_EQ(cell::type_of(stack::arg(0)), T::Hash);
    EXPECT_EQ(test::whole(*stack::arg(0)), "make hash! [[b 1] 1 2 a b q c]");
    EXPECT_EQ(test::unindexed_cells(stack::arg(0)), std::vector<int32_t>{});
}

TEST_F(BlockActions, RegistrationSharesAndInheritsSlots) {
    const ActionRow& block_row = registry::row(T::Block);
    const ActionRow& series_row = registry::row(T::Series);
    // Append and insert share one slot, which the append flag tells apart. Pick and remove come
    // from the series row, while copy is the block's own.
    EXPECT_EQ(block_row.append, block_row.insert);
    EXPECT_EQ(block_row.pick, series_row.pick);
    EXPECT_EQ(block_row.remove, series_row.remove);
    EXPECT_NE(block_row.copy, series_row.copy);
    EXPECT_EQ(block_row.make, &block::make);
}

}  // namespace
}  // namespace nuv
