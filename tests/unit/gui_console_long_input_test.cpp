// A long input line in the console: a paste and the keys typed after it cost Pango work in
// proportion to what changes, counted by the text layouts' counters (the bytes given to Pango,
// and those bytes times the lines of each layout, which is what Pango's wrapping costs where a
// word is wider than the box). The console face is shown on the window model's screen, with a
// console engine of its own for the metrics to land in.
#include <gtest/gtest.h>

#include <string>

#include "host/gfx/text.h"
#include "tests/unit/eval_support.h"

namespace nuv::test {
namespace {

using host::gfx::text_counters;
using host::gfx::TextCounters;

struct Cost {
    uint64_t paste_wrapping, paste_bytes, key_bytes;
};

class GuiConsoleLongInput : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(eval_text(
                      "set-env \"NUV_TEST_SCREENS\" \"1024x768@96\" system/view/platform/init "
                      "g: gui-console-ctx t: g/terminal c: g/console kept-win: :g/win kept-console: system/console "
                      "system/console: object [size: 0x0] "
                      "cw: make face! [type: 'window offset: 30x30 size: 600x400 text: \"Console\" pane: reduce [c]] "
                      "c/offset: 0x0 c/size: 600x400 view/no-wait cw g/win: cw c/init t/update-cfg g/font none "
                      "t/resize c/size t/adjust-console-size c/size "
                      "key: make event! [type: 'key key: #\"a\"] "
                      // n letters that never repeat, with no space: one word wider than the box
                      "letters: func [n /local s r] [s: make string! n r: 1 loop n [r: r * 1103515245 + 12345 "
                      "// 2147483648 append s #\"a\" + (r // 26)] s] "
                      // an input under way, as ask leaves it when it waits for keys
                      "start-input: func [/local s] [t/clean s: append make string! 8 \">> \" t/line: tail s "
                      "t/add-line s t/pos: 0 t/hist-idx: 0 t/line-pos: length? t/lines t/history: make block! 0 "
                      "t/ask?: true] true"),
                  "true");
    }
    void TearDown() override {
        eval_text("t/ask?: false t/clean unview/only cw g/win: :kept-win "
                  "while [system/view/platform/do-event-loop true] [] system/console: kept-console");
    }
    // What a paste of n letters into an empty input and its repaint cost, and then each of five
    // keys typed at its end with their repaints.
    static Cost cost(int n) {
        EXPECT_EQ(eval_text("start-input write-clipboard letters " + std::to_string(n) + " true"), "true");
        const TextCounters before = text_counters();
        EXPECT_EQ(eval_text("t/paste t/refresh/force length? t/line"), std::to_string(n));
        const TextCounters pasted = text_counters();
        EXPECT_EQ(eval_text("loop 5 [t/press-key key] length? t/line"), std::to_string(n + 5));
        const TextCounters typed = text_counters();
        return {pasted.wrapping - before.wrapping, pasted.bytes - before.bytes, (typed.bytes - pasted.bytes) / 5};
    }
};

TEST_F(GuiConsoleLongInput, APasteCostsInProportionToItsLengthAndAKeyAfterItToWhatItChanges) {
    const Cost small = cost(1000), large = cost(10000);
    EXPECT_GT(small.paste_bytes, 1000u);
    EXPECT_LE(large.paste_bytes, 12 * small.paste_bytes);
    EXPECT_LE(large.paste_wrapping, 12 * small.paste_wrapping);
    EXPECT_GT(small.key_bytes, 1000u);  // the short line is laid out whole at each key
    EXPECT_LE(large.key_bytes, 2 * small.key_bytes);
}

}  // namespace
}  // namespace nuv::test
