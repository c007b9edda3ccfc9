// The model on a real X server (run under xvfb-run with the x11 driver): a frame shown reaches
// the screen, a key pressed there reaches the focused window as WM_KEYDOWN, WM_CHAR, WM_KEYUP,
// and the screen's picture (the replay's screen-snapshot too) is the root window's. Another
// thread's message ends the loop's wait; the input focus comes back to the active window when a
// window or menu that had it goes; an error on a window already gone does not end the process.
// X is read and driven from a second connection; the test's input comes through XTest, loaded
// as the test runs.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "host/images.h"
#include "host/menus/menus.h"
#include "host/win/capture.h"
#include "host/win/sdl_source.h"
#include "tests/host/process_support.h"
#include "tests/host/win_support.h"
// After the others: X's macros (None, Bool, True) would clash with their names.
#include "tests/host/x11_support.h"
#include <X11/keysym.h>

namespace nuv::test::win {
namespace {

TEST(X11Screen, AFrameReachesTheScreenAndAKeyTheWindow) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    XTest xtest;
    ASSERT_TRUE(load_xtest(&xtest));

    HWND h = CreateWindowEx(0, recording_class(u"Recorder", 0xFFFFFFFF), u"x11", WS_VISIBLE, 0, 0, 200, 100, 0, 0,
                            nullptr);
    ASSERT_NE(h, 0u);
    CreateWindowEx(0, recording_class(u"RedBox", 0xFFFF0000), u"", WS_CHILD | WS_VISIBLE, 20, 20, 30, 30, h, 0,
                   nullptr);
    EXPECT_TRUE(run_until([&] { return root_pixel(x, 30, 30) == 0xFF0000; }, 5000));
    EXPECT_EQ(root_pixel(x, 10, 10), 0xFFFFFFu);

    // With no window manager the keys follow the pointer.
    xtest.motion(x, -1, 100, 50, 0);
    XFlush(x);
    run_until([] { return false; }, 200);
    g_log.clear();
    const KeyCode a = XKeysymToKeycode(x, XK_a);
    xtest.key(x, a, True, 0);
    xtest.key(x, a, False, 0);
    XFlush(x);
    EXPECT_TRUE(run_until([] { return !logged(WM_KEYUP).empty(); }, 5000));
    std::vector<Logged> keys;
    for (const Logged& l : g_log)
        if (l.message == WM_KEYDOWN || l.message == WM_CHAR || l.message == WM_KEYUP) keys.push_back(l);
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].message, WM_KEYDOWN);
    EXPECT_EQ(keys[0].wParam, 'A');
    EXPECT_EQ(keys[1].message, WM_CHAR);
    EXPECT_EQ(keys[1].wParam, 'a');
    EXPECT_EQ(keys[2].message, WM_KEYUP);
    for (const Logged& k : keys) EXPECT_EQ(k.hwnd, h);
    DestroyWindow(h);
    XCloseDisplay(x);
}

// The screen's picture is the root window as X reads it; past the root's edge it is black.
TEST(X11Screen, TheScreensPictureIsTheRootWindow) {
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    HWND h = CreateWindowEx(0, recording_class(u"RedBox", 0xFFFF0000), u"x11", WS_VISIBLE, 40, 30, 100, 60, 0, 0,
                            nullptr);
    ASSERT_TRUE(run_until([&] { return root_pixel(x, 60, 50) == 0xFF0000; }, 5000));
    const int root_width = DisplayWidth(x, DefaultScreen(x)), width = root_width + 10, height = 200;
    std::vector<uint8_t> bgra(static_cast<size_t>(width) * height * 4);
    ASSERT_TRUE(capture_screen(width, height, bgra.data()));
    XImage* root = XGetImage(x, DefaultRootWindow(x), 0, 0, root_width, height, AllPlanes, ZPixmap);
    ASSERT_NE(root, nullptr);
    int differing = 0;
    for (int py = 0; py < height; ++py)
        for (int px = 0; px < width; ++px) {
            const uint8_t* p = &bgra[(static_cast<size_t>(py) * width + px) * 4];
            const unsigned long want = px < root_width ? XGetPixel(root, px, py) & 0xFFFFFF : 0;
            differing += (static_cast<unsigned long>(p[2]) << 16 | p[1] << 8 | p[0]) != want || p[3] != 255;
        }
    EXPECT_EQ(differing, 0);
    XDestroyImage(root);
    DestroyWindow(h);
    XCloseDisplay(x);
}

// The replay's screen-snapshot writes the root window as X shows it, the whole screen's size.
TEST(X11Screen, TheReplaysScreenSnapshotIsTheRootWindow) {
    nuv::test::in_new_process([] {
        const std::string png = nuv::test::temp_path("x11_screen.png");
        const std::string script = nuv::test::temp_path("x11_screen.txt");
        std::ofstream(script) << "wait 300\nwait 300\nscreen-snapshot " << png << "\nclose\n";
        setenv("NUV_TEST_INPUT", script.c_str(), 1);
        Display* x = XOpenDisplay(nullptr);
        ASSERT_NE(x, nullptr);
        g_answer = [](HWND, uint32_t m, intptr_t, intptr_t) -> std::optional<LRESULT> {
            if (m != WM_CLOSE) return std::nullopt;
            PostQuitMessage(0);
            return 0;
        };
        HWND h = CreateWindowEx(0, recording_class(u"RedBox", 0xFFFF0000), u"x11", WS_VISIBLE, 40, 30, 100, 60, 0, 0,
                                nullptr);
        MSG msg;
        while (GetMessage(&msg, 0, 0, 0)) DispatchMessage(&msg);
        std::ifstream file(png, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        host::images::Pixels decoded;
        // (X's Status macro hides the enum's name here: Ok is its first value.)
        ASSERT_EQ(static_cast<int>(host::images::decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                                        &decoded)),
                  0);
        const int width = DisplayWidth(x, DefaultScreen(x)), height = DisplayHeight(x, DefaultScreen(x));
        ASSERT_EQ(decoded.width, width);
        ASSERT_EQ(decoded.height, height);
        XImage* root = XGetImage(x, DefaultRootWindow(x), 0, 0, width, height, AllPlanes, ZPixmap);
        ASSERT_NE(root, nullptr);
        int differing = 0;
        for (int py = 0; py < height; ++py)
            for (int px = 0; px < width; ++px) {
                const uint8_t* p = decoded.data + (static_cast<size_t>(py) * width + px) * 4;
                differing += (static_cast<unsigned long>(p[2]) << 16 | p[1] << 8 | p[0]) !=
                             (XGetPixel(root, px, py) & 0xFFFFFF);
            }
        EXPECT_EQ(differing, 0);
        EXPECT_EQ(root_pixel(x, 60, 50), 0xFF0000u);
        XDestroyImage(root);
        std::free(decoded.data);
        DestroyWindow(h);
        XCloseDisplay(x);
    });
}

// The top-level X window with the title, 0 when there is none.
::Window titled(Display* x, const char* title) {
    ::Window root, parent, *children = nullptr, found = 0;
    unsigned int count = 0;
    XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count);
    for (unsigned int i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(x, children[i], &name) && name) {
            if (std::strcmp(name, title) == 0) found = children[i];
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

::Window input_focus(Display* x) {
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(x, &focus, &revert);
    return focus;
}

// A message posted by another thread ends the loop's wait on the screen's connection.
TEST(X11Screen, AnotherThreadsMessageEndsTheLoopsWait) {
    HWND h = CreateWindowEx(0, recording_class(u"Recorder", 0xFFFFFFFF), u"x11", WS_VISIBLE, 0, 0, 200, 100, 0, 0,
                            nullptr);
    run_until([] { return false; }, 200);
    std::thread poster([h] {
        Sleep(100);
        PostMessage(h, WM_USER + 7, 0, 0);
    });
    MSG msg;
    do {
        ASSERT_TRUE(GetMessage(&msg, 0, 0, 0));
        DispatchMessage(&msg);
    } while (msg.message != WM_USER + 7);
    poster.join();
    DestroyWindow(h);
}

// With no window manager SDL gives the input focus to each window it shows. When a dialog that
// has it is destroyed or hidden, or a popup menu closes, the active window has it again and a key
// pressed reaches it.
TEST(X11Screen, TheActiveWindowHasTheFocusAgainWhenADialogOrMenuGoes) {
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    XTest xtest;
    ASSERT_TRUE(load_xtest(&xtest));
    const HWND owner = CreateWindowEx(0, recording_class(u"Recorder", 0xFFFFFFFF), u"owner", WS_VISIBLE, 0, 0, 300,
                                      200, 0, 0, nullptr);
    ASSERT_TRUE(run_until([&] { return titled(x, "owner") != 0; }, 5000));
    const ::Window owner_x = titled(x, "owner");
    const KeyCode a = XKeysymToKeycode(x, XK_a);
    static HWND s_owner = owner;
    for (const char* way : {"dialog destroyed", "dialog hidden", "menu closed"}) {
        SCOPED_TRACE(way);
        if (std::strcmp(way, "menu closed") == 0) {
            const host::menus::HMENU menu = host::menus::CreatePopupMenu();
            host::menus::AppendMenu(menu, host::menus::MF_STRING, 1, u"&Copy");
            // Once the menu's window has been shown (and given the focus), Escape closes it.
            const uintptr_t timer = SetTimer(0, 0, 200, [](HWND, uint32_t, uintptr_t, uint32_t) {
                post_input(MSG{s_owner, WM_KEYDOWN, VK_ESCAPE, 0, 0, {}});
            });
            EXPECT_EQ(host::menus::TrackPopupMenuEx(menu, host::menus::TPM_RETURNCMD, 20, 30, owner), 0);
            KillTimer(0, timer);
            host::menus::DestroyMenu(menu);
        } else {
            const HWND dialog = CreateWindowEx(0, recording_class(u"Recorder", 0xFFFFFFFF), u"dialog",
                                               WS_POPUP | WS_CAPTION | WS_VISIBLE, 50, 50, 150, 100, owner, 0, nullptr);
            ASSERT_TRUE(run_until([&] { return input_focus(x) == titled(x, "dialog") && titled(x, "dialog"); }, 5000));
            if (std::strcmp(way, "dialog hidden") == 0) ShowWindow(dialog, SW_HIDE);
            else DestroyWindow(dialog);
            if (IsWindow(dialog)) {
                EXPECT_TRUE(run_until([&] { return input_focus(x) == owner_x; }, 3000));
                DestroyWindow(dialog);
            }
        }
        EXPECT_TRUE(run_until([&] { return input_focus(x) == owner_x; }, 3000));
        g_log.clear();
        xtest.key(x, a, True, 0);
        xtest.key(x, a, False, 0);
        XFlush(x);
        EXPECT_TRUE(run_until([&] { return !logged(WM_KEYDOWN, owner).empty(); }, 3000));
    }
    DestroyWindow(owner);
    XCloseDisplay(x);
}

// A request on a window already destroyed draws BadWindow, which Xlib would make fatal: the
// process goes on, saying so once on stderr. Any other error still reaches the handler that was
// set before the screen came up (through SDL's, which sits between).
int g_handed_errors = 0, g_handed_code = 0;

TEST(X11Screen, AnErrorOnAWindowGoneIsToldOnceAndOthersReachTheHandlerBefore) {
    nuv::test::in_new_process([] {
        XSetErrorHandler([](Display*, XErrorEvent* e) {
            ++g_handed_errors;
            g_handed_code = e->error_code;
            return 0;
        });
        Display* x = XOpenDisplay(nullptr);
        ASSERT_NE(x, nullptr);
        HWND h = CreateWindowEx(0, recording_class(u"Recorder", 0xFFFFFFFF), u"x11", WS_VISIBLE, 0, 0, 200, 100, 0,
                                0, nullptr);
        ASSERT_TRUE(run_until([&] { return titled(x, "x11") != 0; }, 5000));
        const ::Window gone = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 10, 10, 0, 0, 0);
        XDestroyWindow(x, gone);
        const std::string told = nuv::test::temp_path("x11_errors.txt");
        std::fflush(stderr);
        const int kept = dup(2), file = open(told.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, 2);
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = gone;
        event.xclient.format = 32;
        XSendEvent(x, gone, False, 0, &event);
        XMapWindow(x, gone);
        XSync(x, False);
        EXPECT_EQ(XGetAtomName(x, 0x7FFFFFF), nullptr);
        XSync(x, False);
        std::fflush(stderr);
        dup2(kept, 2);
        close(file);
        close(kept);
        std::stringstream want;
        want << "nuv: X request 25 named window 0x" << std::hex << gone << ", which no longer exists; going on\n";
        std::ifstream in(told);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), want.str());
        EXPECT_EQ(g_handed_errors, 1);
        EXPECT_EQ(g_handed_code, BadAtom);
        DestroyWindow(h);
        XCloseDisplay(x);
    });
}

}  // namespace
}  // namespace nuv::test::win
