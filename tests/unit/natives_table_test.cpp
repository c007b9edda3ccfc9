// The natives table: its numbering, registration from the modules' rows, and the comparison
// natives that map onto value-compare.
#include "runtime/evaluator/natives_table.h"

#include <string>

#include "runtime/datatypes/logic.h"
#include "runtime/evaluator/actions_table.h"
#include "tests/unit/support.h"

namespace nuv::test {
namespace {

// Fixture for every test below; each test gets a StackScope for its whole run.
class NativesTable : public ::testing::Test {
  protected:
    void SetUp() override {
        // Builds the table only while it is still empty, so tests running one after another in the
        // same process do not register the rows a second time.
        if (natives::count() == 0) natives::init();
    }
    StackScope scope_;
};

TEST_F(NativesTable, IndexesAndWords) {
    // The table holds exactly kNativeCount entries once built.
    EXPECT_EQ(natives::count(), natives::kNativeCount);
    struct Case {
        natives::NativeId id;
        int32_t index;
        const char* word;
    };
    using N = natives::NativeId;
    // Each case pairs an id with its 1-based index and its word; the ids are numbered by index, so
    // casting one gives its slot, e.g. If is 1 and Apply is 107.
    for (Case c : {Case{N::If, 1, "if"}, {N::RemoveEach, 13, "remove-each"}, {N::IsEqual, 25, "equal?"},
                   {N::IsNan, 62, "NaN?"}, {N::AsPoint2D, 74, "as-point2D"}, {N::Try, 70, "try"},
                   {N::Apply, 107, "apply"}}) {
        EXPECT_EQ(static_cast<int32_t>(c.id), c.index) << c.word;
        EXPECT_STREQ(natives::native_word(c.id), c.word);
    }
    // Valid indexes run from 1 to kNativeCount inclusive; both ends are checked here, and the slot
    // just outside each end is checked below.
    for (int32_t i = 1; i <= natives::kNativeCount; i++) EXPECT_NE(natives::entry(i), nullptr) << i;
    EXPECT_EQ(natives::entry(0), nullptr);
    EXPECT_EQ(natives::entry(natives::kNativeCount + 1), nullptr);
    // Besides the natives, the table keeps a scratch cell, which must be a block.
    ASSERT_NE(natives::scratch(), nullptr);
    EXPECT_TRUE(cell::is(natives::scratch(), TypeId::Block));
}

// Once the runtime has started, every layer's rows together take each index once.
TEST_F(NativesTable, EveryNativeIsBuilt) {
    EXPECT_EQ(natives::count(), natives::kNativeCount);
    for (int32_t index = 1; index <= natives::kNativeCount; index++) {
        EXPECT_NE(natives::entry(index), nullptr) << index;
        EXPECT_STRNE(natives::native_word(static_cast<natives::NativeId>(index)), "") << index;
    }
}

// Each comparison native reads its two operands from argument slots 0 and 1 and leaves its logic
// result in slot 0; an integer ordered against text raises invalid-compare instead.
TEST_F(NativesTable, ComparisonNatives) {
    struct Case {
        natives::NativeId id;
        Cell a, b;
        const char* want;
    };
    using N = natives::NativeId;
    const Case cases[] = {
        {N::IsEqual, int_cell(1), int_cell(1), "true"},
        {N::IsNotEqual, int_cell(1), int_cell(2), "true"},
        {N::IsStrictEqual, int_cell(1), int_cell(1), "true"},
        {N::IsLesser, int_cell(1), int_cell(2), "true"},
        {N::IsGreater, int_cell(1), int_cell(2), "false"},
        {N::IsLesserOrEqual, int_cell(2), int_cell(2), "true"},
        {N::IsGreaterOrEqual, int_cell(1), int_cell(2), "false"},
        {N::IsEqual, int_cell(1), *text("a"), "false"},
        {N::IsNotEqual, int_cell(1), *text("a"), "true"},
        {N::IsLesser, int_cell(1), *text("a"), "error invalid-compare"},
    };
    for (const Case& c : cases) {
        StackScope scope;
        // Starting the frame at the current top makes the two pushes below become arguments 0 and
        // 1.
        stack::g_args.base = stack::g_args.top;
        stack::push(&c.a);
        stack::push(&c.b);
        std::string got = outcome([&] {
            // The result is read back from argument 0, which the native overwrites with its logic.
            natives::entry(static_cast<int32_t>(c.id))(true, nullptr);
            return std::string(logic::get(stack::arg(0)) ? "true" : "false");
        });
        // The native's word names the failing case.
        EXPECT_EQ(got, c.want) << natives::native_word(c.id);
    }
}

}  // namespace
}  // namespace nuv::test
