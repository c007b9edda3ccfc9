// Facet updates through the view platform: each changed facet reaching the window, the rate
// timer and its refusals, bar ranges after a size change, a field's flags and font together,
// faces of one parent moved in one batch, pane changes re-parenting and restacking windows, and
// show-window. Fixture faces are objects in the backend's slot order, each given a window of its
// backend class with its resource slot as the creation parameter and [window bits none false] as
// its state, as face creation leaves them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "gui/backend/classes.h"
#include "gui/backend/colours.h"
#include "gui/backend/dpi.h"
#include "gui/backend/faces.h"
#include "gui/backend/fonts.h"
#include "gui/backend/loop.h"
#include "gui/backend/window_proc.h"
#include "host/controls/controls.h"
#include "host/controls/edit.h"
#include "host/win/model.h"
#include "host/win/window.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/float.h"
#include "runtime/datatypes/handle.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/resource_slots.h"
#include "tests/unit/eval_support.h"
#include "tests/unit/gui_face_support.h"

namespace nuv::gui::backend {
namespace {

namespace win = host::win;
namespace ctl = host::controls;
using test::eval_text;

// A font, and `mark`, which sets change bits as
// the face model's change handlers do.
constexpr const char* kSetup =
    "font-proto: object [name: size: style: angle: color: anti-alias?: shadow: state: parent: none] "
    "p: system/view/platform "
    "mark: func [f bits] [f/state/2: f/state/2 or bits] "
    "bits: func [f] [f/state/2] true";

// The change bits as the language writes them.
constexpr int kOffset = 0x2, kSize = 0x4, kText = 0x8, kEnabled = 0x100, kVisible = 0x200, kFlags = 0x800,
              kRate = 0x10000, kFont = 0x80000;

using test::global;
using test::run;

std::string eval(const std::string& text) { return eval_text(text); }

class GuiFacets : public test::FaceWindowTest {
protected:
    void SetUp() override { start((std::string(test::kFaceProto) + kSetup).c_str()); }
    void TearDown() override {
        FaceWindowTest::TearDown();
        dpi::reset();
        loop::g_loop.releasing_window = 0;
    }

    // Makes the face `spec` (a block of its facets over the prototype) under the global `name`
    // and gives it a window of the class: a child of `parent`, else a top-level window.
    win::HWND face(const char* name, const std::string& spec, std::u16string_view cls, win::HWND parent = 0,
                   win::RECT at = {0, 0, 100, 100}, uint32_t style = win::WS_VISIBLE) {
        run(std::string(name) + ": make face-proto " + spec);
        const win::HWND hwnd = test::give_face_window(name, cls, style, parent, at, &slots_);
        if (hwnd) windows_.push_back(hwnd);
        return hwnd;
    }
    // A horizontal and a vertical slider and a progress bar (s, v and g) half as long as their
    // bars, their sizes then changed and updated.
    void bars(win::HWND* out) {
        out[0] = face("s", "[type: 'slider size: 100x20 data: 50%]", kSliderFaceClass);
        out[1] = face("v", "[type: 'slider size: 20x100 data: 25%]", kSliderFaceClass);
        out[2] = face("g", "[type: 'progress size: 100x20 data: 50%]", kProgressFaceClass);
        run("s/size: 200x20 v/size: 20x200 g/size: 200x20 foreach f [s v g] [mark get f 4] "
            "p/update-view reduce [s v g]");
    }
};

// The window's place in its parent's client area.
win::RECT place(win::HWND hwnd) {
    win::RECT r;
    win::GetWindowRect(hwnd, &r);
    win::POINT corner{r.left, r.top};
    if (const win::HWND parent = win::GetParent(hwnd)) win::ScreenToClient(parent, &corner);
    return {corner.x, corner.y, corner.x + r.width(), corner.y + r.height()};
}

bool same(const win::RECT& a, const win::RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Milliseconds of the manual clock until the window's rate timer is due, the timer then taken so
// that it counts its interval again; -1 when it is not due within two seconds.
int32_t rate_interval(win::HWND hwnd) {
    win::MSG msg;
    for (int32_t ms = 0; ms <= 2000; ms++) {
        if (win::PeekMessage(&msg, hwnd, win::WM_TIMER, win::WM_TIMER, win::PM_REMOVE)) return ms;
        win::advance_clock(1);
    }
    return -1;
}

// One facet changed on its own: the window shows it and the face's bits are all cleared.
TEST_F(GuiFacets, EachFacetReachesTheWindow) {
    const win::HWND top = face("top", "[type: 'panel]", kPanelClass, 0, {0, 0, 300, 300});
    struct Row {
        const char* face;
        const char* change;
        int bits;
        std::u16string_view cls;
        std::function<bool(win::HWND)> holds;
    };
    const Row rows[] = {
        {"[type: 'field]", "f/text: {héllo}", kText, kFieldFaceClass,
         [](win::HWND h) { return win::GetWindowText(h) == u"héllo"; }},
        {"[type: 'field text: {a}]", "f/text: none", kText, kFieldFaceClass,
         [](win::HWND h) { return win::GetWindowText(h).empty(); }},
        {"[type: 'panel]", "f/enabled?: false", kEnabled, kPanelClass, [](win::HWND h) { return !win::IsWindowEnabled(h); }},
        {"[type: 'panel]", "f/visible?: false", kVisible, kPanelClass, [](win::HWND h) { return !win::IsWindowVisible(h); }},
        // A pair offset becomes a point2D!; a pair size is remembered as one.
        {"[type: 'panel]", "f/offset: 10x20 f/size: 30x40", kOffset | kSize, kPanelClass,
         [](win::HWND h) {
             return same(place(h), {10, 20, 40, 60}) && (win::GetWindowExtra(h)->flag_word & kFlagSizeIsPair) != 0 &&
                    eval("type? f/offset") == "point2D!";
         }},
        {"[type: 'panel]", "f/size: (50, 60)", kSize, kPanelClass,
         [](win::HWND h) {
             return same(place(h), {0, 0, 50, 60}) && !(win::GetWindowExtra(h)->flag_word & kFlagSizeIsPair);
         }},
        // Any change makes a rich-text face's layout stale.
        {"[type: 'rich-text handles: copy [layout false]]", "f/color: 1.2.3", 0x20, kBaseClass,
         [](win::HWND) { return eval("f/handles") == "[layout true]"; }},
        // Bits the backend has no handler for are cleared all the same.
        {"[type: 'panel]", "f/edge: 1", 0x20000 | 0x2000, kPanelClass, [](win::HWND) { return true; }},
    };
    for (const Row& row : rows) {
        const win::HWND h = face("f", row.face, row.cls, top);
        run(std::string(row.change) + " mark f " + std::to_string(row.bits));
        EXPECT_EQ(eval("p/update-view f"), "none") << row.change;
        EXPECT_TRUE(row.holds(h)) << row.change;
        EXPECT_EQ(eval("bits f"), "0") << row.change;
    }
}

// A face's window is changed at its own DPI, whatever the current one, and the DPI's nesting
// closes also when a handler raises.
TEST_F(GuiFacets, UpdatesRunAtTheWindowsDpi) {
    struct Screens {
        const char* before = std::getenv("NUV_TEST_SCREENS");
        const std::string kept = before ? before : "";
        Screens() { setenv("NUV_TEST_SCREENS", "1920x1080@192", 1); }
        ~Screens() { before ? setenv("NUV_TEST_SCREENS", kept.c_str(), 1) : unsetenv("NUV_TEST_SCREENS"); }
    } screens;
    const win::HWND top = face("top", "[type: 'panel]", kPanelClass, 0, {0, 0, 300, 300});
    const win::HWND a = face("a", "[type: 'panel]", kPanelClass, top, {0, 0, 10, 10});
    dpi::set_current(96);
    run("a/offset: 10x20 a/size: 30x40 mark a " + std::to_string(kOffset | kSize) + " p/update-view a");
    EXPECT_TRUE(same(place(a), {20, 40, 80, 120}));
    dpi::set_current(96);
    run("a/offset: 5x5 a/rate: -1 mark a " + std::to_string(kOffset | kRate));
    EXPECT_EQ(eval("e: try [p/update-view a] e/id"), "invalid-facet-type");
    EXPECT_TRUE(same(place(a), {10, 10, 70, 90}));
    EXPECT_EQ(dpi::g_current.nesting, 0);
}

// rate n runs the timer every 1000 / n ms, a time every its milliseconds, none stops it; any
// other value, or a number not above 0, raises invalid-facet-type, leaving the timer as it was
// and every pending bit set.
TEST_F(GuiFacets, RateStartsChangesStopsOrIsRefused) {
    const win::HWND h = face("f", "[]", kBaseClass);
    struct Row {
        const char* rate;
        int32_t interval;  // -1: no timer
        const char* error;  // the error's id, argument and report line, or null
    };
    const Row rows[] = {
        {"3", 333, nullptr},
        {"0:0:0.5", 500, nullptr},
        {"0", 500, R"([invalid-facet-type 0 "*** Script Error: VIEW - invalid rate value: 0"])"},
        {"-1", 500, R"([invalid-facet-type -1 "*** Script Error: VIEW - invalid rate value: -1"])"},
        {"0:0:0", 500, "[invalid-facet-type 0:00:00 {*** Script Error: VIEW - invalid rate value: 0:00:00}]"},
        {"1.5", 500, R"([invalid-facet-type 1.5 "*** Script Error: VIEW - invalid rate value: 1.5"])"},
        {"none", -1, nullptr},
    };
    for (const Row& row : rows) {
        run(std::string("f/rate: ") + row.rate + " mark f " + std::to_string(kRate | kText));
        const std::string got = eval(
            "either error? e: try [p/update-view f] [s: form e reduce [e/id e/arg1 copy/part s find s newline]] "
            "[e]");
        EXPECT_EQ(got, row.error ? row.error : "none") << row.rate;
        EXPECT_EQ(eval("bits f"), row.error ? std::to_string(kRate | kText) : "0") << row.rate;
        EXPECT_EQ(rate_interval(h), row.interval) << row.rate;
        run("f/state/2: 0");
    }
}

// After a size change a bar's range is the face's longer side.
TEST_F(GuiFacets, BarRangeFollowsTheSize) {
    win::HWND bar[3];
    bars(bar);
    EXPECT_EQ(win::SendMessage(bar[0], ctl::TBM_GETRANGEMAX, 0, 0), 200);
    EXPECT_EQ(win::SendMessage(bar[1], ctl::TBM_GETRANGEMAX, 0, 0), 200);
    ctl::PBRANGE range;
    win::SendMessage(bar[2], ctl::PBM_GETRANGE, 0, reinterpret_cast<intptr_t>(&range));
    EXPECT_EQ(range.iLow, 0);
    EXPECT_EQ(range.iHigh, 200);
}

// The bar's position after that size change: the share of its length, from the bottom for a
// vertical slider.
TEST_F(GuiFacets, BarPositionFollowsTheSize) {
    win::HWND bar[3];
    bars(bar);
    EXPECT_EQ(win::SendMessage(bar[0], ctl::TBM_GETPOS, 0, 0), 100);
    EXPECT_EQ(win::SendMessage(bar[1], ctl::TBM_GETPOS, 0, 0), 150);
    EXPECT_EQ(win::SendMessage(bar[2], ctl::PBM_GETPOS, 0, 0), 100);
}

// A scroller's `data` places its bar along the travel a page short of the range's end: 1.0 is
// the last position, beyond 1.0 is clamped.
TEST_F(GuiFacets, ScrollerDataPlacesTheBarAlongItsTravel) {
    const win::HWND bar = face("s", "[type: 'scroller size: 200x20 data: 0.0]", kScrollerFaceClass);
    win::SCROLLINFO info;
    info.fMask = win::SIF_RANGE | win::SIF_PAGE | win::SIF_POS;
    info.nMin = 0, info.nMax = 100, info.nPage = 10, info.nPos = 0;
    win::SetScrollInfo(bar, win::SB_CTL, &info, false);
    for (const auto& [data, position] : {std::pair{"1.0", 91}, {"0.5", 46}, {"0.0", 0}, {"7.5", 91}}) {
        run(std::string("s/data: ") + data + " mark s 128 p/update-view s");
        info.fMask = win::SIF_POS;
        win::GetScrollInfo(bar, win::SB_CTL, &info);
        EXPECT_EQ(info.nPos, position) << data;
    }
}

// `flags` and `font` changed together: the password character follows the flag, focusing the
// field, and the font is applied too.
TEST_F(GuiFacets, FieldFlagsAndFontTogether) {
    const win::HWND top = face("top", "[type: 'panel]", kPanelClass, 0, {0, 0, 300, 300});
    const win::HWND h = face("f", "[type: 'field text: {abc}]", kFieldFaceClass, top, {0, 0, 100, 24});
    run("f/flags: [password] f/font: make font-proto [name: {DejaVu Sans} size: 14] mark f " +
        std::to_string(kFlags | kFont) + " p/update-view f");
    EXPECT_EQ(win::SendMessage(h, ctl::EM_GETPASSWORDCHAR, 0, 0), u'\u25CF');
    EXPECT_EQ(win::GetFocus(), h);
    run("fnt: f/font");
    const Cell font_object = global("fnt");
    EXPECT_NE(fonts::font_handle(&font_object, fonts::kCurrentFont), 0u);
    EXPECT_EQ(static_cast<uint32_t>(win::SendMessage(h, ctl::WM_GETFONT, 0, 0)),
              fonts::font_handle(&font_object, fonts::kCurrentFont));
    EXPECT_EQ(win::GetWindowExtra(h)->face_flags, kFacePassword);
    run("f/flags: none mark f " + std::to_string(kFlags) + " p/update-view f");
    EXPECT_EQ(win::SendMessage(h, ctl::EM_GETPASSWORDCHAR, 0, 0), 0);
    // A flag the backend does not know raises invalid-arg and keeps the bit.
    run("f/flags: 'bogus mark f " + std::to_string(kFlags));
    EXPECT_EQ(eval("e: try [p/update-view f] reduce [e/id e/arg1 bits f]"), "[invalid-arg bogus 2048]");
}

// Faces of one parent changed in one update-view move in one deferred batch per parent, with no
// single moves, and their position bits are cleared.
TEST_F(GuiFacets, FacesOfOneParentMoveInOneBatch) {
    const win::HWND left = face("left", "[type: 'panel]", kPanelClass, 0, {0, 0, 300, 300});
    const win::HWND right = face("right", "[type: 'panel]", kPanelClass, 0, {400, 0, 700, 300});
    const win::HWND a = face("a", "[type: 'panel]", kPanelClass, left, {0, 0, 10, 10});
    const win::HWND b = face("b", "[type: 'panel text: {x}]", kPanelClass, left, {0, 0, 10, 10});
    const win::HWND c = face("c", "[type: 'base]", kBaseClass, right, {0, 0, 10, 10});
    const win::MoveCounts moves = win::move_counts();
    const win::HDWP batches = win::model::state().next_batch;
    run("a/offset: 5x6 a/size: 20x30 b/offset: 40x50 b/visible?: false c/size: 70x80 mark a " +
        std::to_string(kOffset | kSize) + " mark b " + std::to_string(kOffset | kVisible | kText) + " mark c " +
        std::to_string(kSize) + " p/update-view reduce [a b c]");
    EXPECT_EQ(win::move_counts().single, moves.single);
    EXPECT_EQ(win::move_counts().deferred - moves.deferred, 3u);
    EXPECT_EQ(win::model::state().next_batch - batches, 2u);
    EXPECT_TRUE(same(place(a), {5, 6, 25, 36}));
    EXPECT_TRUE(same(place(b), {40, 50, 50, 60}));
    EXPECT_FALSE(win::IsWindowVisible(b));
    EXPECT_TRUE(same(place(c), {0, 0, 70, 80}));
    EXPECT_EQ(eval("reduce [bits a bits b bits c]"), "[0 0 0]");
    // A move the batch cannot make (no surface that large) ends it: the rest move one by one.
    const win::MoveCounts before = win::move_counts();
    run("a/size: 40000x10 b/offset: 60x70 mark a " + std::to_string(kSize) + " mark b " + std::to_string(kOffset) +
        " p/update-view reduce [a b]");
    EXPECT_EQ(win::move_counts().deferred - before.deferred, 1u);
    EXPECT_EQ(win::move_counts().single - before.single, 2u);
    EXPECT_TRUE(same(place(a), {5, 6, 25, 36}));
    EXPECT_TRUE(same(place(b), {60, 70, 70, 80}));
    EXPECT_EQ(eval("reduce [bits a bits b]"), "[0 0]");
}

// A pane's notices: a face taken out is hidden and left without a parent, one put in is
// re-parented and shown, and the pane's order becomes the windows' stacking order.
TEST_F(GuiFacets, PaneChangesReparentAndRestack) {
    const win::HWND top = face("top", "[type: 'panel]", kPanelClass, 0, {0, 0, 300, 300});
    const win::HWND a = face("a", "[type: 'panel]", kPanelClass, top, {0, 0, 10, 10});
    const win::HWND b = face("b", "[type: 'panel]", kPanelClass, top, {20, 0, 30, 10});
    run("top/pane: reduce [a b] a/visible?: b/visible?: true");
    EXPECT_EQ(eval("p/on-change-facet top 'pane top/pane 'remove none 0 1 a/visible?"), "false");
    EXPECT_FALSE(win::IsWindowVisible(a));
    EXPECT_EQ(win::GetParent(a), 0u);
    EXPECT_EQ(eval("p/on-change-facet top 'pane top/pane 'inserted none 0 1 a/visible?"), "true");
    EXPECT_EQ(win::GetParent(a), top);
    EXPECT_TRUE(win::IsWindowVisible(a));
    EXPECT_EQ(win::GetWindow(b, win::GW_HWNDPREV), 0u);  // b, made last, is on top
    run("reverse top/pane p/on-change-facet top 'pane top/pane 'moved none 0 2");
    EXPECT_EQ(win::GetWindow(a, win::GW_HWNDPREV), 0u);
    // Given faces are those taken out, whatever the pane holds; other actions do nothing.
    run("p/on-change-facet top 'pane top/pane 'take b 0 1 p/on-change-facet top 'pane top/pane 'appended a 0 1");
    EXPECT_FALSE(win::IsWindowVisible(b));
    EXPECT_TRUE(win::IsWindowVisible(a));
}

// show-window shows a hidden window once, releasing the capture of a release being handled; a
// shown window is only painted.
TEST_F(GuiFacets, ShowWindowShowsAndEndsTheRelease) {
    const win::HWND w = face("w", "[type: 'window]", kWindowClass, 0, {0, 0, 100, 100}, 0);
    const win::HWND other = face("o", "[type: 'panel]", kPanelClass, 0, {200, 0, 300, 100});
    // Showing the window face through visible? marks its first show.
    run("w/visible?: true mark w " + std::to_string(kVisible) + " p/update-view w");
    EXPECT_TRUE(win::IsWindowVisible(w));
    EXPECT_EQ(win::GetWindowExtra(w)->show_state, 1);
    win::SetCapture(other);
    loop::g_loop.releasing_window = other;
    run("p/show-window w/state/1");
    EXPECT_EQ(win::GetCapture(), 0u);
    EXPECT_EQ(win::GetWindowExtra(w)->show_state, 0);
    EXPECT_EQ(win::GetForegroundWindow(), w);
    win::SetCapture(other);
    run("p/show-window w/state/1");
    EXPECT_EQ(win::GetCapture(), other);
}

}  // namespace
}  // namespace nuv::gui::backend
