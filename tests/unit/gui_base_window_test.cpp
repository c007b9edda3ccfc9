// Custom-drawn faces ("NuvBase" windows): capture from press to release, painting through the draw
// engine (the face's own look, the `drawing` event and draw-face, paints asked for while another
// runs), layered faces (made so in place, their pixels over the parent), and the input method.
// Fixture faces are objects in the backend's slot order, each given a window of the class with its
// resource slot as the creation parameter and then set up by init_base_window, as face creation
// does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gui/backend/classes.h"
#include "gui/backend/dispatch.h"
#include "gui/backend/faces.h"
#include "gui/backend/fonts.h"
#include "gui/backend/loop.h"
#include "gui/backend/view_object.h"
#include "gui/backend/window_proc.h"
#include "host/win/ime.h"
#include "host/win/sdl.h"
#include "host/win/model.h"
#include "host/win/sdl_source.h"
#include "host/win/window.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/handle.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/output.h"
#include "runtime/resource_slots.h"
#include "tests/unit/gui_face_support.h"

namespace nuv::gui::backend {
namespace {

namespace win = host::win;
using test::eval_text;
using test::global;
using test::run;
using test::win::Snapshot;

// An awake that logs each event's type (and an
// `ime` event's text) and hands a `drawing` event to `on-drawing`.
constexpr const char* kSetup =
    "font-proto: object [name: \"DejaVu Sans Mono\" size: 11 style: angle: color: anti-alias?: shadow: state: "
    "parent: none] "
    "log: copy [] on-drawing: func [face event] [] "
    "system/view/awake: func [event /with face] [append log event/type "
    "if event/type = 'ime [append log event/picked] "
    "if event/type = 'drawing [on-drawing event/face event]] true";

constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF;


class GuiBaseWindow : public test::FaceWindowTest {
protected:
    void SetUp() override { start((std::string(test::kFaceProto) + kSetup).c_str()); }

    // A window for the face; a base face's is set up as face creation sets it up (layered when
    // its colour is transparent).
    win::HWND show(const char* name, std::u16string_view cls, win::HWND parent = 0, int32_t x = 0, int32_t y = 0,
                   int32_t w = 100, int32_t h = 100, uint32_t flag_word = 0) {
        const win::HWND hwnd = make_window(name, cls, win::WS_VISIBLE, parent, x, y, w, h);
        if (hwnd && cls == kBaseClass) {
            const Cell shown = global(name);
            const Cell colour = *view_object::at(&shown, kFacetColor);
            init_base_window(hwnd, parent, &shown, color_transparent(&colour), flag_word);
        }
        return hwnd;
    }
    static void clear_log() { ASSERT_EQ(eval_text("clear log true"), "true"); }
};

// ---- Capture

// Each press counts and each release gives one back; only the first press takes the capture. A
// release that went elsewhere leaves the count up: the next press starts counting again and
// captures.
TEST_F(GuiBaseWindow, CaptureFromPressToReleaseAndAgainAfterALostRelease) {
    run("w: make face-proto [type: 'window] b: make face-proto [color: 255.255.255] o: make face-proto []");
    const win::HWND h = show("w", kWindowClass);
    const win::HWND base = show("b", kBaseClass, h, 10, 10, 40, 40);
    const win::HWND other = show("o", kBaseClass, h, 60, 10, 30, 30);
    const auto count = [&] { return win::GetWindowExtra(base)->gui_font; };
    const auto send = [&](uint32_t message) { return win::SendMessage(base, message, 0, win::point_lparam(5, 5)); };
    struct Step {
        uint32_t message;
        intptr_t count;
        win::HWND capture;
    };
    const Step steps[] = {
        {win::WM_LBUTTONDOWN, 1, base}, {win::WM_LBUTTONDOWN, 2, base}, {win::WM_LBUTTONUP, 1, 0},
        {win::WM_LBUTTONUP, 0, 0},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(send(step.message), 0);
        EXPECT_EQ(count(), step.count);
        EXPECT_EQ(win::GetCapture(), step.capture);
    }
    // An up with the count at 0 is the default procedure's: another window's capture stays.
    win::SetCapture(other);
    send(win::WM_LBUTTONUP);
    EXPECT_EQ(win::GetCapture(), other);
    // The release goes to another window: the count stays at 1, the next press captures again.
    win::ReleaseCapture();
    send(win::WM_LBUTTONDOWN);
    win::SetCapture(other);
    win::SendMessage(other, win::WM_LBUTTONUP, 0, 0);
    ASSERT_EQ(count(), 1);
    send(win::WM_LBUTTONDOWN);
    EXPECT_EQ(win::GetCapture(), base);
    EXPECT_EQ(count(), 1);
}

// The face's cursor shows only while hit-testing finds the pointer over the client area; the
// window's own scroll bars raise `scroll`, a scroll-bar control's messages do not.
TEST_F(GuiBaseWindow, CursorOverTheClientAndOwnScrollBars) {
    run("w: make face-proto [type: 'window] b: make face-proto [color: 255.255.255]");
    const win::HWND h = show("w", kWindowClass);
    const win::HWND base = show("b", kBaseClass, h, 10, 10, 40, 40);
    win::GetWindowExtra(base)->cursor_word = win::IDC_CROSS;
    win::POINT inside{25, 25}, outside{80, 80};
    win::ClientToScreen(h, &inside);
    win::ClientToScreen(h, &outside);
    struct Step {
        win::POINT at;
        int32_t hit;
        win::HCURSOR shown;
    };
    for (const Step& step : {Step{inside, win::HTCLIENT, win::IDC_CROSS}, Step{outside, win::HTNOWHERE, win::IDC_ARROW}}) {
        win::SetCursor(win::LoadCursor(win::IDC_ARROW));
        EXPECT_EQ(win::SendMessage(base, win::WM_NCHITTEST, 0, win::point_lparam(step.at.x, step.at.y)), step.hit);
        win::SendMessage(base, win::WM_SETCURSOR, base, win::HTCLIENT);
        EXPECT_EQ(win::GetCursor(), step.shown);
    }
    clear_log();
    EXPECT_EQ(win::SendMessage(base, win::WM_VSCROLL, win::SB_PAGEDOWN, 0), 0);
    win::SendMessage(base, win::WM_HSCROLL, win::SB_PAGEDOWN, static_cast<intptr_t>(h));
    EXPECT_EQ(logged(), "[scroll]");
}

// ---- Painting

// The face's own look: its image stretched over it, its text's box centred (a face 40 pixels
// taller has the text's ink 20 lower, and the ink sits in the middle across).
TEST_F(GuiBaseWindow, ImageIsStretchedAndTextCentred) {
    run("img: make image! [2x2 #{FF0000 0000FF 0000FF FF0000}] "
        "w: make face-proto [type: 'window color: 255.255.255] "
        "b: make face-proto [size: 100x60 image: img] "
        "t: make face-proto [size: 100x60 color: 255.255.255 text: \"HH\" font: make font-proto [size: 20]] "
        "u: make t [size: 100x100]");
    const win::HWND h = show("w", kWindowClass, 0, 0, 0, 330, 110);
    show("b", kBaseClass, h, 0, 0, 100, 60);
    show("t", kBaseClass, h, 110, 0, 100, 60);
    show("u", kBaseClass, h, 220, 0, 100, 100);
    const Snapshot shot = painted(h, 330, 110);
    // Each image pixel covers a quarter of the face.
    EXPECT_EQ(shot.at(10, 10), kRed);
    EXPECT_EQ(shot.at(90, 10), kBlue);
    EXPECT_EQ(shot.at(10, 50), kBlue);
    EXPECT_EQ(shot.at(90, 50), kRed);
    struct Ink {
        int32_t left = 1000, right = -1, top = 1000, bottom = -1;
    };
    const auto ink = [&](int32_t x0, int32_t height) {
        Ink box;
        for (int32_t y = 0; y < height; y++)
            for (int32_t x = 0; x < 100; x++)
                if (shot.at(x0 + x, y) != kWhite)
                    box = {std::min(box.left, x), std::max(box.right, x), std::min(box.top, y), std::max(box.bottom, y)};
        return box;
    };
    const Ink low = ink(110, 60), tall = ink(220, 100);
    ASSERT_GE(low.right, 0);
    EXPECT_NEAR((low.left + low.right + 1) / 2.0, 50.0, 1.0) << low.left << ".." << low.right;
    EXPECT_NEAR(tall.top - low.top, 20, 1);
    EXPECT_NEAR(tall.bottom - low.bottom, 20, 1);
}

TEST_F(GuiBaseWindow, RichTextRunsShowTheirColours) {
    run("w: make face-proto [type: 'window color: 255.255.255] "
        "r: make face-proto [type: 'rich-text size: 120x40 color: 255.255.255 text: \"MMMMMMMM\" "
        "font: make font-proto [size: 16] data: [1x4 255.0.0 5x4 0.0.255]]");
    const win::HWND h = show("w", kWindowClass, 0, 0, 0, 140, 60);
    show("r", kBaseClass, h, 0, 0, 120, 40);
    const Snapshot shot = painted(h, 140, 60);
    int32_t red_at = -1, blue_at = -1, reds = 0, blues = 0;
    for (int32_t y = 0; y < 40; y++)
        for (int32_t x = 0; x < 120; x++) {
            const uint32_t p = shot.at(x, y);
            const int r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
            if (r > 150 && g < 80 && b < 80) reds++, red_at = std::max(red_at, x);
            if (b > 150 && g < 80 && r < 80) blues++, blue_at = std::max(blue_at, x);
        }
    EXPECT_GT(reds, 20);
    EXPECT_GT(blues, 20);
    EXPECT_LT(red_at, blue_at);  // the red run comes first
}

// A raising actor leaves the paint whole (the face drawn, the window valid) and runs again at the
// next paint.
TEST_F(GuiBaseWindow, RaisingDrawingActorLeavesThePaintWhole) {
    run("w: make face-proto [type: 'window color: 255.255.255] b: make face-proto [color: 0.0.255] "
        "on-drawing: func [face event] [1 / 0]");
    const win::HWND h = show("w", kWindowClass, 0, 0, 0, 120, 120);
    const win::HWND base = show("b", kBaseClass, h, 10, 10, 50, 50);
    pump();
    clear_log();
    for (int i = 0; i < 2; i++) {
        const Snapshot shot = painted(base, 50, 50);
        EXPECT_EQ(shot.at(25, 25), kBlue);
        EXPECT_FALSE(win::GetUpdateRect(base, nullptr));
    }
    EXPECT_EQ(logged(), "[drawing drawing]");
}

// draw-face from the actor draws into the paint under way; an error in its commands is dropped
// and the actor goes on; outside a paint it draws nothing.
TEST_F(GuiBaseWindow, DrawFaceDrawsIntoThePaintAndDropsItsError) {
    run("w: make face-proto [type: 'window color: 255.255.255] b: make face-proto [color: 255.255.255] "
        "on-drawing: func [face event] [system/view/platform/draw-face face [pen off fill-pen 255.0.0 box 0x0 20x20] "
        "system/view/platform/draw-face face [box \"bad\"] append log 'after]");
    const win::HWND h = show("w", kWindowClass, 0, 0, 0, 120, 120);
    const win::HWND base = show("b", kBaseClass, h, 10, 10, 50, 50);
    pump();
    clear_log();
    test::Printed printed;
    const Snapshot shot = painted(base, 50, 50);
    printed.stop();
    EXPECT_EQ(shot.at(5, 5), kRed);
    EXPECT_EQ(shot.at(40, 40), kWhite);
    EXPECT_EQ(logged(), "[drawing after]");
    EXPECT_EQ(printed.text().substr(0, printed.text().find('\n')), "*** Script Error: DRAW - invalid input at: [\"bad\"]") << printed.text();
    // No paint under way: nothing is drawn, nothing raised.
    run("system/view/platform/draw-face b [pen off fill-pen 0.0.255 box 0x0 50x50]");
    EXPECT_EQ(Snapshot(base, 50, 50).at(40, 40), kWhite);
}

// A paint asked for while another runs is not lost: the window is painted again once the running
// paint ends, with what the actor changed.
TEST_F(GuiBaseWindow, ChangeMadeWhilePaintingReachesTheScreen) {
    run("w: make face-proto [type: 'window color: 255.255.255] b: make face-proto [color: 255.0.0] "
        "armed: false on-drawing: func [face event] [if armed [armed: false face/color: 0.0.255 "
        "system/view/platform/redraw face]]");
    const win::HWND h = show("w", kWindowClass, 0, 0, 0, 120, 120);
    const win::HWND base = show("b", kBaseClass, h, 10, 10, 50, 50);
    pump();
    run("armed: true");
    clear_log();
    win::InvalidateRect(base, nullptr, false);
    win::UpdateWindow(base);
    EXPECT_EQ(logged(), "[drawing]");  // the actor's own paint was refused ...
    EXPECT_EQ(Snapshot(base, 50, 50).at(25, 25), kRed);
    EXPECT_TRUE(win::GetUpdateRect(base, nullptr));  // ... and is asked for again
    pump();
    EXPECT_EQ(Snapshot(base, 50, 50).at(25, 25), kBlue);
    EXPECT_FALSE(win::GetUpdateRect(base, nullptr));
}

// ---- Layered faces

TEST_F(GuiBaseWindow, TransparentColours) {
    struct Row {
        const char* colour;
        bool transparent, window_transparent;
    };
    const Row rows[] = {
        {"none", true, false},          {"1.2.3", false, false},       {"255.255.255.0", false, false},
        {"1.2.3.1", true, true},        {"1.2.3.255", true, true},     {"\"red\"", true, false},
        {"1.2", true, false},
    };
    for (const Row& row : rows) {
        run(std::string("probe: ") + row.colour);
        const Cell colour = global("probe");
        EXPECT_EQ(color_transparent(&colour), row.transparent) << row.colour;
        EXPECT_EQ(window_colour_transparent(&colour), row.window_transparent) << row.colour;
    }
}

// A base face without a colour is layered and shows its parent; 255.255.255.0 is opaque white.
// Either draws its draw block over its colour.
TEST_F(GuiBaseWindow, ColourlessBaseShowsItsParent) {
    run("w: make face-proto [type: 'window color: 255.0.0] square: [pen off fill-pen 0.0.255 box 0x0 10x10] "
        "c: make face-proto [draw: square] o: make face-proto [color: 255.255.255.0 draw: square]");
    const win::HWND h = show("w", kWindowClass, 0, 0, 0, 120, 60);
    const win::HWND clear = show("c", kBaseClass, h, 0, 0, 50, 50);
    const win::HWND opaque = show("o", kBaseClass, h, 60, 0, 50, 50);
    EXPECT_TRUE(win::GetWindowLong(clear, win::GWL_EXSTYLE) & win::WS_EX_LAYERED);
    EXPECT_FALSE(win::GetWindowLong(opaque, win::GWL_EXSTYLE) & win::WS_EX_LAYERED);
    const Snapshot shot = painted(h, 120, 60);
    EXPECT_EQ(shot.at(25, 25), kRed);
    EXPECT_EQ(shot.at(85, 25), kWhite);
    EXPECT_EQ(shot.at(5, 5), kBlue);
    EXPECT_EQ(shot.at(65, 5), kBlue);
}

// Turned transparent, a face becomes layered in place: the same window, its children and its
// place among its siblings kept; a paint right after its drawing paints at once.
TEST_F(GuiBaseWindow, FaceTurnedTransparentKeepsItsWindowAndChildren) {
    run("w: make face-proto [type: 'window color: 255.0.0] b: make face-proto [color: 255.255.255] "
        "k: make face-proto [color: 0.0.255] s: make face-proto [color: 255.255.255]");
    const win::HWND h = show("w", kWindowClass, 0, 0, 0, 120, 60);
    const win::HWND base = show("b", kBaseClass, h, 0, 0, 50, 50);
    const win::HWND kid = show("k", kBaseClass, base, 10, 10, 20, 20);
    const win::HWND sibling = show("s", kBaseClass, h, 60, 0, 50, 50);
    pump();
    const win::HWND above = win::GetWindow(base, win::GW_HWNDPREV);
    run("b/color: none");
    const Cell face = global("b");
    update_layered_face(base, &face);
    EXPECT_TRUE(win::IsWindow(base));
    EXPECT_TRUE(win::GetWindowLong(base, win::GWL_EXSTYLE) & win::WS_EX_LAYERED);
    EXPECT_EQ(win::GetParent(kid), base);
    EXPECT_EQ(win::GetWindow(base, win::GW_HWNDPREV), above);
    EXPECT_EQ(face::window(&face), base);
    // Another face's paint right after: one WM_PAINT paints it.
    win::InvalidateRect(sibling, nullptr, true);
    const uint32_t paints = win::model::find(sibling)->paints;
    win::UpdateWindow(sibling);
    EXPECT_EQ(win::model::find(sibling)->paints, paints + 1);
    EXPECT_FALSE(win::GetUpdateRect(sibling, nullptr));
    pump();
    const Snapshot shot(h, 120, 60);
    EXPECT_EQ(shot.at(5, 5), kRed);     // through the layered face
    EXPECT_EQ(shot.at(20, 20), kBlue);  // its child
    EXPECT_EQ(shot.at(85, 25), kWhite);
    // Resized, it is drawn and pushed again at the new size.
    win::SetWindowPos(base, 0, 0, 0, 40, 40, win::SWP_NOMOVE | win::SWP_NOZORDER | win::SWP_NOACTIVATE);
    EXPECT_EQ(Snapshot(h, 120, 60).at(35, 35), kRed);
}

// ---- Input method

// A text-input face keeps the input context while it has the focus; each composition update SDL
// reports raises `ime` with the text as `picked`.
TEST_F(GuiBaseWindow, CompositionRaisesImeWithItsText) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    run("w: make face-proto [type: 'window color: 255.255.255] "
        "b: make face-proto [type: 'rich-text font: make font-proto [size: 17]]");
    const win::HWND h = show("w", kWindowClass, 0, 0, 0, 120, 60);
    const win::HWND base = show("b", kBaseClass, h, 0, 0, 50, 50, kFlagTextInput);
    const Cell face = global("b");
    const Cell font = *view_object::at(&face, kFacetFont);
    host::gfx::LOGFONT made;
    ASSERT_TRUE(host::gfx::GetObject(fonts::make_font(&face, &font), &made));
    const uint32_t screen = win::screen_window_id(h);
    if (!screen) GTEST_SKIP() << "no screen";
    win::SetActiveWindow(h);
    win::SetFocus(base);
    pump();
    clear_log();
    const auto editing = [&](const char* text) {
        SDL_Event e{};
        e.edit.type = SDL_TEXTEDITING;
        e.edit.windowID = screen;
        std::strcpy(e.edit.text, text);
        host::sdl::library()->push_event(&e);
    };
    editing("k");
    editing("ka");
    pump();
    EXPECT_TRUE(dispatch::g_input.ime_composing);
    // The composition is written in the face's font.
    host::gfx::LOGFONT used;
    ASSERT_TRUE(win::ImmGetCompositionFontW(win::ImmGetContext(base), &used));
    EXPECT_TRUE(used == made);
    editing("");
    pump();
    EXPECT_EQ(logged(), "[ime \"k\" ime \"ka\" ime \"\"]");
    EXPECT_FALSE(dispatch::g_input.ime_composing);
    // The composition is placed where the face says, while it has the focus only.
    set_ime_position(base, 7, 8);
    win::RECT r;
    ASSERT_TRUE(win::screen_text_input_rect(&r));
    EXPECT_EQ(r.left, 7);
    EXPECT_EQ(r.top, 8);
    win::SetFocus(h);
    set_ime_position(base, 30, 30);
    ASSERT_TRUE(win::screen_text_input_rect(&r));
    EXPECT_EQ(r.left, 7);
}

}  // namespace
}  // namespace nuv::gui::backend
