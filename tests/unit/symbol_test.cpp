// The symbol table: interning, case-variant aliases (also after the table grows), the boot
// variant, names and cached strings, the compare slot, and lookups that allocate nothing.
#include "runtime/datatypes/symbol.h"

#include <cstring>
#include <string>
#include <vector>

#include "runtime/datatypes/block.h"
#include "runtime/datatypes/string.h"
#include "runtime/hash.h"
#include "runtime/hashtable.h"
#include "runtime/memory.h"
#include "tests/unit/support.h"

namespace nuv {
namespace {

// Fixture: each test holds a test::StackScope for its whole run, so the values it pushes on the
// stack stay in that scope until the test ends.
class Symbol : public ::testing::Test {
protected:
    test::StackScope keep;
};
using SymbolScale = Symbol;

// Shorthand used throughout: it interns a C string through symbol::make_cstr and returns the id,
// and repeated calls with one spelling return the same id.
SymId intern(const char* s) { return symbol::make_cstr(s); }

// Three spellings of one name get three distinct ids. The first one interned becomes the canonical
// id, and the later variants record it as their alias. So resolve maps all three to `lower`, while
// each id keeps its own exact spelling and length.
TEST_F(Symbol, CaseVariantsAliasTheFirstSpelling) {
    const SymId lower = intern("sym-foo");
    const SymId upper = intern("SYM-FOO");
    const SymId mixed = intern("Sym-Foo");
    struct Row {
        const char* spelling;
        SymId id;
        int32_t alias;
    };
    // The first spelling carries kNoAlias, and the two later spellings carry lower's id as their
    // alias.
    const Row rows[] = {{"sym-foo", lower, symbol::kNoAlias},
                        {"SYM-FOO", upper, static_cast<int32_t>(lower)},
                        {"Sym-Foo", mixed, static_cast<int32_t>(lower)}};
    EXPECT_NE(lower, upper);
    EXPECT_NE(upper, mixed);
    for (const Row& r : rows) {
        // Interning an exact spelling again returns that spelling's own id, not the canonical one.
        EXPECT_EQ(intern(r.spelling), r.id) << r.spelling << ": an exact match wins";
        EXPECT_EQ(symbol::get_alias(r.id), r.alias) << r.spelling;
        EXPECT_EQ(symbol::resolve(r.id), lower) << r.spelling;
        EXPECT_STREQ(symbol::utf8_name(r.id), r.spelling);
        EXPECT_EQ(symbol::name_length(r.id), std::strlen(r.spelling));
    }
}

// New ids run on from count(): if count() is 100 before, the two new names get 101 and 102 and
// count() becomes 102. So an id equals the table's count just after it goes in.
TEST_F(Symbol, NewSpellingsGetConsecutiveIds) {
    const uint32_t before = symbol::count();
    const SymId a = intern("sym-consecutive-a");
    const SymId b = intern("sym-consecutive-b");
    EXPECT_EQ(a, before + 1);
    EXPECT_EQ(b, before + 2);
    EXPECT_EQ(symbol::count(), before + 2);
    // Each id's entry is a cell of type Symbol.
    EXPECT_TRUE(cell::is(symbol::entry(a), TypeId::Symbol));
}

// Case folding touches only the ASCII letters. The accented pair, the bracket pair and the @/`
// pair each differ by 0x20 in one byte, as ASCII case does, yet stay unrelated names. A name
// holding non-ASCII bytes still aliases when its differing bytes are ASCII letters.
TEST_F(Symbol, OnlyAsciiLettersFold) {
    struct Row {
        const char* first;
        const char* second;
        bool alias;
    };
    const Row rows[] = {
        {"sym-\xC3\xA9t\xC3\xA9", "sym-\xC3\x89T\xC3\x89", false},  // accented capitals
        {"sym-[x]", "sym-{x}", false},                              // 0x5B and 0x7B
        {"sym-@at", "sym-`at", false},
        {"sym-x\xC3\xA9", "SYM-X\xC3\xA9", true},
    };
    for (const Row& r : rows) {
        const SymId a = intern(r.first);
        const SymId b = intern(r.second);
        EXPECT_NE(a, b) << r.first << " / " << r.second;
        // In every row the two spellings get separate ids, and b resolves to a exactly when the
        // row expects an alias.
        EXPECT_EQ(symbol::resolve(b) == a, r.alias) << r.first << " / " << r.second;
    }
}

// make_cstr_boot returns the existing id for any case variant of a known name and adds no entry
// for the variant, so count() is unchanged. An unknown name still gets the next id, with no alias.
TEST_F(Symbol, BootVariantRecordsNoSpelling) {
    const SymId first = intern("sym-boot-name");
    const uint32_t before = symbol::count();
    EXPECT_EQ(symbol::make_cstr_boot("SYM-BOOT-NAME"), first);
    EXPECT_EQ(symbol::make_cstr_boot("sym-boot-name"), first);
    EXPECT_EQ(symbol::count(), before);
    const SymId fresh = symbol::make_cstr_boot("sym-boot-fresh");
    EXPECT_EQ(fresh, before + 1);
    EXPECT_EQ(symbol::get_alias(fresh), symbol::kNoAlias);
}

// One name interned from raw UTF-8 bytes, from a C string and from a string value must land on one
// id. The string starts with unit 1 and must have unit 2 after 0xED and 0x20AC are appended, so
// make_string reads the wider units and encodes them to the same UTF-8 bytes.
TEST_F(Symbol, Utf8AndStringInterning) {
    const char* text = "sym-d\xC3\xAD" "a-\xE2\x82\xAC";  // two-byte and three-byte characters
    const SymId id = symbol::make_utf8(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
    EXPECT_EQ(intern(text), id);
    Cell s{};
    string::make_at_unit(&s, 16, 1);
    const char32_t cps[] = {U's', U'y', U'm', U'-', U'd', 0xED, U'a', U'-', 0x20AC};
    for (char32_t cp : cps) string::append_char(cell::node(&s), cp);
    Cell* on_stack = stack::push(&s);
    EXPECT_EQ(string::unit_of(on_stack), 2u);
    EXPECT_EQ(symbol::make_string(on_stack), id);
    // w1 is the string's index. At 4 it skips "sym-", so interning from there gives a separate
    // symbol named by the tail alone.
    on_stack->w1 = 4;  // from the head: "día-€"
    const SymId tail = symbol::make_string(on_stack);
    EXPECT_STREQ(symbol::utf8_name(tail), "d\xC3\xAD" "a-\xE2\x82\xAC");
}

TEST_F(Symbol, SpellingInsideASeriesBuffer) {
    // The text lives in a collected buffer that the new entry's allocations move.
    NodeId bytes = memory::alloc_bytes(64);
    memory::SeriesBuf* b = memory::buf(bytes);
    const char* text = "sym-from-a-series-buffer";
    std::memcpy(b->offset_ptr(), text, std::strlen(text));
    // tail marks the end of the written bytes: the offset plus the 24 bytes of the text.
    b->tail = b->offset + std::strlen(text);
    // The pointer is taken fresh from memory::buf just before the call. The name read back must
    // still match, even though the entry's own allocations may move the buffer.
    const SymId id = symbol::make_utf8(memory::buf(bytes)->offset_ptr(), std::strlen(text));
    EXPECT_STREQ(symbol::utf8_name(id), text);
    EXPECT_EQ(intern(text), id);
}

// The first pass adds 51 names, one of them 300 bytes long. The second pass interns the same names
// again, and the allocation counter must not move, so looking up a known spelling, short or long,
// allocates nothing.
TEST_F(Symbol, KnownSpellingsAllocateNothing) {
    std::vector<std::string> names;
    for (int i = 0; i < 50; i++) names.push_back("sym-known-" + std::to_string(i));
    std::string longer(300, 'q');
    names.push_back(longer);
    for (const std::string& n : names) intern(n.c_str());
    const uint64_t before = memory::counters().allocations;
    for (const std::string& n : names) intern(n.c_str());
    EXPECT_EQ(memory::counters().allocations, before);
}

// Finding a name costs about what finding its empty bucket cost when it went in, 1 / (1 - a) at
// the table's load a then, well spread hashes given: a bound that holds however full earlier
// tests in the process left the table.
TEST_F(Symbol, ScaleProbesPerLookupStaySmall) {
    std::vector<std::string> names;
    for (int i = 0; i < 2000; i++) names.push_back("sym-probe-" + std::to_string(i));
    // The first pass makes sure all 2000 names are in, and the load is read after it. The second
    // pass only looks names up. At load 0.5 the allowance is 1 + 1/(1 - 0.5) = 3 probes per
    // lookup.
    for (const std::string& n : names) intern(n.c_str());
    const hashtable::Record* table = hashtable::record(symbol::table());
    const double load = double(table->count) / table->buckets;
    const uint64_t before = hashtable::counters().probes;
    for (const std::string& n : names) intern(n.c_str());
    const double per_lookup = double(hashtable::counters().probes - before) / names.size();
    EXPECT_LT(per_lookup, 1.0 + 1.0 / (1.0 - load)) << "at load " << load;
}

// Asking for a variant's string builds it once and stores its node in the entry's w2. The
// variant's alias to the canonical spelling is left as it was.
TEST_F(Symbol, CachedStringLeavesTheEntryAlone) {
    const SymId canon = intern("sym-cache-me");
    const SymId id = intern("Sym-Cache-Me");
    const NodeId node = symbol::cached_string(id);
    ASSERT_NE(node, 0u);
    EXPECT_EQ(symbol::cached_string(id), node) << "made once";
    // A String cell built by hand on the cached node, at index 0, reads back the variant's own
    // spelling, not the canonical one.
    Cell s{static_cast<uint32_t>(TypeId::String), 0, node, 0};
    EXPECT_EQ(string::to_std_utf8(&s), "Sym-Cache-Me");
    EXPECT_EQ(symbol::get_alias(id), static_cast<int32_t>(canon));
    EXPECT_EQ(symbol::entry(id)->w2, node);
}

// compare works on copies of symbol entry cells. Equal folds case, and StrictEqual compares raw
// bytes, so b is above B. Same gives 0 only for the same entry and -1 for another spelling. A name
// sorts before a longer name that starts with it. A non-symbol gives kNotComparable.
TEST_F(Symbol, Compare) {
    Cell a = *symbol::entry(intern("sym-cmp-b"));
    Cell a_upper = *symbol::entry(intern("SYM-CMP-B"));
    Cell c = *symbol::entry(intern("sym-cmp-c"));
    Cell longer = *symbol::entry(intern("sym-cmp-bb"));
    Cell number{static_cast<uint32_t>(TypeId::Integer), 0, 1, 0};
    struct Row {
        Cell* x;
        Cell* y;
        CompareOp op;
        int32_t want;
        const char* what;
    };
    const Row rows[] = {
        {&a, &a_upper, CompareOp::Equal, 0, "case-insensitive equal"},
        {&a, &a_upper, CompareOp::StrictEqual, 1, "strict: b > B"},
        {&a, &a, CompareOp::Same, 0, "same entry"},
        {&a, &a_upper, CompareOp::Same, -1, "another spelling"},
        {&a, &c, CompareOp::Lesser, -1, "b < c"},
        {&c, &a_upper, CompareOp::Greater, 1, "c > B folded"},
        {&a, &longer, CompareOp::Equal, -1, "shorter"},
        {&longer, &c, CompareOp::Lesser, -1, "bb < c"},
        {&a, &number, CompareOp::Equal, kNotComparable, "not a symbol"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(symbol::compare(r.x, r.y, r.op), r.want) << r.what;
}

TEST_F(Symbol, BadIdsRaise) {
    // Id 0 and ids past count() raise OutOfRange for entry and name access. resolve returns an
    // unknown id unchanged. make_string rejects a non-string with ExpectArg.
    EXPECT_RAISES(symbol::entry(0), Err::OutOfRange);
    EXPECT_RAISES(symbol::utf8_name(symbol::count() + 1), Err::OutOfRange);
    EXPECT_EQ(symbol::resolve(symbol::count() + 5), symbol::count() + 5);
    Cell number{static_cast<uint32_t>(TypeId::Integer), 0, 1, 0};
    EXPECT_RAISES(symbol::make_string(&number), Err::ExpectArg);
}

TEST_F(Symbol, GrowthKeepsEarlierSpellingsFirstOnTheProbe) {
    // A kind-2 table over copies of the entries of one spelling group, in id order: after it
    // has grown, the group's shared probe sequence meets the spellings in id order.
    const char* group[] = {"sym-order", "SYM-ORDER", "Sym-Order", "sym-ORDER"};
    Cell* b = block::push_new(4);
    for (const char* g : group) {
        Cell e = *symbol::entry(intern(g));
        block::append_cell(b, &e);
    }
    // The Symbols-kind table is built over block b, whose positions 0 to 3 hold the group's four
    // entries.
    NodeId t = hashtable::make(0, b, hashtable::Kind::Symbols, 1);
    for (int i = 0; i < 40; i++) {
        Cell e = *symbol::entry(intern(("sym-order-filler-" + std::to_string(i)).c_str()));
        block::append_cell(b, &e);
        // Each filler is keyed by its block position, 4 + i. Forty of them push the table past its
        // starting size, and the ASSERT checks that it grew beyond 8 buckets.
        hashtable::put_key(t, 4 + i);
    }
    const hashtable::Record* r = hashtable::record(t);
    ASSERT_GT(r->buckets, 8u);
    const uint32_t h = hash::name(reinterpret_cast<const uint8_t*>("sym-order"), 9);
    std::vector<uint32_t> met;
    // The walk follows the lowercase name's probe sequence up to the first empty bucket. The keys
    // met below 4 are the group's entries, and they must come in insertion order 0 to 3.
    for (hashtable::Probe p(h, r->buckets); p.more(); p.next()) {
        const uint32_t* flags = hashtable::words_of(r->flags);
        if (hashtable::bucket_state(flags, p.bucket) == hashtable::Bucket::Empty) break;
        uint32_t pos = hashtable::words_of(r->keys)[p.bucket];
        if (pos < 4) met.push_back(pos);
    }
    EXPECT_EQ(met, (std::vector<uint32_t>{0, 1, 2, 3}));
}

// The global table grows past its first size; a case variant interned afterwards still aliases
// the first spelling, and the table doubled rather than jumping.
TEST_F(SymbolScale, AliasesSurviveGrowth) {
    const SymId first = intern("sym-scale-alias");
    const SymId second = intern("SYM-SCALE-ALIAS");
    const hashtable::Record* r = hashtable::record(symbol::table());
    const uint32_t buckets = r->buckets;
    // bound minus used is the room left before growth. Ten names beyond that force the table to
    // grow, and the growth must exactly double the buckets.
    const uint32_t needed = r->bound - r->used + 10;
    for (uint32_t i = 0; i < needed; i++) intern(("sym-scale-filler-" + std::to_string(i)).c_str());
    r = hashtable::record(symbol::table());
    EXPECT_EQ(r->buckets, 2 * buckets);
    const SymId third = intern("Sym-Scale-Alias");
    EXPECT_EQ(symbol::get_alias(second), static_cast<int32_t>(first));
    EXPECT_EQ(symbol::get_alias(third), static_cast<int32_t>(first));
    EXPECT_EQ(intern("SYM-SCALE-ALIAS"), second);
    // Every 97th filler is checked to still intern to an id that carries its own name after the
    // growth.
    for (uint32_t i = 0; i < needed; i += 97) {
        std::string n = "sym-scale-filler-" + std::to_string(i);
        EXPECT_STREQ(symbol::utf8_name(intern(n.c_str())), n.c_str());
    }
}

}  // namespace
}  // namespace nuv
