// Text layouts in DejaVu Sans Mono at 16 pixels: positions in characters, hit tests by position,
// point and range, wrapping, tabs, line spacing, alignment, runs and drawing, and bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "host/gfx/text.h"
#include "tests/host/text_support.h"

namespace nuv::host::gfx {
namespace {

// Base format for every test: tests copy it and change single fields, so each change is measured
// against the same 16-pixel monospaced text.
TextFormat mono() {
    TextFormat f;
    f.family = "DejaVu Sans Mono";
    f.size = 16;
    return f;
}

// Collects the rectangles that hit_test_range writes into its out-vector, so a test can index or
// count them directly.
std::vector<HitRect> ranges(TextLayout& layout, uint32_t start, uint32_t count) {
    std::vector<HitRect> out;
    layout.hit_test_range(start, count, &out);
    return out;
}

std::vector<LineMetrics> lines_of(TextLayout& layout) {
    std::vector<LineMetrics> out;
    layout.line_metrics(&out);
    return out;
}

// Width of a one-character layout of "M"; the tests take it as the advance of every character in
// this monospaced font, and build expected positions as multiples of it.
float advance() {
    TextLayout m("M", mono(), 0, 0);
    return m.metrics().width;
}

using test::text::Canvas;
using test::text::inked;

// Reads the pixel as red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7; for 0xFFD02020,
// red is 208 (over 150) and green and blue are 32 (under 100), so it counts as reddish.
bool reddish(uint32_t p) { return (p >> 16 & 0xFF) > 150 && (p >> 8 & 0xFF) < 100 && (p & 0xFF) < 100; }

TEST(TextLayout, CharacterPositionsAreMultiplesOfTheAdvance) {
    const float m = advance();
    ASSERT_GT(m, 5);
    TextLayout layout("abcdefgh", mono(), 0, 0);
    ASSERT_EQ(layout.length(), 8u);
    // Position 8 is the end of the text and has only a leading edge. For k = 3 and m = 9.6, the
    // leading edge is at 28.8, and the trailing edge, which is the next character's start, is at
    // 38.4.
    for (uint32_t k = 0; k <= 8; ++k) {
        EXPECT_FLOAT_EQ(layout.hit_test_position(k, false).x, k * m) << k;
        if (k < 8) {
            EXPECT_FLOAT_EQ(layout.hit_test_position(k, true).x, (k + 1) * m) << k;
            EXPECT_FLOAT_EQ(layout.hit_test_position(k, false).width, m) << k;
        }
    }
    EXPECT_FLOAT_EQ(layout.metrics().width, 8 * m);
    EXPECT_EQ(layout.metrics().line_count, 1u);
}

TEST(TextLayout, PointHitsByCharacterAndClampAtEitherEnd) {
    const float m = advance();
    // The emoji is four bytes, yet it counts as one position, so positions count characters rather
    // than bytes.
    TextLayout layout("a\xF0\x9F\x98\x80" "b", mono(), 0, 0);  // a, an emoji, b
    ASSERT_EQ(layout.length(), 3u);
    const float after_emoji = layout.hit_test_position(2, false).x;
    // The trailing edge of the emoji and the leading edge of b share one x.
    EXPECT_FLOAT_EQ(layout.hit_test_position(1, true).x, after_emoji);
    struct Row {
        float x, y;
        uint32_t position;
        bool trailing, inside;
    };
    // Points outside the text still map to the nearest character, with inside false; x and y clamp
    // separately.
    const Row rows[] = {
        {after_emoji + 1, 5, 2, false, true},   // just past the emoji: b's leading half
        {m * 0.25f, 5, 0, false, true},         // a's left half
        {m * 0.75f, 5, 0, true, true},          // a's right half
        {after_emoji + m * 0.9f, 5, 2, true, true},
        {10000, 5, 2, true, false},             // past the end: the last character, trailing
        {-50, 5, 0, false, false},              // before the start
        {m * 0.25f, -40, 0, false, false},      // above
        {after_emoji + 1, 500, 2, false, false},  // below: the last line
    };
    for (const Row& row : rows) {
        const PointHit hit = layout.hit_test_point(row.x, row.y);
        EXPECT_EQ(hit.position, row.position) << row.x << "," << row.y;
        EXPECT_EQ(hit.trailing, row.trailing) << row.x << "," << row.y;
        EXPECT_EQ(hit.inside, row.inside) << row.x << "," << row.y;
    }
    // Positions past the end are the end.
    const PositionHit end = layout.hit_test_position(3, false);
    // A position past the end clamps to the length, 3, and trailing is ignored there.
    const PositionHit past = layout.hit_test_position(1000, true);
    EXPECT_EQ(past.position, 3u);
    EXPECT_FLOAT_EQ(past.x, end.x);
    EXPECT_FLOAT_EQ(end.x, layout.metrics().width);
    // A NaN coordinate must not count as inside the text.
    const PointHit nan = layout.hit_test_point(std::nanf(""), 5);
    EXPECT_FALSE(nan.inside);
}

TEST(TextLayout, WrapsAtWordsInsideTheBox) {
    const float m = advance();
    struct Row {
        float width;
        bool wrap;
        uint32_t lines;
    };
    // A box of four characters splits "aaa bbb" when wrapping is on. A zero, negative or infinite
    // width acts as no box at all, and a 100-character box fits the text, so each of these gives
    // one line.
    const Row rows[] = {{4 * m, true, 2}, {4 * m, false, 1}, {0, true, 1}, {-5, true, 1},
                        {std::numeric_limits<float>::infinity(), true, 1}, {100 * m, true, 1}};
    for (const Row& row : rows) {
        TextFormat f = mono();
        f.wrap = row.wrap;
        TextLayout layout("aaa bbb", f, row.width, 0);
        EXPECT_EQ(layout.metrics().line_count, row.lines) << row.width << " " << row.wrap;
    }
    TextLayout layout("aaa bbb", mono(), 4 * m, 0);
    const std::vector<LineMetrics> lines = lines_of(layout);
    ASSERT_EQ(lines.size(), 2u);
    // The first line keeps the space where it breaks, so it holds 4 characters and the second
    // holds 3.
    EXPECT_EQ(lines[0].length, 4u);
    EXPECT_EQ(lines[1].length, 3u);
    const PositionHit b = layout.hit_test_position(4, false);
    EXPECT_FLOAT_EQ(b.x, 0);
    EXPECT_FLOAT_EQ(b.y, lines[0].height);
    EXPECT_FLOAT_EQ(layout.metrics().height, lines[0].height + lines[1].height);
}

// A word wider than the box breaks where the box ends, as it is: no hyphen is added, so nothing
// is inked past the last character of a broken line. The ink box holds every inked pixel.
TEST(TextLayout, AWordWiderThanTheBoxBreaksWithoutAHyphen) {
    const float m = advance();
    TextLayout layout("abcdefghij", mono(), 4 * m, 0);
    const std::vector<LineMetrics> lines = lines_of(layout);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].length, 4u);
    EXPECT_EQ(lines[1].length, 4u);
    Canvas canvas(200, 80);
    ASSERT_TRUE(layout.draw(canvas.dc(), 10, 5));
    // Right edge of a four-character line, plus a pixel for antialiasing. With m = 9.63,
    // ceil(48.52) is 49, so the edge is 50.
    const int right = static_cast<int>(std::ceil(10 + 4 * m)) + 1;
    // Covers the two full lines only; the third holds just "ij".
    const int bottom = 5 + static_cast<int>(lines[0].height + lines[1].height);
    EXPECT_TRUE(canvas.any(10, right, 5, bottom, inked));
    // No ink to the right of the broken lines, which would be the place of an added hyphen.
    EXPECT_FALSE(canvas.any(right, 200, 0, bottom, inked));
    const HitRect ink = layout.ink_bounds();
    // ink_bounds is relative to the origin the layout is drawn at (10, 5). Floor and ceil widen it
    // to whole pixels before every side outside it is checked for ink.
    const int x0 = static_cast<int>(std::floor(10 + ink.x)), y0 = static_cast<int>(std::floor(5 + ink.y));
    const int x1 = static_cast<int>(std::ceil(10 + ink.x + ink.width));
    const int y1 = static_cast<int>(std::ceil(5 + ink.y + ink.height));
    EXPECT_GT(ink.width, 0);
    EXPECT_FALSE(canvas.any(0, 200, 0, y0, inked));
    EXPECT_FALSE(canvas.any(0, 200, y1, 80, inked));
    EXPECT_FALSE(canvas.any(0, x0, 0, 80, inked));
    EXPECT_FALSE(canvas.any(x1, 200, 0, 80, inked));
    // An empty text has an ink box with no width.
    EXPECT_EQ(TextLayout("", mono(), 0, 0).ink_bounds().width, 0);
}

TEST(TextLayout, TabStopsAndUniformLineSpacing) {
    TextFormat f = mono();
    // In "\tx\ty" the first tab runs from 0 to the stop at 40, where x starts. The x ends near
    // 49.6, so the second tab reaches the next stop, 80, where y starts at position 3.
    f.tab_stop = 40;
    TextLayout tabbed("\tx\ty", f, 0, 0);
    EXPECT_FLOAT_EQ(tabbed.hit_test_position(1, false).x, 40);
    EXPECT_FLOAT_EQ(tabbed.hit_test_position(3, false).x, 80);

    // A set line spacing and baseline replace the font's own for every line, so each line is 30
    // high with its baseline at 24.
    f.line_spacing = 30;
    f.baseline = 24;
    TextLayout spaced("one\ntwo\nthree", f, 0, 0);
    const std::vector<LineMetrics> lines = lines_of(spaced);
    ASSERT_EQ(lines.size(), 3u);
    for (const LineMetrics& line : lines) {
        EXPECT_FLOAT_EQ(line.height, 30);
        EXPECT_FLOAT_EQ(line.baseline, 24);
    }
    EXPECT_EQ(lines[0].length, 4u);  // with its line break
    EXPECT_EQ(lines[2].length, 5u);
    // Position 4 starts "two" on the second line (y 30), and position 8 starts "three" (y 60).
    EXPECT_FLOAT_EQ(spaced.hit_test_position(4, false).y, 30);
    EXPECT_FLOAT_EQ(spaced.hit_test_position(8, false).y, 60);
    EXPECT_FLOAT_EQ(spaced.metrics().height, 90);
    // y = 45 falls in the second line (30 to 60), and x = 1 is before the middle of its first
    // character, so the hit is position 4.
    EXPECT_EQ(spaced.hit_test_point(1, 45).position, 4u);
}

TEST(TextLayout, AlignsInTheBox) {
    const float m = advance();
    struct Row {
        TextAlign align;
        ParagraphAlign paragraph;
        float left, top;
    };
    TextFormat f = mono();
    f.line_spacing = 20;
    // In a 100 by 80 box, "ab" is 2m wide and one 20-pixel line tall. Centred, it sits at left
    // (100 - 2m) / 2 and top (80 - 20) / 2 = 30; far and trailing push it to 100 - 2m and 60.
    const Row rows[] = {{TextAlign::leading, ParagraphAlign::near, 0, 0},
                        {TextAlign::center, ParagraphAlign::center, (100 - 2 * m) / 2, 30},
                        {TextAlign::trailing, ParagraphAlign::far, 100 - 2 * m, 60}};
    for (const Row& row : rows) {
        f.align = row.align;
        f.paragraph = row.paragraph;
        TextLayout layout("ab", f, 100, 80);
        const LayoutMetrics got = layout.metrics();
        EXPECT_FLOAT_EQ(got.left, row.left) << row.left;
        EXPECT_FLOAT_EQ(got.top, row.top) << row.left;
        EXPECT_FLOAT_EQ(layout.hit_test_position(0, false).x, row.left);
        // Point hits subtract the alignment offset: a point one pixel inside the text's corner is
        // still position 0.
        EXPECT_EQ(layout.hit_test_point(row.left + 1, row.top + 1).position, 0u);
        EXPECT_FLOAT_EQ(ranges(layout, 0, 2).at(0).x, row.left);
    }
}

TEST(TextLayout, RangeHitTestGivesARectanglePerLine) {
    const float m = advance();
    TextLayout layout("aaa bbb", mono(), 4 * m, 0);
    // Characters 1 to 5 are a, a, space, b, b. The first rectangle starts at x = m on line one,
    // the second at 0 on line two and is two characters wide.
    const std::vector<HitRect> rects = ranges(layout, 1, 5);  // "aa " then "bb"
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_FLOAT_EQ(rects[0].x, m);
    EXPECT_GE(rects[0].width, 2 * m);  // the space where the line breaks may take no room
    EXPECT_FLOAT_EQ(rects[0].y, 0);
    EXPECT_FLOAT_EQ(rects[1].x, 0);
    EXPECT_FLOAT_EQ(rects[1].width, 2 * m);
    EXPECT_FLOAT_EQ(rects[1].y, rects[0].height);
    // Across a paragraph break: "b", the break, "c".
    TextLayout two("ab\ncd", mono(), 0, 0);
    // The paragraph break adds no width: each of the two rectangles is one character wide.
    const std::vector<HitRect> split = ranges(two, 1, 3);
    ASSERT_EQ(split.size(), 2u);
    EXPECT_FLOAT_EQ(split[0].x, m);
    EXPECT_FLOAT_EQ(split[0].width, m);
    EXPECT_FLOAT_EQ(split[1].x, 0);
    EXPECT_FLOAT_EQ(split[1].width, m);
    EXPECT_FLOAT_EQ(split[1].y, split[0].height);
    // A zero count gives no rectangles, a start past the end gives none, and a count past the end
    // is cut to the text; here that leaves positions 5 and 6, on the second line only.
    EXPECT_EQ(ranges(layout, 2, 0).size(), 0u);
    EXPECT_EQ(ranges(layout, 100, 5).size(), 0u);
    EXPECT_EQ(ranges(layout, 5, 1000).size(), 1u);
}

TEST(TextLayout, ColourRunsPaintOnlyInsideTheirRange) {
    const float m = advance();
    Canvas canvas(200, 80);
    // Positions 0 to 5 are the first line, 6 is the break and 7 to 9 are the second line, so the
    // run from 5 over 4 characters covers column 5 of line one and columns 0 and 1 of line two.
    TextLayout layout("MMMMMM\nMMM", mono(), 0, 0);
    // Later runs win where they overlap: red over 1-4, then black again over 3; a run from 5 to 8
    // colours both paragraphs.
    ASSERT_TRUE(layout.set_colour(1, 4, {1, 0, 0, 1}));
    ASSERT_TRUE(layout.set_colour(3, 1, {0, 0, 0, 1}));
    ASSERT_TRUE(layout.set_colour(5, 4, {1, 0, 0, 1}));
    // A colour channel of 2 is out of range, so the run is refused and the layout is left
    // unchanged.
    EXPECT_FALSE(layout.set_colour(0, 1, {2, 0, 0, 1}));
    ASSERT_TRUE(layout.draw(canvas.dc(), 10, 5));
    const int height = static_cast<int>(lines_of(layout)[0].height);
    struct Row {
        int line, column;
        bool red;
    };
    const Row rows[] = {{0, 0, false}, {0, 1, true}, {0, 2, true}, {0, 3, false}, {0, 4, true},
                        {0, 5, true},  {1, 0, true}, {1, 1, true}, {1, 2, false}};
    for (const Row& row : rows) {
        // Only the inner pixels of a column are tested, one pixel in from each edge, so
        // antialiasing from a neighbour does not count. With m = 9.63 and column 1 this gives 21
        // to 28.
        const int x0 = static_cast<int>(std::ceil(10 + row.column * m)) + 1;
        const int x1 = static_cast<int>(10 + (row.column + 1) * m) - 1;
        const int y0 = 5 + row.line * height, y1 = y0 + height;
        EXPECT_TRUE(canvas.any(x0, x1, y0, y1, inked)) << row.line << "," << row.column;
        EXPECT_EQ(canvas.any(x0, x1, y0, y1, reddish), row.red) << row.line << "," << row.column;
    }
    // Nothing is drawn below the two lines, beyond two pixels of slack.
    EXPECT_FALSE(canvas.any(0, 200, 5 + 2 * height + 2, 80, inked));
}

TEST(TextLayout, UnderlineAndStrikethroughRunsMarkOnlyTheirRange) {
    const float m = advance();
    for (const bool underline : {true, false}) {
        Canvas canvas(200, 40);
        TextLayout layout("....", mono(), 0, 0);
        if (underline)
            layout.set_underline(1, 2, true);
        else
            layout.set_strikethrough(1, 2, true);
        ASSERT_TRUE(layout.draw(canvas.dc(), 0, 0));
        const float baseline = lines_of(layout)[0].baseline;
        // Dots sit on the baseline: above it, only the strike-out marks; below it, only the underline.
        const int y0 = underline ? static_cast<int>(baseline) + 1 : 3;
        const int y1 = underline ? 30 : static_cast<int>(baseline) - 3;
        for (int k = 0; k < 4; ++k) {
            const int x0 = static_cast<int>(std::ceil(k * m)) + 1, x1 = static_cast<int>((k + 1) * m) - 1;
            // Only characters 1 and 2, the run, may carry the mark.
            EXPECT_EQ(canvas.any(x0, x1, y0, y1, inked), k == 1 || k == 2) << underline << " " << k;
        }
    }
}

TEST(TextLayout, LaterRunsReplaceWhatTheyCover) {
    const float m = advance();
    TextFormat big = mono();
    big.size = 32;
    TextLayout wide("M", big, 0, 0);
    const float m32 = wide.metrics().width;
    struct Run {
        uint32_t start, count;
        float size;
    };
    struct Row {
        std::vector<Run> runs;
        int big;  // characters of six at 32 pixels
    };
    // Take the second row: 32 over all six characters, then 16 over 2 and 3, leaves 4 big. In the
    // last row, a start of 5 with a count of 100 is cut to one character, and a run starting past
    // the end still returns true but changes nothing.
    const Row rows[] = {
        {{{1, 2, 32}, {3, 2, 32}, {0, 6, 16}}, 0},  // one run over two
        {{{0, 6, 32}, {2, 2, 16}}, 4},              // one run cut in two
        {{{0, 3, 32}, {2, 3, 16}}, 2},              // the end of one cut off
        {{{3, 3, 32}, {1, 3, 16}}, 2},              // the start of one cut off
        {{{0, 2, 32}, {4, 2, 32}, {1, 4, 32}}, 6},  // joining two
        {{{5, 100, 32}, {100, 5, 16}}, 1},          // cut to the text
    };
    for (const Row& row : rows) {
        TextLayout layout("MMMMMM", mono(), 0, 0);
        for (const Run& run : row.runs)
            ASSERT_TRUE(layout.set_size(run.start, run.count, run.size));
        // Expected width mixes the two advances: for 4 big, 2m + 4 * m32.
        EXPECT_FLOAT_EQ(layout.metrics().width, (6 - row.big) * m + row.big * m32) << row.big;
    }
}

TEST(TextLayout, RunsOfSizeWeightAndFamilyChangeTheMeasure) {
    const float m = advance();
    TextLayout sized("MMMM", mono(), 0, 0);
    ASSERT_TRUE(sized.set_size(2, 2, 32));
    // Allows 2 pixels because the advance at 32 pixels need not be exactly twice the advance at
    // 16.
    EXPECT_NEAR(sized.metrics().width, 2 * m + 2 * advance() * 2, 2.0);
    TextLayout plain("M", mono(), 0, 0);
    // A larger run makes its line taller than a plain line.
    EXPECT_GT(lines_of(sized)[0].height, lines_of(plain)[0].height);
    TextLayout family("iiii", mono(), 0, 0);
    ASSERT_TRUE(family.set_family(0, 4, "DejaVu Sans"));
    // In the proportional family an "i" is narrower than the monospaced advance.
    EXPECT_LT(family.metrics().width, 4 * m);
    TextLayout bad("abc", mono(), 0, 0);
    // A size of 0 or NaN, a weight of 0 or 1001 and an empty family are each refused.
    for (const bool set : {bad.set_size(0, 1, 0), bad.set_size(0, 1, std::nanf("")), bad.set_weight(0, 1, 0),
                           bad.set_weight(0, 1, 1001), bad.set_family(0, 1, "")})
        EXPECT_FALSE(set);
}

TEST(TextLayout, InvalidUtf8IsReplacedAndBadFormatsAreNamed) {
    struct Row {
        const char* text;
        uint32_t length;
    };
    // Each byte that cannot be decoded becomes one replacement character: two bytes give 2, a
    // surrogate 3, a value past the top 4 and a cut-short sequence 2. A valid three-byte sequence
    // is one character.
    const Row rows[] = {{"a\xFF" "b", 3},          {"\xC0\x80", 2},  // overlong
                        {"\xED\xA0\x80", 3},       // a surrogate
                        {"\xF4\x90\x80\x80", 4},   // past U+10FFFF
                        {"\xE2\x82", 2},           // cut short
                        {"\xE2\x82\xAC", 1}};      // valid
    for (const Row& row : rows) {
        TextLayout layout(row.text, mono(), 0, 0);
        EXPECT_EQ(layout.length(), row.length) << row.text;
        EXPECT_EQ(layout.metrics().line_count, 1u);
    }
    // The replacement is stored in the text as the three bytes shown.
    EXPECT_EQ(TextLayout("a\xFF", mono(), 0, 0).text(), "a\xEF\xBF\xBD");

    // Each of the seven formats has one bad field. format_error names the fault, and a layout made
    // with such a format holds no text and no lines.
    std::vector<TextFormat> bad(7, mono());
    bad[0].size = 0;
    bad[1].size = std::nanf("");
    bad[2].size = 20000;
    bad[3].weight = 0;
    bad[4].family = "";
    bad[5].tab_stop = -1;
    bad[6].line_spacing = std::numeric_limits<float>::infinity();
    for (const TextFormat& f : bad) {
        EXPECT_FALSE(format_error(f).empty());
        TextLayout layout("abc", f, 0, 0);
        EXPECT_EQ(layout.length(), 0u);
        EXPECT_EQ(layout.metrics().line_count, 0u);
    }
    EXPECT_TRUE(format_error(mono()).empty());
}

TEST(TextLayout, EachParagraphIsLaidOutOnceAndQueriesReuseTheLines) {
    // Lines of "word é\n", "\r\n" and "\r" breaks mixed: Pango sees each paragraph alone.
    constexpr uint32_t kLines = 5000;
    std::string text;
    const char* breaks[] = {"\n", "\r\n", "\r"};
    for (uint32_t i = 0; i < kLines; ++i)
        text += std::string("word \xC3\xA9") + breaks[i % 3];
    const TextCounters before = text_counters();
    TextLayout layout(text, mono(), 0, 0);
    // 5000 breaks give 5001 lines, the last of them empty.
    ASSERT_EQ(layout.metrics().line_count, kLines + 1);  // the last break opens an empty line
    for (uint32_t k = 0; k < 2000; ++k) {
        layout.hit_test_position(k * 7, k % 2);
        layout.hit_test_point(3, static_cast<float>(k));
    }
    const TextCounters after = text_counters();
    // One Pango layout per paragraph, the empty last one included, and none for the 4000 queries.
    EXPECT_EQ(after.layouts - before.layouts, kLines + 1);
    // 5000 lines of 7 bytes gives 35000 bytes; the break bytes are not counted.
    EXPECT_EQ(after.bytes - before.bytes, kLines * 7);  // the breaks are not given to Pango
    // The lines are built once; the queries reuse them.
    EXPECT_EQ(after.builds - before.builds, 1u);
    // The end sits on the empty last line, 5000 line heights down.
    EXPECT_FLOAT_EQ(layout.hit_test_position(layout.length(), false).y, kLines * lines_of(layout)[0].height);
    // A run sets the lines again, reusing the paragraphs.
    layout.set_underline(0, layout.length(), true);
    layout.metrics();
    layout.metrics();
    EXPECT_EQ(text_counters().builds - after.builds, 1u);
    EXPECT_EQ(text_counters().layouts, after.layouts);
}

}  // namespace
}  // namespace nuv::host::gfx

namespace nuv::host::gfx {
namespace {

// A paragraph of `bytes` bytes or a little more, never repeating itself: words of 1 to 57 letters
// (some wider than a 40-column box), or letters, tabs, spaces and two-byte characters, or one word
// of letters.
std::string paragraph(int kind, size_t bytes, uint32_t seed = 12345) {
    std::string text;
    // Moves the seed and takes its high bits modulo n, so the same seed always gives the same
    // text.
    const auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245 + 12345;
        return (seed >> 16) % n;
    };
    static const char* const pieces[] = {"a", "b", "\xC3\xA9", "\t", " "};
    while (text.size() < bytes) {
        switch (kind) {
        // Kind 0 is a word of 1 to 57 copies of one letter followed by a space; words over 40
        // letters are wider than the test box.
        case 0: text.append(next(57) + 1, static_cast<char>('a' + next(26))), text += ' '; break;
        case 1: text += pieces[next(5)]; break;
        // Kind 2 has no spaces, so it breaks only where the box ends.
        default: text += static_cast<char>('a' + next(26));
        }
    }
    return text;
}

// Lines break greedily: the first line of the text from any line's start is that line. Every
// line of a long paragraph laid out in pieces is checked so against a short text laid out whole.
TEST(TextLayout, ALongParagraphIsLaidOutInPiecesWithTheLinesOfAWholeOne) {
    const float m = advance();
    for (int kind : {0, 1, 2}) {
        // Twenty times the long-paragraph size, so it must be laid out in many pieces.
        const std::string text = paragraph(kind, 20 * kLongParagraph);
        const TextCounters before = text_counters();
        TextLayout pieced(text, mono(), 40 * m, 0);
        const std::vector<LineMetrics> got = lines_of(pieced);
        // At least one Pango layout for every two pieces' worth of bytes.
        EXPECT_GE(text_counters().layouts - before.layouts, text.size() / (2 * kTextPieceBytes)) << kind;
        // Pieces may overlap, but the bytes sent to Pango are at most 125% of the text.
        EXPECT_LE(text_counters().bytes - before.bytes, text.size() * 5 / 4) << kind;
        size_t byte = 0;
        uint32_t at = 0;
        float top = 0;
        // Every line but the last is checked, because the last line's slice would end at the
        // text's end.
        for (size_t i = 0; i + 1 < got.size(); ++i) {
            // Takes half a long paragraph from the line's start, then moves the end past
            // continuation bytes (top bits 10) so no character is split.
            size_t end = std::min(text.size(), byte + kLongParagraph / 2);
            while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
                ++end;
            TextLayout alone(std::string_view(text).substr(byte, end - byte), mono(), 40 * m, 0);
            // Greedy breaking means the slice's first line must match this line of the pieced
            // layout.
            ASSERT_EQ(got[i].length, lines_of(alone)[0].length) << kind << " line " << i;
            const PositionHit start = pieced.hit_test_position(at, false);
            EXPECT_FLOAT_EQ(start.x, 0) << kind << " line " << i;
            EXPECT_FLOAT_EQ(start.y, top) << kind << " line " << i;
            top += got[i].height;
            // Moves to the next line's first byte: ASCII characters take one byte, and the only
            // other character here takes two.
            for (uint32_t k = 0; k < got[i].length; ++k)
                byte += static_cast<unsigned char>(text[byte]) < 0x80 ? 1 : 2;
            at += got[i].length;
        }
        const PointHit hit = pieced.hit_test_point(2.5f * m, got[0].height * 100.5f);
        EXPECT_EQ(hit.position, pieced.hit_test_position(hit.position, false).position) << kind;
        EXPECT_FLOAT_EQ(pieced.hit_test_position(hit.position, false).y, got[0].height * 100) << kind;
    }
}

// Laid out again with a few characters added at its end, a long text asks Pango about its last
// pieces only, and drawn through a small canvas, about the pieces it shows.
TEST(TextLayout, ALongTextLaidOutAgainAsksPangoOnlyAboutWhatChanged) {
    const float m = advance();
    // One word of 200000 letters; at 40 columns it fills exactly 5000 lines.
    const std::string text = paragraph(2, 200000, 777);
    const TextCounters first = text_counters();
    TextLayout once(text, mono(), 40 * m, 0);
    ASSERT_EQ(once.metrics().line_count, 5000u);
    const TextCounters second = text_counters();
    // Every byte goes to Pango at least once, with at most a quarter more from overlap.
    EXPECT_GE(second.bytes - first.bytes, text.size());
    EXPECT_LE(second.bytes - first.bytes, text.size() * 5 / 4);
    EXPECT_GE(second.layouts - first.layouts, text.size() / (2 * kTextPieceBytes));

    TextLayout again(text + "yz", mono(), 40 * m, 0);
    EXPECT_EQ(again.metrics().line_count, 5001u);
    const float height = again.metrics().height;
    Canvas canvas(200, 100);
    // Drawn so the text's bottom sits at y 95; only the last lines fall on the canvas.
    ASSERT_TRUE(again.draw(canvas.dc(), 10, 95 - height));
    const PositionHit end = again.hit_test_position(again.length(), false);
    EXPECT_FLOAT_EQ(end.x, 2 * m);
    EXPECT_FLOAT_EQ(end.y, height - end.height);
    // The second layout asks Pango again about at most four pieces' bytes, covering the changed
    // end and the lines drawn.
    EXPECT_LE(text_counters().bytes - second.bytes, 4 * kTextPieceBytes);
    EXPECT_TRUE(canvas.any(10, 100, 50, 95, inked));
    // Nothing is drawn below the text's bottom at 95.
    EXPECT_FALSE(canvas.any(0, 200, 95, 100, inked));
}

}  // namespace
}  // namespace nuv::host::gfx
