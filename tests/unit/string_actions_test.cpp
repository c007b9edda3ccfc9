// string! actions through the dispatch row of string!: make and to, compare, path access,
// append, insert and change, find and select, sort, swap, take, trim and the set operations;
// the inherited series! slots as text sees them; the cost of appending by counts.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "runtime/case_fold.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/character.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/registry.h"
#include "runtime/datatypes/series.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/word.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/memory.h"
#include "runtime/ownership.h"
#include "tests/unit/support.h"

namespace nuv {
namespace {

// Every test reaches the string! actions through this registry row, so a slot that string!
// inherits from series! is called exactly as the dispatcher would call it.
const ActionRow& row() { return registry::row(TypeId::String); }

// ---- Values on the argument stack ----

Cell* text(const std::string& utf8, TypeId type = TypeId::String) {
    // The loader always builds a string! from the UTF-8 bytes; the type is set afterwards, so
    // tag!, file! and url! values share one maker and one buffer layout.
    Cell* s = string::load(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size(), nullptr,
                           string::kUtf8);
    cell::set_type(s, type);
    return s;
}
// Moves the head after loading, so an action sees only the units from that index on while whole()
// still shows the full buffer.
Cell* at(const std::string& utf8, int32_t head) {
    Cell* s = text(utf8);
    cell::set_head(s, head);
    return s;
}
Cell* chr(char32_t cp) { return character::push(cp); }
Cell* num(int32_t v) { return integer::push(v); }
Cell* tag(const std::string& utf8) { return text(utf8, TypeId::Tag); }
// Each item is made above a stack mark, copied out by value, and the mark restored before
// appending, so a maker's temporary pushes never pile up; the block was pushed before the mark and
// survives.
Cell* block_of(std::initializer_list<std::function<Cell*()>> items) {
    Cell* b = block::push_new(4);
    for (const auto& make : items) {
        stack::Mark mark;
        // The copy must come before restore, because restore drops the stack slot the returned
        // pointer refers to.
        Cell item = *make();
        mark.restore();
        block::append_cell(b, &item);
    }
    return b;
}
// A byte series of the given type (binary!, bitset!) holding the bytes.
Cell* bytes_of(TypeId type, const std::vector<uint8_t>& bytes) {
    Cell* c = stack::reserve();
    *c = Cell{static_cast<uint32_t>(TypeId::Unset), 0, 0, 0};
    // An empty vector still asks for one byte, so every result has a node; the tail below is what
    // makes it read as empty.
    const NodeId node = memory::alloc_bytes(bytes.size() ? bytes.size() : 1);
    memory::SeriesBuf* b = memory::buf(node);
    for (size_t i = 0; i < bytes.size(); i++) b->offset_ptr()[i] = bytes[i];
    // The tail marks where the written bytes end; without it the series would read as holding
    // nothing.
    b->tail = b->offset + bytes.size();
    *c = Cell{static_cast<uint32_t>(type), 0, node, 0};
    return c;
}
// A bitset holding the ASCII characters of `members`.
Cell* charset(const std::string& members) {
    std::vector<uint8_t> bits(16, 0);
    // Bits run most significant first within a byte: '0' (48) sets byte 48 >> 3 = 6 with mask 0x80
    // >> 0 = 0x80, and '9' (57) sets byte 7 with mask 0x80 >> 1 = 0x40.
    for (unsigned char c : members) bits[c >> 3] |= static_cast<uint8_t>(0x80 >> (c & 7));
    return bytes_of(TypeId::Bitset, bits);
}

// Makers of values for the case tables.
using Make = std::function<Cell*()>;
// The makers defer building a value until a case runs inside its own StackScope; the captured
// pointer must stay valid until then, as string literals do.
Make txt(const char* t) { return [t] { return text(t); }; }
Make ch(char32_t cp) { return [cp] { return chr(cp); }; }
Make nm(int32_t v) { return [v] { return num(v); }; }
Make tg(const char* t) { return [t] { return tag(t); }; }

std::string utf8(const Cell* s) { return string::to_std_utf8(s); }
// The whole buffer, whatever the head.
std::string whole(const Cell* s) {
    // The head is reset on a local copy, so the caller's cell keeps its head.
    Cell c = *s;
    cell::set_head(&c, 0);
    return string::to_std_utf8(&c);
}
// Renders a result so expectations can be compared and printed: none, a character as "#" and its
// decimal code point, any text as its whole buffer and head (at("abc", 1) gives "\"abc\" at 1"),
// and anything else as its type name.
std::string show(const Cell* v) {
    if (cell::is(v, TypeId::None)) return "none";
    if (cell::is(v, TypeId::Char)) return "#" + std::to_string(character::get(v));
    if (series::is_any_string(cell::type_of(v)))
        return "\"" + whole(v) + "\" at " + std::to_string(cell::head(v));
    return std::string(type_name(cell::type_of(v)));
}

// ---- make, to, compare ----

TEST(StringActions, MakeAndTo) {
    // make selects the make slot rather than to; spec builds the argument; want is the UTF-8 of
    // the result, whose type must equal type.
    struct Case {
        const char* what;
        bool make;
        TypeId type;
        Make spec;
        const char* want;
    };
    // A number given to make is a size, not content, so make 10 and make 2.5 both yield empty
    // text; to spells the value instead. The two refinement cases differ only in target type:
    // string! drops the slash and file! keeps it.
    const Case cases[] = {
        {"make 10", true, TypeId::String, nm(10), ""},
        {"make 2.5", true, TypeId::File, [] {
             // A float! cell is built by hand: the header first, then the double stored through
             // set_double.
             Cell* f = stack::reserve();
             *f = Cell{static_cast<uint32_t>(TypeId::Float), 0, 0, 0};
             cell::set_double(f, 2.5);
             return f;
         }, ""},
        {"make text", true, TypeId::String, txt("abc"), "abc"},
        {"to block", false, TypeId::String,
         [] { return block_of({nm(1), txt("a"), ch('b')}); },
         "1ab"},
        {"to tag text", false, TypeId::String, tg("b"), "b"},
        {"to integer", false, TypeId::Url, nm(-12), "-12"},
        {"to char", false, TypeId::String, ch(0x20AC), "\xE2\x82\xAC"},
        {"to binary", false, TypeId::String,
         [] { return bytes_of(TypeId::Binary, {'a', 0xC3, 0xA9}); },
         "a\xC3\xA9"},
        {"to refinement, string", false, TypeId::String, [] {
             Cell r = word::make_global_as("part", TypeId::Refinement);
             return stack::push(&r);
         }, "part"},
        {"to refinement, file", false, TypeId::File, [] {
             Cell r = word::make_global_as("part", TypeId::Refinement);
             return stack::push(&r);
         }, "/part"},
    };
    for (const Case& c : cases) {
        test::StackScope scope;
        // The prototype is a datatype! cell whose w1 carries the target type id; make and to
        // receive it ahead of the spec.
        Cell* proto = stack::reserve();
        *proto = Cell{static_cast<uint32_t>(TypeId::Datatype), static_cast<uint32_t>(c.type), 0, 0};
        Cell* spec = c.spec();
        Cell* got = c.make ? row().make(proto, spec, c.type) : row().to(proto, spec, c.type);
        EXPECT_EQ(cell::type_of(got), c.type) << c.what;
        EXPECT_EQ(utf8(got), c.want) << c.what;
    }
    test::StackScope scope;
    Cell* proto = stack::reserve();
    // A copy never shares the source's buffer.
    Cell* source = at("abcd", 1);
    // to copies only from the source's head, so the copy holds "bcd" in a new node with head 0.
    Cell* copy = row().to(proto, source, TypeId::String);
    EXPECT_NE(cell::node(copy), cell::node(source));
    EXPECT_EQ(whole(copy), "bcd");
    // A negative size for make raises OutOfRange rather than yielding an empty text.
    EXPECT_RAISES(row().make(stack::reserve(), num(-1), TypeId::String), Err::OutOfRange);
    // The raised error's first argument carries string! in w1, although the target asked for was
    // file!.
    EXPECT_RAISES(row().to(stack::reserve(), none::push(), TypeId::File), Err::BadToArg);
    EXPECT_EQ(raised().args[0].w1, static_cast<uint32_t>(TypeId::String));
    // Both a binary that stops inside a multi-byte sequence and a lone 0xFF byte are rejected as
    // InvalidUtf8 rather than loaded in part.
    EXPECT_RAISES(row().to(stack::reserve(), bytes_of(TypeId::Binary, {'a', 0xC3}), TypeId::String),
                  Err::InvalidUtf8);
    EXPECT_RAISES(row().to(stack::reserve(), bytes_of(TypeId::Binary, {0xFF}), TypeId::String),
                  Err::InvalidUtf8);
}

TEST(StringActions, Compare) {
    // Each side has its own type, so the table also covers comparisons across string! and file!.
    struct Case {
        const char* a;
        TypeId ta;
        const char* b;
        TypeId tb;
        CompareOp op;
        int32_t want;
    };
    // Equal ignores case and gives 0, while StrictEqual gives 1 for the case difference. Across
    // string! and file!, Equal and NotEqual still compare the text, but Lesser and StrictEqual
    // give kNotComparable.
    const Case cases[] = {
        {"abc", TypeId::String, "ABC", TypeId::String, CompareOp::Equal, 0},
        {"abc", TypeId::String, "ABC", TypeId::String, CompareOp::StrictEqual, 1},
        {"abc", TypeId::String, "abd", TypeId::String, CompareOp::Lesser, -1},
        {"a", TypeId::String, "a", TypeId::File, CompareOp::Equal, 0},
        {"a", TypeId::String, "b", TypeId::File, CompareOp::NotEqual, -1},
        {"a", TypeId::String, "b", TypeId::File, CompareOp::Lesser, kNotComparable},
        {"a", TypeId::String, "a", TypeId::File, CompareOp::StrictEqual, kNotComparable},
    };
    for (const Case& c : cases) {
        test::StackScope scope;
        EXPECT_EQ(row().compare(text(c.a, c.ta), text(c.b, c.tb), c.op), c.want)
            << c.a << " vs " << c.b << " op " << static_cast<int>(c.op);
    }
    test::StackScope scope;
    // A text and an integer are not comparable even under Equal; the integer is not spelled out
    // first.
    EXPECT_EQ(row().compare(text("1"), num(1), CompareOp::Equal), kNotComparable);
}

// ---- append, insert, change ----

enum class Edit { Append, Insert, Change };

// part -1 means no /part and dup 1 means one copy; want is the whole buffer and want_head the head
// the action leaves.
struct EditCase {
    const char* what;
    Edit edit;
    const char* target;
    int32_t head;
    std::function<Cell*()> value;  // nullptr: the target itself
    int32_t part;
    bool only;
    int32_t dup;
    const char* want;  // the whole buffer
    int32_t want_head;
};

void run_edits(const std::vector<EditCase>& cases) {
    for (const EditCase& c : cases) {
        test::StackScope scope;
        Cell* series = at(c.target, c.head);
        // With no value maker, the target cell is pushed a second time, so target and value share
        // one buffer.
        Cell* value = c.value ? c.value() : stack::push(series);
        // insert runs through the append slot; its last argument picks the tail (append) or the
        // head (insert).
        const bool append = c.edit == Edit::Append;
        Cell* got = c.edit == Edit::Change
                        ? row().change(series, value, c.part, c.only, c.dup)
                        : row().append(series, value, c.part, c.only, c.dup, append);
        // The action returns the series it changed: same buffer and same head.
        EXPECT_EQ(show(got), show(series)) << c.what;
        EXPECT_EQ(whole(got), c.want) << c.what << ": " << c.target;
        EXPECT_EQ(cell::head(got), c.want_head) << c.what << ": " << c.target;
    }
}

TEST(StringActions, Append) {
    // A tag is appended in its molded form with brackets, and /part counts units of that form: 3
    // gives "<bc", and 5 covers all of "<bcd>". An integer is spelled first, so /part 2 takes "12"
    // of 12345.
    run_edits({
        {"tag", Edit::Append, "ab", 0, tg("b"), -1, false, 1, "ab<b>", 0},
        {"tag part", Edit::Append, "ab", 0, tg("bcd"), 3, false, 1, "ab<bc", 0},
        {"tag part whole", Edit::Append, "ab", 0, tg("bcd"), 5, false, 1, "ab<bcd>", 0},
        {"integer part", Edit::Append, "a", 0, nm(12345), 2, false, 1, "a12", 0},
    });
}

TEST(StringActions, Insert) {
    // Inserting "<i>" (3 units) at head 1 leaves the head at 1 + 3 = 4, just past the inserted
    // units.
    run_edits({
        {"tag", Edit::Insert, "ab", 1, tg("i"), -1, false, 1, "a<i>b", 4},
    });
}

TEST(StringActions, Change) {
    // change with /part 0 removes nothing and so only inserts, leaving the head after X at 2.
    // Without /part, the molded tag "<i>" overwrites as many units as it holds, here "abc", and
    // the head ends at 3.
    run_edits({
        {"part 0 inserts", Edit::Change, "abc", 1, txt("X"), 0, false, 1, "aXbc", 2},
        {"tag", Edit::Change, "abcdef", 0, tg("i"), -1, false, 1, "<i>def", 3},
    });
}

TEST(StringActions, OversizedDupRaisesNoMemory) {
    test::StackScope scope;
    Cell* s = text("a");
    // dup 1500000000 copies of two units make 3000000000 units, more than an int32_t holds; both
    // actions raise NoMemory, and the check below shows the text is left as it was.
    EXPECT_RAISES(row().append(s, text("ab"), -1, false, 1500000000, true), Err::NoMemory);
    EXPECT_RAISES(row().change(s, text("ab"), -1, false, 1500000000), Err::NoMemory);
    EXPECT_EQ(whole(s), "a");
}

// ---- find, select ----

struct FindCase {
    // part receives the series, so a /part limit can be a position in that same text; value builds
    // the thing searched for.
    const char* what;
    const char* series;
    int32_t head;
    std::function<Cell*()> value;
    std::function<Cell*(Cell* series)> part;  // nullptr: no /part
    int32_t skip;                             // 0: no /skip
    const char* flags;  // c case, l last, r reverse, t tail, m match
    int32_t want;       // the found head, or -1 for none
};

TEST(StringActions, Find) {
    const std::vector<FindCase> cases = {
        {"tag formed", "a<b>c", 0, tg("b"), nullptr, 0, "", 1},
        {"charset", "xyz1", 0, [] { return charset("0123456789"); }, nullptr, 0, "", 3},
    };
    for (const FindCase& fc : cases) {
        test::StackScope scope;
        Cell* series = at(fc.series, fc.head);
        Cell* value = fc.value();
        Cell* part = fc.part ? fc.part(series) : nullptr;
        // A skip of 0 passes no /skip at all rather than a step of zero.
        Cell* skip = fc.skip ? num(fc.skip) : nullptr;
        auto has = [&](char f) { return std::strchr(fc.flags, f) != nullptr; };
        // Only the /case, /skip, /last, /reverse, /tail and /match refinements come from the
        // table; the rest stay off.
        Cell* got = row().find(series, value, part, false, has('c'), false, false, nullptr, skip,
                               has('l'), has('r'), has('t'), has('m'));
        // Both sides become strings, so a miss prints as "none" rather than as a head.
        const std::string want = fc.want < 0 ? "none" : "at " + std::to_string(fc.want);
        const std::string have =
            cell::is(got, TypeId::None) ? "none" : "at " + std::to_string(cell::head(got));
        EXPECT_EQ(have, want) << fc.what << ": " << fc.series;
    }
}

TEST(StringActions, Select) {
    struct Case {
        const char* what;
        const char* series;
        std::function<Cell*()> value;
        bool last;
        int32_t want;  // code point, or -1 for none
    };
    // A tag matches its molded form "<b>" in the text, and select answers the character after the
    // match, 'c'.
    const Case cases[] = {
        {"after a tag", "a<b>c", tg("b"), false, 'c'},
    };
    for (const Case& c : cases) {
        test::StackScope scope;
        const Cell* got = row().select(text(c.series), c.value(), nullptr, false, false, false,
                                       false, nullptr, nullptr, c.last, false);
        const std::string want = c.want < 0 ? "none" : "#" + std::to_string(c.want);
        EXPECT_EQ(show(got), want) << c.what;
    }
}

// ---- Path access ----

TEST(StringActions, PathAccess) {
    test::StackScope scope;
    // A null value makes this a read of the path rather than a write; the flag passed is derived
    // from that.
    auto access = [](Cell* parent, Cell* element, Cell* value) {
        return row().path_access(parent, element, value, nullptr, nullptr, nullptr, -1, false,
                                 value == nullptr, true, false);
    };
    // Reading a text at a tag key gives the character after "<b>", 'c' (99), as select does.
    EXPECT_EQ(show(access(text("a<b>c"), tag("b"), nullptr)), "#99");
}

// ---- sort ----

TEST(StringActions, SortErrors) {
    struct Case {
        const char* what;
        const char* series;
        std::function<Cell*()> skip, compare;
        bool all;
        Err want;
    };
    // A text given as the /compare argument raises InvalidRefineArg; the check after the call
    // shows the text is not reordered.
    const Case cases[] = {
        {"compare text", "abcd", nullptr, txt("x"), false, Err::InvalidRefineArg},
    };
    for (const Case& c : cases) {
        test::StackScope scope;
        Cell* s = text(c.series);
        Cell* skip = c.skip ? c.skip() : nullptr;
        Cell* compare = c.compare ? c.compare() : nullptr;
        // raised_by runs the call and yields the error it raised; the two sides are compared as
        // words so a mismatch prints names.
        EXPECT_EQ(err_word(test::raised_by([&] {
                      row().sort(s, false, skip, compare, nullptr, c.all, false, false);
                  })),
                  err_word(c.want))
            << c.what;
        EXPECT_EQ(whole(s), c.series) << c.what;
    }
}

// ---- swap, take ----

TEST(StringActions, Swap) {
    test::StackScope scope;
    Cell* a = text("ab");
    // swap accepts only another series; an integer raises InvalidArg.
    EXPECT_RAISES(row().swap(a, num(1)), Err::InvalidArg);
}

// ---- trim ----

TEST(StringActions, Trim) {
    test::StackScope scope;
    // A block passed as the last trim argument raises InvalidArg.
    EXPECT_RAISES(row().trim(text(" a"), false, false, false, false, false, block::push_new(1)),
                  Err::InvalidArg);
}

// ---- Set operations ----

// The set operation as a native calls it: the texts in arguments[0] and arguments[1]; returns
// the result (a copy of arguments[0] afterwards).
Cell* set_op(Cell* a, Cell* b, bool case_, Cell* skip, SetOp op) {
    // Natives read their arguments from g_args.base upward, so both texts are pushed in
    // consecutive slots and the base is pointed at the first.
    stack::Mark mark;
    Cell* base = stack::push(a);
    // With b null only one argument is pushed.
    if (b) stack::push(b);
    stack::g_args.base = base;
    // The result is written over arguments[0], so it is copied out of that slot before the mark
    // drops it.
    string::set_op(case_, skip, op);
    Cell result = *base;
    mark.restore();
    return stack::push(&result);
}

TEST(StringActions, SetOperations) {
    test::StackScope scope;
    // An integer as the second argument raises ExpectArg. A union of a file! with a string! keeps
    // the type of the first argument.
    EXPECT_RAISES(set_op(text("a"), num(1), false, nullptr, SetOp::Union), Err::ExpectArg);
    Cell* files = set_op(text("a", TypeId::File), text("b"), false, nullptr, SetOp::Union);
    EXPECT_EQ(cell::type_of(files), TypeId::File);
}

// ---- Owner notices ----

std::vector<std::string> g_notices;

// Only the action word, index and count are recorded; "append 4 2" means action append at index 4
// over 2 units.
void record_notice(const Cell*, const Cell*, const Cell*, const Cell* action, const Cell*,
                   int32_t index, int32_t count) {
    g_notices.push_back(std::string(symbol::utf8_name(word::symbol_of(action))) + " " +
                        std::to_string(index) + " " + std::to_string(count));
}

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    // Entries are joined with ", ", so a case that sends no notices compares as the empty string.
    for (const std::string& p : parts) out += (out.empty() ? "" : ", ") + p;
    return out;
}

// Every modifying action tells the owner before and after, with its words, index and count.
TEST(StringActions, OwnerNotices) {
    struct Case {
        const char* what;
        std::function<void(Cell* s)> act;
        const char* want;
    };
    // Indexes are absolute, not from the head: an append to "abcd" at head 1 reports 4, the tail.
    // Every other case starts at the head, 1, and counts from there (3 units for sort and trim, 2
    // copies of 'x' for insert). Each action word is followed by its past form as spelled, swaped
    // included; find sends nothing.
    const Case cases[] = {
        {"append", [](Cell* s) { row().append(s, text("de"), -1, false, 1, true); },
         "append 4 2, appended 4 2"},
        {"insert", [](Cell* s) { row().insert(s, chr('x'), -1, false, 2, false); },
         "insert 1 2, inserted 1 2"},
        {"change", [](Cell* s) { row().change(s, text("XY"), 1, false, 1); },
         "change 1 1, changed 1 1"},
        {"sort",
         [](Cell* s) { row().sort(s, false, nullptr, nullptr, nullptr, false, false, false); },
         "sort 1 3, sorted 1 3"},
        {"trim", [](Cell* s) { row().trim(s, false, false, false, false, true, nullptr); },
         "trim 1 3, trimmed 1 3"},
        {"swap", [](Cell* s) { row().swap(s, text("q")); }, "swap 1 1, swaped 1 1"},
        {"find changes nothing", [](Cell* s) {
             row().find(s, chr('b'), nullptr, false, false, false, false, nullptr, nullptr, false,
                        false, false, false);
         }, ""},
    };
    // The previous handler is kept and put back after the loop, so other tests keep the handler
    // they expect.
    ownership::DeepChangeFn previous = ownership::set_deep_change_handler(record_notice);
    for (const Case& c : cases) {
        test::StackScope scope;
        // A hand-built object cell stands as the owner; binding the text to it with the field word
        // is what makes the actions send notices.
        Cell owner{static_cast<uint32_t>(TypeId::Object), 11, 1000001, 1};
        Cell field{static_cast<uint32_t>(TypeId::Word), 0, symbol::make_cstr("field"),
                   word::kNoIndex};
        Cell* s = at("abcd", 1);
        // Binding comes before the action and unbinding after, so only the action's own notices
        // land in g_notices.
        ownership::bind(s, &owner, &field);
        g_notices.clear();
        c.act(s);
        ownership::unbind(s);
        EXPECT_EQ(joined(g_notices), c.want) << c.what;
    }
    ownership::set_deep_change_handler(previous);
}

// Upper-casing a unit-1 text may need a wider unit: U+00FF becomes U+0178.
TEST(StringActions, UppercaseWidens) {
    test::StackScope scope;
    Cell* s = stack::reserve();
    // Capacity for 4 units; poking 0xFF keeps the text in unit 1 because it fits a byte.
    string::make_at(s, 4);
    string::poke_char(cell::node(s), 0, 0xFF);
    ASSERT_EQ(string::unit_of(s), 1u);
    stack::Mark mark;
    Cell* base = stack::push(s);
    // change_case reads its text from the argument slot at base; starting at index 0 with true
    // upper-cases it, and U+0178 no longer fits one byte, so the buffer must widen.
    case_fold::change_case(base, 0, true);
    mark.restore();
    EXPECT_EQ(string::unit_of(s), 2u);
    EXPECT_EQ(string::char_at(s, 0), 0x178u);
}

// ---- Joining a text and the forms of a block ----

// The text from its head, then each item's form without separators, the buffer widening for
// wide items; the text's new-line marker stays.
TEST(StringActions, JoinFormsAppendsEachItemsForm) {
    struct Case {
        const char* what;
        Make first;
        std::vector<Make> items;
        const char* want;
    };
    // The first text is "xab" at head 1, so joining starts from "ab" and the x is left out.
    const Make after_x = [] { return at("xab", 1); };
    const std::vector<Case> cases = {
        {"line", txt("row "), {nm(12), txt(": key-"), nm(-84), ch('\n')}, "row 12: key--84\n"},
        {"from its head", after_x, {txt("c")}, "abc"},
        {"no items", txt("a"), {}, "a"},
        {"empty first", txt(""), {nm(0), txt("")}, "0"},
        {"wide first", txt("é€"), {txt("a"), nm(1)}, "é€a1"},
        {"wide items", txt("a"), {txt("€"), ch(0x1F600)}, "a€😀"},
        {"other values", txt("a"), {tg("t"), [] { return none::push(); }}, "a<t>none"},
    };
    for (const Case& c : cases) {
        test::StackScope scope;
        Cell* first = c.first();
        // The new-line marker is set on the first value, so the check below shows join_forms
        // carries it to its result.
        first->header |= cell::kNewLine;
        // An empty block is made and filled in the loop, because the items come as a vector rather
        // than an initializer list.
        Cell* items = block_of({});
        for (const Make& make : c.items) {
            stack::Mark mark;
            const Cell item = *make();
            mark.restore();
            block::append_cell(items, &item);
        }
        // The first text's whole buffer is kept so the check after joining shows join_forms left
        // it untouched.
        const std::string kept = whole(first);
        Cell* joined = string::join_forms(stack::reserve(), first, items);
        EXPECT_EQ(utf8(joined), c.want) << c.what;
        EXPECT_EQ(cell::head(joined), 0) << c.what;
        EXPECT_TRUE(joined->header & cell::kNewLine) << c.what;
        EXPECT_EQ(whole(first), kept) << c.what;
    }
}

// Texts, characters and integers are measured before they are formed: the joined text is one
// buffer made to size, which never grows, and no scratch text is made.
TEST(StringActions, JoinFormsMakesOneBufferToSize) {
    test::StackScope scope;
    Cell* first = text("row ");
    // txt captures only the pointer from c_str, so the characters must outlive the maker; a static
    // string does.
    static const std::string kLong(200, 'x');
    Cell* items = block_of({nm(1234567), txt(": key-"), nm(-2147483647 - 1), txt(" = "), ch(';'),
                            txt(kLong.c_str()), ch('\n')});
    const memory::Counters before = memory::counters();
    Cell* joined = string::join_forms(stack::reserve(), first, items);
    EXPECT_EQ(memory::counters().allocations - before.allocations, 1u);
    EXPECT_EQ(memory::counters().expansions - before.expansions, 0u);
    // Expected units: "row " 4, 1234567 gives 7, ": key-" 6, the int32_t minimum gives 11
    // ("-2147483648"), " = " 3, ";" 1, the 200 x's, and the line feed 1.
    EXPECT_EQ(string::length(joined), 4 + 7 + 6 + 11 + 3 + 1 + 200 + 1);
}

// ---- Cost by counts ----

// An integer appended at a text's tail is spelled into it: the only buffer made is the text's
// own when it grows, never a scratch text holding the spelling (garbage a loop of puts would
// leave behind for the collector), whatever the text's unit.
TEST(StringActions, AppendedIntegerMakesNoScratchText) {
    test::StackScope scope;
    struct Case {
        const char* start;
        int32_t value;
        const char* want;
    };
    // The start texts cover units 1, 2 and 4; the int32_t minimum and maximum are the longest
    // spellings, with 11 and 10 characters.
    const Case cases[] = {
        {"k", 0, "k0"},
        {"k", 1234567, "k1234567"},
        {"", -2147483647 - 1, "-2147483648"},
        {"\xE2\x82\xAC", 2147483647, "\xE2\x82\xAC" "2147483647"},
        {"\xF0\x9F\x98\x80" "abcdefghijklmn", -42, "\xF0\x9F\x98\x80" "abcdefghijklmn-42"},
    };
    for (const Case& c : cases) {
        Cell* s = text(c.start);
        Cell* value = num(c.value);
        const memory::Counters before = memory::counters();
        row().append(s, value, -1, false, 1, true);
        const memory::Counters after = memory::counters();
        // Every allocation during the append must be matched by an expansion of the text, so no
        // separate buffer holds the spelling.
        EXPECT_EQ(after.allocations - before.allocations, after.expansions - before.expansions)
            << c.start << " " << c.value;
        EXPECT_EQ(utf8(s), c.want);
        EXPECT_EQ(cell::head(s), 0);
    }
}


// Appending one character at a time copies each byte a bounded number of times.
TEST(StringActions, ScaleAppendIsAmortisedConstant) {
    test::StackScope scope;
    constexpr int32_t kCount = 10000000;
    Cell* s = string::make_at(stack::reserve(), 16);
    Cell* c = chr('x');
    const memory::Counters before = memory::counters();
    // The same character cell is appended each time, and each append lands at the tail.
    for (int32_t i = 0; i < kCount; i++) row().append(s, c, -1, false, 1, true);
    const memory::Counters after = memory::counters();
    EXPECT_EQ(string::length(s), kCount);
    // A bound of two bytes copied per character holds only if the capacity grows by a factor;
    // growing by a fixed step would copy quadratically.
    EXPECT_LE(after.bytes_copied - before.bytes_copied, 2u * kCount);
    // From a capacity of 16, doubling reaches 10 million within about 20 expansions (16 * 2^20 is
    // about 16.8 million), well under 32.
    EXPECT_LE(after.expansions - before.expansions, 32u);

    // insert at the tail moves the head to the new tail, so repeating it appends.
    Cell* t = string::make_at(stack::reserve(), 16);
    Cell* piece = text("ab");
    const memory::Counters start = memory::counters();
    for (int32_t i = 0; i < kCount / 2; i++) row().insert(t, piece, -1, false, 1, false);
    // length_abs counts from the buffer start; length would read 0, as the head sits at the tail.
    EXPECT_EQ(string::length_abs(t), kCount);
    EXPECT_LE(memory::counters().bytes_copied - start.bytes_copied, 2u * kCount);
}

}  // namespace
}  // namespace nuv
