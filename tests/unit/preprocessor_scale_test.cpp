// The preprocessor and math over long code: the work they do, weighed by the bytes that edits
// move within buffers, grows with the code rather than with its square; a macro that keeps
// expanding to its own call ends with the preprocessor's report instead of running for ever.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "runtime/memory.h"

#include "tests/unit/eval_support.h"

namespace nuv::test {
namespace {

class PreprocessorScale : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { eval_environment(); }
};

// The code of each case holds `n` repetitions of a piece; it is evaluated at n and at 4n, and
// the bytes moved at 4n may be about four times those at n (a splice that moved the rest of the
// block each time makes it sixteen).
struct Weighed {
    const char* name;
    const char* setup;  // code before the repetitions: a word `b` for the block they go in
    const char* piece;  // appended to b, n times
    const char* run;    // code that then runs over b and answers `wanted`
    const char* wanted;
};

void expect_linear(const Weighed& c, int32_t n) {
    uint64_t moved[2] = {};
    const int32_t counts[2] = {n, 4 * n};
    for (int k = 0; k < 2; k++) {
        const std::string code = std::string(c.setup) + " loop " + std::to_string(counts[k]) + " [append b " +
                                 c.piece + "] " + c.run;
        const uint64_t before = memory::counters().bytes_moved;
        EXPECT_EQ(eval_text(code), c.wanted) << c.name << " at " << counts[k];
        moved[k] = memory::counters().bytes_moved - before;
    }
    EXPECT_LE(moved[1], 5 * moved[0] + 4096) << c.name << ": " << moved[0] << " then " << moved[1];
}

TEST_F(PreprocessorScale, DirectivesMoveTheCodeOnceNotOncePerDirective) {
    const Weighed cases[] = {
        {"kept", "b: make block! 10", "[#if true [x]]", "unique expand-directives/clean b", "[x]"},
        {"dropped", "b: make block! 10", "[#if false [x] y]", "unique expand-directives/clean b", "[y]"},
        {"longer than the directive", "b: make block! 10", "[#either true [a b c d e] [z]]",
         "unique expand-directives/clean b", "[a b c d e]"},
        {"code set and kept", "b: make block! 10", "[#do [v: 1] #do keep [[v w]]]",
         "unique expand-directives/clean b", "[v w]"},
        {"each in a block", "b: make block! 10", "[[#if true [x]] #switch 1 [1 [y]]]",
         "unique expand-directives/clean b", "[[x] y]"},
        {"between macro calls", "b: make block! 10 append b [#macro m: func [] [[k]]]", "[m #if true [x]]",
         "unique expand-directives/clean b", "[k x]"},
    };
    for (const Weighed& c : cases) expect_linear(c, 2000);
}

TEST_F(PreprocessorScale, MathFoldsLongExpressionsInLinearWork) {
    const Weighed cases[] = {
        {"products", "b: make block! 10", "[2 * 3 / 6 *]", "append b 1 math b", "1"},
        {"powers", "b: make block! 10", "[1 **]", "append b 5 math b", "1"},
        {"in parens", "b: make block! 10", "[(2 * 3 ** 0 - 1) *]", "append b 1 math b", "1"},
    };
    for (const Weighed& c : cases) expect_linear(c, 2000);
}

// A named macro whose result holds its own call, at once or after other values, or through a
// directive, expands there again and again: past the depth of a call chain it ends as an
// include cycle does, with the report of a stack overflow and a failure status, under
// expand-directives and under do of a script.
TEST_F(PreprocessorScale, AMacroThatExpandsToItselfEndsWithAReport) {
    const std::string report =
        "*** Preprocessor Error in #macro\n*** Internal Error: stack overflow\n*** Where: #macro\n*** Near : m";
    const char* definitions[] = {
        "#macro m: func [] [[m]] m",
        "#macro m: func [] [[x m]] m",
        "#macro m: func [] [[#if true [m]]] m",
        "#macro m: func [a] [reduce ['m a + 1]] m 0",
    };
    for (const char* definition : definitions) {
        const Ended ended = in_child([&] { eval_text(std::string("expand-directives [") + definition + "]"); });
        EXPECT_EQ(ended.status, 1) << definition;
        EXPECT_EQ(ended.out.substr(0, report.size()), report) << definition;
    }
    const std::filesystem::path script =
        std::filesystem::temp_directory_path() / ("nuv-macro-" + std::to_string(::getpid()) + ".nuv");
    if (FILE* f = std::fopen(script.c_str(), "w")) {
        std::fputs("Nuv []\n#macro m: func [] [[m]]\nprint \"never\"\nm\n", f);
        std::fclose(f);
    }
    const Ended ended = in_child([&] { eval_text("do %" + script.string()); });
    std::filesystem::remove(script);
    EXPECT_EQ(ended.status, 1);
    EXPECT_EQ(ended.out.substr(0, report.size()), report);

    // A result nested no deeper than the limit expands.
    EXPECT_EQ(eval_text("length? expand-directives/clean [#macro m: func [n] [either n < 11000 "
                        "[reduce ['x 'm n + 1]] [[]]] m 0]"),
              "11000");
}

}  // namespace
}  // namespace nuv::test
