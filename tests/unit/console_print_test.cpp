// The GUI print hooks: printed values and the runtime's lines reach the terminal's vprint once
// each, through one kept string for runtime text, with tracing off, never on standard output,
// and a vprint that fails loses no text and leaves the runtime as it was.
#include <fstream>
#include <iterator>
#include <string>

#include "console/routines.h"
#include "runtime/datatypes/context.h"
#include "runtime/evaluator/trace.h"
#include "runtime/frames.h"
#include "tests/temp_support.h"
#include "tests/unit/eval_support.h"

namespace nuv {
namespace {

using test::eval_text;

// A terminal whose vprint records what it gets in `vlog` and keeps the last string itself in
// `last-str`, installed with add-gui-print; the stand-in terminal and standard output come back
// when the test ends.
struct PrintHooks : ::testing::Test {
    void SetUp() override {
        ASSERT_EQ(eval_text("saved-terminal: gui-console-ctx/terminal 0"), "0");
        use_vprint("[append/only vlog reduce [copy str lf?] last-str: str]");
        ASSERT_EQ(eval_text("gui-console-ctx/add-gui-print 0"), "0");
        ASSERT_FALSE(output::echo_on());
    }
    void TearDown() override {
        console::remove_gui_print();
        EXPECT_TRUE(output::echo_on());
        EXPECT_EQ(eval_text("gui-console-ctx/terminal: saved-terminal 0"), "0");
    }
    static void use_vprint(const std::string& body) {
        ASSERT_EQ(eval_text("vlog: copy [] gui-console-ctx/terminal: object [box: none vprint: func [str lf?] " +
                            body + "] 0"),
                  "0");
    }
    static std::string vlog() { return eval_text("vlog"); }
};

TEST_F(PrintHooks, RuntimeTextIsMeasuredDecodedAndPassedWithItsFlag) {
    struct Row {
        const char* bytes;
        int64_t length;
        bool new_line;
        const char* wanted;
    };
    const Row rows[] = {
        {"ab\0cd", -1, false, R"([["ab" false]])"},  // up to the zero byte
        {"xyz", 0, true, R"([["" true]])"},           // an empty text keeps its flag
        {"abc", 2, false, R"([["ab" false]])"},
        {"h\xC3\xA9!", 4, true, R"([["hé!" true]])"},
        {"a\xFF\xC3", 3, false, R"([["a��" false]])"},  // malformed: U+FFFD each
    };
    for (const Row& row : rows) {
        use_vprint("[append/only vlog reduce [copy str lf?]]");
        console::rs_print_gui(row.bytes, row.length, row.new_line);
        EXPECT_EQ(vlog(), row.wanted) << "text: " << row.bytes << " length " << row.length;
    }
}

// Runtime text is decoded into one string for the life of the process: after a wide text the
// next one finds it emptied back to single bytes, and no second string is made.
TEST_F(PrintHooks, TheSecondRuntimeTextReusesTheKeptString) {
    console::rs_print_gui("wide \xE2\x98\xBA", -1, false);
    ASSERT_EQ(eval_text("first-str: last-str 0"), "0");
    console::rs_print_gui("plain", -1, false);
    EXPECT_EQ(eval_text("reduce [same? first-str last-str last-str vlog]"),
              R"([true "plain" [["wide ☺" false] ["plain" false]]])");
    const Cell* kept = context::global_slot(symbol::make_cstr("last-str"));
    ASSERT_TRUE(kept && cell::is(kept, TypeId::String));
    EXPECT_EQ(string::unit_of(kept), 1u);
}

// With either stack nearly full, printing raises stack-overflow before vprint runs.
TEST_F(PrintHooks, NearlyFullStacksRaiseStackOverflowAndPrintNothing) {
    const Cell text = *string::load(reinterpret_cast<const uint8_t*>("x"), 1, nullptr, string::kUtf8);
    for (const bool fill_frames : {false, true}) {
        const stack::Mark mark;
        const uint32_t depth = frames::depth();
        std::string got;
        {
            frames::Owner guard(&words::w::anon, frames::kTry);
            const auto kind = guard.run([&] {
                if (fill_frames) {
                    // 50 frames of 20 bytes left: under the 1,200 bytes a print needs.
                    while (frames::g_frames.end - frames::g_frames.top > 50) frames::push_native(&words::w::anon);
                } else {
                    // 70 cells of 16 bytes left: under the 1,280 bytes a print needs.
                    while (stack::g_args.end - stack::g_args.top > 70) stack::reserve();
                }
                console::nuv_print_gui(&text, true);
            });
            got = kind && *kind == UnwindKind::Error ? err_word(raised().id) : "no error";
        }
        frames::set_depth(depth);
        mark.restore();
        EXPECT_EQ(got, "stack-overflow") << (fill_frames ? "frames" : "arguments");
        EXPECT_EQ(vlog(), "[]");
    }
}

// vprint runs with tracing off: a trace run sees the print, none of vprint's own steps.
TEST_F(PrintHooks, ATraceCallbackSeesNothingOfVprint) {
    use_vprint("[append/only vlog reduce [copy str lf?] vprint-ran: true]");
    EXPECT_EQ(eval_text("tlog: copy [] do/trace [print {x}] func [e c o v r f] [append/only tlog c] "
                        "reduce [vlog none? find mold tlog {vprint-ran}]"),
              R"([[["x" true]] true])");
    EXPECT_FALSE(trace::tracing());
}

// One print reaches vprint once, a runtime line once, in the order they come, even when
// add-gui-print has run twice; standard output gets nothing.
TEST_F(PrintHooks, PrintAndARuntimeLineEachReachVprintOnceAndNotStandardOutput) {
    const test::Ended ended = test::in_child([] {
        eval_text("gui-console-ctx/add-gui-print print {x}");
        static constexpr char kLine[] = "runtime line\n";
        output::write_text(kLine, sizeof kLine - 1);
        const std::string log = vlog();
        output::flush();
        std::fprintf(stderr, "|%s", log.c_str());
    });
    EXPECT_EQ(ended.out, R"(|[["x" true] ["runtime line^/" false]])");
    EXPECT_EQ(ended.status, 0);
}

// With the test kit's transcript asked for, add-gui-print opens it for appending, and each text
// vprint gets is appended as it comes, a line feed after one that ends its line; a text that
// never reaches vprint (a terminal without one) is not.
TEST_F(PrintHooks, EachTextVprintGetsIsAppendedToTheTranscript) {
    const std::string path = test::temp_path("transcript.txt");
    std::ofstream(path) << "kept\n";
    const test::Ended ended = test::in_child([&] {
        setenv("NUV_TEST_TRANSCRIPT", path.c_str(), 1);
        eval_text("gui-console-ctx/add-gui-print print {one} prin {tw} prin {o} print [1 + 2]");
        console::rs_print_gui("h\xC3\xA9\n", -1, false);
        console::rs_print_gui("", 0, true);
        eval_text("gui-console-ctx/terminal: object [box: none] print {lost}");
    });
    EXPECT_EQ(ended.status, 0);
    EXPECT_EQ(ended.out, "lost\n");
    std::ifstream file(path, std::ios::binary);
    const std::string got((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, "kept\none\ntwo3\nh\xC3\xA9\n\n");
}

// Whatever vprint raises or throws stays in the hook: print answers as usual, the text goes to
// standard output, an error's report to standard error, and the stacks, the frames and the
// tracing switch are as they were, so the next print reaches a mended vprint.
TEST_F(PrintHooks, AFailingVprintLosesNoTextAndLeavesTheRuntimeSound) {
    struct Row {
        const char* vprint;  // vprint's body, or none for a terminal without one
        const char* wanted;
    };
    const Row rows[] = {
        {"[1 / 0]", "x\n*** Math Error: attempt to divide by zero\n*** Where: /\n*** Near : 1 / 0\n"},
        {"[do make error! {own}]", "x\n*** User Error: own\n*** Where: do\n*** Near : do make error! \"own\"\n"},
        // a throw no catch takes in vprint is an error there
        {"[throw/name 'halt-request 'console]",
         "x\n*** Throw Error: no catch for throw: halt-request\n*** Where: throw\n*** Near : throw/name 'halt-request 'console\n"},
        {"none", "x\n"},
    };
    for (const Row& row : rows) {
        const test::Ended ended = test::in_child([&] {
            if (std::string(row.vprint) == "none") {
                eval_text("gui-console-ctx/terminal: object [box: none]");
            } else {
                use_vprint(row.vprint);
            }
            const stack::Mark mark;
            const uint32_t depth = frames::depth();
            const std::string answer = eval_text("print {x} 7");
            const bool sound = answer == "7" && frames::depth() == depth && stack::g_args.top == mark.top &&
                               !trace::tracing();
            use_vprint("[append/only vlog reduce [copy str lf?]]");
            eval_text("print {y}");
            const std::string log = vlog();
            output::flush();
            std::fprintf(stderr, "%s%s", sound ? "" : "unsound\n", log == R"([["y" true]])" ? "" : log.c_str());
        });
        EXPECT_EQ(ended.out, row.wanted) << "vprint: " << row.vprint;
        EXPECT_EQ(ended.status, 0);
    }
}

}  // namespace
}  // namespace nuv
