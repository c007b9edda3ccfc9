// The start-up texts: every text of the boot image's table gives a copy of its block whatever
// order the texts are asked in, asked again or not, without lexing; a text the table lacks is
// lexed.
#include <string>
#include <vector>

#include "runtime/roots.h"
#include "runtime/syntax/lexer.h"
#include "runtime/syntax/start_texts.h"
#include "tests/unit/eval_support.h"

namespace nuv {
namespace {

// The image's table: root values in pairs, a text then its block.
NodeId image_table() {
    for (const int32_t i : roots::image_roots())
        if (cell::is(roots::root_cell(i), TypeId::Paren)) return cell::node(roots::root_cell(i));
    return 0;
}

TEST(StartTextsTest, EveryTextGivesItsBlockInAnyOrderWithoutLexing) {
    const NodeId table = image_table();
    ASSERT_NE(table, 0u);
    const int32_t n = block::count(table);
    ASSERT_GT(n, 8);
    std::vector<int32_t> order;
    for (int32_t i = n - 2; i >= 0; i -= 2) order.push_back(i);  // last first: never the next one
    for (int32_t i = 0; i < n; i += 2) order.push_back(i);      // then in order, each once more
    for (int32_t i = 0; i < n; i += 4) order.push_back(i);      // then every other one
    const uint64_t lexed = lexer::runs_started();
    for (const int32_t i : order) {
        test::StackScope scope;
        const Cell text = block::at(table, i);
        const Cell listed = block::at(table, i + 1);
        const std::string wanted = test::mold_value(listed);
        const Cell* got = start_texts::push(string::to_std_utf8(&text));
        EXPECT_EQ(test::mold_value(*got), wanted) << string::to_std_utf8(&text);
        EXPECT_NE(cell::node(got), cell::node(&listed));  // a copy
    }
    EXPECT_EQ(lexer::runs_started(), lexed);
    test::StackScope scope;
    EXPECT_EQ(test::mold_value(*start_texts::push("no such [text]")), "[no such [text]]");
    EXPECT_EQ(lexer::runs_started(), lexed + 1);
}

}  // namespace
}  // namespace nuv
