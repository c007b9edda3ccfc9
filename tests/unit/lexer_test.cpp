// The lexer: every token class loaded or rejected with its syntax error, the transcode modes,
// line counting and new-line markers, the shared buffers, events through the C++ hook, and
// the number scanners of `to` and `make`.
#include "runtime/syntax/lexer.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/float.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/money.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/number_scan.h"
#include "runtime/stack.h"
#include "tests/unit/support.h"

namespace nuv {
namespace {

using T = TypeId;

// Molds a non-block value into text through the mold function in its type's registry row. A type
// whose row has none is shown as its type name and its three payload words in hex, so a test still
// prints something it can compare.
std::string mold_of(const Cell& value) {
    // A local copy is needed because the mold function takes a non-const cell pointer, while the
    // caller's value is const.
    Cell v = value;
    const TypeId t = cell::type_of(&v);
    auto fn = registry::row(t).mold;
    if (!fn) {
        char payload[64];
        std::snprintf(payload, sizeof payload, "%s<%08X %08X %08X>", type_name(t), v.w1, v.w2,
                      v.w3);
        return payload;
    }
    // The scope releases the reserved buffer when the function returns, so the text is converted
    // to a std::string before that happens.
    test::StackScope scope;
    Cell* buffer = string::make_at(stack::reserve(), 16);
    // Every boolean flag is false and no length limit applies, so this is the plain mold.
    // TextToMoney passes true in the second flag to get the mold/all form.
    fn(&v, buffer, false, false, false, nullptr, kNoLimit, 0);
    return string::to_std_utf8(buffer);
}

// Blocks and paths are shown item by item (their own mold is another module's); every other
// value through its mold slot, or as its type and payload while it has none.
std::string show(const Cell& value) {
    // Each listed type sets its prefix, suffix and separator. A set-path, for example, has no
    // prefix and the suffix ":", so a/b/c: comes back as it was written.
    const char* open = nullptr;
    const char* close = "";
    const char* separator = " ";
    switch (cell::type_of(&value)) {
    case T::Block: open = "[", close = "]"; break;
    case T::Paren: open = "(", close = ")"; break;
    case T::Path: open = "", separator = "/"; break;
    case T::LitPath: open = "'", separator = "/"; break;
    case T::GetPath: open = ":", separator = "/"; break;
    case T::SetPath: open = "", close = ":", separator = "/"; break;
    default: return mold_of(value);
    }
    std::string text = open;
    const Cell block = value;
    // Items are walked from the cell's head, and head is added to i because rs_abs_at takes an
    // absolute index. Nested blocks recurse, giving text such as "[a [b (c)] none]".
    for (int32_t i = 0, n = block::rs_length(&block); i < n; i++) {
        if (i) text += separator;
        text += show(*block::rs_abs_at(&block, cell::head(&block) + i));
    }
    return text + close;
}

std::string text_of(const Cell& c) {
    // A datatype cell keeps its type id in w1, so an error argument such as the invalid datatype
    // comes out as "integer!". Every other argument is read as a string.
    if (cell::is(&c, T::Datatype)) return type_name(static_cast<TypeId>(c.w1));
    return string::to_std_utf8(&c);
}

// The raised error as "!id", then for syntax errors arg2 of invalid and missing (the datatype
// or the missing character) and arg1 (the line).
std::string raised_text() {
    const RaisedError& e = raised();
    std::string text = std::string("!") + err_word(e.id);
    if (e.id == Err::Invalid || e.id == Err::Missing) text += " " + text_of(e.args[1]);
    if (err_category(e.id) == ErrCategory::Syntax) text += " " + text_of(e.args[0]);
    return text;
}

Cell* text_cell(const std::string& utf8) {
    return string::load_new(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size(),
                            string::kUtf8);
}

// The source loaded by the C++ entry and shown, or the error it raised.
std::string load(const std::string& source, const lexer::Options& options = {}) {
    // The scope frees the reserved result on return. show runs inside the return expression,
    // before the scope's destructor, so the value is still live while it is shown.
    test::StackScope scope;
    Cell* result = stack::reserve();
    // A syntax error unwinds as Unwind; catching it turns the raised error into comparable text
    // instead of failing the test.
    try {
        lexer::transcode(reinterpret_cast<const uint8_t*>(source.data()), source.size(), options,
                         result);
    } catch (const Unwind&) {
        return raised_text();
    }
    return show(*result);
}

// `transcode` with refinements over a string! input, shown.
std::string transcode(const std::string& source, lexer::Refinements r = {}) {
    test::StackScope scope;
    // The input string is made inside the same scope, so it and the result are dropped together
    // when the call returns.
    Cell* input = text_cell(source);
    Cell* result = stack::reserve();
    try {
        lexer::run_transcode(input, r, result);
    } catch (const Unwind&) {
        return raised_text();
    }
    return show(*result);
}

// One case: the source text, and either its shown value or its error text as raised_text builds
// it.
struct Row {
    std::string source;
    std::string want;
};

void check_rows(const std::vector<Row>& rows) {
    // EXPECT is used rather than ASSERT so every row runs even when one fails, with the failing
    // source printed.
    for (const Row& r : rows) EXPECT_EQ(load(r.source), r.want) << "source: " << r.source;
}

// Integers outside the 32-bit range load as floats. Hex with the h suffix must begin with a digit
// and fit 32 bits, so FFFFFFFFh wraps to -1, and 1E5h is 1*256 + 14*16 + 5 = 485, not an exponent.
TEST(LexerTest, Numbers) {
    check_rows({
        {"2147483647 2147483648 -2147483648 12345678901",
         "[2147483647 2147483648.0 -2147483648 12345678901.0]"},
        {"-2147483649 00000000001 +5 0", "[-2147483649.0 1.0 5 0]"},
        {"1'000 1'000'000", "[1000 1000000]"},
        {"1''000", "!invalid integer! (line 1)"},
        {"0FFh 10h FFFFFFFFh 0Ah ABh 1E5h", "[255 16 -1 10 171 485]"},
        {"Ah", "!invalid word! (line 1)"},
        {"Fh", "!invalid word! (line 1)"},
        {"0h", "!invalid integer! (line 1)"},
        {"1FFFFFFFFh", "!invalid integer! (line 1)"},
        {"-1h", "!invalid integer! (line 1)"},
        {"1'0h", "!invalid integer! (line 1)"},
        {".5 -.5 1e3 1.5E-3 50% 1.5%", "[0.5 -0.5 1000.0 0.0015 50% 1.5%]"},
        {"1. 1'000.5 1.5'5 +.5e1", "[1.0 1000.5 1.55 5.0]"},
        {"1.e5", "!invalid float! (line 1)"},
        {"1e5-3", "!invalid float! (line 1)"},
        {"1.#INF -1.#inf 1.#INFINITY", "[1.#INF -1.#INF 1.#INF]"},
        {"2.#INF", "!invalid float! (line 1)"},
        {"1.#IN", "!invalid float! (line 1)"},
        {"1.#5", "!invalid float! (line 1)"},
        {"1a", "!invalid integer! (line 1)"},
    });
    // NaN compares unequal to itself, so the two NaN spellings are checked with std::isnan on the
    // loaded cells rather than through the row table.
    test::StackScope scope;
    Cell* result = stack::reserve();
    const std::string nan = "1.#NaN -1.#nan";
    // There is no try here: an error would escape as Unwind and fail the test.
    lexer::transcode(reinterpret_cast<const uint8_t*>(nan.data()), nan.size(), {}, result);
    for (int i = 0; i < 2; i++) {
        const Cell* v = block::rs_abs_at(result, i);
        EXPECT_TRUE(cell::is(v, T::Float));
        EXPECT_TRUE(std::isnan(cell::get_double(v)));
    }
    // A float longer than the readers take is invalid.
    EXPECT_EQ(load("0." + std::string(311, '1')), "!invalid float! (line 1)");
}

// Each time is transcoded alone and compared in seconds. 1:75 is 3600 + 75*60 = 8100, shown as
// 2:15:00. With a decimal in the second of two fields, 1:30.5 reads as minutes and seconds, 90.5.
TEST(LexerTest, Times) {
    struct TimeRow {
        const char* source;
        double seconds;
    };
    const TimeRow rows[] = {
        {"10:30", 37800}, {"1:02:03.5", 3723.5}, {"-0:30", -1800},
        {"1:30.5", 90.5}, {"1:75", 8100},        {"1:02:75", 3795},
        {"+1:00", 3600},  {"100:00", 360000},    {"0:0:0.25", 0.25},
    };
    for (const TimeRow& r : rows) {
        test::StackScope scope;
        Cell* result = stack::reserve();
        lexer::Options one;
        // With one set, the result is the first value itself rather than a block, which is why the
        // cell is tested as a time directly.
        one.one = true;
        lexer::transcode(reinterpret_cast<const uint8_t*>(r.source), std::strlen(r.source), one,
                         result);
        EXPECT_TRUE(cell::is(result, T::Time)) << r.source;
        // Exact comparison of doubles holds because each expected value here, such as 0.25 or
        // 3723.5, is exactly representable.
        EXPECT_EQ(cell::get_double(result), r.seconds) << r.source;
    }
    // string_to_float takes "1,5", but the time reader refuses a comma as the decimal mark.
    check_rows({
        {"10:30 1:02:03.5 -0:30 1:30.5 1:75", "[10:30:00 1:02:03.5 -0:30:00 0:01:30.5 2:15:00]"},
        {"1:30,5", "!invalid time! (line 1)"},
        {"1:30:", "!invalid time! (line 1)"},
        {"1:2:3:4", "!invalid time! (line 1)"},
        {"1:2.5:3", "!invalid time! (line 1)"},
        {"1:2e5", "!invalid time! (line 1)"},
    });
}

TEST(LexerTest, Words) {
    // The rows show non-breaking space, ideographic space, zero-width space and U+0085 splitting
    // words like blanks. Malformed UTF-8 inside a word raises invalid word.
    check_rows({
        {"a a: :a 'a /a #a", "[a a: :a 'a /a #a]"},
        {"/ // % %% < <= <> << + - . = ==", "[/ // % %% < <= <> << + - . = ==]"},
        {"-a +a .a a.b a-b? ! & * _ ~ `a |", "[-a +a .a a.b a-b? ! & * _ ~ `a |]"},
        {"größe 日本 \xF0\x9F\x98\x80", "[größe 日本 \xF0\x9F\x98\x80]"},
        {"'a:", "!invalid lit-word! (line 1)"},
        {":a:", "!invalid get-word! (line 1)"},
        {":a:b", "!invalid get-word! (line 1)"},
        {"'a:b", "!invalid lit-word! (line 1)"},
        {"a\xC3", "!invalid word! (line 1)"},
        {"a\xC3\x28", "!invalid word! (line 1)"},
        {"a\x80", "!invalid word! (line 1)"},
        {"#", "!invalid issue! (line 1)"},
        {"#abc #123 #a-b", "[#abc #123 #a-b]"},
        {"/a:", "!invalid refinement! (line 1)"},
        {"a\u00A0b", "[a b]"},
        {"\u3000a\u200Bb\u0085", "[a b]"},
        {"\xC2\xA0", "[]"},
    });
}

// A loaded word is bound in the global context: w1 holds that context, w2 the symbol, and w3, read
// as a signed index, must not be negative.
TEST(LexerTest, WordsAreBoundGlobally) {
    test::StackScope scope;
    Cell* result = stack::reserve();
    const std::string source = "lexer-bound-word";
    lexer::Options one;
    one.one = true;
    lexer::transcode(reinterpret_cast<const uint8_t*>(source.data()), source.size(), one, result);
    ASSERT_TRUE(cell::is(result, T::Word));
    EXPECT_EQ(result->w1, context::global());
    EXPECT_GE(static_cast<int32_t>(result->w3), 0);
    EXPECT_EQ(std::string(symbol::utf8_name(result->w2)), source);
}

TEST(LexerTest, StringsAndChars) {
    check_rows({
        {"\"abc\" \"\" \"a^\"b\" \"a^/b\"", "[\"abc\" \"\" {a\"b} \"a^/b\"]"},
        {"{a{b}c} {a^}b} {a^{b}", "[\"a{b}c\" \"a}b\" \"a{b\"]"},
        {"{a\nb}", "[\"a^/b\"]"},
        {"\"a\nb\"", "!invalid string! (line 1)"},
        {"{abc", "!invalid string! (line 1)"},
        {"{a\n{b}\nc", "!invalid string! (line 3)"},
        {"%{a}b}% %%{x}%% %%{a}% b}%% %{}%", "[\"a}b\" \"x\" \"a}% b\" \"\"]"},
        {"%%{a}%b}%%", "!invalid string! (line 1)"},
        {"%{a}%%", "!invalid string! (line 1)"},
        {"%{a", "!invalid string! (line 1)"},
        {"%{^/}%", "[\"^^/\"]"},
        {"#\"^(41)\" #\"^(tab)\" #\"a\" #\"^\"\" #\"^^\" #\"é\"",
         "[#\"A\" #\"^-\" #\"a\" #\"^\"\" #\"^^\" #\"é\"]"},
        {"#\"ab\"", "!invalid char! (line 1)"},
        {"#\"\"", "!invalid char! (line 1)"},
        {"#\"^(110000)\"", "!invalid char! (line 1)"},
        {"\"^(1234567)\"", "!invalid string! (line 1)"},
        {"\"^(12\"", "!invalid string! (line 1)"},
        {"\"^(xyz)\"", "!invalid string! (line 1)"},
        {"\"^(NULL)^(Back)^(LINE)^(page)^(esc)^(del)\"", "[\"^@^H^/^L^[^~\"]"},
        {"\"a\xC3\"", "!invalid string! (line 1)"},
    });
}

// Binaries in base 16 (by default), 2 or 64; the digits of a byte may be split by blanks; an
// odd count, an incomplete group of bits, an unpadded base-64 group or another base is invalid.
TEST(LexerTest, Binaries) {
    // In base 2, "00000001 1111 0000" gives 01 and then 11110000 = F0, since blanks may split a
    // byte's digits. A comment and a line feed inside #{...} are skipped as well.
    check_rows({
        {"#{00FF} 16#{0a0B} #{} 2#{00000001 1111 0000} 64#{AQID} 64#{AQ==} 64#{AQI=}",
         "[#{00FF} #{0A0B} #{} #{01F0} #{010203} #{01} #{0102}]"},
        {"#{0 1 ;x}\n 2\t3}", "[#{0123}]"},
        {"#{012}", "!invalid binary! (line 1)"},
        {"\n#{0g}", "!invalid binary! (line 2)"},
        {"2#{0000000}", "!invalid binary! (line 1)"},
        {"2#{00000002}", "!invalid binary! (line 1)"},
        {"64#{AQI}", "!invalid binary! (line 1)"},
        {"64#{A===}", "!invalid binary! (line 1)"},
        {"8#{00}", "!invalid binary! (line 1)"},
        {"016#{00}", "!invalid binary! (line 1)"},
        {"#{00", "!invalid binary! (line 1)"},
    });
}

// Every escape decodes to its code point, and "^(...)" escapes set the unit by digit count.
TEST(LexerTest, Escapes) {
    struct EscapeRow {
        const char* source;
        std::u32string codes;
        uint32_t unit;
    };
    // The NUL is appended as a separate u32string because a length taken from a character pointer
    // would stop at an embedded null. The unit column shows the width chosen: ^(0041) with four
    // digits gives 2 and ^(00041) with five gives 4, though both are A, while ^(FF) with two
    // digits stays at 1.
    const EscapeRow rows[] = {
        {"\"^/^-^^^\"^{^}^~^@\"", U"\n\t^\"{}\x7F" + std::u32string(1, U'\0'), 1},
        {"\"^A^Z^a^z^[^\\^]^_\"", U"\x01\x1A\x01\x1A\x1B\x1C\x1D\x1F", 1},
        {"\"^1^ ^!^é\"", U"1 !é", 2},
        {"\"^(41)^(a)^(FF)\"", U"A\n\xFF", 1},
        {"\"^(0041)\"", U"A", 2},
        {"\"^(1F600)\"", U"\U0001F600", 4},
        {"\"^(00041)\"", U"A", 4},
        {"\"é\"", U"é", 2},
        {"\"\xF0\x9F\x98\x80\"", U"\U0001F600", 4},
        {"{^(tab)}", U"\t", 1},
    };
    for (const EscapeRow& r : rows) {
        test::StackScope scope;
        Cell* result = stack::reserve();
        lexer::Options one;
        one.one = true;
        lexer::transcode(reinterpret_cast<const uint8_t*>(r.source), std::strlen(r.source), one,
                         result);
        ASSERT_TRUE(cell::is(result, T::String)) << r.source;
        std::u32string got;
        // The decoded string is rebuilt code point by code point with char_at, so the comparison
        // does not depend on the storage unit.
        for (int32_t i = 0; i < string::length(result); i++) got += string::char_at(result, i);
        EXPECT_TRUE(got == r.codes) << r.source;
        EXPECT_EQ(string::unit_of(result), r.unit) << r.source;
    }
}

TEST(LexerTest, BlocksParensAndPaths) {
    check_rows({
        {"a/b/c: 'a/b :a/b a/(b)/c a/1", "[a/b/c: 'a/b :a/b a/(b)/c a/1]"},
        {"[a [b (c)] #(none)] ()", "[[a [b (c)] none] ()]"},
        {"a/\"s\"/'w/:g/-1/1.5/#i", "[a/\"s\"/'w/:g/-1/1.5/#i]"},
        {"a/b/1:", "[a/b/1:]"},
        {"a/(b/c)/d", "[a/(b/c)/d]"},
        {"a/b[c]", "[a/b [c]]"},
        {"a/b:/c", "!invalid path! (line 1)"},
        {"a/b:c", "!invalid path! (line 1)"},
        {"'a/b:", "!bad-char (line 1)"},
        {":a/b:", "!bad-char (line 1)"},
        {"a/", "!bad-char (line 1)"},
        {"a/[b]", "!bad-char (line 1)"},
        {"a/ b", "!bad-char (line 1)"},
        {"FFh/x 10h/y", "[255/x 16/y]"},
        {"[a", "!missing ] (line 1)"},
        {"a]", "!missing [ (line 1)"},
        {"(a", "!missing ) (line 1)"},
        {"a)", "!missing ( (line 1)"},
        {"(a]", "!missing [ (line 1)"},
        {"[a)", "!missing ( (line 1)"},
        {"\n\n]", "!missing [ (line 3)"},
        {"[\n[\n", "!missing ] (line 2)"},
        {"a\nb [\n\n(c)\n; ]\n", "!missing ] (line 2)"},
        {"[\n(a\n{\n}\n", "!missing ) (line 2)"},
        {"x\n\n#[a 1\n", "!missing ] (line 3)"},
        {"[a\n]\n\n]", "!missing [ (line 4)"},
        {"#(TRUE) #(none) #(int) #(b) #(False) #(unset) #(integer!) #( logic )",
         "[true none integer! block! false unset integer! logic!]"},
        {"#(foo)", "!malconstruct (line 1)"},
        {"#(tru)", "!malconstruct (line 1)"},
        {"#()", "!malconstruct (line 1)"},
        {"#[a 1 b]", "!invalid map! (line 1)"},
        {"#[[a] 1]", "!invalid map! (line 1)"},
        {"#[#(none) 1]", "!invalid map! (line 1)"},
        {"#[a 1 'b 2 a 3 \"k\" [4]]", "[#[\n    a: 3\n    b: 2\n    \"k\" [4]\n]]"},
        {"[#[] #[1 #[x: 2]]]", "[[#[] #[\n    1 #[\n        x: 2\n    ]\n]]]"},
        {"(x + 1, 3)", "!invalid point2D! (line 1)"},
        {"(a + b, c)", "!invalid word! (line 1)"},
        {"1, 2", "!invalid point2D! (line 1)"},
        {"[1, 2]", "!invalid point2D! (line 1)"},
        {"(a, b)", "!invalid float! (line 1)"},
        {"(1,)", "!invalid point2D! (line 1)"},
        {"(1, 2, 3, 4)", "!invalid point2D! (line 1)"},
        {"(a, [b])", "!invalid point2D! (line 1)"},
        {"(x + 1, [b])", "!invalid point2D! (line 1)"},
        {"(x + 1, a/b)", "!invalid point2D! (line 1)"},
        {"(a b)", "[(a b)]"},
    });
}

// NUL and bytes that cannot start UTF-8 are bad characters even inside a comment. Control bytes
// such as 0x01 and 0x1F are skipped like blanks.
TEST(LexerTest, BadBytes) {
    check_rows({
        {"}", "!bad-char (line 1)"},
        {"a \\", "!bad-char (line 1)"},
        {"\x80", "!bad-char (line 1)"},
        {"\xFF", "!bad-char (line 1)"},
        {"a\n\xC0", "!bad-char (line 2)"},
        {std::string("a\0b", 3), "!bad-char (line 1)"},
        {"/,", "!bad-char (line 1)"},
        {"; comment \xC0", "!bad-char (line 1)"},
        {"\x01\x02 a\x1F", "[a]"},
        {"a ; comment\n b ;", "[a b]"},
    });
}

// Dates in each layout load; a date that names no real day, or a zone the zone field cannot
// hold, is invalid in every layout.
TEST(LexerTest, Dates) {
    // 2020-123 is the 123rd day of a leap year: 31 + 29 + 31 + 30 = 121 days fill January to
    // April, so it is 2-May. Two-digit years 20 and 70 become 2020 and 1970, while a four-digit
    // 0020 stays as written.
    const std::pair<const char*, const char*> rows[] = {
        {"1-Jan-2020", "[1-Jan-2020]"},
        {"2020-01-01T10:00", "[1-Jan-2020/10:00:00]"},
        {"20200101T1030Z", "[1-Jan-2020/10:30:00]"},
        {"20200101T103000+0100", "[1-Jan-2020/10:30:00+01:00]"},
        {"2020-W10-3T10:00", "[4-Mar-2020/10:00:00]"},
        {"2020-123", "[2-May-2020]"},
        {"1/1/20 1-1-70 1-1-0020", "[1-Jan-2020 1-Jan-1970 1-Jan-0020]"},
        {"2020-01-01T10:00-5", "[1-Jan-2020/10:00:00-05:00]"},
        {"1-Jan-2000/10:00+5:30", "[1-Jan-2000/10:00:00+05:30]"},
        // a zone under an hour keeps its sign
        {"1-Jan-2000/10:00-0:15 20200101T1030-0045", "[1-Jan-2000/10:00:00-00:15 1-Jan-2020/10:30:00-00:45]"},
    };
    for (const auto& [source, want] : rows) EXPECT_EQ(load(source), want) << source;
    // The refused zones +16:00 and +1:10 stand beside the accepted ones at :15, :30 and :45.
    for (const char* bad : {"2020-02-30", "1-13-2020", "1-1-2020/24:00", "1-1-2000/10:00+16:00",
                            "1-1-2000/10:00+1:10", "20200101T1030+1600", "2020-W10-3T10:00+16",
                            "2020-000", "2020-W10-8", "1-Foo-2020", "1-1-2020x"})
        EXPECT_EQ(load(bad), "!invalid date! (line 1)") << bad;
}

// Each text-kin value molds back to exactly its source, and scan mode reports its datatype without
// loading it.
TEST(LexerTest, TextKinTypes) {
    struct Row {
        const char* source;
        TypeId type;
    };
    const Row rows[] = {
        {"%file.txt", T::File}, {"%\"a b\"", T::File}, {"<tag a='1'>", T::Tag},
        {"http://example.org", T::Url}, {"a@b.c", T::Email}, {"@ref", T::Ref},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(load(r.source), "[" + std::string(r.source) + "]") << r.source;
        // With scan, transcode answers a datatype, whose shown text is compared with type_name of
        // the expected type.
        EXPECT_EQ(transcode(r.source, {.scan = true}), type_name(r.type)) << r.source;
    }
}

TEST(LexerTest, LinesAndNewLineMarkers) {
    test::StackScope scope;
    Cell* result = stack::reserve();
    const std::string source = "a b\nc [\n d] ; note\ne {x\ny} f";
    lexer::transcode(reinterpret_cast<const uint8_t*>(source.data()), source.size(), {}, result);
    // a b | c [ d ] | e "x^/y" f: the values that start a line carry the marker.
    const bool want[] = {false, false, true, false, true, false, false};
    ASSERT_EQ(block::rs_length(result), 7);
    for (int i = 0; i < 7; i++)
        EXPECT_EQ((block::rs_abs_at(result, i)->header & cell::kNewLine) != 0, want[i])
            << "value " << i;
    // The inner block's first value, d, sits after a line feed, so it carries the marker too.
    const Cell inner = *block::rs_abs_at(result, 3);
    EXPECT_TRUE((block::rs_abs_at(&inner, 0)->header & cell::kNewLine) != 0);
    // Errors name the line they are found on, line feeds in strings and comments counted.
    EXPECT_EQ(load("{a\nb} ; c\n\"x\"\n 1a"), "!invalid integer! (line 4)");
}

TEST(LexerTest, SyntaxErrorArguments) {
    test::StackScope scope;
    Cell* result = stack::reserve();
    const std::string source = "ok\n  1''0 and more text that goes on and on\nnext";
    EXPECT_RAISES(lexer::transcode(reinterpret_cast<const uint8_t*>(source.data()), source.size(),
                                   {}, result),
                  Err::Invalid);
    const RaisedError& e = raised();
    ASSERT_EQ(e.argc, 3);
    EXPECT_EQ(string::to_std_utf8(&e.args[0]), "(line 2)");
    EXPECT_TRUE(cell::is(&e.args[1], T::Datatype));
    EXPECT_EQ(e.args[1].w1, static_cast<uint32_t>(T::Integer));
    // The expected text is 30 bytes: "1''0" and five words with their spaces, cut inside "on".
    EXPECT_EQ(string::to_std_utf8(&e.args[2]), "1''0 and more text that goes o");
    // The shown text stops at a line feed, and keeps a character that straddles 30 bytes.
    const std::string wide = "\"" + std::string(28, 'x') + "日本\n";
    EXPECT_RAISES(
        lexer::transcode(reinterpret_cast<const uint8_t*>(wide.data()), wide.size(), {}, result),
        Err::Invalid);
    EXPECT_EQ(string::to_std_utf8(&raised().args[2]), "\"" + std::string(28, 'x') + "日");
    const std::string bad = "}abc";
    EXPECT_RAISES(
        lexer::transcode(reinterpret_cast<const uint8_t*>(bad.data()), bad.size(), {}, result),
        Err::BadChar);
    // A bad-char error carries two arguments: the line, and the text from the bad character, here
    // running to the end of input.
    EXPECT_EQ(raised().argc, 2);
    EXPECT_EQ(string::to_std_utf8(&raised().args[1]), "}abc");
    const std::string missing = "[a\nb";
    EXPECT_RAISES(lexer::transcode(reinterpret_cast<const uint8_t*>(missing.data()), missing.size(),
                                   {}, result),
                  Err::Missing);
    // For missing, args[1] is the missing closer and args[2] the text from the unclosed opener,
    // stopping at the line feed.
    EXPECT_EQ(string::to_std_utf8(&raised().args[1]), "]");
    EXPECT_EQ(string::to_std_utf8(&raised().args[2]), "[a");
}

// next answers the value and the rest of the input as a string. scan and prescan answer only a
// datatype or error!, so "[a" scans as block! without its closer, and empty or blank input gives
// none.
TEST(LexerTest, TranscodeModes) {
    struct ModeRow {
        std::string source;
        lexer::Refinements r;
        const char* want;
    };
    const ModeRow rows[] = {
        {"a b", {}, "[a b]"},
        {"a b", {.one = true}, "a"},
        {"[a] b", {.next = true}, "[[a] \" b\"]"},
        {"a  ", {.next = true}, "[a \"  \"]"},
        {"a b c", {.part = nullptr}, "[a b c]"},
        {"", {}, "[]"},
        {"  ; only a comment\n", {}, "[]"},
        {"", {.one = true}, "none"},
        {"", {.next = true}, "[none \"\"]"},
        {"12", {.scan = true}, "integer!"},
        {"12a", {.scan = true}, "error!"},
        {"a:", {.scan = true}, "set-word!"},
        {"a: b", {.next = true, .scan = true}, "[set-word! \" b\"]"},
        {"[a", {.scan = true}, "block!"},
        {"", {.scan = true}, "none"},
        {"   ", {.prescan = true}, "none"},
        {"1.2.3", {.prescan = true}, "tuple!"},
        {"12a", {.prescan = true}, "error!"},
        {"12 a", {.prescan = true}, "integer!"},
        {"{a}", {.prescan = true}, "string!"},
        {"a/b", {.scan = true}, "path!"},
        {"(1, 2)", {.prescan = true}, "point2D!"},
        {"1:30,5", {.scan = true}, "error!"},
    };
    // Each case goes through the string! input path, so the refinements are exactly those
    // run_transcode receives.
    for (const ModeRow& r : rows) EXPECT_EQ(transcode(r.source, r.r), r.want) << r.source;
}

TEST(LexerTest, TranscodePartAndInto) {
    test::StackScope scope;
    Cell* three = stack::reserve();
    integer::set(three, 3);
    // An integer part counts characters: 3 takes "a b", and a negative part takes nothing.
    EXPECT_EQ(transcode("a b c", {.part = three}), "[a b]");
    Cell* negative = stack::reserve();
    integer::set(negative, -1);
    EXPECT_EQ(transcode("a b c", {.part = negative}), "[]");
    // A position in the input's series: "é" counts one character.
    Cell* input = text_cell("é b c");
    // The pushed copy shares the series. Moving its head to 3 makes it a position with é, space
    // and b before it.
    Cell* tail = stack::push(input);
    cell::set_head(tail, 3);
    Cell* result = stack::reserve();
    lexer::run_transcode(input, {.part = tail}, result);
    EXPECT_EQ(show(*result), "[é b]");
    // Into appends at the block's tail and answers that block.
    Cell* into = block::push_new(4);
    Cell* x = stack::reserve();
    word::make_at(symbol::make_cstr("x"), x);
    block::append_cell(into, x);
    lexer::run_transcode(text_cell("1 2"), {.into = into}, result);
    EXPECT_EQ(show(*result), "[x 1 2]");
    // w2 holds the series node, as binary_of shows, so an equal w2 means the answer is the into
    // block itself.
    EXPECT_EQ(result->w2, into->w2);
}

// A byte series with the type binary!, for the byte-input paths.
Cell* binary_of(const std::string& bytes) {
    // The node gets one byte more than the data, and the tail is set to the byte count so the
    // series holds exactly the given bytes.
    NodeId node = memory::alloc_bytes(bytes.size() + 1);
    memory::SeriesBuf* b = memory::buf(node);
    std::memcpy(b->offset_ptr(), bytes.data(), bytes.size());
    b->tail = b->offset + bytes.size();
    Cell* c = stack::reserve();
    *c = Cell{static_cast<uint32_t>(T::Binary), 0, node, 0};
    return c;
}

TEST(LexerTest, BinaryInput) {
    test::StackScope scope;
    Cell* result = stack::reserve();
    // In UTF-8 the byte-order mark is the three bytes EF BB BF, and it is skipped before loading.
    Cell* bom = binary_of("\uFEFFa b");
    lexer::run_transcode(bom, {}, result);
    EXPECT_EQ(show(*result), "[a b]");
    // Positions count bytes, the mark included.
    lexer::run_transcode(bom, {.next = true}, result);
    // The rest after a starts at byte 4: three bytes of mark plus the single byte of a.
    EXPECT_EQ(cell::head(block::rs_abs_at(result, 1)), 4);
    Cell* short_mark = binary_of("\xEF\xBB");
    // Two bytes of the mark alone are refused as invalid.
    EXPECT_RAISES(lexer::run_transcode(short_mark, {}, result), Err::Invalid);
    Cell* three = stack::reserve();
    integer::set(three, 3);
    // A part of 3 on a binary counts bytes, so "ab " leaves only ab.
    lexer::run_transcode(binary_of("ab cd"), {.part = three}, result);
    EXPECT_EQ(show(*result), "[ab]");
    // A binary position as the part of a string input is of another type.
    EXPECT_RAISES(lexer::run_transcode(text_cell("a b"), {.part = bom}, result), Err::NotSameType);
}

TEST(LexerTest, LoadStringCountsCharacters) {
    test::StackScope scope;
    Cell* result = stack::reserve();
    lexer::Options one;
    one.one = true;
    // load_string answers the characters consumed. With one, it stops after 日本, which is two
    // characters though six bytes; without it, the whole four-character input is read.
    EXPECT_EQ(lexer::load_string(result, text_cell("日本 x"), -1, one), 2);
    EXPECT_EQ(show(*result), "日本");
    EXPECT_EQ(lexer::load_string(result, text_cell("日本 x"), -1, {}), 4);
}

// A hook that records the events it sees as text.
struct Recorder {
    std::string log;
    bool refuse_errors = false;
};
// Each event is logged as its name, then the value's type or, when no type is set, eof or comment,
// then the start and end positions. The names are indexed by event values 1, 2, 4 and 8, with 16
// as close and any other value as error; these are single bits, which options.events combines with
// |.
bool record_event(void* data, lexer::EventInfo& info) {
    auto* r = static_cast<Recorder*>(data);
    static const char* const kNames[] = {"", "prescan", "scan", "", "load", "", "", "", "open"};
    const int e = static_cast<int>(info.event);
    r->log += e <= 8 ? kNames[e] : e == 16 ? "close" : "error";
    r->log += info.type != T::Invalid ? std::string(" ") + type_name(info.type)
              : info.exit_state == static_cast<int>(lexer::Kind::Eof) ? " eof"
                                                                      : " comment";
    r->log += " " + std::to_string(info.start) + "-" + std::to_string(info.end) + "; ";
    // Returning false for an error event declines it, and RefusedErrorsResume shows the run going
    // on afterwards. Every other event answers true.
    return !(info.event == lexer::Event::Error && r->refuse_errors);
}

TEST(LexerTest, EventsInOrder) {
    Recorder r;
    lexer::Options options;
    options.hook = record_event;
    options.hook_data = &r;
    EXPECT_EQ(load("[a]", options), "[[a]]");
    // Opening and closing each report a prescan and then their own event. A word passes through
    // prescan, scan and load, and the end of input finishes the log as eof.
    EXPECT_EQ(r.log,
              "prescan block! 0-1; open block! 0-1; prescan word! 1-2; scan word! 1-2; "
              "load word! 1-2; prescan block! 2-3; close block! 2-3; prescan eof 3-3; ");
    r.log.clear();
    // With the mask set, only open and close reach the hook. The comment and the string's load are
    // not logged, and the close is at byte 5, the last brace.
    options.events =
        static_cast<uint32_t>(lexer::Event::Open) | static_cast<uint32_t>(lexer::Event::Close);
    EXPECT_EQ(load("{a{b}} ;c\n", options), "[\"a{b}\"]");
    EXPECT_EQ(r.log, "open string! 0-1; close string! 5-6; ");
}

TEST(LexerTest, RefusedErrorsResume) {
    Recorder r;
    r.refuse_errors = true;
    lexer::Options options;
    options.hook = record_event;
    options.hook_data = &r;
    options.events = static_cast<uint32_t>(lexer::Event::Error);
    // A hook that leaves the position goes on one character further, as `next input` does.
    EXPECT_EQ(load("a } b 1''0 c", options), "[a b 0 c]");
    EXPECT_EQ(r.log, "error error! 2-2; error integer! 6-6; error error! 7-7; error error! 8-8; ");
    // Values still open at the end close there when their error is declined.
    r.log.clear();
    EXPECT_EQ(load("[a (b", options), "[[a (b)]]");
    // Errors come innermost first: the paren opened at byte 3, then the block at byte 0.
    EXPECT_EQ(r.log, "error paren! 3-3; error block! 0-0; ");
    // A paren that a comma made a point but holds no numbers: its error at the ")" is declined
    // once, and the end of input keeps its values as a paren.
    r.log.clear();
    EXPECT_EQ(load("(;c\n[a] , 2)", options), "[([a] 2)]");
    EXPECT_EQ(r.log, "error point2D! 11-11; error point2D! 0-0; ");
    r.log.clear();
    EXPECT_EQ(load("(;c\n1, 2)", options), "[(1, 2)]");
    EXPECT_EQ(r.log, "");
}

// A hook that runs the lexer again: nested runs share the buffers and keep apart.
bool nested_load(void* data, lexer::EventInfo& info) {
    if (info.event != lexer::Event::Load) return true;
    auto* seen = static_cast<std::string*>(data);
    *seen += std::to_string(lexer::active_runs());
    // A plain local cell, not a stack slot, receives the nested result.
    Cell inner;
    const std::string source = "x [y z]";
    lexer::transcode(reinterpret_cast<const uint8_t*>(source.data()), source.size(), {}, &inner);
    *seen += show(inner);
    return true;
}

TEST(LexerTest, NestedRuns) {
    std::string seen;
    lexer::Options options;
    options.hook = nested_load;
    options.hook_data = &seen;
    options.events = static_cast<uint32_t>(lexer::Event::Load);
    EXPECT_EQ(load("[a b] c", options), "[[a b] c]");
    // Three load events, for a, b and c, each see one active run, the outer one. Once the outer
    // run ends, none are left.
    EXPECT_EQ(seen, "1[x [y z]]1[x [y z]]1[x [y z]]");
    EXPECT_EQ(lexer::active_runs(), 0);
    // A nested string input takes its own room in the UTF-8 buffer.
    test::StackScope scope;
    Cell* result = stack::reserve();
    // The answer is 9, the character count of the whole input with é counted once.
    EXPECT_EQ(lexer::load_string(result, text_cell("[a \"é\"] b"), -1, options), 9);
    EXPECT_EQ(show(*result), "[[a \"é\"] b]");
}

TEST(LexerTest, ValueBufferGrows) {
    std::string source = "[";
    // Every seventh number from 0 is followed by a [x] block, so 0, 7, ..., 2996 make 429 blocks
    // and the outer block holds 3429 values. The last, at index 3428, is 2999, since 2999 mod 7 is
    // 3 and no block follows it.
    for (int i = 0; i < 3000; i++) source += std::to_string(i) + (i % 7 ? " " : " [x] ");
    source += "]";
    test::StackScope scope;
    Cell* result = stack::reserve();
    lexer::transcode(reinterpret_cast<const uint8_t*>(source.data()), source.size(), {}, result);
    EXPECT_GE(lexer::value_buffer_capacity(), 3000u);
    const Cell outer = *block::rs_abs_at(result, 0);
    EXPECT_EQ(block::rs_length(&outer), 3000 + 429);
    EXPECT_EQ(cell::get_int(block::rs_abs_at(&outer, 3000 + 428)), 2999);
}

// Loading allocates the values and the result, nothing per token otherwise.
TEST(LexerTest, NoAllocationPerToken) {
    std::string source;
    // Each repetition gives four values, so 2000 repetitions give 8000.
    for (int i = 0; i < 2000; i++) source += "12 lexer-count-word 1.5 #\"a\" ";
    test::StackScope scope;
    Cell* result = stack::reserve();
    // Loading the first 4 bytes and then the whole source lets the shared buffers grow before
    // counting. The measured third run then shows only what a run itself allocates.
    lexer::transcode(reinterpret_cast<const uint8_t*>(source.data()), 4, {}, result);  // warm up
    lexer::transcode(reinterpret_cast<const uint8_t*>(source.data()), source.size(), {}, result);
    const uint64_t before = memory::counters().allocations;
    lexer::transcode(reinterpret_cast<const uint8_t*>(source.data()), source.size(), {}, result);
    // The bound of two holds however many tokens are read, here 8000 values.
    EXPECT_LE(memory::counters().allocations - before, 2u);
    EXPECT_EQ(block::rs_length(result), 8000);
}

TEST(LexerTest, LongStringInput) {
    std::string source;
    for (int i = 0; i < 30000; i++) source += "é ";  // beyond the shared UTF-8 buffer's room
    test::StackScope scope;
    Cell* result = stack::reserve();
    // Each "é " is two characters and three bytes, so 30000 pairs give 60000 characters consumed
    // and 30000 words.
    EXPECT_EQ(lexer::load_string(result, text_cell(source), -1, {}), 60000);
    EXPECT_EQ(block::rs_length(result), 30000);
}

// Each text is written in units of 1, 2 and 4 bytes and scanned with its length in characters. An
// out-of-range value reports too large, while trailing junk, an empty text, a lone sign or a
// leading blank are invalid, even after too many digits, as "-2147483648a" shows.
TEST(LexerTest, TextToInteger) {
    struct IntRow {
        const char* text;
        int32_t value;
        int32_t error;  // 0: none
    };
    const IntRow rows[] = {
        {"1'000'000", 1000000, 0},
        {"-2147483648", INT32_MIN, 0},
        {"2147483647", INT32_MAX, 0},
        {"+5", 5, 0},
        {"0", 0, 0},
        {"12a", 0, number_scan::kInvalid},
        {"99999999999", 0, number_scan::kTooLarge},
        {"2147483648", 0, number_scan::kTooLarge},
        {"-21474836480", 0, number_scan::kTooLarge},
        {"-2147483648a", 0, number_scan::kInvalid},
        {"", 0, number_scan::kInvalid},
        {"-", 0, number_scan::kInvalid},
        {" 1", 0, number_scan::kInvalid},
    };
    for (const IntRow& r : rows) {
        for (uint32_t unit : {1u, 2u, 4u}) {
            std::vector<uint8_t> units;
            for (const char* p = r.text; *p; p++) {
                uint8_t u[4];
                // put_char stores the character at u in the given unit width, so each character
                // takes exactly unit bytes of the vector.
                string::put_char(u, unit, static_cast<uint8_t>(*p));
                units.insert(units.end(), u, u + unit);
            }
            int32_t error = 0;
            int32_t v = number_scan::text_to_integer(
                units.data(), static_cast<int32_t>(std::strlen(r.text)), unit, &error);
            EXPECT_EQ(error, r.error) << r.text << " unit " << unit;
            // The value is checked only when no error was expected.
            if (!r.error) {
                EXPECT_EQ(v, r.value) << r.text << " unit " << unit;
            }
        }
    }
}

// A comma serves as the decimal mark, and ' separators are skipped. An exponent that overflows is
// still valid and gives HUGE_VAL, 312 digits are taken and 313 refused, and a refused text returns
// NaN.
TEST(LexerTest, StringToFloat) {
    struct FloatRow {
        std::u32string text;
        double value;
        bool valid;
    };
    const FloatRow rows[] = {
        {U"1,5", 1.5, true},
        {U"1'000.25", 1000.25, true},
        {U"-1.5e3", -1500, true},
        {U".5", 0.5, true},
        {U"1", 1, true},
        {U"1e400", HUGE_VAL, true},
        {U".", 0, false},
        {U"-.", 0, false},
        {U"+-1", 0, false},
        {U"", 0, false},
        {U"1é", 0, false},
        {U"1.5x", 0, false},
        {std::u32string(312, U'1'), HUGE_VAL, true},
        {std::u32string(313, U'1'), 0, false},
    };
    for (const FloatRow& r : rows) {
        for (uint32_t unit : {2u, 4u}) {
            std::vector<uint8_t> units(r.text.size() * unit);
            for (size_t i = 0; i < r.text.size(); i++)
                string::put_char(units.data() + i * unit, unit, r.text[i]);
            int32_t error = 0;
            double v = number_scan::string_to_float(
                units.data(), static_cast<int32_t>(r.text.size()), unit, &error);
            const bool valid = error == 0;
            // The text's length is streamed instead of the text, since the stream does not take a
            // u32string.
            EXPECT_EQ(valid, r.valid) << r.text.size() << " unit " << unit;
            if (r.valid) EXPECT_EQ(v, r.value);
            else EXPECT_TRUE(std::isnan(v));
        }
    }
}

// Money text in every unit width: what the scanner takes and what it refuses.
TEST(LexerTest, TextToMoney) {
    test::StackScope scope;
    // Only ASCII text is used, so each character is its byte followed by zero bytes that fill out
    // the unit.
    const struct {
        const char* text;
        const char* want;  // mold/all, or nullptr when invalid
    } rows[] = {
        {"$1.50", "$1.50000"},
        {"-$2", "-$2.00000"},
        {"USD$12'345.67", "USD$12345.67000"},
        {"12", "$12.00000"},
        {"US$1", nullptr},
        {"$", nullptr},
        {"$1.", nullptr},
        {"$'1", nullptr},
        {"", nullptr},
        {"$1.123456", nullptr},
        {"$123456789012345678", nullptr},
    };
    // A three-letter prefix before $ is taken, but US$ is refused, and a bare number becomes
    // money. More than five decimals or 18 integer digits are refused.
    for (const auto& r : rows) {
        for (uint32_t unit : {1u, 2u, 4u}) {
            std::vector<uint8_t> units;
            for (const char* p = r.text; *p; p++) {
                units.push_back(static_cast<uint8_t>(*p));
                for (uint32_t i = 1; i < unit; i++) units.push_back(0);
            }
            int32_t error = 0;
            Cell result{};
            number_scan::text_to_money(units.data(), static_cast<int32_t>(std::strlen(r.text)),
                                       unit, &error, &result);
            if (!r.want) {
                // Invalid input is judged only by the error code; the result cell is not
                // inspected.
                EXPECT_EQ(error, number_scan::kInvalid) << r.text << " unit " << unit;
                continue;
            }
            ASSERT_EQ(error, 0) << r.text << " unit " << unit;
            Cell* buffer = string::make_at(stack::reserve(), 16);
            // The second flag set to true gives the mold/all form, with five decimal places, as
            // every expected text shows.
            money::mold(&result, buffer, false, true, false, nullptr, kNoLimit, 0);
            EXPECT_EQ(string::to_std_utf8(buffer), r.want) << r.text << " unit " << unit;
        }
    }
}

}  // namespace
}  // namespace nuv
