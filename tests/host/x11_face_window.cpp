// Face windows on a real X server (run under xvfb-run with the x11 driver): a top-level window
// face of the backend's window class with a draw block, painted through the message loop, shows
// on the root window the pixels `draw` gives on an image of the face's colour; a window face
// with a button, a field and a base face, made and shown through the view platform, shows on
// the root window what its snapshot shows, and a click there raises `click`; the screen face's
// image is the root window. The runtime starts from the boot image, as a program does.
#include <chrono>
#include <string>
#include <thread>

#include "gui/backend/classes.h"
#include "gui/backend/face.h"
#include "gui/backend/loop.h"
#include "host/win/sdl_source.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/handle.h"
#include "runtime/datatypes/image.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/resource_slots.h"
#include "tests/host/win_support.h"
#include "tests/unit/eval_support.h"
#include "tests/unit/gui_face_support.h"
// After the others: X's macros (None, Bool, True) would clash with their names.
#include "tests/host/x11_support.h"

namespace nuv::test::win {
namespace {

constexpr int32_t kX = 40, kY = 30, kW = 120, kH = 90;

TEST(X11FaceWindow, DrawBlockReachesTheScreen) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(eval_text("cmds: [pen 255.255.0 line-width 4 fill-pen 255.0.0 box 10x10 60x50 "
                        "fill-pen 0.160.0 circle 85x55 25 pen off fill-pen 255.255.255 triangle 5x85 40x60 70x85] "
                        "w: object [type: 'window offset: 0x0 size: 120x90 text: image: color: 0.0.255 menu: data: "
                        "enabled?: visible?: selected: flags: options: parent: pane: state: rate: edge: para: font: "
                        "actors: extra: draw: cmds changed: deep-changed: tabs: line-spacing: handles: none] "
                        "expected: draw make image! [120x90 0.0.255] cmds true"),
              "true");
    const Cell face = *context::global_slot(symbol::make_cstr("w"));
    const int32_t slot = resource_slots::store(&face);
    const HWND h = CreateWindowEx(0, gui::backend::kWindowClass, u"face", WS_POPUP | WS_VISIBLE, kX, kY, kW, kH, 0, 0,
                                  reinterpret_cast<void*>(static_cast<intptr_t>(slot)));
    ASSERT_NE(h, 0u);
    {
        StackScope scope;
        context::set_global(symbol::make_cstr("hwnd"), handle::push(static_cast<int32_t>(h), handle::Kind::Window));
        ASSERT_EQ(eval_text("w/state: reduce [hwnd 0 none false] true"), "true");
    }
    // The red box's middle, then every pixel of the window.
    EXPECT_TRUE(run_until([&] { return root_pixel(x, kX + 30, kY + 30) == 0xFF0000; }, 5000));
    const Cell expected = *context::global_slot(symbol::make_cstr("expected"));
    const image::Record* record = image::record_of(&expected);
    ASSERT_NE(record, nullptr);
    XImage* shot = XGetImage(x, DefaultRootWindow(x), kX, kY, kW, kH, AllPlanes, ZPixmap);
    ASSERT_NE(shot, nullptr);
    int differ = 0;
    for (int32_t py = 0; py < kH; py++)
        for (int32_t px = 0; px < kW; px++)
            differ += (XGetPixel(shot, px, py) & 0xFFFFFF) != (image::get(record, py * kW + px) & 0xFFFFFF);
    XDestroyImage(shot);
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(root_pixel(x, kX + 5, kY + 88), 0x0000FFu);  // the face's colour
    DestroyWindow(h);
    resource_slots::free(slot);
    XCloseDisplay(x);
}

// The window whose face the global `name` holds (the handle in its state block).
HWND face_window(const char* name) {
    const Cell face = test::global(name);
    return gui::backend::face::window(&face);
}

// How many pixels of the root window at the window's screen rectangle differ from the window's
// snapshot; -1 when either cannot be read.
int differing_from_snapshot(Display* x, HWND window) {
    RECT r;
    if (!GetWindowRect(window, &r)) return -1;
    const Snapshot shot(window, r.width(), r.height());
    XImage* root = XGetImage(x, DefaultRootWindow(x), r.left, r.top, static_cast<unsigned>(r.width()),
                             static_cast<unsigned>(r.height()), AllPlanes, ZPixmap);
    if (!shot.printed() || !root) return -1;
    int differing = 0;
    for (int32_t py = 0; py < r.height(); py++)
        for (int32_t px = 0; px < r.width(); px++)
            differing += (XGetPixel(root, px, py) & 0xFFFFFF) != (shot.at(px, py) & 0xFFFFFF);
    XDestroyImage(root);
    return differing;
}

// The screen point at the middle of a window.
POINT middle_of(HWND window) {
    RECT r;
    GetWindowRect(window, &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// A window face holding a button, a field and a base face, made and shown as `show` makes and
// shows them: each child under its parent's window, the handles kept in the state blocks. The
// awake logs the clicks and changes with the face's text.
constexpr const char* kView =
    "p: system/view/platform log: copy [] "
    "system/view/awake: func [event /with face] [if find [click change] event/type "
    "[append log reduce [event/type event/face/text]] none] "
    "w: make face-proto [type: 'window offset: 60x50 size: 260x150 text: \"Faces\" color: 230.230.200] "
    "ok: make face-proto [type: 'button offset: 10x10 size: 90x30 text: \"OK\"] "
    "name: make face-proto [type: 'field offset: 10x60 size: 150x26 text: \"typed\"] "
    "pad: make face-proto [type: 'base offset: 180x10 size: 70x70 color: 0.128.255 "
    "draw: [pen off fill-pen 255.0.0 circle 35x35 25]] "
    "w/pane: reduce [ok name pad] foreach f w/pane [f/visible?: true] "
    "w/state: reduce [hw: p/make-view w p/make-null-handle 0 none false] "
    "foreach f w/pane [f/state: reduce [p/make-view f hw 0 none false]] "
    "p/show-window hw";

TEST(X11FaceWindow, AShownWindowFaceIsItsSnapshotOnTheScreenAndAClickRaisesClick) {
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    XTest xtest;
    ASSERT_TRUE(load_xtest(&xtest));
    ASSERT_EQ(eval_text(std::string(test::kFaceProto) + kView + " true"), "true");
    const HWND top = face_window("w"), button = face_window("ok"), pad = face_window("pad");
    ASSERT_TRUE(IsWindow(top) && IsWindow(button) && IsWindow(pad));
    // The whole window, frame and children, once the last child painted and was presented.
    const POINT circle = middle_of(pad);
    ASSERT_TRUE(run_until([&] { return root_pixel(x, circle.x, circle.y) == 0xFF0000; }, 5000));
    EXPECT_TRUE(run_until([&] { return differing_from_snapshot(x, top) == 0; }, 5000))
        << differing_from_snapshot(x, top) << " pixels differ";
    // The picture is the faces': the base face's colour around its circle, the field's white box.
    RECT r;
    GetWindowRect(pad, &r);
    EXPECT_EQ(root_pixel(x, r.left + 2, r.top + 2), 0x0080FFu);
    GetWindowRect(face_window("name"), &r);
    EXPECT_EQ(root_pixel(x, r.right - 8, r.top + 8), 0xFFFFFFu);

    // A press and release over the button, with no window manager between.
    const POINT at = middle_of(button);
    xtest.motion(x, -1, at.x, at.y, 0);
    xtest.button(x, 1, True, 0);
    xtest.button(x, 1, False, 0);
    XFlush(x);
    EXPECT_TRUE(run_until([] { return eval_text("log") != "[]"; }, 5000));
    EXPECT_EQ(eval_text("log"), "[click \"OK\"]");

    ASSERT_EQ(eval_text("p/destroy-view w false true"), "true");
    EXPECT_TRUE(run_until([&] { return !IsWindow(top); }, 2000));
    XCloseDisplay(x);
}

// The image of a face of type `screen` the screen's size is the root window as X reads it.
TEST(X11FaceWindow, TheScreenFacesImageIsTheRootWindow) {
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(eval_text(std::string(test::kFaceProto) + kView + " true"), "true");
    const HWND top = face_window("w");
    const POINT circle = middle_of(face_window("pad"));
    ASSERT_TRUE(run_until([&] { return root_pixel(x, circle.x, circle.y) == 0xFF0000; }, 5000));
    const int width = DisplayWidth(x, DefaultScreen(x)), height = DisplayHeight(x, DefaultScreen(x));
    ASSERT_EQ(eval_text("shot: to image! make face-proto [type: 'screen size: p/get-screen-size 0] shot/size"),
              std::to_string(width) + "x" + std::to_string(height));
    const Cell shot = test::global("shot");
    const image::Record* record = image::record_of(&shot);
    ASSERT_NE(record, nullptr);
    XImage* root = XGetImage(x, DefaultRootWindow(x), 0, 0, width, height, AllPlanes, ZPixmap);
    ASSERT_NE(root, nullptr);
    int differing = 0;
    for (int py = 0; py < height; py++)
        for (int px = 0; px < width; px++) {
            const uint32_t pixel = image::get(record, static_cast<int64_t>(py) * width + px);
            differing += (pixel & 0xFFFFFF) != (XGetPixel(root, px, py) & 0xFFFFFF) || pixel >> 24 != 0xFF;
        }
    XDestroyImage(root);
    EXPECT_EQ(differing, 0);
    // The window is in the picture where X shows it.
    EXPECT_EQ(eval_text("pick shot " + std::to_string(circle.y * width + circle.x + 1)), "255.0.0.0");

    ASSERT_EQ(eval_text("p/destroy-view w false true"), "true");
    EXPECT_TRUE(run_until([&] { return !IsWindow(top); }, 2000));
    XCloseDisplay(x);
}

// A program that only polls (do-event-loop true, never waiting) sees its window reach the screen
// whole, and each change after it: what the loop painted is shown once nothing waits.
TEST(X11FaceWindow, APollingProgramsPaintsReachTheScreen) {
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(eval_text(std::string(test::kFaceProto) + kView + " true"), "true");
    const HWND top = face_window("w");
    RECT pad;
    GetWindowRect(face_window("pad"), &pad);
    const auto poll_until = [&](unsigned long pixel) {
        for (int turn = 0; turn < 1000; turn++) {
            if (root_pixel(x, pad.left + 2, pad.top + 2) == pixel) return true;
            gui::loop::do_events(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    };
    EXPECT_TRUE(poll_until(0x0080FF));
    ASSERT_EQ(eval_text("pad/color: 0.160.0 pad/state/2: 32 p/update-view pad true"), "true");
    EXPECT_TRUE(poll_until(0x00A000));
    ASSERT_EQ(eval_text("p/destroy-view w false true"), "true");
    EXPECT_TRUE(run_until([&] { return !IsWindow(top); }, 2000));
    XCloseDisplay(x);
}

}  // namespace
}  // namespace nuv::test::win
