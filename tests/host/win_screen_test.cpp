// The model on the screen (the offscreen driver): SDL's events reach the queue, the screen
// window follows the model, a frame painted outside a loop turn shows at once, a loop at rest
// sleeps, the test kit's replay (its snapshots and transcript), and displays of different DPI.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <tuple>

#include "host/dynamic.h"
#include "host/images.h"
#include "host/win/cairo_lib.h"
#include "host/win/capture.h"
#include "host/win/displays.h"
#include "host/win/ime.h"
#include "host/win/sdl.h"
#include "host/win/replay.h"
#include "host/win/sdl_source.h"
#include "tests/host/process_support.h"
#include "tests/host/win_support.h"
#include "tests/temp_support.h"

namespace nuv::test::win {
namespace {

// Runs the loop as a program does until WM_QUIT; answers its code.
intptr_t run_loop() {
    MSG msg;
    while (GetMessage(&msg, 0, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return msg.wParam;
}

std::string write_script(const char* name, const std::string& text) {
    const std::string path = nuv::test::temp_path(name);
    std::ofstream(path) << text;
    setenv("NUV_TEST_INPUT", path.c_str(), 1);
    return path;
}

// A window's close ends the loop run_loop runs and leaves the window as it is.
void close_ends_the_loop() {
    g_answer = [](HWND, uint32_t m, intptr_t, intptr_t) -> std::optional<LRESULT> {
        if (m != WM_CLOSE) return std::nullopt;
        PostQuitMessage(0);
        return 0;
    };
}

// The pixel the screen window shows at a client point of the top-level window, as 0xRRGGBB
// (0xDEAD when the screen window has no pixels).
uint32_t shown_pixel(HWND top_level, int32_t x, int32_t y) {
    using WindowFromId = SDL_Window* (*)(uint32_t);
    static WindowFromId from_id = nullptr;
    if (!from_id && !host::load_library("libSDL2-2.0.so.0", host::Entry{"SDL_GetWindowFromID", &from_id}))
        return 0xDEAD;
    const host::sdl::Library& sdl = *host::sdl::library();
    SDL_Surface* surface = sdl.window_surface(from_id(screen_window_id(top_level)));
    if (!surface) return 0xDEAD;
    POINT p{x, y};
    RECT r;
    ClientToScreen(top_level, &p);
    GetWindowRect(top_level, &r);
    uint32_t argb = 0;
    sdl.convert_pixels(1, 1, surface->format->format,
                       static_cast<const uint8_t*>(surface->pixels) + (p.y - r.top) * surface->pitch +
                           (p.x - r.left) * surface->format->BytesPerPixel,
                       surface->pitch, SDL_PIXELFORMAT_ARGB8888, &argb, 4);
    return argb & 0xFFFFFF;
}

// The screen starts video once a process and reads the replay then: the tests of that start run
// in a new process.
using ScreenTest = WinTest;

TEST_F(ScreenTest, AWindowShownStartsVideoOnce) {
    nuv::test::in_new_process([this] {
        HWND hidden = top(0, 0, 50, 50, 0);
        EXPECT_EQ(host::sdl::video_starts(), 0);
        EXPECT_EQ(screen_window_id(hidden), 0u);
        ShowWindow(hidden, SW_SHOW);
        HWND second = top(60, 0, 50, 50);
        EXPECT_EQ(host::sdl::video_starts(), 1);
        EXPECT_NE(screen_window_id(hidden), 0u);
        EXPECT_NE(screen_window_id(second), screen_window_id(hidden));
    });
}

TEST_F(ScreenTest, ReplayGivesMessagesAndASnapshotEqualToPrintWindow) {
    nuv::test::in_new_process([this] {
        const std::string png = nuv::test::temp_path("replay_out.png");
        std::remove(png.c_str());
        write_script("replay.txt", "click left 10 10\ntext ab\nsnapshot " + png + "\nclose\n");
        // The close ends the loop and keeps the window, to compare the snapshot with it.
        close_ends_the_loop();
        HWND h = top(0, 0, 200, 100);
        child(h, 20, 20, 30, 30, WS_VISIBLE, 0, recording_class(u"RedBox", 0xFFFF0000));
        EXPECT_EQ(run_loop(), 0);
        EXPECT_FALSE(replay_ran_out());

        std::vector<Logged> input;
        for (const Logged& l : g_log)
            if (l.hwnd == h && (l.message == WM_LBUTTONDOWN || l.message == WM_LBUTTONUP || l.message == WM_CHAR))
                input.push_back(l);
        ASSERT_EQ(input.size(), 4u);
        EXPECT_EQ(input[0].message, WM_LBUTTONDOWN);
        EXPECT_EQ(input[0].lParam, point_lparam(10, 10));
        EXPECT_EQ(input[1].message, WM_LBUTTONUP);
        EXPECT_EQ(input[2].message, WM_CHAR);
        EXPECT_EQ(input[2].wParam, 'a');
        EXPECT_EQ(input[3].message, WM_CHAR);
        EXPECT_EQ(input[3].wParam, 'b');

        std::ifstream file(png, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        host::images::Pixels decoded;
        ASSERT_EQ(host::images::decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &decoded),
                  host::images::Status::Ok);
        ASSERT_EQ(decoded.width, 200);
        ASSERT_EQ(decoded.height, 100);
        const CairoLib& cairo = *cairo_lib();
        cairo_surface_t* surface = cairo.image_surface_create(CAIRO_FORMAT_ARGB32, 200, 100);
        cairo_t* cr = cairo.create(surface);
        ASSERT_TRUE(PrintWindow(h, cr, PW_RENDERFULLCONTENT));
        cairo.destroy(cr);
        cairo.surface_flush(surface);
        const uint8_t* printed = cairo.image_surface_get_data(surface);
        const int stride = cairo.image_surface_get_stride(surface);
        int differing = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x)
                differing += std::memcmp(printed + y * stride + x * 4, decoded.data + (y * 200 + x) * 4, 4) != 0;
        EXPECT_EQ(differing, 0);
        const uint8_t* red = decoded.data + (30 * 200 + 30) * 4;
        EXPECT_EQ((std::vector<int>{red[0], red[1], red[2], red[3]}), (std::vector<int>{0, 0, 255, 255}));
        cairo.surface_destroy(surface);
        std::free(decoded.data);
    });
}

// Reads a whole file as bytes.
std::string file_bytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The screen's picture at the end of a replay is the primary screen as capture_screen reads it,
// the screen's whole size; the typed text and a line end per Return reach the transcript, a
// key that is not Return nothing.
TEST_F(ScreenTest, ReplayWritesTheScreensPictureAndTheTypedTranscript) {
    nuv::test::in_new_process([this] {
        const std::string png = nuv::test::temp_path("screen_out.png");
        const std::string typed = nuv::test::temp_path("typed.txt");
        std::ofstream(typed) << "before\n";  // appended to, never emptied
        setenv("NUV_TEST_TRANSCRIPT", typed.c_str(), 1);
        write_script("screen.txt", "text ab c\nkey Return\nkey Left\ntext \xC3\xA9\nkey shift+Return\nscreen-snapshot " +
                                       png + "\nclose\n");
        close_ends_the_loop();
        HWND h = top(40, 30, 120, 80);
        child(h, 20, 20, 30, 30, WS_VISIBLE, 0, recording_class(u"RedBox", 0xFFFF0000));
        EXPECT_EQ(run_loop(), 0);
        EXPECT_EQ(file_bytes(typed), "before\nab c\n\xC3\xA9\n");

        const std::string bytes = file_bytes(png);
        host::images::Pixels decoded;
        ASSERT_EQ(host::images::decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &decoded),
                  host::images::Status::Ok);
        const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
        ASSERT_EQ(decoded.width, width);
        ASSERT_EQ(decoded.height, height);
        std::vector<uint8_t> screen(static_cast<size_t>(width) * height * 4);
        ASSERT_TRUE(capture_screen(width, height, screen.data()));
        EXPECT_EQ(std::memcmp(screen.data(), decoded.data, screen.size()), 0);
        // The red box at its screen place, black beyond the window.
        const uint8_t* red = decoded.data + (static_cast<size_t>(30 + 30) * width + 40 + 30) * 4;
        EXPECT_EQ((std::vector<int>{red[0], red[1], red[2], red[3]}), (std::vector<int>{0, 0, 255, 255}));
        const uint8_t* beyond = decoded.data + (static_cast<size_t>(200) * width + 300) * 4;
        EXPECT_EQ((std::vector<int>{beyond[0], beyond[1], beyond[2], beyond[3]}), (std::vector<int>{0, 0, 0, 255}));
        std::free(decoded.data);
    });
}

// A transcript that cannot be opened is reported and the replay goes on.
TEST_F(ScreenTest, AnUnwritableTranscriptIsReportedAndTheReplayGoesOn) {
    nuv::test::in_new_process([this] {
        const std::string folder = nuv::test::temp_path("no_such_folder");
        setenv("NUV_TEST_TRANSCRIPT", (folder + "/t.txt").c_str(), 1);
        write_script("typed.txt", "text x\nkey Return\nclose\n");
        close_ends_the_loop();
        testing::internal::CaptureStderr();
        HWND h = top(0, 0, 50, 50);
        EXPECT_EQ(run_loop(), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "nuv: NUV_TEST_TRANSCRIPT " + folder + "/t.txt cannot be opened; no transcript is written\n");
        EXPECT_EQ(logged(WM_CHAR, h).size(), 2u);  // x, and Return's carriage return
    });
}

// A painted window's frame reaches the screen at once when UpdateWindow paints outside a loop
// turn (a script drawing as it runs); inside a turn it waits, as every frame does, for the loop
// to run dry.
TEST_F(ScreenTest, AForcedPaintShowsAtOnceOutsideALoopTurnOnly) {
    static uint32_t colour;
    colour = 0xFFFF0000;
    WNDCLASS cls;
    cls.name = u"PaintedBox";
    cls.proc = [](HWND h, uint32_t m, intptr_t w, intptr_t l) -> LRESULT {
        if (m == WM_USER) {
            colour = static_cast<uint32_t>(w);
            InvalidateRect(h, nullptr, false);
            UpdateWindow(h);
            return 0;
        }
        if (m != WM_PAINT) return DefWindowProc(h, m, w, l);
        PAINTSTRUCT ps;
        cairo_t* cr = BeginPaint(h, &ps);
        const CairoLib& c = *cairo_lib();
        c.set_source_rgba(cr, (colour >> 16 & 0xFF) / 255.0, (colour >> 8 & 0xFF) / 255.0, (colour & 0xFF) / 255.0, 1);
        c.paint(cr);
        EndPaint(h, &ps);
        return 0;
    };
    RegisterClass(cls);
    HWND h = top(0, 0, 100, 60);
    HWND box = child(h, 10, 10, 20, 20, WS_VISIBLE, 0, u"PaintedBox");
    pump();
    auto shown = [&](int32_t x, int32_t y) { return shown_pixel(h, x, y); };
    ASSERT_EQ(shown(15, 15), 0xFF0000u);

    SendMessage(box, WM_USER, 0xFF0000FF, 0);  // no turn under way
    EXPECT_EQ(shown(15, 15), 0x0000FFu);
    EXPECT_FALSE(frame_dirty(h));

    PostMessage(box, WM_USER, 0xFF00FF00, 0);
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
    DispatchMessage(&msg);
    EXPECT_EQ(shown(15, 15), 0x0000FFu);
    EXPECT_TRUE(frame_dirty(h));
    pump();
    EXPECT_EQ(shown(15, 15), 0x00FF00u);
}

// The screen window's pixels are where its frame is composed: no window keeps a frame of its
// own for the screen, and one kept for compose_frame goes once the screen shows the next.
TEST_F(ScreenTest, AFrameShownIsComposedIntoTheScreensPixelsAndKeptNowhereElse) {
    g_answer = [](HWND h, uint32_t m, intptr_t, intptr_t) -> std::optional<LRESULT> {
        if (m != WM_PAINT) return std::nullopt;
        // top-level windows blue, children a translucent red over them
        PAINTSTRUCT ps;
        cairo_t* cr = BeginPaint(h, &ps);
        if (GetParent(h))
            cairo_lib()->set_source_rgba(cr, 1, 0, 0, 0.5);
        else
            cairo_lib()->set_source_rgba(cr, 0, 0, 1, 1);
        cairo_lib()->paint(cr);
        EndPaint(h, &ps);
        return 0;
    };
    HWND tops[3];
    for (int i = 0; i < 3; ++i) tops[i] = top(i * 120, 0, 100, 60);
    child(tops[0], 10, 10, 20, 20);
    pump();
    EXPECT_EQ(window_counters().frames_kept, 0u);
    for (HWND h : tops) EXPECT_EQ(shown_pixel(h, 50, 30), 0x0000FFu);

    // the screen shows what compose_frame makes, translucent children included
    Frame frame;
    ASSERT_TRUE(compose_frame(tops[0], &frame));
    EXPECT_EQ(window_counters().frames_kept, 1u);
    POINT p{15, 15};
    RECT r;
    ClientToScreen(tops[0], &p);
    GetWindowRect(tops[0], &r);
    uint32_t composed;
    std::memcpy(&composed, frame.pixels + (p.y - r.top) * frame.stride + (p.x - r.left) * 4, 4);
    EXPECT_EQ(shown_pixel(tops[0], 15, 15), composed & 0xFFFFFF);
    EXPECT_NE(composed & 0xFFFFFF, 0x0000FFu);
    InvalidateRect(tops[0], nullptr, false);
    pump();
    EXPECT_EQ(window_counters().frames_kept, 0u);
}

// Offscreen, a loop at rest sleeps until a timer is due or another thread wakes it: it wakes
// up a few times, not once a millisecond.
TEST_F(ScreenTest, ALoopAtRestSleepsUntilATimerOrAWake) {
    use_manual_clock(false);
    HWND h = top(0, 0, 50, 50);
    pump();
    const auto switches = [] {
        rusage used{};
        getrusage(RUSAGE_THREAD, &used);
        return used.ru_nvcsw;
    };
    // Waits for the message, dispatching what comes before it; answers the milliseconds waited
    // and the thread's voluntary context switches meanwhile.
    const auto wait_for = [&](uint32_t message) {
        const long before = switches();
        const uint32_t start = GetTickCount();
        MSG msg;
        while (GetMessage(&msg, 0, 0, 0) && msg.message != message) DispatchMessage(&msg);
        return std::pair<uint32_t, long>{GetTickCount() - start, switches() - before};
    };
    SetTimer(h, 7, 150, nullptr);
    const auto [timer_ms, timer_switches] = wait_for(WM_TIMER);
    KillTimer(h, 7);
    EXPECT_GE(timer_ms, 140u);
    EXPECT_LT(timer_switches, 20);
    std::thread poster([h] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        PostMessage(h, WM_USER, 0, 0);
    });
    const auto [post_ms, post_switches] = wait_for(WM_USER);
    poster.join();
    EXPECT_GE(post_ms, 90u);
    EXPECT_LT(post_switches, 20);
}

TEST_F(ScreenTest, AReplayThatRunsOutEndsTheLoopWithItsCode) {
    nuv::test::in_new_process([this] {
        write_script("short.txt", "move 5 5\n");
        top(0, 0, 100, 100);
        EXPECT_EQ(run_loop(), kReplayRanOut);
        EXPECT_TRUE(replay_ran_out());
        EXPECT_EQ(logged(WM_MOUSEMOVE).size(), 1u);
    });
}

// Input that reaches no window is a step like another: the replay goes on to its next one.
TEST_F(ScreenTest, AReplayGoesOnPastInputOutsideEveryWindow) {
    nuv::test::in_new_process([this] {
        write_script("outside.txt", "move 500 500\nclick left 500 500\nwheel 1 500 500\nmove 5 5\nclose\n");
        close_ends_the_loop();
        top(0, 0, 100, 100);
        EXPECT_EQ(run_loop(), 0);
        EXPECT_FALSE(replay_ran_out());
        EXPECT_EQ(logged(WM_MOUSEMOVE).size(), 1u);
        EXPECT_EQ(logged(WM_LBUTTONDOWN).size(), 0u);
    });
}

TEST_F(ScreenTest, OneChangeOneSize) {
    HWND h = top(0, 0, 200, 100);
    pump();
    const uint32_t id = screen_window_id(h);
    ASSERT_NE(id, 0u);
    auto push = [&](SDL_WindowEventID event, int32_t a, int32_t b) {
        SDL_Event e{};
        e.window.type = SDL_WINDOWEVENT;
        e.window.windowID = id;
        e.window.event = static_cast<uint8_t>(event);
        e.window.data1 = a;
        e.window.data2 = b;
        host::sdl::library()->push_event(&e);
    };
    struct Case {
        const char* what;
        std::function<void()> change;
        size_t sizes, moves;
        RECT after;
    };
    const Case cases[] = {
        {"our resize", [&] { SetWindowPos(h, 0, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER); }, 1, 0, {0, 0, 300, 200}},
        {"the user's resize, twice reported",
         [&] {
             push(SDL_WINDOWEVENT_RESIZED, 320, 240);
             push(SDL_WINDOWEVENT_SIZE_CHANGED, 320, 240);
         },
         1, 0, {0, 0, 320, 240}},
        {"a resize to the size it has", [&] { push(SDL_WINDOWEVENT_RESIZED, 320, 240); }, 0, 0, {0, 0, 320, 240}},
        {"the user's move", [&] { push(SDL_WINDOWEVENT_MOVED, 50, 60); }, 0, 1, {50, 60, 370, 300}},
        {"our move", [&] { SetWindowPos(h, 0, 5, 6, 0, 0, SWP_NOSIZE | SWP_NOZORDER); }, 0, 1, {5, 6, 325, 246}},
    };
    for (const Case& c : cases) {
        g_log.clear();
        c.change();
        pump();
        EXPECT_EQ(logged(WM_SIZE, h).size(), c.sizes) << c.what;
        EXPECT_EQ(logged(WM_MOVE, h).size(), c.moves) << c.what;
        RECT r;
        GetWindowRect(h, &r);
        EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}),
                  (std::vector<int>{c.after.left, c.after.top, c.after.right, c.after.bottom}))
            << c.what;
    }
}

// A top-level window's styles choose its screen window's kind: a sizing frame makes it
// resizable, a popup without a caption borderless, a tool window a utility window; a popup that
// never activates is a menu.
TEST_F(ScreenTest, TopLevelStylesChooseTheScreenWindowsKind) {
    using WindowFromId = SDL_Window* (*)(uint32_t);
    using WindowFlags = uint32_t (*)(SDL_Window*);
    WindowFromId from_id = nullptr;
    WindowFlags flags_of = nullptr;
    ASSERT_TRUE(host::load_library("libSDL2-2.0.so.0", host::Entry{"SDL_GetWindowFromID", &from_id},
                                   host::Entry{"SDL_GetWindowFlags", &flags_of}));
    constexpr uint32_t kKinds = SDL_WINDOW_RESIZABLE | SDL_WINDOW_BORDERLESS | SDL_WINDOW_UTILITY | SDL_WINDOW_POPUP_MENU;
    struct Case {
        uint32_t style, ex_style, kind;
    };
    const Case cases[] = {
        {WS_CAPTION | WS_SYSMENU, 0, 0},
        {WS_CAPTION | WS_THICKFRAME, 0, SDL_WINDOW_RESIZABLE},
        {WS_POPUP, 0, SDL_WINDOW_BORDERLESS},
        {WS_POPUP | WS_BORDER | WS_THICKFRAME, 0, SDL_WINDOW_BORDERLESS | SDL_WINDOW_RESIZABLE},
        {WS_POPUP | WS_CAPTION, 0, 0},
        {WS_CAPTION, WS_EX_TOOLWINDOW, SDL_WINDOW_UTILITY},
        {WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, SDL_WINDOW_BORDERLESS | SDL_WINDOW_POPUP_MENU},
    };
    for (const Case& c : cases) {
        HWND h = top(0, 0, 50, 50, c.style | WS_VISIBLE, c.ex_style);
        pump();
        SDL_Window* shown = from_id(screen_window_id(h));
        ASSERT_NE(shown, nullptr) << std::hex << c.style;
        EXPECT_EQ(flags_of(shown) & kKinds, c.kind) << std::hex << c.style << " " << c.ex_style;
    }
}

// SDL's events as a user's actions make them, for the top-level window h's screen window.
struct Pushed {
    uint32_t id;
    void push(SDL_Event e) { host::sdl::library()->push_event(&e); }
    void text(uint32_t type, const char* text) {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_TEXTEDITING) {
            e.edit.windowID = id;
            std::strcpy(e.edit.text, text);
        } else {
            e.text.windowID = id;
            std::strcpy(e.text.text, text);
        }
        push(e);
    }
    void window(SDL_WindowEventID event) {
        SDL_Event e{};
        e.window.type = SDL_WINDOWEVENT;
        e.window.windowID = id;
        e.window.event = static_cast<uint8_t>(event);
        push(e);
    }
    void wheel(int32_t notches, int32_t x, int32_t y) {
        SDL_Event e{};
        e.wheel.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = id;
        e.wheel.y = notches;
        e.wheel.mouseX = x;
        e.wheel.mouseY = y;
        push(e);
    }
};

TEST_F(ScreenTest, EventsReachTheFocusTheWindowUnderThePointerAndTheTopLevelWindow) {
    HWND h = top(0, 0, 200, 100);
    HWND other = top(300, 0, 100, 100);
    HWND c = child(h, 20, 20, 50, 50);
    SetActiveWindow(h);
    SetFocus(c);
    pump();
    g_log.clear();
    Pushed sdl{screen_window_id(h)};
    // An input method's composition and its commit go to the focus.
    sdl.text(SDL_TEXTEDITING, "e");
    sdl.text(SDL_TEXTINPUT, "\xC3\xA9");
    // The wheel goes to the window under the pointer, not the focus.
    sdl.wheel(1, 100, 80);
    pump();
    // Closing the screen window asks the window to close (posted: it comes before input).
    sdl.window(SDL_WINDOWEVENT_CLOSE);
    pump();
    std::vector<std::pair<HWND, uint32_t>> got;
    for (const Logged& l : g_log)
        if (l.message == WM_IME_STARTCOMPOSITION || l.message == WM_IME_ENDCOMPOSITION || l.message == WM_CHAR ||
            l.message == WM_MOUSEWHEEL || l.message == WM_CLOSE)
            got.push_back({l.hwnd, l.message});
    EXPECT_EQ(got, (std::vector<std::pair<HWND, uint32_t>>{{c, WM_IME_STARTCOMPOSITION},
                                                            {c, WM_CHAR},
                                                            {c, WM_IME_ENDCOMPOSITION},
                                                            {h, WM_MOUSEWHEEL},
                                                            {h, WM_CLOSE}}));
    EXPECT_EQ(logged(WM_CHAR, c).at(0).wParam, 0xE9);
    EXPECT_EQ(logged(WM_MOUSEWHEEL, h).at(0).wParam >> 16, 120);
    EXPECT_FALSE(IsWindow(h));

    // The screen window's focus activates its window.
    Pushed{screen_window_id(other)}.window(SDL_WINDOWEVENT_FOCUS_GAINED);
    pump();
    EXPECT_EQ(GetActiveWindow(), other);
}

// The input method follows the focus; the context's composition point and font become the
// screen's text-input rectangle as the caret's place does; each editing update reaches the focus
// as WM_IME_COMPOSITION, whose text is read as it is handled.
TEST_F(ScreenTest, TheInputMethodFollowsTheFocusAndTellsTheScreen) {
    HWND h = top(0, 0, 200, 100);
    HWND a = child(h, 20, 30, 50, 50);
    HWND b = child(h, 100, 0, 50, 50);
    SetActiveWindow(h);
    SetFocus(a);
    pump();
    g_log.clear();
    SetFocus(b);
    std::vector<std::tuple<HWND, uint32_t, intptr_t>> got;
    for (const Logged& l : g_log)
        if (l.message == WM_IME_SETCONTEXT || l.message == WM_KILLFOCUS || l.message == WM_SETFOCUS)
            got.push_back({l.hwnd, l.message, l.message == WM_IME_SETCONTEXT ? l.wParam : 0});
    EXPECT_EQ(got, (std::vector<std::tuple<HWND, uint32_t, intptr_t>>{
                       {a, WM_IME_SETCONTEXT, 0}, {a, WM_KILLFOCUS, 0}, {b, WM_IME_SETCONTEXT, 1}, {b, WM_SETFOCUS, 0}}));

    const int32_t starts = screen_text_input_starts();
    EXPECT_EQ(ImmGetContext(0x7FFFFFF), 0u);
    const HIMC context = ImmGetContext(a);
    ASSERT_NE(context, 0u);
    EXPECT_EQ(screen_text_input_starts(), starts + 1);
    host::gfx::LOGFONT font;
    font.lfHeight = -18;
    EXPECT_TRUE(ImmSetCompositionFontW(context, &font));
    COMPOSITIONFORM form;
    form.dwStyle = CFS_POINT;
    form.ptCurrentPos = {5, 6};
    EXPECT_FALSE(ImmSetCompositionWindow(context + 1, &form));
    EXPECT_TRUE(ImmSetCompositionWindow(context, &form));
    RECT r;
    ASSERT_TRUE(screen_text_input_rect(&r));
    EXPECT_EQ((std::vector<int>{r.left, r.top, r.width(), r.height()}), (std::vector<int>{25, 36, 1, 18}));
    EXPECT_TRUE(ImmReleaseContext(a, context));

    std::vector<std::u16string> texts;
    g_answer = [&](HWND self, uint32_t m, intptr_t, intptr_t l) -> std::optional<LRESULT> {
        std::u16string text;
        if (m == WM_IME_COMPOSITION && l == GCS_COMPSTR && ImmGetCompositionString(context, GCS_COMPSTR, &text))
            texts.push_back(text);
        (void)self;
        return std::nullopt;
    };
    Pushed sdl{screen_window_id(h)};
    sdl.text(SDL_TEXTEDITING, "k");
    sdl.text(SDL_TEXTEDITING, "ka");
    sdl.text(SDL_TEXTEDITING, "");
    pump();
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"k", u"ka", u""}));
    EXPECT_EQ(logged(WM_IME_COMPOSITION, b).size(), 3u);
    std::u16string text;
    EXPECT_FALSE(ImmGetCompositionString(context, 0, &text));
}

TEST_F(ScreenTest, TheCaretIsKeptPerProcess) {
    HWND h = top(0, 0, 200, 100);
    POINT p;
    EXPECT_FALSE(SetCaretPos(1, 2));
    EXPECT_TRUE(CreateCaret(h, 2, 16));
    EXPECT_TRUE(SetCaretPos(30, 40));
    ASSERT_TRUE(GetCaretPos(&p));
    EXPECT_EQ(p.x, 30);
    EXPECT_EQ(p.y, 40);
    EXPECT_TRUE(DestroyCaret());
    EXPECT_FALSE(GetCaretPos(&p));
    EXPECT_FALSE(DestroyCaret());
}

TEST_F(ScreenTest, TheScreenShowsTheCursorTheWindowsSettleOn) {
    const std::u16string hand = u"HandBox";
    WNDCLASS cls;
    cls.name = hand;
    cls.proc = recording_proc;
    cls.cursor = LoadCursor(IDC_HAND);
    RegisterClass(cls);
    HWND parent = top(100, 100, 60, 60);
    child(parent, 10, 10, 20, 20, WS_VISIBLE, 0, hand);
    pump();
    SetCursor(0);
    mouse_input(WM_MOUSEMOVE, POINT{115, 115}, 0);
    EXPECT_EQ(screen_cursor(), IDC_HAND);

    // The parent's answer wins over the child's class cursor.
    g_answer = [&](HWND self, uint32_t m, intptr_t, intptr_t) -> std::optional<LRESULT> {
        if (m != WM_SETCURSOR || self != parent) return std::nullopt;
        SetCursor(LoadCursor(IDC_CROSS));
        return 1;
    };
    mouse_input(WM_MOUSEMOVE, POINT{116, 115}, 0);
    EXPECT_EQ(screen_cursor(), IDC_CROSS);
    EXPECT_EQ(LoadCursor(12345), 0u);
}

TEST_F(ScreenTest, ACursorFromPixelsIsShownAndFreed) {
    top(0, 0, 50, 50);
    const uint32_t pixels[6] = {0xFFFF0000, 0x80FFFFFF, 0, 0xFF000000, 0xFF00FF00, 0xFF0000FF};
    struct Bad {
        int32_t hot_x, hot_y, width, height;
        const uint32_t* argb;
    };
    for (const Bad& bad : {Bad{0, 0, 3, 2, nullptr}, Bad{0, 0, 0, 2, pixels}, Bad{3, 0, 3, 2, pixels},
                           Bad{0, -1, 3, 2, pixels}, Bad{0, 0, 257, 1, pixels}})
        EXPECT_EQ(CreateCursor(bad.hot_x, bad.hot_y, bad.width, bad.height, bad.argb), 0u);

    const size_t held = screen_cursors();
    const HCURSOR made = CreateCursor(2, 1, 3, 2, pixels);
    ASSERT_NE(made, 0u);
    SetCursor(made);
    EXPECT_EQ(screen_cursor(), made);
    EXPECT_EQ(screen_cursors(), held + 1);
    EXPECT_TRUE(DestroyCursor(made));
    EXPECT_EQ(screen_cursors(), held);
    EXPECT_EQ(screen_cursor(), 0u);
    EXPECT_EQ(GetCursor(), 0u);
    // The stale id is refused everywhere; a standard cursor is not the caller's to free.
    EXPECT_FALSE(DestroyCursor(made));
    EXPECT_EQ(SetCursor(made), 0u);
    EXPECT_EQ(GetCursor(), 0u);
    EXPECT_FALSE(DestroyCursor(IDC_ARROW));
}

TEST_F(ScreenTest, AWindowMovedOntoADisplayOfAnotherDpiIsTold) {
    setenv("NUV_TEST_SCREENS", "1920x1080@144,1280x1024@96+1920+0", 1);
    const HMONITOR first = MonitorFromPoint({0, 0}), second = MonitorFromPoint({1920, 0});
    HWND h = top(100, 100, 200, 100);
    EXPECT_EQ(MonitorFromWindow(h), first);
    EXPECT_EQ(GetDpiForWindow(h), 144u);
    g_log.clear();
    SetWindowPos(h, 0, 2000, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    const auto told = logged(WM_DPICHANGED, h);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].wParam, 96 | 96 << 16);
    EXPECT_EQ(MonitorFromWindow(h), second);
    EXPECT_NE(first, second);
    EXPECT_EQ(GetDpiForWindow(h), 96u);
    SetWindowPos(h, 0, 2100, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_EQ(logged(WM_DPICHANGED, h).size(), 1u);
    unsetenv("NUV_TEST_SCREENS");
}

TEST_F(ScreenTest, FramesAreSizedByTheDisplaysDpi) {
    setenv("NUV_TEST_SCREENS", "1920x1080@144,1280x1024@96+1920+0", 1);
    HWND h = top(100, 100, 200, 150, WS_VISIBLE | WS_BORDER);
    SetMenu(h, 1);
    HWND bars = child(h, 0, 0, 100, 100, WS_VISIBLE | WS_VSCROLL | WS_HSCROLL, WS_EX_CLIENTEDGE);
    RECT r;
    POINT origin{};
    // At 144 DPI: bars 24, client edge 3, border 1, menu-bar strip 30.
    ASSERT_TRUE(GetClientRect(bars, &r));
    EXPECT_EQ(r.right, 100 - 24 - 2 * 3);
    EXPECT_EQ(r.bottom, 100 - 24 - 2 * 3);
    ASSERT_TRUE(ClientToScreen(h, &origin));
    EXPECT_EQ(origin.y, 100 + 1 + 30);
    RECT adjusted{0, 0, 10, 10};
    AdjustWindowRectEx(&adjusted, 0, false, WS_EX_CLIENTEDGE);  // no window: the first display's DPI
    EXPECT_EQ(adjusted.right - adjusted.left, 10 + 2 * 3);

    // Moved onto the 96-DPI display, the tree is sized anew once WM_DPICHANGED has been sent.
    g_log.clear();
    SetWindowPos(h, 0, 2000, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ASSERT_EQ(logged(WM_DPICHANGED, h).size(), 1u);
    ASSERT_TRUE(GetClientRect(bars, &r));
    EXPECT_EQ(r.right, 100 - 16 - 2 * 2);
    // The child is told its new client after the top-level window heard of the DPI.
    size_t told = 0, sized = 0;
    for (size_t i = 0; i < g_log.size(); ++i) {
        if (g_log[i].message == WM_DPICHANGED) told = i;
        if (g_log[i].message == WM_SIZE && g_log[i].hwnd == bars) sized = i;
    }
    EXPECT_GT(sized, told);
    EXPECT_EQ(g_log[sized].lParam, point_lparam(100 - 16 - 4, 100 - 16 - 4));
    origin = {};
    ClientToScreen(h, &origin);
    EXPECT_EQ(origin.y, 100 + 1 + 20);
    unsetenv("NUV_TEST_SCREENS");
}

}  // namespace
}  // namespace nuv::test::win
