// Three layouts end to end: a login form, a list with a slider driving a progress bar, and two
// tab pages, each viewed with view/no-wait as a script views it, driven by replayed input and
// checked by the geometry layout gave its faces, by pixel probes at points wholly inside one part
// of a widget, and by a snapshot against its reference picture. The same layouts on a 144 DPI
// display keep their geometry in units and are drawn 1.5 times as large.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "host/controls/controls.h"
#include "host/controls/listbox.h"
#include "host/controls/tab.h"
#include "host/win/window.h"
#include "runtime/datatypes/handle.h"
#include "tests/unit/eval_support.h"
#include "tests/unit/gui_face_support.h"
#include "tests/unit/gui_state_support.h"
#include "tests/unit/snapshot_support.h"

namespace nuv::test {
namespace {

namespace win = host::win;

constexpr const char* kLogin =
    "[title \"Login\" below text \"User\" user: field 200 focus text \"Password\" pass: field 200 password "
    "across button \"Cancel\" [unview] button \"OK\" [print [\"login\" user/text]]]";
constexpr const char* kListAndSlider =
    "[t: text-list data [\"one\" \"two\" \"three\"] [print [\"picked\" face/selected]] "
    "return s: slider 200 [p/data: face/data] p: progress 200]";
constexpr const char* kTabs = "[tab-panel [\"A\" [text \"Page A\" check \"x\"] \"B\" [text \"Page B\" button \"Go\"]]]";

constexpr const char* kDrain = "while [system/view/platform/do-event-loop true] []";

// 0xRRGGBB of a palette colour (0x00BBGGRR).
uint32_t rgb(host::controls::COLORREF c) { return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF); }
const host::controls::Palette& palette() { return host::controls::light_palette(); }

// The x and y of a molded pair ("10x20") or point ("(10, 20.5)").
std::pair<double, double> point_of(const std::string& molded) {
    const size_t cut = molded.find_first_of("x,");
    const size_t from = molded[0] == '(' ? 1 : 0;
    return {std::stod(molded.substr(from, cut - from)), std::stod(molded.substr(cut + 1))};
}

class GuiVidEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("NUV_TEST_NO_BLINK", "1", 1);
        on_display(96);
    }
    void TearDown() override {
        eval_text("unview/all");
        eval_text(kDrain);
        unsetenv("NUV_TEST_NO_BLINK");
    }
    static void on_display(int dpi) {
        run("set-env \"NUV_TEST_SCREENS\" \"1024x768@" + std::to_string(dpi) + "\" system/view/platform/init");
    }
    // Views the layout as `win` and lets it paint.
    void view(const char* block) {
        run(std::string("win: view/no-wait ") + block);
        pump();
        scale_ = eval_text("system/view/metrics/dpi") == "144" ? 1.5 : 1.0;
    }
    static void pump() {
        while (gui::loop::do_events(true)) {
        }
    }
    // The native window of a shown face.
    static win::HWND window_of(const std::string& face) {
        run("e2e-handle: " + face + "/state/1");
        const Cell h = global("e2e-handle");
        return static_cast<win::HWND>(handle::value_of(&h));
    }
    // The point of a child window's client area in the active window's client area, as the
    // replay's coordinates are.
    static win::POINT in_window(win::HWND child, int32_t x, int32_t y) {
        win::POINT p{x, y};
        win::ClientToScreen(child, &p);
        win::ScreenToClient(win::GetActiveWindow(), &p);
        return p;
    }
    // Replays the steps as the screen would hand them over: keys to the focus, the pointer at the
    // active window's client points; then every event is handled.
    static void replay(const std::string& script) {
        test::win::replay_messages(script.c_str(), [](const win::InputMessage& m) {
            if (m.message >= win::WM_KEYDOWN && m.message <= win::WM_SYSCHAR) {
                const win::HWND target = win::GetFocus() ? win::GetFocus() : win::GetActiveWindow();
                win::post_input({target, m.message, m.wParam, m.lParam, win::GetTickCount(), {}});
            } else {
                win::POINT p = m.point;
                win::ClientToScreen(win::GetActiveWindow(), &p);
                win::mouse_input(m.message, p, m.wParam);
            }
            pump();
        });
        pump();
    }
    static std::string click(win::POINT p) {
        return "click left " + std::to_string(p.x) + " " + std::to_string(p.y) + "\n";
    }
    // The pixel at a point given in units of the window's client area.
    uint32_t probe(const Picture& shot, double x, double y) const {
        return shot.at(static_cast<int32_t>(x * scale_), static_cast<int32_t>(y * scale_)) & 0xFFFFFF;
    }
    // The same at the point an expression gives.
    uint32_t probe(const Picture& shot, const std::string& at) const {
        const auto [x, y] = point_of(eval_text(at));
        return probe(shot, x, y);
    }
    // The picture of the window, checked to be its size in units times the display's scale
    // (within the pixel a half-pixel size rounds to).
    Picture shot() const {
        const Picture p = picture_of("win");
        EXPECT_NEAR(p.width, std::stod(eval_text("win/size/x")) * scale_, 0.5);
        EXPECT_NEAR(p.height, std::stod(eval_text("win/size/y")) * scale_, 0.5);
        return p;
    }

    // The first and last columns of the thumb of a slider standing at x 10, 200 wide, in window
    // row `row` of the picture: those that differ from the background at the slider's far end.
    static std::pair<int32_t, int32_t> thumb_columns(const Picture& shot, int32_t row) {
        int32_t from = -1, to = -1;
        for (int32_t x = 10; x < 210; ++x)
            if (shot.at(x, row) != shot.at(208, row)) {
                if (from < 0) from = x;
                to = x;
            }
        return {from, to};
    }
    // Takes the slider's thumb at window column `thumb` and lets it go at the slider's middle,
    // through a move halfway (in the slider's own coordinates: it stands at x 10).
    static void drag_thumb_to_middle(const char* slider_face, int32_t thumb) {
        const win::HWND slider = window_of(slider_face);
        const win::POINT from = in_window(slider, thumb - 10, 11), to = in_window(slider, 100, 11);
        replay("down left " + std::to_string(from.x) + " " + std::to_string(from.y) + "\nmove " +
               std::to_string((from.x + to.x) / 2) + " " + std::to_string(to.y) + "\nmove " + std::to_string(to.x) +
               " " + std::to_string(to.y) + "\nup left " + std::to_string(to.x) + " " + std::to_string(to.y) + "\n");
    }

    double scale_ = 1.0;
    // The displays as they were before the test's, made again once it ends.
    KeptGui kept_;
};

// Offsets and sizes of the login form, in units at either DPI: one column, then the two buttons on
// a row below it, Cancel after OK (the rule exchanged them). A shown face's offset is read back
// from its window as a point.
constexpr const char* kLoginGeometry =
    "[220x177 (10, 10) 80x23 (10, 43) 200x23 (10, 76) 80x23 (10, 109) 200x23 (10, 141) 62x25 (82, 141) 62x25]";
constexpr const char* kLoginFaces =
    "reduce [win/size win/pane/1/offset win/pane/1/size user/offset user/size win/pane/3/offset win/pane/3/size "
    "pass/offset pass/size ok/offset ok/size cancel/offset cancel/size]";
constexpr const char* kLoginButtons = "ok: win/pane/6 cancel: win/pane/5";

TEST_F(GuiVidEndToEnd, LoginTakesTypedTextAndAnswersOK) {
    view(kLogin);
    run(kLoginButtons);
    EXPECT_EQ(eval_text(kLoginFaces), kLoginGeometry);
    EXPECT_EQ(eval_text("reduce [win/text ok/text cancel/text same? win/selected user]"),
              "[\"Login\" \"OK\" \"Cancel\" true]");
    const Picture before = shot();
    // Field interiors are white; button faces are the palette's.
    EXPECT_EQ(probe(before, 200, 54), 0xFFFFFFu);
    EXPECT_EQ(probe(before, 200, 120), 0xFFFFFFu);
    EXPECT_EQ(probe(before, 15, 146), rgb(palette().face));
    EXPECT_EQ(probe(before, 87, 146), rgb(palette().face));

    const win::HWND ok = window_of("ok");
    Printed printed;
    replay("text alice\nkey Tab\ntext secret\n" + click(in_window(ok, 20, 10)));
    printed.stop();
    EXPECT_EQ(printed.text(), "login alice\n");
    EXPECT_EQ(eval_text("reduce [user/text pass/text]"), "[\"alice\" \"secret\"]");
    // The password field shows one dark dot for each of its six characters.
    const Picture after = shot();
    int dots = 0;
    bool in_dot = false;
    for (int32_t x = 12; x < 200; ++x) {
        const uint32_t p = after.at(x, 120);
        const bool dark = (p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF) < 3 * 128;
        dots += dark && !in_dot;
        in_dot = dark;
    }
    EXPECT_EQ(dots, 6);
    EXPECT_TRUE(matches_reference(after, "vid_login"));
}

constexpr const char* kListGeometry = "[430x193 (10, 10) 100x140 (10, 160) 200x23 (220, 160) 200x16]";
constexpr const char* kListFaces = "reduce [win/size t/offset t/size s/offset s/size p/offset p/size]";

// The percent a face's data holds, times 1000, rounded.
std::string per_mille(const char* face) {
    return eval_text(std::string("to integer! round 1000 * to float! ") + face + "/data");
}

TEST_F(GuiVidEndToEnd, ListPicksAndTheSliderDrivesTheProgressBar) {
    view(kListAndSlider);
    EXPECT_EQ(eval_text(kListFaces), kListGeometry);
    const Picture before = shot();
    // The thumb rests at the slider's start.
    const auto [thumb_from, thumb_to] = thumb_columns(before, 164);
    ASSERT_GE(thumb_from, 10);
    EXPECT_LT(thumb_to, 40);
    const int32_t thumb = (thumb_from + thumb_to) / 2;

    win::RECT item{};
    const win::HWND list = window_of("t");
    ASSERT_EQ(win::SendMessage(list, host::controls::LB_GETITEMRECT, 1, reinterpret_cast<intptr_t>(&item)),
              host::controls::LB_OKAY);
    Printed printed;
    replay(click(in_window(list, item.left + 10, (item.top + item.bottom) / 2)));
    printed.stop();
    EXPECT_EQ(printed.text(), "picked 2\n");
    EXPECT_EQ(eval_text("t/selected"), "2");

    EXPECT_EQ(per_mille("s"), "0");
    drag_thumb_to_middle("s", thumb);
    const int slid = std::stoi(per_mille("s")), shown = std::stoi(per_mille("p"));
    EXPECT_NEAR(slid, 500, 10);
    EXPECT_NEAR(shown, 500, 10);

    const Picture after = shot();
    // The bar is filled at a quarter of its width, empty at three quarters; item 2 is selected.
    EXPECT_EQ(probe(after, 220 + 50, 168), rgb(palette().accent));
    EXPECT_EQ(probe(after, 220 + 150, 168), rgb(palette().track));
    EXPECT_EQ(probe(after, 10 + 90, 10 + (item.top + item.bottom) / 2.0), rgb(palette().selection));
    EXPECT_TRUE(matches_reference(after, "vid_list_slider"));
}

// A reaction laid out with the faces follows the slider while its thumb is dragged, the
// slider running no actor of its own.
TEST_F(GuiVidEndToEnd, AReactionFollowsADraggedSlider) {
    view("[s: slider 200 p: progress 200 react [p/data: s/data]]");
    // The thumb rests at the slider's start (the slider stands at 10x10).
    const auto [thumb_from, thumb_to] = thumb_columns(shot(), 13);
    ASSERT_GE(thumb_from, 10);
    drag_thumb_to_middle("s", (thumb_from + thumb_to) / 2);
    EXPECT_NEAR(std::stoi(per_mille("s")), 500, 10);
    EXPECT_EQ(per_mille("p"), per_mille("s"));
}

// The tab-panel as large as its larger page, grown by its margins; the pages cover its display
// area; each page's faces placed as in a panel of their own.
constexpr const char* kTabsGeometry =
    "[223x101 (10, 10) 203x81 (1, 24) 199x55 (1, 24) 199x55 (10, 10) 80x23 (100, 10) 80x23 (10, 10) 80x23 (100, 9) "
    "62x25]";
constexpr const char* kTabsFaces =
    "tp: win/pane/1 a: tp/pane/1 b: tp/pane/2 "
    "reduce [win/size tp/offset tp/size a/offset a/size b/offset b/size a/pane/1/offset a/pane/1/size "
    "a/pane/2/offset a/pane/2/size b/pane/1/offset b/pane/1/size b/pane/2/offset b/pane/2/size]";

TEST_F(GuiVidEndToEnd, TabsShowThePageChosen) {
    view(kTabs);
    EXPECT_EQ(eval_text(kTabsFaces), kTabsGeometry);
    EXPECT_EQ(eval_text("reduce [tp/data tp/selected a/visible? b/visible?]"), "[[\"A\" \"B\"] 1 true false]");
    // The page texts take the tab-panel colour of the metrics.
    EXPECT_EQ(eval_text("reduce [a/pane/1/color b/pane/1/color system/view/metrics/colors/tab-panel]"),
              "[255.255.255 255.255.255 255.255.255]");

    const win::HWND tab = window_of("tp");
    win::RECT second{};
    ASSERT_TRUE(win::SendMessage(tab, host::controls::TCM_GETITEMRECT, 1, reinterpret_cast<intptr_t>(&second)));
    replay(click(in_window(tab, (second.left + second.right) / 2, (second.top + second.bottom) / 2)));
    EXPECT_EQ(eval_text("reduce [tp/selected a/visible? b/visible?]"), "[2 false true]");
    EXPECT_FALSE(win::IsWindowVisible(window_of("a")));
    EXPECT_TRUE(win::IsWindowVisible(window_of("b")));
    EXPECT_EQ(eval_text(kTabsFaces), kTabsGeometry);

    const Picture after = shot();
    // Page B's text on white, right of its glyphs.
    EXPECT_EQ(probe(after, "tp/offset + b/offset + b/pane/1/offset + b/pane/1/size - 4x4"), 0xFFFFFFu);
    EXPECT_TRUE(matches_reference(after, "vid_tabs"));
}

// At 144 DPI every layout keeps its geometry in units (the window's size and every face's offset
// and size below it, at any depth), its picture is 1.5 times as large, and each probe, a point in
// units wholly inside one part of a widget, reads at the scaled point what it reads at 96 DPI. A
// tab-panel's pages are left out: their rectangles are its display area as the native control
// gives it, which at 96 DPI covers the frame's inner edge too.
TEST_F(GuiVidEndToEnd, At144DpiGeometryStaysAndPicturesGrowByHalf) {
    run("geometry-of: func [window /local out walk] [out: reduce [window/size] walk: func [f] [foreach k f/pane ["
        "unless f/type = 'tab-panel [repend out [k/offset k/size]] if block? k/pane [walk k]]] walk window out]");
    struct Case {
        const char* block;
        const char* names;
        std::vector<const char*> probes;
    };
    const Case cases[] = {
        {kLogin, kLoginButtons, {"user/offset + 190x11", "pass/offset + 190x11", "ok/offset + 5x5", "cancel/offset + 5x5"}},
        {kListAndSlider, "", {"t/offset + 90x130", "p/offset + 150x8"}},
        {kTabs, "tp: win/pane/1 a: tp/pane/1", {"tp/offset + a/offset + a/pane/1/offset + a/pane/1/size - 4x4"}},
    };
    for (const Case& c : cases) {
        std::string geometry[2];
        std::vector<uint32_t> read[2];
        for (int i = 0; i < 2; ++i) {
            on_display(i ? 144 : 96);
            view(c.block);
            if (*c.names) run(c.names);
            geometry[i] = eval_text("geometry-of win");
            const Picture p = shot();
            for (const char* at : c.probes) read[i].push_back(probe(p, at));
            run("unview/all");
            run(kDrain);
        }
        EXPECT_EQ(geometry[1], geometry[0]) << c.block;
        EXPECT_EQ(read[1], read[0]) << c.block;
    }
}

}  // namespace
}  // namespace nuv::test
