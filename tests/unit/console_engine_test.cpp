// The console engine's delimiter check over long and random input, in a runner that keeps the
// engine (this process runs without one): a line added to pending input is checked as a scan of
// the whole input checks it, and a block pasted line by line costs the lexer each line once.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "tests/unit/build_paths.h"
#include "tests/unit/support.h"

namespace nuv::test {
namespace {

// What the code printed in `nuv-run --console -e`, without the collector's stress.
Ended run_engine(const std::string& code) {
    return in_child([&] {
        setenv("NUV_GC_STRESS", "0", 1);
        execl(NUV_RUN_PATH, NUV_RUN_PATH, "--console", "-e", code.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    });
}

// `answers paste whole?` feeds the lines of a paste as eval-command does, up to the check: the
// answer of each check and, while input stays pending, the delimiters open; a check that
// completes or refuses the input starts the next line afresh. With whole? every check scans the
// whole input.
constexpr const char* kAnswers = R"nuv(
c: system/console
answers: func [paste whole? /local b out ok] [
    b: make string! 64
    out: make block! 8
    c/mode: 'mono
    foreach l paste [
        if c/mode = 'mono [clear c/delimiters clear b]
        append append b l lf
        if whole? [c/mode: 'mono]
        ok: c/check-delimiters b
        append/only out reduce [ok either ok [copy c/delimiters] [[]]]
        c/mode: either all [ok not empty? c/delimiters] ['other] ['mono]
    ]
    c/mode: 'mono
    out
]
pending: differ: 0
compare: func [paste /local a] [
    a: answers paste false
    foreach x a [if all [x/1 not empty? x/2] [pending: pending + 1]]
    if a <> answers paste true [
        differ: differ + 1
        if differ < 5 [print mold paste]
    ]
]
)nuv";

TEST(ConsoleEngineScale, ALineCheckedAloneAnswersAsTheWholeInput) {
    // The edge rows of the check, then pastes of lines of random pieces: every construct that
    // may stay open, closers that match or not, commas that make a paren a point, maps whose
    // body the lexer judges at their close, paths, comments, chars and escapes.
    const std::string code = std::string(kAnswers) + R"nuv(
foreach paste [
    ["[" "1 2" "]"] ["(" "1 + 2" ")"] ["#[" "a 1" "]"] ["x: {abc" "def}"] ["<ta" "g>"]
    ["#{12" "34}"] ["%{ab" "cd}%"] ["s: %%{a}%" "b}%%"] ["[1 2)"] ["[" "1)"] ["{a" "" "b}"]
    ["f: func [x] [" "print [x]" "x + 1]"] ["[" "#[a 1]" "]"] ["a/(b" "c)"] ["(1," "2)"]
    ["#[" "a" "]"] ["[" "(" "1, 2)" "]"]
] [compare paste]
pieces: ["[" "]" "(" ")" "#[" "{" "}" "<" ">" "#{" "%{" "}%" "%%{" "}%%" "a" "1" "a/(" "x: "
    "(1, " "2)" {"} ";" " " "/" "'a/b" ":" "%" "#" "^^" "12" "3.4" ")]" "[(" "f [x]" "p/q" "$"
    "@" "(1," "," "1, 2" ", 3)" "(4 ," "e" {"a]"} {#"["} {#")"} "; [" "<b [>" "a:[" "1x2" "#("
    "%{]}%" "{[}"]
random/seed 52
loop 600 [
    paste: make block! 6
    loop random 6 [
        l: make string! 16
        loop (random 5) - 1 [append l pick pieces random length? pieces]
        append paste l
    ]
    compare paste
]
print [differ pending > 300]
)nuv";
    const Ended ended = run_engine(code);
    EXPECT_EQ(ended.out, "0 true\n");
    EXPECT_EQ(ended.status, 0);
}

TEST(ConsoleEngineScale, TenThousandLinesOfOneBlockScanEachLineOnce) {
    // Each line holds two pairs of delimiters, so the events the check hears count the text the
    // lexer scanned: four a line, where scanning the whole input for each line hears about
    // 2 * n * n (200 million). The block then prints cut to the width.
    const Ended ended = run_engine(R"nuv(
c: system/console
c/size: 80x25
heard: 0
check: :c/delimiter-lex
c/delimiter-lex: func [event input type line token] [
    [open close error]
    heard: heard + 1
    check event input type line token
]
c/eval-command "["
loop 9998 [c/eval-command "    (x) [y] 1 + 2"]
print [heard c/cue c/mode]
c/eval-command "]"
c/delimiter-lex: :check
print [heard c/mode]
)nuv");
    // The first line hears its open block and the error of its end; the last, its closer.
    const std::string line = "    (x) [y] 1 + 2";
    EXPECT_EQ(ended.out, "39994 [     other\n== [\n" + line + "\n" + line + "\n" + line + "\n" + line +
                             "...\n39995 mono\n");
    EXPECT_EQ(ended.status, 0);
}

}  // namespace
}  // namespace nuv::test
