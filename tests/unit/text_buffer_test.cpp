// The library's text buffer: what appending it to a string costs.
#include "library/text_buffer.h"

#include "runtime/memory.h"
#include "tests/unit/support.h"

namespace nuv::test {
namespace {

// A string that takes many small flushes, each finding it full, grows to twice its room each
// time: the bytes copied stay within a few times its length, the growths logarithmic.
TEST(TextBuffer, ManyFlushesIntoOneStringCopyItLinearly) {
    StackScope scope;
    Cell* text = string::make_at(stack::reserve(), 1);
    library::TextBuffer buffer;
    const int n = 20000;
    const memory::Counters before = memory::counters();
    for (int i = 0; i < n; i++) {
        buffer.put(i == n / 2 ? U'\u4e2d' : U'x');
        buffer.append_to(text);
    }
    const memory::Counters after = memory::counters();
    ASSERT_EQ(string::length(text), n);
    EXPECT_EQ(string::char_at(text, n / 2), U'\u4e2d');
    EXPECT_EQ(string::char_at(text, n - 1), U'x');
    EXPECT_LE(after.bytes_copied - before.bytes_copied, uint64_t{4 * 2 * n});
    EXPECT_LE(after.expansions - before.expansions, 20u);
}

}  // namespace
}  // namespace nuv::test
