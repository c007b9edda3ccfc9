// bitset!: what the language tables cannot reach yet or cannot count: specs given as binary!
// values, the head-byte test, the growth and walk costs, the mold round trip, the largest
// bitset.
#include "runtime/datatypes/bitset.h"

#include <cstring>
#include <string>
#include <vector>

#include "runtime/datatypes/context.h"
#include "runtime/memory.h"
#include "tests/unit/eval_support.h"

namespace nuv {
namespace {

using T = TypeId;

class Bitset : public ::testing::Test {
protected:
    void SetUp() override { test::eval_environment(); }
    test::StackScope scope;
};

// The global word `name` holds a new binary! of the bytes, its head at `head`.
void define_binary(const char* name, const std::vector<uint8_t>& bytes, int32_t head = 0) {
    const NodeId node = memory::alloc_bytes(bytes.size());
    memory::SeriesBuf* b = memory::buf(node);
    if (!bytes.empty()) std::memcpy(b->offset_ptr(), bytes.data(), bytes.size());
    b->tail = b->offset + bytes.size();
    const Cell binary{static_cast<uint32_t>(T::Binary), static_cast<uint32_t>(head), node, 0};
    context::set_global(symbol::make_cstr(name), &binary);
}

TEST_F(Bitset, BinarySpecsAreTheBitArray) {
    define_binary("bin", {0x00, 0x40, 0xFF});
    define_binary("tail-bin", {0x80, 0x01}, 1);
    struct Row {
        const char* code;
        const char* want;
    } rows[] = {
        {"make bitset! bin", "make bitset! #{0040FF}"},
        {"to bitset! bin", "make bitset! #{0040FF}"},
        {"make bitset! tail-bin", "make bitset! #{01}"},
        {"make bitset! reduce ['not bin]", "make bitset! [not #{0040FF}]"},
        {"b: make bitset! reduce ['not bin] reduce [pick b 9 pick b 8 pick b 16 pick b 24]",
         "[false true false true]"},
        {"reduce [pick make bitset! bin 9 pick make bitset! bin 8 pick make bitset! bin 24]",
         "[true false false]"},
        {"make bitset! reduce [1 bin]", "error not-done"},
        {"find make bitset! 8 bin", "error not-done"},
    };
    for (const Row& r : rows) EXPECT_EQ(test::eval_text(r.code), r.want) << r.code;
}

TEST_F(Bitset, TestByteReadsTheBinarysHeadByte) {
    define_binary("bytes", {0x61, 0x62, 0xC8});
    define_binary("empty", {});
    for (const char* spec : {"make bitset! \"a\"", "make bitset! [not \"b\"]"}) {
        test::StackScope keep;
        test::eval_text(std::string("set-a: ") + spec);
        const Cell bits = *context::global_slot(symbol::make_cstr("set-a"));
        Cell bytes = *context::global_slot(symbol::make_cstr("bytes"));
        const bool complemented = bitset::is_complemented(&bits);
        EXPECT_TRUE(bitset::test_byte(&bytes, &bits)) << spec;  // 'a'
        bytes.w1 = 1;
        EXPECT_EQ(bitset::test_byte(&bytes, &bits), false) << spec;  // 'b'
        bytes.w1 = 2;
        EXPECT_EQ(bitset::test_byte(&bytes, &bits), complemented) << spec;  // 200, beyond
        bytes.w1 = 3;
        EXPECT_FALSE(bitset::test_byte(&bytes, &bits)) << spec;  // the tail
        const Cell empty = *context::global_slot(symbol::make_cstr("empty"));
        EXPECT_FALSE(bitset::test_byte(&empty, &bits)) << spec;
    }
}

// Bits appended one after another, each past the stored bytes, grow the buffer by doubling.
TEST_F(Bitset, GrowingBitByBitExpandsLogarithmically) {
    test::eval_text("grown: make bitset! 0");
    const memory::Counters before = memory::counters();
    EXPECT_EQ(test::eval_text("repeat i 20000 [append grown i * 8] length? grown"), "160008");
    const uint64_t expansions = memory::counters().expansions - before.expansions;
    EXPECT_LE(expansions, 16u);
    EXPECT_GE(expansions, 8u);
}

// Ranges whose ends fall inside bytes and span many whole bytes, on both kinds of bitset.
TEST_F(Bitset, LongRanges) {
    EXPECT_EQ(test::eval_text("r: make bitset! [0 - 100000] reduce [length? r pick r [0 - 100000] "
                              "pick r [1 - 99999] pick r [0 - 100001]]"),
              "[100008 true true false]");
    EXPECT_EQ(test::eval_text("r: make bitset! [not 3 - 99996] reduce [pick r [0 - 2] "
                              "pick r [3 - 99996] pick r [99997 - 2147483647] pick r 50000]"),
              "[true false true false]");
}

// The text mold gives reads back as an equal bitset. The lexer's binary! literals come with
// their own module; until they load, there is nothing to read back.
TEST_F(Bitset, DoMoldGivesAnEqualBitset) {
    if (test::outcome([] { return test::eval_text("#{00}"); }) == "error not-done")
        GTEST_SKIP() << "binary! literals do not load yet";
    for (const char* spec : {"\"A\"", "[not \"a\"]", "[]", "[not]", "[0 - 300 1000]", "16",
                             "[not 0 - 7 #\"z\"]"}) {
        const std::string code = std::string("b: make bitset! ") + spec + " b = do mold b";
        EXPECT_EQ(test::eval_text(code), "true") << code;
        const std::string same_text =
            std::string("b: make bitset! ") + spec + " (mold b) = mold do mold b";
        EXPECT_EQ(test::eval_text(same_text), "true") << same_text;
    }
}

TEST_F(Bitset, ScaleTheLargestBitset) {
    // The three globals hold 768 MB: they go when the test ends, so no later test in the
    // process runs its collections over them.
    struct DropGlobals {
        ~DropGlobals() { test::eval_text("big: c: huge: none"); }
    } drop;
    EXPECT_EQ(test::eval_text("big: make bitset! [2147483639] reduce [length? big "
                              "pick big 2147483639 pick big 2147483638 find big [0 - 2147483639]]"),
              "[2147483640 true false none]");
    EXPECT_EQ(test::eval_text("append big [0 - 2147483638] find big [0 - 2147483639]"), "true");
    EXPECT_EQ(test::eval_text("c: complement big reduce [length? c pick c 0 pick c 2147483640 "
                              "mold/part c 30]"),
              "[2147483640 false true \"make bitset! [not #{FFFFFFFFFF\"]");
    EXPECT_EQ(test::eval_text("length? make bitset! 2147483640"), "2147483640");
    EXPECT_EQ(test::eval_text("append big 2147483640"), "error out-of-range");
    define_binary("huge", std::vector<uint8_t>(bitset::kMaxBytes + 1, 0x55));
    EXPECT_EQ(test::eval_text("make bitset! huge"), "error out-of-range");
    Cell from_second = *context::global_slot(symbol::make_cstr("huge"));
    cell::set_head(&from_second, 1);
    context::set_global(symbol::make_cstr("huge"), &from_second);
    EXPECT_EQ(test::eval_text("length? make bitset! huge"), "2147483640");
}

}  // namespace
}  // namespace nuv
