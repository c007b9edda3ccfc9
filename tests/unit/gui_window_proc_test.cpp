// Face windows of the backend's classes: the window procedure's events (sizes and moves by code,
// window states, closing, activation, the window's own scroll bars, timers), its answers
// (colours, cursors, capture, size limits, DPI and display changes), the subclass procedures of
// text faces and edit fields, the classes themselves, and a face with a draw block painted through
// the message path. Fixture faces are objects in the backend's slot order; each gets a window of
// its class with its resource slot as the creation parameter, as face creation gives it one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/backend/classes.h"
#include "gui/backend/dispatch.h"
#include "gui/backend/dpi.h"
#include "gui/backend/faces.h"
#include "gui/backend/loop.h"
#include "gui/backend/render.h"
#include "gui/backend/view_object.h"
#include "gui/backend/window_proc.h"
#include "host/clipboard.h"
#include "host/controls/combobox.h"
#include "host/controls/controls.h"
#include "host/controls/edit.h"
#include "host/win/displays.h"
#include "host/win/keys.h"
#include "host/win/sdl_source.h"
#include "host/win/window.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/handle.h"
#include "runtime/datatypes/image.h"
#include "runtime/datatypes/float.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/evaluator/routines.h"
#include "runtime/output.h"
#include "runtime/resource_slots.h"
#include "tests/unit/gui_face_support.h"

namespace nuv::gui::backend {
namespace {

namespace win = host::win;
namespace ctl = host::controls;
using test::eval_text;
using test::global;
using test::run;
using test::win::Snapshot;

// A font prototype, and an awake that logs each event's type.
constexpr const char* kSetup =
    "font-proto: object [name: size: style: angle: color: anti-alias?: shadow: state: parent: none] "
    "log: copy [] details: copy [] answer: none "
    "system/view/awake: func [event /with face] [append log event/type "
    "append/only details reduce [event/type event/key event/orientation] answer] true";


class GuiWindowProc : public test::FaceWindowTest {
protected:
    void SetUp() override { start((std::string(test::kFaceProto) + kSetup).c_str()); }

    win::HWND show(const char* name, std::u16string_view cls, uint32_t style = 0, win::HWND parent = 0,
                   int32_t x = 0, int32_t y = 0, int32_t w = 100, int32_t h = 100) {
        return make_window(name, cls, style, parent, x, y, w, h);
    }
    static void clear_log() { ASSERT_EQ(eval_text("clear log clear details true"), "true"); }
};

// ---- Sizes, moves and window states

TEST_F(GuiWindowProc, SizeByCodeRaisesResizeTwiceAndKeepsAPairSize) {
    run("w: make face-proto [type: 'window size: 100x100]");
    const win::HWND h = show("w", kWindowClass, win::WS_VISIBLE);
    win::GetWindowExtra(h)->flag_word |= kFlagSizeIsPair;
    clear_log();
    win::SetWindowPos(h, 0, 0, 0, 200, 150, win::SWP_NOMOVE | win::SWP_NOZORDER | win::SWP_NOACTIVATE);
    EXPECT_EQ(logged(), "[resize resize]");
    EXPECT_EQ(eval_text("w/size"), "200x150");
    // Without the pair flag the size is a point in units.
    win::GetWindowExtra(h)->flag_word &= ~kFlagSizeIsPair;
    clear_log();
    win::SetWindowPos(h, 0, 0, 0, 120, 90, win::SWP_NOMOVE | win::SWP_NOZORDER | win::SWP_NOACTIVATE);
    EXPECT_EQ(logged(), "[resize resize]");
    EXPECT_EQ(eval_text("reduce [type? w/size w/size/x w/size/y]"), "[point2D! 120.0 90.0]");
    // A move: one `move`, the offset the window's outer position.
    clear_log();
    win::SetWindowPos(h, 0, 30, 40, 0, 0, win::SWP_NOSIZE | win::SWP_NOZORDER | win::SWP_NOACTIVATE);
    EXPECT_EQ(logged(), "[move]");
    EXPECT_EQ(eval_text("reduce [w/offset/x w/offset/y]"), "[30.0 40.0]");
}

// A face whose window goes away in its first `resize` (its state no longer a block) gets no
// second one.
TEST_F(GuiWindowProc, FaceClosedInItsResizeGetsNoSecond) {
    run("w: make face-proto [type: 'window] "
        "system/view/awake: func [event /with face] [append log event/type if event/type = 'resize [w/state: none]]");
    const win::HWND h = show("w", kWindowClass, win::WS_VISIBLE);
    clear_log();
    win::SetWindowPos(h, 0, 0, 0, 150, 150, win::SWP_NOMOVE | win::SWP_NOZORDER | win::SWP_NOACTIVATE);
    EXPECT_EQ(logged(), "[resize]");
}

// The creation parameter names the face's resource slot, which the window keeps.
TEST_F(GuiWindowProc, CreationStoresTheFacesSlot) {
    run("w: make face-proto [type: 'window]");
    const Cell face = global("w");
    const int32_t slot = resource_slots::store(&face);
    slots_.push_back(slot);
    const win::HWND h = win::CreateWindowEx(0, kWindowClass, u"", 0, 0, 0, 50, 50, 0, 0,
                                            reinterpret_cast<void*>(static_cast<intptr_t>(slot)));
    ASSERT_NE(h, 0u);
    windows_.push_back(h);
    EXPECT_EQ(win::GetWindowExtra(h)->face_slot, static_cast<uint32_t>(slot));
    // Its creation sized the face.
    EXPECT_EQ(eval_text("reduce [w/size/x w/size/y]"), "[50.0 50.0]");
}

// Dragging the frame: `moving` and `resizing` while it lasts, one `resize` per size change, and
// the last kind once more at the end.
TEST_F(GuiWindowProc, DraggingReportsDuringAndOnceAtTheEnd) {
    run("w: make face-proto [type: 'window]");
    const win::HWND h = show("w", kWindowClass, win::WS_VISIBLE, 0, 10, 20, 100, 100);
    clear_log();
    win::SendMessage(h, win::WM_ENTERSIZEMOVE, 0, 0);
    win::RECT rect{50, 60, 150, 160};
    EXPECT_EQ(win::SendMessage(h, win::WM_MOVING, 0, reinterpret_cast<intptr_t>(&rect)), 1);
    EXPECT_EQ(eval_text("reduce [w/offset/x w/offset/y]"), "[50.0 60.0]");
    rect = {50, 60, 170, 190};
    EXPECT_EQ(win::SendMessage(h, 0x0214, 8, reinterpret_cast<intptr_t>(&rect)), 1);
    EXPECT_EQ(eval_text("reduce [w/size/x w/size/y]"), "[120.0 130.0]");
    win::SetWindowPos(h, 0, 0, 0, 120, 130, win::SWP_NOMOVE | win::SWP_NOZORDER | win::SWP_NOACTIVATE);
    EXPECT_EQ(win::SendMessage(h, win::WM_EXITSIZEMOVE, 0, 0), 0);
    EXPECT_EQ(logged(), "[moving resizing resize resize]");
    EXPECT_EQ(g_in_size_move, 0);
    // A drag that only moved ends with `move`.
    clear_log();
    win::SendMessage(h, win::WM_ENTERSIZEMOVE, 0, 0);
    rect = {5, 6, 125, 136};
    win::SendMessage(h, win::WM_MOVING, 0, reinterpret_cast<intptr_t>(&rect));
    win::SendMessage(h, win::WM_EXITSIZEMOVE, 0, 0);
    EXPECT_EQ(logged(), "[moving move]");
}

// The background of a face without a draw block: its colour; a child without one gets its
// class's, unless the parent is a tab panel, whose children take the window colour.
TEST_F(GuiWindowProc, BackgroundOfAFaceWithoutADrawBlock) {
    run("w: make face-proto [type: 'window color: 255.0.0] "
        "a: make face-proto [type: 'panel color: 0.255.0] b: make face-proto [type: 'panel] "
        "c: make face-proto [type: 'panel parent: make face-proto [type: 'tab-panel]]");
    const win::HWND h = show("w", kWindowClass, win::WS_VISIBLE, 0, 0, 0, 120, 40);
    show("a", kPanelClass, win::WS_VISIBLE, h, 0, 0, 40, 40);
    show("b", kPanelClass, win::WS_VISIBLE, h, 40, 0, 40, 40);
    show("c", kPanelClass, win::WS_VISIBLE, h, 80, 0, 40, 40);
    const Snapshot shot = painted(h, 120, 40);
    EXPECT_EQ(shot.at(20, 20), 0xFF00FF00u);
    EXPECT_EQ(shot.at(60, 20), ctl::argb(win::GetSysColor(win::COLOR_BTNFACE)));
    EXPECT_EQ(shot.at(100, 20), ctl::argb(win::GetSysColor(win::COLOR_WINDOW)));
}

TEST_F(GuiWindowProc, MinimisedPositionRaisesNoMove) {
    run("w: make face-proto [type: 'window]");
    const win::HWND h = show("w", kWindowClass, win::WS_VISIBLE);
    clear_log();
    EXPECT_EQ(win::SendMessage(h, win::WM_MOVE, 0, win::point_lparam(-32000, -32000)), 0);
    EXPECT_EQ(logged(), "[]");
    // A panel face's moves raise nothing either: only window faces report them.
    run("p: make face-proto [type: 'panel]");
    const win::HWND panel = show("p", kPanelClass, win::WS_VISIBLE, h, 5, 5, 20, 20);
    clear_log();
    win::SetWindowPos(panel, 0, 8, 8, 30, 30, win::SWP_NOZORDER | win::SWP_NOACTIVATE);
    EXPECT_EQ(logged(), "[]");
}

TEST_F(GuiWindowProc, WindowCommandsReportTheStates) {
    run("w: make face-proto [type: 'window]");
    const win::HWND h = show("w", kWindowClass, win::WS_VISIBLE);
    struct Row {
        event::Type command;
        const char* state;
        bool iconic, zoomed;
    };
    const Row rows[] = {
        {event::Type::Minimize, "minimize", true, false},
        {event::Type::Restore, "restore", false, false},
        {event::Type::Maximize, "maximize", false, true},
        {event::Type::Restore, "restore", false, false},
    };
    for (const Row& row : rows) {
        clear_log();
        EXPECT_EQ(win::SendMessage(h, WM_WINDOW_COMMAND, static_cast<intptr_t>(row.command), 0), 0);
        EXPECT_EQ(eval_text("first intersect log [minimize maximize restore]"), row.state) << row.state;
        EXPECT_EQ(eval_text("length? intersect log [minimize maximize restore]"), "1") << row.state;
        EXPECT_EQ(win::IsIconic(h), row.iconic) << row.state;
        EXPECT_EQ(win::IsZoomed(h), row.zoomed) << row.state;
    }
    // Minimised, the window reports no move to (-32000, -32000) and keeps its offset.
    clear_log();
    win::SendMessage(h, WM_WINDOW_COMMAND, static_cast<intptr_t>(event::Type::Minimize), 0);
    EXPECT_EQ(logged(), "[minimize]");
    // Restoring refreshes the face's size from the window before `restore`.
    run("w/size: 1x1");
    win::SendMessage(h, WM_WINDOW_COMMAND, static_cast<intptr_t>(event::Type::Restore), 0);
    EXPECT_EQ(eval_text("reduce [w/size/x w/size/y]"), "[100.0 100.0]");
}

// ---- Closing

TEST_F(GuiWindowProc, CloseAnsweredStopEndsTheLoopAndTheWindowStays) {
    run("w: make face-proto [type: 'window] answer: 'stop");
    const win::HWND h = show("w", kWindowClass, win::WS_VISIBLE);
    clear_log();
    win::PostMessage(h, win::WM_CLOSE, 0, 0);
    loop::do_events(false);  // ends at the WM_QUIT the answer posted
    EXPECT_EQ(logged(), "[close]");
    EXPECT_TRUE(win::IsWindow(h));
    EXPECT_EQ(win::GetFocus(), h);
}

TEST_F(GuiWindowProc, CloseAnsweredOtherwiseLeavesTheWindowOpen) {
    run("w: make face-proto [type: 'window] answer: 'done");
    const win::HWND h = show("w", kWindowClass, win::WS_VISIBLE);
    clear_log();
    EXPECT_EQ(win::SendMessage(h, win::WM_CLOSE, 0, 0), 0);
    EXPECT_EQ(logged(), "[close]");
    EXPECT_TRUE(win::IsWindow(h));
    win::MSG msg;
    EXPECT_FALSE(win::PeekMessage(&msg, 0, win::WM_QUIT, win::WM_QUIT, win::PM_NOREMOVE));
    // Marked to close without the event, it goes at once and raises nothing.
    clear_log();
    win::GetWindowExtra(h)->companion = kCloseWithoutEvent;
    win::SendMessage(h, win::WM_CLOSE, 0, 0);
    EXPECT_EQ(logged(), "[]");
    EXPECT_FALSE(win::IsWindow(h));
}

// ---- Activation

TEST_F(GuiWindowProc, ActivationDuringADispatchRaisesFocus) {
    run("a: make face-proto [type: 'window] b: make face-proto [type: 'window]");
    const win::HWND a = show("a", kWindowClass, win::WS_VISIBLE);
    const win::HWND b = show("b", kWindowClass, win::WS_VISIBLE);
    // Outside a dispatch, activation raises nothing.
    win::SetActiveWindow(b);
    clear_log();
    win::SetActiveWindow(a);
    EXPECT_EQ(logged(), "[]");
    EXPECT_EQ(win::GetFocus(), a);
    win::MSG current;
    current.hwnd = b;
    dispatch::g_input.current_message = &current;
    win::SetActiveWindow(b);
    dispatch::g_input.current_message = nullptr;
    EXPECT_EQ(logged(), "[unfocus focus]");
    EXPECT_EQ(win::GetActiveWindow(), b);
}

// ---- Scroll bars, timers

TEST_F(GuiWindowProc, OwnScrollBarRaisesScrollWithItsRequest) {
    run("w: make face-proto [type: 'window]");
    const win::HWND h = show("w", kWindowClass, win::WS_VISIBLE | win::WS_VSCROLL | win::WS_HSCROLL);
    struct Row {
        uint32_t message;
        intptr_t request;
        const char* details;
    };
    const Row rows[] = {
        {win::WM_VSCROLL, win::SB_PAGEDOWN, "[[scroll page-down vertical]]"},
        {win::WM_VSCROLL, win::SB_LINEUP, "[[scroll up vertical]]"},
        {win::WM_HSCROLL, win::SB_PAGEUP, "[[scroll page-left horizontal]]"},
        {win::WM_HSCROLL, win::SB_ENDSCROLL, "[[scroll end horizontal]]"},
    };
    for (const Row& row : rows) {
        clear_log();
        EXPECT_EQ(win::SendMessage(h, row.message, row.request, 0), 0);
        EXPECT_EQ(eval_text("details"), row.details);
    }
}

TEST_F(GuiWindowProc, TimerRaisesTime) {
    run("w: make face-proto [type: 'window]");
    const win::HWND h = show("w", kWindowClass, win::WS_VISIBLE);
    pump();
    clear_log();
    ASSERT_NE(win::SetTimer(h, 7, 50, timer_procedure), 0u);
    win::advance_clock(60);
    pump();
    win::KillTimer(h, 7);
    EXPECT_EQ(logged(), "[time]");
}

// ---- Answers: capture, cursor, size limits, colours

TEST_F(GuiWindowProc, PanelTakesTheCaptureFromPressToRelease) {
    run("w: make face-proto [type: 'window] p: make face-proto [type: 'panel]");
    const win::HWND h = show("w", kWindowClass, win::WS_VISIBLE);
    const win::HWND panel = show("p", kPanelClass, win::WS_VISIBLE, h, 10, 10, 40, 40);
    EXPECT_EQ(win::SendMessage(panel, win::WM_LBUTTONDOWN, win::MK_LBUTTON, win::point_lparam(5, 5)), 0);
    EXPECT_EQ(win::GetCapture(), panel);
    EXPECT_EQ(win::SendMessage(panel, win::WM_LBUTTONUP, 0, win::point_lparam(5, 5)), 0);
    EXPECT_EQ(win::GetCapture(), 0u);
}

TEST_F(GuiWindowProc, CursorWordOfTheWindowUnderThePointer) {
    run("w: make face-proto [type: 'window] b: make face-proto [type: 'base]");
    const win::HWND h = show("w", kWindowClass, win::WS_VISIBLE);
    const win::HWND base = show("b", kBaseClass, win::WS_VISIBLE, h, 10, 10, 40, 40);
    win::SetCursor(win::LoadCursor(win::IDC_ARROW));
    win::GetWindowExtra(h)->cursor_word = win::IDC_HAND;
    EXPECT_EQ(win::SendMessage(h, win::WM_SETCURSOR, h, win::HTCLIENT), 1);
    EXPECT_EQ(win::GetCursor(), win::IDC_HAND);
    // A base face's cursor shows only while the pointer is over its client area (bit 31).
    win::GetWindowExtra(base)->cursor_word = win::IDC_CROSS;
    EXPECT_EQ(win::SendMessage(h, win::WM_SETCURSOR, base, win::HTCLIENT), 0);
    EXPECT_EQ(win::GetCursor(), win::IDC_HAND);
    win::GetWindowExtra(base)->cursor_word = win::IDC_CROSS | 0x80000000u;
    EXPECT_EQ(win::SendMessage(h, win::WM_SETCURSOR, base, win::HTCLIENT), 1);
    EXPECT_EQ(win::GetCursor(), win::IDC_CROSS);
}

TEST_F(GuiWindowProc, SizeLimitsGrowToTheFace) {
    run("w: make face-proto [type: 'window]");
    const win::HWND h = show("w", kWindowClass, win::WS_VISIBLE | win::WS_BORDER);
    run("w/size: 3000x200");  // larger than the window, which set it at its creation
    win::MINMAXINFO info;
    info.ptMaxSize = {1920, 1080};
    info.ptMaxTrackSize = {2000, 2000};
    EXPECT_EQ(win::SendMessage(h, win::WM_GETMINMAXINFO, 0, reinterpret_cast<intptr_t>(&info)), 0);
    EXPECT_EQ(info.ptMaxSize.x, 3002);  // the size and the border
    EXPECT_EQ(info.ptMaxSize.y, 1080);
    EXPECT_EQ(info.ptMaxTrackSize.x, 3002);
    EXPECT_EQ(info.ptMaxTrackSize.y, 2000);
}

TEST_F(GuiWindowProc, ButtonTextDrawnInItsFontColour) {
    run("w: make face-proto [type: 'window color: 255.255.255] "
        "b: make face-proto [type: 'button text: \"MMMM\" font: make font-proto [color: 255.0.0]] "
        "c: make face-proto [type: 'button text: \"MMMM\"]");
    const win::HWND h = show("w", kWindowClass, win::WS_VISIBLE, 0, 0, 0, 200, 100);
    show("b", kButtonFaceClass, win::WS_VISIBLE, h, 10, 10, 80, 30);
    show("c", kButtonFaceClass, win::WS_VISIBLE, h, 100, 10, 80, 30);
    const Snapshot shot = painted(h, 200, 100);
    int red_b = 0, red_c = 0;
    for (int32_t y = 10; y < 40; y++)
        for (int32_t x = 0; x < 80; x++) {
            const auto red = [](uint32_t p) { return (p >> 16 & 0xFF) > 150 && (p >> 8 & 0xFF) < 80 && (p & 0xFF) < 80; };
            red_b += red(shot.at(10 + x, y));
            red_c += red(shot.at(100 + x, y));
        }
    EXPECT_GT(red_b, 20);
    EXPECT_EQ(red_c, 0);
}

TEST_F(GuiWindowProc, ControlColoursFromTheFace) {
    run("w: make face-proto [type: 'window] "
        "f: make face-proto [type: 'field color: 255.255.0] "
        "t: make face-proto [type: 'text font: make font-proto [color: 0.0.255]]");
    const win::HWND h = show("w", kWindowClass, win::WS_VISIBLE, 0, 0, 0, 200, 100);
    const win::HWND field = show("f", kFieldFaceClass, win::WS_VISIBLE, h, 10, 10, 80, 30);
    const win::HWND text = show("t", kTextFaceClass, win::WS_VISIBLE, h, 100, 10, 80, 30);
    EXPECT_EQ(painted(h, 200, 100).at(50, 25), 0xFFFFFF00u);
    // The colours the parent answers on the control's device context.
    cairo_t* dc = win::GetDC(field);
    const LRESULT brush = win::SendMessage(h, win::WM_CTLCOLOREDIT, reinterpret_cast<intptr_t>(dc), field);
    EXPECT_EQ(brush, static_cast<LRESULT>(host::gfx::GetStockObject(host::gfx::DC_BRUSH)));
    EXPECT_EQ(host::gfx::GetDCBrushColor(dc), 0x00FFFFu);
    EXPECT_EQ(host::gfx::GetBkColor(dc), 0x00FFFFu);
    win::ReleaseDC(field, dc);
    dc = win::GetDC(text);
    EXPECT_EQ(win::SendMessage(h, win::WM_CTLCOLORSTATIC, reinterpret_cast<intptr_t>(dc), text),
              static_cast<LRESULT>(host::gfx::GetSysColorBrush(15)));
    EXPECT_EQ(host::gfx::GetTextColor(dc), 0xFF0000u);
    EXPECT_EQ(host::gfx::GetBkMode(dc), host::gfx::TRANSPARENT);
    win::ReleaseDC(text, dc);
}

// ---- DPI and display changes

TEST_F(GuiWindowProc, DpiChangeTakesTheRectangleAndPlacesThePaneAgain) {
    run("w: make face-proto [type: 'window] p: make face-proto [type: 'panel offset: 10x10 size: 20x20] "
        "w/pane: reduce [p]");
    const win::HWND h = show("w", kWindowClass, win::WS_VISIBLE, 0, 0, 0, 100, 100);
    const win::HWND panel = show("p", kPanelClass, win::WS_VISIBLE, h, 10, 10, 20, 20);
    const win::RECT suggested{0, 0, 200, 200};
    EXPECT_EQ(win::SendMessage(h, win::WM_DPICHANGED, (192 << 16) | 192, reinterpret_cast<intptr_t>(&suggested)), 0);
    const float scale = dpi::g_current.scale;
    dpi::set_current(96);
    EXPECT_EQ(scale, 2.0f);
    win::RECT r;
    win::GetWindowRect(h, &r);
    EXPECT_EQ(r.width(), 200);
    win::GetWindowRect(panel, &r);
    win::POINT at{r.left, r.top};
    win::ScreenToClient(h, &at);
    EXPECT_EQ(at.x, 20);
    EXPECT_EQ(r.width(), 40);
    EXPECT_EQ(eval_text("type? p/offset"), "point2D!");  // a pair offset becomes a point
    // A face whose state is no block is left as it is.
    run("w/state: none");
    EXPECT_EQ(win::SendMessage(h, win::WM_DPICHANGED, (144 << 16) | 144, reinterpret_cast<intptr_t>(&suggested)), 0);
    EXPECT_EQ(dpi::g_current.x, 96u);
}

// A window face whose window now lies on another display moves to that display's screen face:
// out of the old screen's pane and onto the end of the new one's, its window kept.
TEST_F(GuiWindowProc, DpiChangeMovesAWindowToTheScreenOfItsDisplay) {
    run("set-env \"NUV_TEST_SCREENS\" \"800x600@96,800x600@192+800+0\" system/view/platform/init "
        "s: system/view/screens w: make face-proto [type: 'window] other: make face-proto [type: 'window] "
        "append s/1/pane reduce [w other] w/parent: other/parent: s/1");
    const win::HWND h = show("w", kWindowClass, win::WS_VISIBLE, 0, 900, 10, 100, 100);
    const win::RECT suggested{900, 10, 1100, 210};
    EXPECT_EQ(win::SendMessage(h, win::WM_DPICHANGED, (192 << 16) | 192, reinterpret_cast<intptr_t>(&suggested)), 0);
    dpi::set_current(96);
    EXPECT_EQ(eval_text("reduce [same? w/parent s/2 length? s/1/pane same? other first s/1/pane same? w last s/2/pane]"),
              "[true 1 true true]");
    EXPECT_TRUE(win::IsWindow(h));
    // Still on that display: it stays where it is.
    EXPECT_EQ(win::SendMessage(h, win::WM_DPICHANGED, (192 << 16) | 192, reinterpret_cast<intptr_t>(&suggested)), 0);
    dpi::set_current(96);
    EXPECT_EQ(eval_text("reduce [length? s/2/pane same? w/parent s/2]"), "[1 true]");
    run("set-env \"NUV_TEST_SCREENS\" none system/view/platform/init");
}

TEST_F(GuiWindowProc, DisplayChangeRedrawsTheWindowAndItsChildren) {
    run("w: make face-proto [type: 'window] p: make face-proto [type: 'panel]");
    const win::HWND h = show("w", kWindowClass, win::WS_VISIBLE);
    const win::HWND panel = show("p", kPanelClass, win::WS_VISIBLE, h, 10, 10, 20, 20);
    pump();
    ASSERT_FALSE(win::GetUpdateRect(panel, nullptr));
    win::SendMessage(h, 0x007E, 32, win::point_lparam(1920, 1080));
    EXPECT_TRUE(win::GetUpdateRect(h, nullptr));
    EXPECT_TRUE(win::GetUpdateRect(panel, nullptr));
}

TEST_F(GuiWindowProc, WindowWithoutAFaceGetsTheDefault) {
    const win::HWND h = win::CreateWindowEx(0, kPanelClass, u"", 0, 0, 0, 50, 50, 0, 0, nullptr);
    ASSERT_NE(h, 0u);
    windows_.push_back(h);
    clear_log();
    win::SetWindowPos(h, 0, 0, 0, 80, 80, win::SWP_NOMOVE | win::SWP_NOZORDER);
    win::SendMessage(h, win::WM_VSCROLL, win::SB_PAGEDOWN, 0);
    EXPECT_EQ(logged(), "[]");
    // Its WM_CLOSE is the default one: the window goes.
    win::SendMessage(h, win::WM_CLOSE, 0, 0);
    EXPECT_FALSE(win::IsWindow(h));
}

// ---- Subclass procedures

TEST_F(GuiWindowProc, FieldSwallowsEnterAndTabButRaisesKey) {
    run("w: make face-proto [type: 'window] f: make face-proto [type: 'field]");
    const win::HWND h = show("w", kWindowClass, win::WS_VISIBLE, 0, 0, 0, 200, 100);
    const win::HWND field = show("f", kFieldFaceClass, win::WS_VISIBLE, h, 10, 10, 100, 24);
    win::SetFocus(field);
    pump();
    clear_log();
    for (const intptr_t c : {intptr_t{13}, intptr_t{9}, intptr_t{'x'}}) {
        win::MSG msg;
        msg.hwnd = field;
        msg.message = win::WM_CHAR;
        msg.wParam = c;
        win::post_input(msg);
    }
    pump();
    EXPECT_EQ(logged(), "[key key key change]");  // only the x changed the text
    EXPECT_EQ(win::GetWindowText(field), u"x");
    EXPECT_EQ(win::SendMessage(field, win::WM_CHAR, 13, 0), 0);
    EXPECT_EQ(win::GetWindowText(field), u"x");
}

TEST_F(GuiWindowProc, CtrlAInAnAreaSelectsAll) {
    run("w: make face-proto [type: 'window] a: make face-proto [type: 'area] f: make face-proto [type: 'field]");
    const win::HWND h = show("w", kWindowClass, win::WS_VISIBLE, 0, 0, 0, 200, 100);
    const win::HWND area = show("a", kAreaFaceClass, uint32_t{win::WS_VISIBLE} | ctl::ES_MULTILINE, h, 0, 0, 100, 60);
    const win::HWND field = show("f", kFieldFaceClass, win::WS_VISIBLE, h, 0, 70, 100, 24);
    win::SetWindowText(area, u"one\r\ntwo");
    win::SetWindowText(field, u"abc");
    win::SendMessage(area, ctl::EM_SETSEL, 2, 2);
    win::SendMessage(field, ctl::EM_SETSEL, 1, 1);
    EXPECT_EQ(win::SendMessage(area, win::WM_CHAR, 1, 0), 1);
    uint32_t from = 0, to = 0;
    win::SendMessage(area, ctl::EM_GETSEL, reinterpret_cast<intptr_t>(&from), reinterpret_cast<intptr_t>(&to));
    EXPECT_EQ(from, 0u);
    EXPECT_EQ(to, 8u);
    // The field leaves the character to the control.
    EXPECT_EQ(win::SendMessage(field, win::WM_CHAR, 1, 0), 0);
}

TEST_F(GuiWindowProc, PasteBeyondTheLimitArrivesWhole) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (!host::clipboard::available()) GTEST_SKIP() << "no clipboard";
    run("w: make face-proto [type: 'window] a: make face-proto [type: 'area]");
    const win::HWND h = show("w", kWindowClass, win::WS_VISIBLE, 0, 0, 0, 200, 100);
    const win::HWND area = show("a", kAreaFaceClass, uint32_t{win::WS_VISIBLE} | ctl::ES_MULTILINE, h, 0, 0, 100, 60);
    win::SendMessage(area, ctl::EM_SETLIMITTEXT, 30000, 0);
    ASSERT_TRUE(host::clipboard::write_text(std::string(40000, 'q')));
    win::SendMessage(area, win::WM_PASTE, 0, 0);
    EXPECT_EQ(win::GetWindowTextLength(area), 40000);
    EXPECT_GE(win::SendMessage(area, ctl::EM_GETLIMITTEXT, 0, 0), 40000 + kPasteRoom);
    // A limit with room enough is left alone.
    const win::HWND roomy = show("a", kAreaFaceClass, uint32_t{win::WS_VISIBLE} | ctl::ES_MULTILINE, h, 0, 0, 100, 60);
    win::SendMessage(roomy, ctl::EM_SETLIMITTEXT, 100000, 0);
    ASSERT_TRUE(host::clipboard::write_text("fits"));
    win::SendMessage(roomy, win::WM_PASTE, 0, 0);
    EXPECT_EQ(win::GetWindowText(roomy), u"fits");
    EXPECT_EQ(win::SendMessage(roomy, ctl::EM_GETLIMITTEXT, 0, 0), 100000);
    host::clipboard::write_text("");
}

TEST_F(GuiWindowProc, TextFaceKeepsTheCaptureFromPressToRelease) {
    run("w: make face-proto [type: 'window] t: make face-proto [type: 'text text: \"hit\"]");
    const win::HWND h = show("w", kWindowClass, win::WS_VISIBLE, 0, 0, 0, 200, 100);
    const win::HWND text = show("t", kTextFaceClass, win::WS_VISIBLE, h, 20, 20, 60, 20);
    pump();
    clear_log();
    win::POINT at{30, 30};
    win::ClientToScreen(h, &at);
    win::mouse_input(win::WM_LBUTTONDOWN, at, win::MK_LBUTTON);
    pump();
    EXPECT_EQ(win::GetCapture(), text);
    // Dragged out of the face, the release still comes to it.
    win::mouse_input(win::WM_LBUTTONUP, win::POINT{at.x + 100, at.y + 50}, 0);
    pump();
    EXPECT_EQ(win::GetCapture(), 0u);
    EXPECT_EQ(eval_text("intersect log [down up]"), "[down up]");
    EXPECT_EQ(win::SendMessage(text, win::WM_NCHITTEST, 0, 0), win::HTCLIENT);
}

TEST_F(GuiWindowProc, CalendarTakesTheFocusOnAPress) {
    run("w: make face-proto [type: 'window] c: make face-proto [type: 'calendar]");
    const win::HWND h = show("w", kWindowClass, win::WS_VISIBLE, 0, 0, 0, 300, 300);
    const win::HWND calendar = show("c", kCalendarFaceClass, win::WS_VISIBLE, h, 0, 0, 250, 200);
    win::SetFocus(h);
    win::SendMessage(calendar, win::WM_LBUTTONDOWN, win::MK_LBUTTON, win::point_lparam(2, 2));
    win::SendMessage(calendar, win::WM_LBUTTONUP, 0, win::point_lparam(2, 2));
    EXPECT_EQ(win::GetFocus(), calendar);
}

// ---- Classes

TEST_F(GuiWindowProc, ClassesAreRegisteredUnderTheirNames) {
    EXPECT_TRUE(window_classes_registered());
    struct Row {
        std::u16string_view asked, registered;
    };
    const Row rows[] = {
        {u"NuvTabPanel", u"NuvTabpanel"}, {u"nuvwindow", u"NuvWindow"}, {u"NuvField", u"NuvField"},
        {u"NuvCamera", u"NuvCamera"},
    };
    for (const Row& row : rows) {
        const win::HWND made = win::CreateWindowEx(0, row.asked, u"", 0, 0, 0, 10, 10, 0, 0, nullptr);
        ASSERT_NE(made, 0u);
        std::u16string name;
        win::GetClassName(made, &name);
        EXPECT_TRUE(name == row.registered);
        win::DestroyWindow(made);
    }
    // A field is an area: the same subclass procedure, single-line by style.
    win::WNDCLASS area, field;
    ASSERT_TRUE(win::GetClassInfo(kAreaFaceClass, &area));
    ASSERT_TRUE(win::GetClassInfo(kFieldFaceClass, &field));
    EXPECT_EQ(area.proc, field.proc);
    EXPECT_EQ(area.proc, edit_subclass_procedure);
}

TEST_F(GuiWindowProc, UnreadableBaseClassStopsStartUpLoudly) {
    unregister_window_classes();
    ASSERT_TRUE(win::UnregisterClass(ctl::kMonthCalClass));
    test::Printed printed;
    std::string error;
    {
        test::StackScope scope;
        try {
            register_window_classes();
        } catch (const Unwind&) {
            error = test::error_text(raised());
        }
    }
    printed.stop();
    EXPECT_EQ(error, "error not-here SysMonthCal32");
    EXPECT_EQ(printed.text(), "*** Error in GetClassInfoEx\n");
    EXPECT_FALSE(window_classes_registered());
    // The classes come back once the control's class is there again.
    ASSERT_TRUE(ctl::register_monthcal());
    register_window_classes();
    EXPECT_TRUE(window_classes_registered());
}

// ---- Commands, scroll requests and read-back of the controls inside

// The mouse steps of a replay script, as the screen gives them: at client points of the active
// window.
void replay_mouse(const char* script) {
    test::win::replay_messages(script, [](const win::InputMessage& m) {
        win::POINT at = m.point;
        win::ClientToScreen(win::GetActiveWindow(), &at);
        win::mouse_input(m.message, at, m.wParam);
    });
}

// A click of the left button at a client point of the window, handled by the loop.
void click_at(win::HWND h, int32_t x, int32_t y) {
    win::POINT at{x, y};
    win::ClientToScreen(h, &at);
    win::mouse_input(win::WM_LBUTTONDOWN, at, win::MK_LBUTTON);
    win::mouse_input(win::WM_LBUTTONUP, at, 0);
    while (loop::do_events(true)) {
    }
    win::advance_clock(win::kDoubleClickTime + 1);  // the next click is no double click
}

double number_of(const char* name, int32_t index) {
    const Cell face = global(name);
    return floating::get(view_object::at(&face, index));
}

// Each click reports the state the control has just taken: a three-state check moves one step
// a click, a push button clicks, a radio that is off clicks (the language's radio rule turns it
// on), and the window face's `selected` follows the control clicked.
TEST_F(GuiWindowProc, ClicksReportTheStateTheButtonTook) {
    run("w: make face-proto [type: 'window] b: make face-proto [type: 'button] "
        "c: make face-proto [type: 'check data: false] r: make face-proto [type: 'radio data: true]");
    const win::HWND h = show("w", kWindowClass, win::WS_VISIBLE, 0, 0, 0, 300, 60);
    win::SetActiveWindow(h);
    show("b", kButtonFaceClass, win::WS_VISIBLE | ctl::BS_MULTILINE, h, 0, 0, 80, 30);
    show("c", kButtonFaceClass, win::WS_VISIBLE | ctl::BS_AUTO3STATE, h, 100, 0, 80, 30);
    const win::HWND radio = show("r", kButtonFaceClass, win::WS_VISIBLE | ctl::BS_RADIOBUTTON, h, 200, 0, 80, 30);
    struct Row {
        int32_t x;
        const char* face;
        const char* events;
        const char* data;
    };
    const Row rows[] = {
        {40, "b", "[click]", "none"},    {140, "c", "[change]", "true"}, {140, "c", "[change]", "none"},
        {140, "c", "[change]", "false"}, {240, "r", "[click]", "false"},
    };
    for (const Row& row : rows) {
        run("w/selected: none");
        clear_log();
        click_at(h, row.x, 15);
        EXPECT_EQ(eval_text("exclude log [down up over]"), row.events) << row.face << " " << row.data;
        EXPECT_EQ(eval_text(std::string(row.face) + "/data"), row.data) << row.face;
        EXPECT_EQ(eval_text(std::string("same? w/selected ") + row.face), "true") << row.face;
    }
    // A radio already on has nothing to say.
    win::SendMessage(radio, ctl::BM_SETCHECK, ctl::BST_CHECKED, 0);
    clear_log();
    click_at(h, 240, 15);
    EXPECT_EQ(eval_text("exclude log [down up over]"), "[]");
}

// A slider dragged by the replay: its `data` is the thumb's place along the face's longer side in
// the type it had (from the foot for a vertical slider), and each move raises `change`.
TEST_F(GuiWindowProc, DraggedSliderSetsDataAndRaisesChange) {
    struct Row {
        const char* face;
        uint32_t style;
        int32_t w, h;
        const char* drag;
        bool vertical;
        const char* type;
    };
    const Row rows[] = {
        {"s: make face-proto [type: 'slider size: 200x20 data: none]", 0, 200, 20,
         "down left 19 20\nmove 40 20\nmove 60 20\nup left 60 20", false, "percent!"},
        {"s: make face-proto [type: 'slider size: 20x200 data: 0.0]", ctl::TBS_VERT | ctl::TBS_DOWNISLEFT, 20, 200,
         "down left 20 19\nmove 20 40\nmove 20 60\nup left 20 60", true, "float!"},
    };
    for (const Row& row : rows) {
        run(std::string("w: make face-proto [type: 'window] ") + row.face);
        const win::HWND h = show("w", kWindowClass, win::WS_VISIBLE, 0, 0, 0, 300, 300);
        win::SetActiveWindow(h);
        const win::HWND slider = show("s", kSliderFaceClass, win::WS_VISIBLE | row.style, h, 10, 10, row.w, row.h);
        win::SendMessage(slider, ctl::TBM_SETRANGE, false, 200 << 16);
        pump();
        clear_log();
        replay_mouse(row.drag);
        pump();
        const auto position = static_cast<int32_t>(win::SendMessage(slider, ctl::TBM_GETPOS, 0, 0));
        EXPECT_GT(position, 20) << row.type;
        EXPECT_LT(position, 180) << row.type;
        EXPECT_EQ(eval_text("type? s/data"), row.type);
        EXPECT_DOUBLE_EQ(number_of("s", kFacetData), (row.vertical ? 200 - position : position) / 200.0) << row.type;
        EXPECT_EQ(eval_text("last exclude log [down up over]"), "change") << row.type;
        EXPECT_EQ(eval_text("n: 0 foreach t log [if t = 'change [n: n + 1]] n >= 3"), "true") << row.type;
        win::GetWindowExtra(h)->companion = kCloseWithoutEvent;
        win::DestroyWindow(h);
    }
}

// A scroller's requests move its bar: arrows by its `steps` of the range, pages by its `selected`
// (kept within the bar's travel), the thumb where it is dragged; the face reads where the bar
// stands as a share of its travel (1.0 at the end), then hears `change`. The end of a request moves nothing and raises nothing.
TEST_F(GuiWindowProc, ScrollerRequestsMoveTheBarAndTheFaceFollows) {
    run("w: make face-proto [type: 'window] "
        "s: make face-proto [type: 'scroller size: 200x20 data: 0.0 selected: 10% steps: 0.25]");
    const win::HWND h = show("w", kWindowClass, win::WS_VISIBLE, 0, 0, 0, 300, 60);
    const win::HWND bar = show("s", kScrollerFaceClass, win::WS_VISIBLE | ctl::SBS_HORZ, h, 0, 0, 200, 20);
    win::SCROLLINFO info;
    info.fMask = win::SIF_RANGE | win::SIF_PAGE | win::SIF_POS;
    info.nMin = 0, info.nMax = 100, info.nPage = 10, info.nPos = 0;
    win::SetScrollInfo(bar, win::SB_CTL, &info, false);
    struct Row {
        intptr_t request;
        int32_t position;
        const char* events;
    };
    const Row rows[] = {
        {win::SB_LINEDOWN, 25, "[change]"},
        {win::SB_PAGEDOWN, 35, "[change]"},
        {win::SB_THUMBTRACK | (80 << 16), 80, "[change]"},
        {win::SB_PAGEDOWN, 90, "[change]"},
        {win::SB_PAGEDOWN, 91, "[change]"},  // the bar's last position: max - page + 1
        {win::SB_LINEUP, 66, "[change]"},
        {win::SB_ENDSCROLL, 66, "[]"},
    };
    for (const Row& row : rows) {
        clear_log();
        EXPECT_EQ(win::SendMessage(h, win::WM_HSCROLL, row.request, bar), 0);
        win::SCROLLINFO now;
        now.fMask = win::SIF_POS;
        win::GetScrollInfo(bar, win::SB_CTL, &now);
        EXPECT_EQ(now.nPos, row.position) << row.request;
        EXPECT_EQ(logged(), row.events) << row.request;
        EXPECT_DOUBLE_EQ(number_of("s", kFacetData), row.position / 91.0) << row.request;
    }
    EXPECT_EQ(eval_text("s/selected"), "10%");
}

// Typing into a field: each change of its text raises `change`, its handlers seeing the text
// already read into the face's own string. A face flagged no-sync keeps its text; a change the
// program makes outside any message raises nothing.
TEST_F(GuiWindowProc, TypingIntoAFieldRaisesChangeWithTheTextReadBack) {
    run("w: make face-proto [type: 'window] f: make face-proto [type: 'field text: copy \"\"] seen: copy [] "
        "kept: f/text system/view/awake: func [event /with face] [append log event/type "
        "if event/type = 'change [append seen copy event/face/text]]");
    const win::HWND h = show("w", kWindowClass, win::WS_VISIBLE, 0, 0, 0, 200, 60);
    const win::HWND field = show("f", kFieldFaceClass, win::WS_VISIBLE, h, 10, 10, 100, 24);
    win::SetFocus(field);
    pump();
    clear_log();
    for (const char16_t c : {u'a', u'b'}) {
        win::MSG msg;
        msg.hwnd = field;
        msg.message = win::WM_CHAR;
        msg.wParam = c;
        win::post_input(msg);
    }
    pump();
    EXPECT_EQ(logged(), "[key change key change]");
    EXPECT_EQ(eval_text("seen"), "[\"a\" \"ab\"]");
    EXPECT_EQ(eval_text("same? kept f/text"), "true");
    // Flagged no-sync: the event comes, the text stays the face's.
    win::GetWindowExtra(field)->face_flags |= 0x00100000;
    clear_log();
    win::MSG msg;
    msg.hwnd = field;
    msg.message = win::WM_CHAR;
    msg.wParam = 'c';
    win::post_input(msg);
    pump();
    EXPECT_EQ(logged(), "[key change]");
    EXPECT_EQ(eval_text("f/text"), "\"ab\"");
    clear_log();
    win::SetWindowText(field, u"set by the program");
    EXPECT_EQ(logged(), "[]");
}

// The control that takes the focus becomes the window face's `selected`, and activating the
// window hands the focus back to it.
TEST_F(GuiWindowProc, ActivationFocusesTheSelectedFace) {
    run("w: make face-proto [type: 'window] o: make face-proto [type: 'window] "
        "f: make face-proto [type: 'field] g: make face-proto [type: 'field]");
    const win::HWND h = show("w", kWindowClass, win::WS_VISIBLE, 0, 0, 0, 200, 100);
    const win::HWND other = show("o", kWindowClass, win::WS_VISIBLE, 0, 300, 0, 100, 100);
    const win::HWND first = show("f", kFieldFaceClass, win::WS_VISIBLE, h, 10, 10, 100, 24);
    const win::HWND second = show("g", kFieldFaceClass, win::WS_VISIBLE, h, 10, 50, 100, 24);
    win::SetActiveWindow(h);
    clear_log();
    win::SetFocus(second);
    EXPECT_EQ(eval_text("same? w/selected g"), "true");
    EXPECT_EQ(logged(), "[focus]");
    clear_log();
    win::SetFocus(first);
    EXPECT_EQ(logged(), "[unfocus focus]");
    EXPECT_EQ(eval_text("same? w/selected f"), "true");
    win::SetFocus(second);
    win::SetActiveWindow(other);
    EXPECT_NE(win::GetFocus(), second);
    win::SetActiveWindow(h);
    EXPECT_EQ(win::GetFocus(), second);
    // `selected` set by the program is what activation follows.
    run("w/selected: f");
    win::SetActiveWindow(other);
    win::SetActiveWindow(h);
    EXPECT_EQ(win::GetFocus(), first);
    // Restored while active, the window hands the focus back too.
    win::SetFocus(h);
    win::SendMessage(h, WM_WINDOW_COMMAND, static_cast<intptr_t>(event::Type::Restore), 0);
    EXPECT_EQ(win::GetFocus(), first);
}

// Ctrl+A then the key's release in an area, and a button released over it, give `select` with
// the selection read back in the face's text offsets (its LF line ends against the control's
// CR LF); nothing selected reads none.
TEST_F(GuiWindowProc, AreaSelectionIsReadOnKeyAndButtonRelease) {
    run("w: make face-proto [type: 'window] a: make face-proto [type: 'area text: \"one^/two\"]");
    const win::HWND h = show("w", kWindowClass, win::WS_VISIBLE, 0, 0, 0, 200, 100);
    const win::HWND area = show("a", kAreaFaceClass, uint32_t{win::WS_VISIBLE} | ctl::ES_MULTILINE, h, 0, 0, 100, 60);
    win::SetWindowText(area, u"one\r\ntwo");
    win::SetFocus(area);
    pump();
    clear_log();
    win::MSG msg;
    msg.hwnd = area;
    msg.message = win::WM_CHAR;
    msg.wParam = 1;
    win::post_input(msg);
    msg.message = win::WM_KEYUP;
    msg.wParam = 'A';
    win::post_input(msg);
    pump();
    EXPECT_EQ(logged(), "[key key-up select]");
    EXPECT_EQ(eval_text("a/selected"), "1x7");
    struct Row {
        uint32_t from, to;
        const char* selected;
    };
    const Row rows[] = {{5, 8, "5x7"}, {8, 5, "5x7"}, {2, 2, "none"}, {0, 4, "1x3"}};
    for (const Row& row : rows) {
        win::SendMessage(area, ctl::EM_SETSEL, row.from, row.to);
        clear_log();
        win::SendMessage(area, win::WM_LBUTTONUP, 0, win::point_lparam(2, 2));
        EXPECT_EQ(logged(), "[select]");
        EXPECT_EQ(eval_text("a/selected"), row.selected) << row.from << ".." << row.to;
    }
}

// Offsets between the face's text (LF) and the control's (CR LF), both ways.
TEST_F(GuiWindowProc, LineOffsetsConvertBothWays) {
    struct Row {
        const char* text;
        int32_t direction, start, end, want_start, want_end;
    };
    const Row rows[] = {
        {"ab^/cd", 0, 4, 6, 3, 5},    {"ab^/cd", 1, 3, 5, 4, 6},   {"ab^/cd", 0, 0, 2, 0, 2},
        {"ab^/cd", 1, -1, 99, 0, 6},  {"a^/^/b", 0, 5, 6, 3, 4},   {"a^/^/b", 1, 3, 4, 5, 6},
        {"a^/^/b", 0, 0, 6, 0, 4},    {"none-text", 1, 2, 3, 2, 3},
    };
    for (const Row& row : rows) {
        const std::string text = std::string(row.text) == "none-text" ? "none" : std::string("\"") + row.text + "\"";
        run("a: make face-proto [type: 'area text: " + text + "]");
        const Cell face = global("a");
        int32_t start = row.start, end = row.end;
        convert_line_offsets(&face, &start, &end, row.direction);
        EXPECT_EQ(start, row.want_start) << row.text << " " << row.direction << " " << row.start;
        EXPECT_EQ(end, row.want_end) << row.text << " " << row.direction << " " << row.end;
    }
}

// A drop-down's selection: `select` with the item's text read into the face first, then
// `selected` and `change`; the item already selected raises nothing, and `select` answered
// `stop` keeps `change` back.
TEST_F(GuiWindowProc, DropDownSelectionReadsItsItem) {
    run("w: make face-proto [type: 'window] d: make face-proto [type: 'drop-down selected: 1] seen: none "
        "system/view/awake: func [event /with face] [append log event/type "
        "if event/type = 'select [seen: copy event/face/text] answer]");
    const win::HWND h = show("w", kWindowClass, win::WS_VISIBLE, 0, 0, 0, 200, 100);
    const win::HWND combo = show("d", kComboFaceClass, uint32_t{win::WS_VISIBLE} | ctl::CBS_DROPDOWN, h, 10, 10, 100, 24);
    for (const char16_t* item : {u"one", u"two"}) win::SendMessage(combo, ctl::CB_ADDSTRING, 0, reinterpret_cast<intptr_t>(item));
    const intptr_t selection = ctl::command_wparam(0, ctl::CBN_SELCHANGE);
    struct Row {
        intptr_t index;
        const char* answer;
        const char* events;
        const char* selected;
    };
    const Row rows[] = {{1, "none", "[select change]", "2"}, {1, "none", "[]", "2"}, {0, "'stop", "[select]", "1"}};
    for (const Row& row : rows) {
        run(std::string("answer: ") + row.answer);
        win::SendMessage(combo, ctl::CB_SETCURSEL, row.index, 0);
        clear_log();
        win::SendMessage(h, win::WM_COMMAND, selection, combo);
        EXPECT_EQ(logged(), row.events) << row.index;
        EXPECT_EQ(eval_text("d/selected"), row.selected) << row.index;
    }
    EXPECT_EQ(eval_text("seen"), "\"one\"");
    EXPECT_EQ(eval_text("d/text"), "\"one\"");
    // An edit of its text: `change` with the whole text read back.
    run("answer: none");
    win::SetWindowText(combo, u"typed");
    clear_log();
    win::SendMessage(h, win::WM_COMMAND, ctl::command_wparam(0, ctl::CBN_EDITCHANGE), combo);
    EXPECT_EQ(logged(), "[change]");
    EXPECT_EQ(eval_text("d/text"), "\"typed\"");
}

// A window shown by a `down` handler takes the press back from a base face's capture count,
// once however many it shows: the release goes to the new window, and the press, counted when it
// reaches the base window after the handler, leaves the count at 0, so the next press captures. The loop names the
// window of a press and of a release while their events run.
uint32_t g_pressed = 0, g_releasing = 0, g_shown = 0;
uint64_t show_a_window(const uint64_t*) {
    if (g_shown++ == 0) g_pressed = loop::g_loop.pressed_window, g_releasing = loop::g_loop.releasing_window;
    release_down_capture();
    return 0;
}

TEST_F(GuiWindowProc, WindowShownFromDownTakesThePressBackOnce) {
    routines::bind("show-a-window", "", show_a_window, routines::kNoResult);
    run("w: make face-proto [type: 'window] b: make face-proto [type: 'base] p: make face-proto [type: 'panel] "
        "system/view/awake: func [event /with face] [append log event/type "
        "if find [down up] event/type [show-a-window show-a-window]]");
    const win::HWND h = show("w", kWindowClass, win::WS_VISIBLE, 0, 0, 0, 200, 100);
    const win::HWND base = show("b", kBaseClass, win::WS_VISIBLE, h, 0, 0, 50, 50);
    const win::HWND panel = show("p", kPanelClass, win::WS_VISIBLE, h, 100, 0, 50, 50);
    struct Row {
        win::HWND window;
        uint32_t message;
        intptr_t count;
        uint32_t pressed, releasing;
    };
    const Row rows[] = {
        {base, win::WM_LBUTTONDOWN, 0, base, 0},
        {base, win::WM_LBUTTONUP, 0, 0, base},
        {panel, win::WM_LBUTTONDOWN, 0, panel, 0},
    };
    for (const Row& row : rows) {
        win::GetWindowExtra(row.window)->gui_font = 0;
        g_pressed = g_releasing = g_shown = 0;
        const win::MSG msg{row.window, row.message, 0, win::point_lparam(5, 5), win::GetTickCount(), win::POINT{5, 5}};
        if (loop::pre_dispatch(msg)) win::DispatchMessage(&msg);
        EXPECT_EQ(win::GetWindowExtra(row.window)->gui_font, row.count) << row.message;
        EXPECT_EQ(g_pressed, row.pressed) << row.message;
        EXPECT_EQ(g_releasing, row.releasing) << row.message;
        EXPECT_EQ(loop::g_loop.pressed_window, 0u);
        EXPECT_EQ(loop::g_loop.releasing_window, 0u);
        win::ReleaseCapture();
    }
    // The next press captures again.
    run("system/view/awake: func [event /with face] [none]");
    const win::MSG press{base, win::WM_LBUTTONDOWN, 0, win::point_lparam(5, 5), win::GetTickCount(), win::POINT{5, 5}};
    if (loop::pre_dispatch(press)) win::DispatchMessage(&press);
    EXPECT_EQ(win::GetWindowExtra(base)->gui_font, 1);
    EXPECT_EQ(win::GetCapture(), base);
}

// Erase painting of a face without a draw block: its colour, its image stretched over the
// client area, and a base face's text in its font colour where its para puts it.
TEST_F(GuiWindowProc, ErasePaintsTheImageStretchedAndABaseFacesText) {
    run("img: make image! [2x1 255.0.0] poke img 2 0.0.255 "
        "para-proto: object [origin: padding: scroll: align: v-align: wrap?: parent: none] "
        "w: make face-proto [type: 'window color: 255.255.255] "
        "p: make face-proto [type: 'panel image: img] "
        "b: make face-proto [type: 'base color: 255.255.255 text: \"MMMM\" "
        "font: make font-proto [color: 255.0.0] para: make para-proto [align: 'center v-align: 'middle]] "
        "c: make face-proto [type: 'base color: 255.255.255 text: \"MMMM\" "
        "font: make font-proto [color: 255.0.0] para: make para-proto [align: 'right v-align: 'bottom]]");
    const win::HWND h = show("w", kWindowClass, win::WS_VISIBLE, 0, 0, 0, 400, 100);
    show("p", kPanelClass, win::WS_VISIBLE, h, 0, 0, 100, 50);
    show("b", kPanelClass, win::WS_VISIBLE, h, 120, 0, 120, 60);
    show("c", kPanelClass, win::WS_VISIBLE, h, 260, 0, 120, 60);
    const Snapshot shot = painted(h, 400, 100);
    EXPECT_EQ(shot.at(10, 25), 0xFFFF0000u);
    EXPECT_EQ(shot.at(90, 25), 0xFF0000FFu);
    EXPECT_EQ(shot.at(1, 1), 0xFFFF0000u);  // the edges padded, not faded
    EXPECT_EQ(shot.at(99, 49), 0xFF0000FFu);
    // The red text's ink: centred in b, in c's bottom-right corner.
    struct Box {
        int32_t left = 1000, top = 1000, right = -1, bottom = -1;
    };
    const auto ink = [&](int32_t x0) {
        Box box;
        for (int32_t y = 0; y < 60; y++)
            for (int32_t x = 0; x < 120; x++) {
                const uint32_t p = shot.at(x0 + x, y);
                if ((p >> 16 & 0xFF) > 150 && (p >> 8 & 0xFF) < 120 && (p & 0xFF) < 120)
                    box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x), std::max(box.bottom, y)};
            }
        return box;
    };
    const Box centred = ink(120);
    ASSERT_GE(centred.right, 0);
    EXPECT_LE(std::abs((centred.left + centred.right) - 119), 2);  // within a pixel
    EXPECT_LE(std::abs((centred.top + centred.bottom) - 59), 4);  // the capitals sit above the descent
    const Box corner = ink(260);
    ASSERT_GE(corner.right, 0);
    EXPECT_GE(corner.right, 114);
    EXPECT_GE(corner.bottom, 50);
    EXPECT_GT(corner.left, 40);
}

// A window that takes text input gives back the caret as it goes; another leaves it.
TEST_F(GuiWindowProc, DestroyReleasesTheCaretOfATextInputWindow) {
    run("w: make face-proto [type: 'window] p: make face-proto [type: 'panel] q: make face-proto [type: 'panel]");
    const win::HWND h = show("w", kWindowClass, win::WS_VISIBLE, 0, 0, 0, 200, 100);
    const win::HWND plain = show("p", kPanelClass, win::WS_VISIBLE, h, 0, 0, 50, 50);
    const win::HWND typed = show("q", kPanelClass, win::WS_VISIBLE, h, 60, 0, 50, 50);
    win::GetWindowExtra(typed)->flag_word |= kFlagTextInput;
    win::POINT at;
    ASSERT_TRUE(win::CreateCaret(typed, 1, 12));
    win::DestroyWindow(plain);
    EXPECT_TRUE(win::GetCaretPos(&at));
    win::DestroyWindow(typed);
    EXPECT_FALSE(win::GetCaretPos(&at));
}

// ---- Paint through the message path

TEST_F(GuiWindowProc, PanelWithADrawBlockPaintsWhatDrawGives) {
    run("cmds: [pen 255.255.0 line-width 3 fill-pen 0.200.0 box 10x10 60x50 circle 70x70 20 "
        "pen off fill-pen 255.0.0 triangle 5x95 50x60 95x95] "
        "w: make face-proto [type: 'window color: 255.255.255] "
        "p: make face-proto [type: 'panel size: 100x100 color: 0.0.255 draw: cmds] "
        "expected: draw make image! [100x100 0.0.255] cmds");
    const win::HWND h = show("w", kWindowClass, win::WS_VISIBLE, 0, 0, 0, 120, 120);
    const win::HWND panel = show("p", kPanelClass, win::WS_VISIBLE, h, 0, 0, 100, 100);
    win::InvalidateRect(panel, nullptr, true);
    win::UpdateWindow(panel);
    const Snapshot shot(panel, 100, 100);
    const Cell expected = global("expected");
    const image::Record* record = image::record_of(&expected);
    ASSERT_NE(record, nullptr);
    int differ = 0;
    for (int32_t y = 0; y < 100; y++)
        for (int32_t x = 0; x < 100; x++) differ += shot.at(x, y) != image::get(record, y * 100 + x);
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(shot.at(50, 5), 0xFF0000FFu);
    EXPECT_FALSE(win::GetUpdateRect(panel, nullptr));
    // A new size: the back buffer follows and the window is painted again; destroyed, the
    // window's record goes.
    const RenderTargetRecord* record_of_window = window_render_target(panel);
    ASSERT_NE(record_of_window, nullptr);
    win::SetWindowPos(panel, 0, 0, 0, 60, 50, win::SWP_NOMOVE | win::SWP_NOZORDER | win::SWP_NOACTIVATE);
    ASSERT_TRUE(record_of_window->target && record_of_window->target->bitmap());
    EXPECT_EQ(record_of_window->target->bitmap()->width(), 60);
    EXPECT_EQ(record_of_window->target->bitmap()->height(), 50);
    EXPECT_TRUE(win::GetUpdateRect(panel, nullptr));
    const int32_t records = render_target_count();
    win::DestroyWindow(panel);
    EXPECT_EQ(render_target_count(), records - 1);
}

}  // namespace
}  // namespace nuv::gui::backend
