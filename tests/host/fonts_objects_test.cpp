// Font and brush objects and the text of a device context: records read back, the message font
// at a DPI, DrawText's layout against the extents, and nothing loaded until text is measured.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/maps_support.h"
#include "host/gfx/fonts.h"
#include "host/gfx/text.h"
#include "host/win/displays.h"
#include "tests/host/process_support.h"
#include "tests/host/text_support.h"

namespace nuv::host::gfx {
namespace {

using test::text::Canvas;
using test::text::inked;

// A negative height asks for a character height of 16 pixels, the cell less its internal leading,
// as the heights test checks.
HFONT mono(int32_t height = -16) {
    return CreateFont(height, 0, 0, 0, FW_NORMAL, false, false, false, DEFAULT_CHARSET, 0, 0, DEFAULT_QUALITY, 0,
                      u"DejaVu Sans Mono");
}

TEST(FontsLoading, MakingFontsLoadsNothingUntilTheFirstMeasurement) {
    // A fresh process is used so that libraries mapped by other tests cannot hide a load caused
    // here.
    test::in_new_process([] {
        ASSERT_FALSE(test::mapped("libpango"));
        const HFONT font = mono();
        ASSERT_NE(font, 0u);
        ASSERT_NE(GetStockObject(DEFAULT_GUI_FONT), 0u);
        message_font(144);
        LOGFONT back;
        ASSERT_TRUE(GetObject(font, &back));
        TextLayout layout("text", TextFormat{}, 100, 0);  // a layout too is a record until measured
        layout.set_colour(0, 1, {1, 0, 0, 1});
        EXPECT_FALSE(test::mapped("libpango"));
        EXPECT_FALSE(test::mapped("libcairo"));
        EXPECT_EQ(font_counters().font_map_starts, 0);
        EXPECT_FALSE(font_counters().pango_loaded);

        Canvas canvas;
        SelectObject(canvas.dc(), font);
        SIZE size;
        // The first measurement is what maps the text libraries and starts the font map.
        ASSERT_TRUE(GetTextExtentPoint32(canvas.dc(), u"M", &size));
        EXPECT_GT(size.cx, 0);
        EXPECT_TRUE(test::mapped("libpango"));
        EXPECT_TRUE(test::mapped("libcairo"));
        EXPECT_EQ(font_counters().font_map_starts, 1);
        EXPECT_TRUE(font_counters().pango_loaded);
        // A second measurement reuses the map, so the start count stays at 1.
        ASSERT_TRUE(GetTextExtentPoint32(canvas.dc(), u"MM", &size));
        EXPECT_EQ(font_counters().font_map_starts, 1);
    });
}

// Made fonts count until deleted, once; the stock font and brushes never count.
TEST(FontsObjects, LiveFontsCountMadeFontsUntilDeleted) {
    // Counts are taken relative to the start so the test does not depend on fonts left by earlier
    // tests.
    const int before = font_counters().live_fonts;
    const HFONT a = mono(), b = mono(-20);
    GetStockObject(DEFAULT_GUI_FONT);
    GetStockObject(DC_BRUSH);
    EXPECT_EQ(font_counters().live_fonts, before + 2);
    EXPECT_TRUE(DeleteObject(a));
    // A second delete of the same font fails and does not lower the count again.
    EXPECT_FALSE(DeleteObject(a));
    // Deleting the stock font reports success, yet the count is unchanged because it was never
    // counted.
    EXPECT_TRUE(DeleteObject(GetStockObject(DEFAULT_GUI_FONT)));
    EXPECT_EQ(font_counters().live_fonts, before + 1);
    DeleteObject(b);
    EXPECT_EQ(font_counters().live_fonts, before);
}

TEST(FontsObjects, MessageFontFollowsTheDpi) {
    struct Row {
        uint32_t dpi;
        int32_t height;
    };
    // The height is -12 scaled by dpi / 96: 144 gives 12 × 1.5 = 18, and 100 gives 12.5, expected
    // as -12 rather than -13.
    for (const Row row : {Row{96, -12}, Row{144, -18}, Row{120, -15}, Row{100, -12}, Row{192, -24}}) {
        const LOGFONT f = message_font(row.dpi);
        EXPECT_EQ(f.lfFaceName, u"DejaVu Sans") << row.dpi;
        EXPECT_EQ(f.lfHeight, row.height) << row.dpi;
    }
}

TEST(FontsObjects, RecordsReadBackAndBadOnesAreRefused) {
    LOGFONT f;
    f.lfHeight = -20;
    f.lfWeight = FW_BOLD;
    f.lfItalic = 1;
    f.lfUnderline = 1;
    f.lfStrikeOut = 1;
    f.lfOrientation = 900;
    f.lfEscapement = 900;
    f.lfQuality = NONANTIALIASED_QUALITY;
    f.lfFaceName = u"DejaVu Serif";
    const HFONT font = CreateFontIndirect(f);
    ASSERT_NE(font, 0u);
    LOGFONT back;
    ASSERT_TRUE(GetObject(font, &back));
    // Every field set above, angles and quality included, reads back unchanged.
    EXPECT_EQ(back, f);

    LOGFONT long_name = f;
    long_name.lfFaceName = std::u16string(32, u'x');
    LOGFONT heavy = f;
    heavy.lfWeight = 1001;
    LOGFONT tall = f;
    tall.lfHeight = -100000;
    // A 32-unit face name, a weight of 1001 and a height of -100000 each make CreateFontIndirect
    // return 0.
    for (const LOGFONT& bad : {long_name, heavy, tall})
        EXPECT_EQ(CreateFontIndirect(bad), 0u);

    const HBRUSH brush = CreateSolidBrush(0x00FF8040);
    // GetObject fills in a LOGFONT, so on a brush it fails; brush_colour is the brush's reader
    // and, in turn, fails on a font.
    EXPECT_FALSE(GetObject(brush, &back));
    COLORREF colour;
    ASSERT_TRUE(brush_colour(brush, &colour));
    EXPECT_EQ(colour, 0x00FF8040u);
    EXPECT_FALSE(brush_colour(font, &colour));

    // Ids are never reused; stock objects survive deletion.
    EXPECT_TRUE(DeleteObject(font));
    EXPECT_FALSE(GetObject(font, &back));
    EXPECT_FALSE(DeleteObject(font));
    // A brush made later gets a larger id than an earlier one.
    EXPECT_GT(CreateSolidBrush(0), brush);
    const HFONT stock = GetStockObject(DEFAULT_GUI_FONT);
    EXPECT_TRUE(DeleteObject(stock));
    ASSERT_TRUE(GetObject(stock, &back));
    // After the delete call the stock font still reads back as the message font at 96 DPI.
    EXPECT_EQ(back, message_font(96));
    EXPECT_EQ(GetStockObject(0), 0u);
}

TEST(FontsObjects, DcStateStartsAtDefaultsAndAnswersWhatWasBefore) {
    Canvas canvas;
    cairo_t* dc = canvas.dc();
    const HFONT stock = GetStockObject(DEFAULT_GUI_FONT);
    EXPECT_EQ(current_font(dc), stock);
    const HFONT font = mono();
    EXPECT_EQ(SelectObject(dc, font), stock);
    EXPECT_EQ(SelectObject(dc, stock), font);
    // Selecting a brush returns 0 in the font slot and leaves the current font alone.
    EXPECT_EQ(SelectObject(dc, CreateSolidBrush(0)), 0u);
    EXPECT_EQ(current_font(dc), stock);
    EXPECT_EQ(SetTextColor(dc, 0x0000FF), 0u);
    EXPECT_EQ(GetTextColor(dc), 0x0000FFu);
    // The background colour starts as white, 0xFFFFFF, which the first set returns.
    EXPECT_EQ(SetBkColor(dc, 0x00FF00), 0xFFFFFFu);
    EXPECT_EQ(SetBkMode(dc, TRANSPARENT), OPAQUE);
    // Mode 7 is refused with 0, and the mode stays TRANSPARENT.
    EXPECT_EQ(SetBkMode(dc, 7), 0);
    EXPECT_EQ(GetBkMode(dc), TRANSPARENT);
    // A deleted font selected in a DC falls back to the stock font.
    SelectObject(dc, font);
    DeleteObject(font);
    EXPECT_EQ(current_font(dc), stock);
    // A null DC selects nothing and returns 0.
    EXPECT_EQ(SelectObject(nullptr, stock), 0u);
}

// The DC brush fills with the colour each device context sets for it, and stays when deleted.
TEST(FontsObjects, TheDcBrushTakesEachContextsColour) {
    Canvas one, two;
    const HBRUSH brush = GetStockObject(DC_BRUSH);
    ASSERT_NE(brush, 0u);
    EXPECT_EQ(GetStockObject(DC_BRUSH), brush);
    // Each context's DC brush colour starts white, which the first set returns.
    EXPECT_EQ(SetDCBrushColor(one.dc(), 0x0000FF), 0xFFFFFFu);
    EXPECT_EQ(GetDCBrushColor(one.dc()), 0x0000FFu);
    EXPECT_TRUE(FillRect(one.dc(), RECT{0, 0, 10, 10}, brush));
    EXPECT_TRUE(FillRect(two.dc(), RECT{0, 0, 10, 10}, brush));
    // The second context never set a colour, so its fill uses the white default.
    EXPECT_EQ(one.at(5, 5), 0xFF0000u);  // COLORREF red read back as 0x00RRGGBB
    EXPECT_EQ(two.at(5, 5), 0xFFFFFFu);
    EXPECT_TRUE(DeleteObject(brush));
    // Deleting the stock DC brush leaves the same handle, still carrying the first context's
    // colour.
    EXPECT_EQ(GetStockObject(DC_BRUSH), brush);
    COLORREF colour = 0;
    EXPECT_TRUE(dc_brush_colour(one.dc(), brush, &colour));
    EXPECT_EQ(colour, 0x0000FFu);
}

// A canvas with DejaVu Sans Mono 16 px selected, its "M" and its metrics.
class MonoDc : public testing::Test {
protected:
    void SetUp() override {
        SelectObject(dc, mono());
        ASSERT_TRUE(GetTextExtentPoint32(dc, u"M", &m));
        ASSERT_TRUE(GetTextMetrics(dc, &tm));
    }
    // canvas must stay declared before dc, because members initialise in declaration order and dc
    // is taken from canvas.dc().
    Canvas canvas;
    cairo_t* dc = canvas.dc();
    SIZE m;
    TEXTMETRIC tm;
};

TEST_F(MonoDc, DrawTextCalcRectMatchesTheExtents) {
    EXPECT_EQ(m.cy, tm.tmHeight);

    // Tabs expanded: one line as wide as the tabbed extent.
    RECT r{0, 0, 0, 0};
    const int32_t height = DrawText(dc, u"a\tb", &r, DT_CALCRECT | DT_EXPANDTABS);
    // GetTabbedTextExtent packs the width into the low 16 bits and the height into the high 16.
    const uint32_t tabbed = GetTabbedTextExtent(dc, u"a\tb", 0, nullptr);
    EXPECT_EQ(height, tm.tmHeight);
    EXPECT_EQ(r.bottom, tm.tmHeight);
    EXPECT_EQ(r.right, static_cast<int32_t>(tabbed & 0xFFFF));
    EXPECT_EQ(static_cast<int32_t>(tabbed >> 16), tm.tmHeight);
    // "a" ends before the first default stop at 8 average widths, so "b" starts there and adds one
    // cell.
    EXPECT_EQ(r.right, 8 * tm.tmAveCharWidth + m.cx);
    const int32_t stop = 40;
    // With a single stop at 40 the "b" starts at pixel 40.
    EXPECT_EQ(GetTabbedTextExtent(dc, u"a\tb", 1, &stop) & 0xFFFF, static_cast<uint32_t>(40 + m.cx));
    const int32_t stops[] = {30, 50};  // then every 20
    // With stops at 30 and 50 and then every 20 after, three tabs reach 30, 50 and 70.
    EXPECT_EQ(GetTabbedTextExtent(dc, u"\t\t\tb", 2, stops) & 0xFFFF, static_cast<uint32_t>(70 + m.cx));

    // Word breaks in a box four M wide: two lines, as wide as the wider.
    RECT box{0, 0, 4 * m.cx, 0};
    // "aaa bbb" breaks at the space into two lines of three cells each, so the box narrows to 3 M.
    EXPECT_EQ(DrawText(dc, u"aaa bbb", &box, DT_CALCRECT | DT_WORDBREAK), 2 * tm.tmHeight);
    EXPECT_EQ(box.right, 3 * m.cx);
    // In a rectangle as wide as can be, word breaks measure the text (not the rectangle).
    RECT wide{0, 0, INT32_MAX, 0};
    EXPECT_EQ(DrawText(dc, u"a\tb", &wide, DT_CALCRECT | DT_EXPANDTABS | DT_WORDBREAK), tm.tmHeight);
    EXPECT_EQ(wide.right, r.right);
    // The width is the text's own, added to left; right - left, INT32_MAX - INT32_MIN, would not
    // fit in 32 bits.
    RECT spanning{INT32_MIN, 0, INT32_MAX, 0};
    EXPECT_EQ(DrawText(dc, u"ab", &spanning, DT_CALCRECT | DT_WORDBREAK), tm.tmHeight);
    EXPECT_EQ(spanning.right, INT32_MIN + 2 * m.cx);
    // Without: one line; a & is no character.
    RECT line{0, 0, 4 * m.cx, 0};
    // The & is dropped, leaving 7 cells; without DT_WORDBREAK the line overflows the 4-cell box
    // instead of wrapping.
    EXPECT_EQ(DrawText(dc, u"aaa &bbb", &line, DT_CALCRECT), tm.tmHeight);
    EXPECT_EQ(line.right, 7 * m.cx);
    RECT lines{0, 0, 0, 0};
    // CRLF and a lone LF each start a new line; DT_SINGLELINE ignores both.
    EXPECT_EQ(DrawText(dc, u"a\r\nb\nc", &lines, DT_CALCRECT), 3 * tm.tmHeight);
    EXPECT_EQ(DrawText(dc, u"a\r\nb\nc", &lines, DT_CALCRECT | DT_SINGLELINE), tm.tmHeight);
}

TEST_F(MonoDc, DrawTextPaintsTheTextAndItsBackground) {
    constexpr COLORREF kRed = 0x0000FF, kBlue = 0xFF0000;
    SetTextColor(dc, kRed);
    SetBkColor(dc, kBlue);
    RECT r{10, 10, 190, 90};
    const int32_t height = DrawText(dc, u"MM", &r, DT_LEFT);
    // The background behind the text, not the rest of the rectangle; red glyphs on it.
    EXPECT_EQ(canvas.at(10 + 2 * m.cx - 1, 10 + height - 1), 0x0000FFu);
    EXPECT_EQ(canvas.at(10 + 2 * m.cx + 2, 12), 0xFFFFFFu);
    EXPECT_EQ(canvas.at(12, 10 + height + 2), 0xFFFFFFu);
    bool red = false;
    for (int x = 10; x < 10 + m.cx; ++x)
        red = red || canvas.at(x, 10 + height / 2) == 0xFF0000u;
    EXPECT_TRUE(red);

    // Transparent, centred, clipped to the rectangle: nothing outside it.
    SetBkMode(dc, TRANSPARENT);
    RECT clipped{0, 60, 30, 100};
    // 24 M's centred in a 30-pixel box spill past both sides, but clipping keeps every column from
    // 30 onward white.
    DrawText(dc, u"MMMMMMMMMMMMMMMMMMMMMMMM", &clipped, DT_CENTER);
    for (int x = 30; x < 200; ++x)
        ASSERT_EQ(canvas.at(x, 75), 0xFFFFFFu) << x;
    EXPECT_EQ(canvas.at(15, 62), 0xFFFFFFu);  // no background

    // FillRect with a brush; not with a font.
    EXPECT_TRUE(FillRect(dc, RECT{150, 0, 160, 10}, CreateSolidBrush(0x00FF00)));
    EXPECT_EQ(canvas.at(155, 5), 0x00FF00u);
    EXPECT_FALSE(FillRect(dc, RECT{150, 0, 160, 10}, mono()));
    // A rectangle with left past right is accepted but paints nothing, so the green stays.
    EXPECT_TRUE(FillRect(dc, RECT{160, 0, 150, 10}, GetSysColorBrush(win::COLOR_BTNFACE)));
    EXPECT_EQ(canvas.at(155, 5), 0x00FF00u);
    COLORREF face;
    ASSERT_TRUE(brush_colour(GetSysColorBrush(win::COLOR_BTNFACE), &face));
    EXPECT_EQ(face, win::GetSysColor(win::COLOR_BTNFACE));
    EXPECT_EQ(GetSysColorBrush(win::COLOR_BTNFACE), GetSysColorBrush(win::COLOR_BTNFACE));
    // An unknown colour index gives no brush.
    EXPECT_EQ(GetSysColorBrush(99), 0u);
}

TEST_F(MonoDc, PrefixesUnderlineTheMarkedCharacter) {
    struct Row {
        const char16_t* text;
        uint32_t format;
        int underlined;  // which character's cell has ink below the baseline; -1 none
        int32_t width;   // in advances
    };
    // An & underlines the next character and takes no cell, "&&" prints a plain &, a trailing &
    // vanishes, and DT_NOPREFIX prints the & as a character.
    const Row rows[] = {{u"..&..", 0, 2, 4}, {u"&&...", 0, -1, 4}, {u"...&", 0, -1, 3},
                        {u"..&..", DT_NOPREFIX, -1, 5}};
    for (const Row& row : rows) {
        Canvas c;
        SelectObject(c.dc(), mono());
        RECT r{0, 0, 200, 50};
        RECT calc = r;
        DrawText(c.dc(), row.text, &calc, row.format | DT_CALCRECT);
        EXPECT_EQ(calc.right, row.width * m.cx) << static_cast<int>(row.text[0]);
        DrawText(c.dc(), row.text, &r, row.format);
        for (int k = 0; k < row.width; ++k) {
            bool ink = false;
            // Only ink below the baseline counts, and each cell is trimmed by a pixel on each side
            // so a neighbour's glyph cannot be mistaken for an underline.
            for (int y = tm.tmAscent + 1; y < tm.tmHeight; ++y)
                for (int x = k * m.cx + 1; x < (k + 1) * m.cx - 1; ++x)
                    ink = ink || c.at(x, y) != 0xFFFFFFu;
            EXPECT_EQ(ink, k == row.underlined) << k;
        }
    }
}

TEST(FontsObjects, HeightsWeightsAndQualityShapeTheText) {
    Canvas canvas;
    cairo_t* dc = canvas.dc();
    struct Row {
        int32_t height;
        int32_t char_height, cell_height;  // 0: not checked
    };
    // A negative height fixes the character height, a positive one the cell height to within 1
    // pixel, and 0 falls back to a 12-pixel character height.
    const Row rows[] = {{-16, 16, 0}, {-30, 30, 0}, {19, 0, 19}, {40, 0, 40}, {0, 12, 0}};
    for (const Row& row : rows) {
        SelectObject(dc, mono(row.height));
        TEXTMETRIC tm;
        ASSERT_TRUE(GetTextMetrics(dc, &tm));
        EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent) << row.height;
        if (row.char_height) {
            EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, row.char_height) << row.height;
        }
        if (row.cell_height) {
            EXPECT_NEAR(tm.tmHeight, row.cell_height, 1) << row.height;
        }
    }
    SIZE normal, bold;
    // An empty face name selects the default family, so only the weight differs between the two
    // measurements.
    SelectObject(dc, CreateFont(-16, 0, 0, 0, FW_NORMAL, false, false, false, 0, 0, 0, 0, 0, u""));
    GetTextExtentPoint32(dc, u"Wide words", &normal);
    SelectObject(dc, CreateFont(-16, 0, 0, 0, FW_BOLD, false, false, false, 0, 0, 0, 0, 0, u""));
    GetTextExtentPoint32(dc, u"Wide words", &bold);
    EXPECT_GT(bold.cx, normal.cx);

    // Aliased glyphs have no grey edge; antialiased ones do.
    for (const uint8_t quality : {NONANTIALIASED_QUALITY, DEFAULT_QUALITY}) {
        Canvas c;
        SelectObject(c.dc(), CreateFont(-40, 0, 0, 0, FW_NORMAL, false, false, false, 0, 0, 0, quality, 0, u""));
        RECT r{0, 0, 200, 100};
        DrawText(c.dc(), u"Ox", &r, 0);
        // Any pixel that is neither pure black nor white counts as a grey edge.
        const bool grey = c.any(0, 200, 0, 100, [](uint32_t p) { return p != 0 && p != 0xFFFFFF; });
        EXPECT_EQ(grey, quality != NONANTIALIASED_QUALITY);
    }
}

TEST_F(MonoDc, SingleLinesAlignVerticallyAndEndInAnEllipsis) {
    SetBkMode(dc, TRANSPARENT);
    struct Row {
        uint32_t format;
        int32_t top;  // where the text's line starts in a rectangle 100 high
    };
    const Row rows[] = {{DT_SINGLELINE, 0},
                        {DT_SINGLELINE | DT_VCENTER, (100 - tm.tmHeight) / 2},
                        {DT_SINGLELINE | DT_BOTTOM, 100 - tm.tmHeight},
                        {DT_VCENTER, 0}};  // only single lines align vertically
    for (const Row& row : rows) {
        Canvas c;
        SelectObject(c.dc(), mono());
        RECT r{0, 0, 200, 100};
        // A full block fills its whole line, so ink marks exactly the band the line occupies.
        DrawText(c.dc(), u"\u2588", &r, row.format);  // a full block fills its line
        EXPECT_FALSE(c.any(0, 200, 0, std::max(row.top - 1, 0), inked)) << row.format;
        EXPECT_TRUE(c.any(0, 200, row.top + 2, row.top + tm.tmHeight - 2, inked)) << row.format;
        EXPECT_FALSE(c.any(0, 200, row.top + tm.tmHeight + 1, 100, inked)) << row.format;
    }
    RECT cut{0, 0, 5 * m.cx, 0};
    // Ten M's in a five-cell box with an ellipsis stay on one line that ends within the box.
    EXPECT_EQ(DrawText(dc, u"MMMMMMMMMM", &cut, DT_CALCRECT | DT_SINGLELINE | DT_END_ELLIPSIS), tm.tmHeight);
    EXPECT_LE(cut.right, 5 * m.cx);
    // With word breaks the text wraps instead.
    RECT wrapped{0, 0, 5 * m.cx, 0};
    // DT_WORDBREAK wins over DT_END_ELLIPSIS: "MMMM MMMM" wraps into two lines of four cells each.
    EXPECT_EQ(DrawText(dc, u"MMMM MMMM", &wrapped, DT_CALCRECT | DT_WORDBREAK | DT_END_ELLIPSIS), 2 * tm.tmHeight);
}

}  // namespace
}  // namespace nuv::host::gfx
