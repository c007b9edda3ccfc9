// The window model's queue: the order messages are taken in, the quit request, paint and timer
// messages made only when nothing else waits, nested loops, another thread's posts, a wait under
// the replay that nothing could end, the default procedure's answers and the routing of mouse
// input.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "host/transcript.h"
#include "host/win/model.h"
#include "host/win/replay.h"
#include "tests/host/process_support.h"
#include "tests/host/win_support.h"
#include "tests/temp_support.h"

namespace nuv::test::win {
namespace {

std::vector<uint32_t> taken_messages(int limit = 100) {
    std::vector<uint32_t> out;
    MSG msg;
    while (limit-- > 0 && PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
        out.push_back(msg.message);
        DispatchMessage(&msg);
    }
    return out;
}

TEST_F(WinTest, PostedMessagesComeInOrderAndSentOnesAnswerAtOnce) {
    HWND h = top(0, 0, 20, 20);
    pump();
    g_answer = [](HWND self, uint32_t m, intptr_t, intptr_t) -> std::optional<LRESULT> {
        if (m == WM_USER + 1) return SendMessage(self, WM_USER + 10, 0, 0) + 1;
        if (m == WM_USER + 10) return 5;
        return std::nullopt;
    };
    g_log.clear();
    for (uint32_t m : {WM_USER + 1, WM_USER + 2, WM_USER + 3}) PostMessage(h, m, 0, 0);
    EXPECT_EQ(taken_messages(), (std::vector<uint32_t>{WM_USER + 1, WM_USER + 2, WM_USER + 3}));
    std::vector<uint32_t> seen;
    for (const Logged& l : g_log) seen.push_back(l.message);
    EXPECT_EQ(seen, (std::vector<uint32_t>{WM_USER + 1, WM_USER + 10, WM_USER + 2, WM_USER + 3}));
}

// Two quit requests before the loop takes WM_QUIT give one, after posted and input messages and
// before the paint.
TEST_F(WinTest, QuitComesAfterPostedAndInputAndBeforePaint) {
    HWND h = top(0, 0, 20, 20);
    pump();
    InvalidateRect(h, nullptr, true);
    post_input(MSG{h, WM_KEYDOWN, 0x41, 0, 0, {}});
    PostMessage(h, WM_USER, 0, 0);
    PostQuitMessage(3);
    PostQuitMessage(5);
    MSG msg;
    std::vector<uint32_t> order;
    while (GetMessage(&msg, 0, 0, 0)) {
        order.push_back(msg.message);
        DispatchMessage(&msg);
    }
    EXPECT_EQ(msg.wParam, 5);
    EXPECT_EQ(order, (std::vector<uint32_t>{WM_USER, WM_KEYDOWN}));
    EXPECT_EQ(taken_messages(), (std::vector<uint32_t>{WM_PAINT}));
}

// A program busy outside any loop takes one key of one window tree out of the input, as the
// loop would take it (the observer sees it), and leaves the rest queued in order.
TEST_F(WinTest, OneKeyOfOneTreeIsTakenOutOfTheInput) {
    HWND a = top(0, 0, 20, 20), b = top(30, 0, 20, 20);
    HWND a_child = child(a, 0, 0, 10, 10);
    pump();
    static std::vector<intptr_t> observed;
    observed.clear();
    const InputObserver screens = set_input_observer([](const MSG& m) { observed.push_back(m.wParam); });
    const MSG queued[] = {
        {a_child, WM_KEYDOWN, 0x41, 0, 0, {}}, {b, WM_KEYDOWN, 0x1B, 1, 0, {}},
        {a_child, WM_KEYUP, 0x1B, 2, 0, {}},   {a_child, WM_KEYDOWN, 0x1B, 3, 0, {}},
        {a, WM_KEYDOWN, 0x1B, 4, 0, {}},
    };
    for (const MSG& m : queued) post_input(m);
    MSG msg;
    ASSERT_TRUE(take_input(&msg, a, WM_KEYDOWN, 0x1B));
    EXPECT_EQ(msg.hwnd, a_child);
    EXPECT_EQ(msg.lParam, 3);
    EXPECT_EQ(observed, (std::vector<intptr_t>{0x1B}));
    ASSERT_TRUE(take_input(&msg, a, WM_KEYDOWN, 0x1B));
    EXPECT_EQ(msg.lParam, 4);
    EXPECT_FALSE(take_input(&msg, a, WM_KEYDOWN, 0x1B));
    EXPECT_TRUE(input_waiting());
    std::vector<intptr_t> left;
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) left.push_back(msg.lParam);
    EXPECT_EQ(left, (std::vector<intptr_t>{0, 1, 2}));
    EXPECT_FALSE(input_waiting());
    set_input_observer(screens);
}

// Input a hold keeps back is passed by, in its place, while other messages go on: take_input
// still finds it, and once the hold lets go the loop takes it in the order it came. A release
// alone is no input waiting.
TEST_F(WinTest, HeldInputWaitsInItsPlaceUntilTheHoldLetsGo) {
    HWND a = top(0, 0, 20, 20), b = top(30, 0, 20, 20);
    pump();
    static HWND held;
    held = a;
    set_input_hold([](const MSG& m) { return m.hwnd == held; });
    post_input(MSG{a, WM_KEYDOWN, 0x41, 1, 0, {}});
    post_input(MSG{b, WM_KEYDOWN, 0x42, 2, 0, {}});
    post_input(MSG{a, WM_KEYDOWN, 0x1B, 3, 0, {}});
    post_input(MSG{a, WM_KEYUP, 0x41, 4, 0, {}});
    PostMessage(a, WM_USER, 0, 0);
    EXPECT_EQ(taken_messages(), (std::vector<uint32_t>{WM_USER, WM_KEYDOWN}));
    MSG msg;
    ASSERT_TRUE(take_input(&msg, a, WM_KEYDOWN, 0x1B));
    EXPECT_EQ(msg.lParam, 3);
    EXPECT_TRUE(input_waiting());
    EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
    held = 0;
    std::vector<intptr_t> left;
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) left.push_back(msg.lParam);
    EXPECT_EQ(left, (std::vector<intptr_t>{1, 4}));
    post_input(MSG{a, WM_KEYUP, 0x41, 5, 0, {}});
    post_input(MSG{a, WM_LBUTTONUP, 0, 6, 0, {}});
    EXPECT_FALSE(input_waiting());
    set_input_hold(nullptr);
}

// The test kit's transcript gets what a window takes as typed, as it takes it: a pair of
// UTF-16 halves as one character, a half alone as U+FFFD, a carriage return as a line's end, no
// other control character, and nothing of input held back. (A new process: the transcript opens once.)
TEST_F(WinTest, TheTranscriptGetsTheCharactersAWindowTakes) {
    nuv::test::in_new_process([] {
        const std::string path = nuv::test::temp_path("typed.txt");
        setenv("NUV_TEST_TRANSCRIPT", path.c_str(), 1);
        ASSERT_TRUE(host::transcript::open());
        HWND h = CreateWindowEx(0, recording_class(u"Recorder", 0xFFFFFFFF), u"", WS_VISIBLE, 0, 0, 10, 10, 0, 0, nullptr);
        for (intptr_t unit : {0x61, 0xD83D, 0xDE00, 0x16, 0x0D, 0x7F, 0xE9, 0xDE00, 0x1B, 0xD83D, 0x62})
            post_input(MSG{h, WM_CHAR, unit, 0, 0, {}});
        set_input_hold([](const MSG& m) { return m.wParam == 0xE9; });
        MSG msg;
        while (PeekMessage(&msg, 0, WM_CHAR, WM_CHAR, PM_REMOVE)) {
        }
        set_input_hold(nullptr);
        std::ifstream file(path, std::ios::binary);
        const std::string got((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_EQ(got, "a\xF0\x9F\x98\x80\n\xEF\xBF\xBD\xEF\xBF\xBD" "b");
        DestroyWindow(h);
    });
}

TEST_F(WinTest, PaintComesOnlyForAnInvalidRegionAndAnEmptyQueue) {
    HWND h = top(0, 0, 20, 20);
    pump();
    MSG msg;
    EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE));
    InvalidateRect(h, nullptr, false);
    PostMessage(h, WM_USER, 0, 0);
    EXPECT_EQ(taken_messages(), (std::vector<uint32_t>{WM_USER, WM_PAINT}));
    EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE));
    // A procedure that never validates is not asked again and again.
    g_answer = [](HWND, uint32_t m, intptr_t, intptr_t) -> std::optional<LRESULT> {
        return m == WM_PAINT ? std::optional<LRESULT>(0) : std::nullopt;
    };
    InvalidateRect(h, nullptr, false);
    EXPECT_EQ(taken_messages(), (std::vector<uint32_t>{WM_PAINT}));
    // One that asks again while it paints is painted again.
    int rounds = 0;
    g_answer = [&](HWND self, uint32_t m, intptr_t, intptr_t) -> std::optional<LRESULT> {
        if (m != WM_PAINT) return std::nullopt;
        PAINTSTRUCT ps;
        BeginPaint(self, &ps);
        EndPaint(self, &ps);
        if (++rounds < 3) InvalidateRect(self, nullptr, false);
        return 0;
    };
    InvalidateRect(h, nullptr, false);
    EXPECT_EQ(taken_messages(), (std::vector<uint32_t>{WM_PAINT, WM_PAINT, WM_PAINT}));
    // A hidden window is not painted.
    ShowWindow(h, SW_HIDE);
    InvalidateRect(h, nullptr, false);
    EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE));
}

int g_timer_proc_calls = 0;
void count_timer(HWND, uint32_t message, uintptr_t, uint32_t) { g_timer_proc_calls += message == WM_TIMER; }

int timers_taken() {
    int n = 0;
    MSG msg;
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
        n += msg.message == WM_TIMER;
        DispatchMessage(&msg);
    }
    return n;
}

TEST_F(WinTest, TimersRunOnTheManualClock) {
    HWND h = top(0, 0, 20, 20);
    pump();
    ASSERT_EQ(SetTimer(h, 1, 100, nullptr), 1u);
    int ticks = 0;
    for (int ms = 0; ms < 1000; ++ms) {
        advance_clock(1);
        ticks += timers_taken();
    }
    EXPECT_EQ(ticks, 10);
    // Nothing waits behind a timer; one WM_TIMER stands for every interval missed.
    advance_clock(350);
    PostMessage(h, WM_USER, 0, 0);
    EXPECT_EQ(taken_messages(), (std::vector<uint32_t>{WM_USER, WM_TIMER}));
    ASSERT_TRUE(KillTimer(h, 1));
    advance_clock(500);
    EXPECT_EQ(timers_taken(), 0);

    // The shortest interval is 10 ms; a TimerProc runs in place of the window's procedure.
    const uintptr_t id = SetTimer(0, 0, 1, count_timer);
    ASSERT_NE(id, 0u);
    advance_clock(9);
    EXPECT_EQ(timers_taken(), 0);
    advance_clock(1);
    g_log.clear();
    EXPECT_EQ(timers_taken(), 1);
    EXPECT_EQ(g_timer_proc_calls, 1);
    EXPECT_TRUE(logged(WM_TIMER).empty());
    KillTimer(0, id);
}

TEST_F(WinTest, GetMessageWaitsForTheNextTimerOnTheManualClock) {
    HWND h = top(0, 0, 20, 20);
    pump();
    SetTimer(h, 4, 250, nullptr);
    const uint32_t before = GetTickCount();
    MSG msg;
    ASSERT_EQ(GetMessage(&msg, 0, 0, 0), 1);
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_EQ(msg.wParam, 4);
    EXPECT_EQ(GetTickCount() - before, 250u);
    KillTimer(h, 4);
    Sleep(40);
    EXPECT_EQ(GetTickCount() - before, 290u);
}

// Each BeginPaint counts once, whoever calls it; the loop's waits count once each, and a loop
// that finds work waiting does not wait.
TEST_F(WinTest, PaintAndWaitCountersCountCalls) {
    HWND h = top(0, 0, 20, 20);
    pump();
    const WindowCounters before = window_counters();
    InvalidateRect(h, nullptr, false);
    EXPECT_EQ(pump(), 1);
    PAINTSTRUCT ps;
    ASSERT_NE(BeginPaint(h, &ps), nullptr);
    EndPaint(h, &ps);
    EXPECT_EQ(window_counters().paints, before.paints + 2);
    MSG msg;
    PostMessage(h, WM_USER, 0, 0);
    ASSERT_EQ(GetMessage(&msg, 0, 0, 0), 1);
    EXPECT_EQ(window_counters().wakeups, before.wakeups);
    SetTimer(h, 4, 250, nullptr);
    ASSERT_EQ(GetMessage(&msg, 0, 0, 0), 1);
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_EQ(window_counters().wakeups, before.wakeups + 1);
    KillTimer(h, 4);
}

std::vector<std::string> g_ends;

TEST_F(WinTest, NestedLoopsEndInnermostFirst) {
    HWND h = top(0, 0, 20, 20);
    pump();
    g_answer = [](HWND self, uint32_t m, intptr_t, intptr_t) -> std::optional<LRESULT> {
        if (m == WM_USER + 1) {
            PostMessage(self, WM_USER + 2, 0, 0);
            MSG inner;
            while (GetMessage(&inner, 0, 0, 0)) DispatchMessage(&inner);
            g_ends.push_back("inner " + std::to_string(inner.wParam));
            PostQuitMessage(2);
            return 0;
        }
        if (m == WM_USER + 2) PostQuitMessage(1);
        return std::nullopt;
    };
    PostMessage(h, WM_USER + 1, 0, 0);
    MSG outer;
    while (GetMessage(&outer, 0, 0, 0)) DispatchMessage(&outer);
    g_ends.push_back("outer " + std::to_string(outer.wParam));
    EXPECT_EQ(g_ends, (std::vector<std::string>{"inner 1", "outer 2"}));
}

TEST_F(WinTest, AnotherThreadsPostWakesTheLoop) {
    HWND h = top(0, 0, 20, 20);
    pump();
    std::jthread poster([h] { PostMessage(h, WM_USER + 5, 1, 2); });  // joined however the test ends
    MSG msg;
    ASSERT_EQ(GetMessage(&msg, 0, 0, 0), 1);
    poster.join();
    EXPECT_EQ(msg.hwnd, h);
    EXPECT_EQ(msg.message, WM_USER + 5);
    EXPECT_EQ(msg.lParam, 2);
}

// Under the test kit's replay, a loop with no screen and no timer would wait for ever: it gets
// the replay's run-out instead, said once on stderr naming the script. A timer still comes first. (A new process:
// the screen, once another test showed a window, would be the loop's source.)
TEST_F(WinTest, AReplayWithNoWindowEndsAWaitThatNothingCouldEnd) {
    nuv::test::in_new_process([] {
        const std::string script = nuv::test::temp_path("no_window.txt");
        std::ofstream(script) << "click left 10 10\n";
        setenv("NUV_TEST_INPUT", script.c_str(), 1);
        SetTimer(0, 3, 40, nullptr);
        MSG msg;
        ASSERT_EQ(GetMessage(&msg, 0, 0, 0), 1);
        EXPECT_EQ(msg.message, WM_TIMER);
        KillTimer(0, 3);
        EXPECT_FALSE(replay_ran_out());
        ::testing::internal::CaptureStderr();
        for (int loop = 0; loop < 2; loop++) {
            EXPECT_EQ(GetMessage(&msg, 0, 0, 0), 0) << loop;
            EXPECT_EQ(msg.wParam, kReplayRanOut) << loop;
        }
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "nuv: NUV_TEST_INPUT " + script + " ran out while the program still waits for input: no window is shown\n");
        EXPECT_TRUE(replay_ran_out());
    });
}

// A look that finds the queue dry shows what was painted, as the turn before a wait does: a
// program that only polls never waits. A look that finds a message, or a filtered one, leaves it
// to later.
TEST_F(WinTest, APeekAtADryQueuePresentsWhatWasPainted) {
    static int presented;
    presented = 0;
    const EventSource counting{.present = [] { presented++; }};
    const EventSource* saved = model::state().source;
    const bool chosen = model::state().source_chosen;
    set_event_source(&counting);
    PostMessage(0, WM_USER, 0, 0);
    MSG msg;
    EXPECT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(presented, 0);
    EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(presented, 1);
    // A filtered look is some caller's own business: it shows nothing.
    EXPECT_FALSE(PeekMessage(&msg, 0, WM_USER, WM_USER, PM_REMOVE));
    EXPECT_EQ(presented, 1);
    model::state().source = saved;
    model::state().source_chosen = chosen;
}

TEST_F(WinTest, MessagePosIsTheTakenMessagesPoint) {
    HWND h = top(0, 0, 20, 20);
    pump();
    post_input(MSG{h, WM_KEYDOWN, 0x41, 0, 0, POINT{12, -34}});
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(GetMessagePos(), static_cast<uint32_t>(point_lparam(12, -34)));
}

TEST_F(WinTest, DefaultProcedureClosesAndAsksTheParentForTheCursor) {
    HWND parent = top(100, 100, 60, 60);
    HWND inner = child(parent, 10, 10, 20, 20);
    pump();
    bool parent_answers = true;
    g_answer = [&](HWND self, uint32_t m, intptr_t, intptr_t) -> std::optional<LRESULT> {
        if (m == WM_SETCURSOR && self == parent && parent_answers) return 1;
        return std::nullopt;
    };
    SetCursor(0);
    mouse_input(WM_MOUSEMOVE, POINT{115, 115}, 0);
    ASSERT_EQ(logged(WM_SETCURSOR).size(), 2u);
    EXPECT_EQ(logged(WM_SETCURSOR)[0].hwnd, inner);
    EXPECT_EQ(logged(WM_SETCURSOR)[1].hwnd, parent);
    EXPECT_EQ(GetCursor(), 0u);
    parent_answers = false;
    mouse_input(WM_MOUSEMOVE, POINT{116, 115}, 0);
    EXPECT_EQ(GetCursor(), IDC_ARROW);  // the class cursor

    PostMessage(parent, WM_CLOSE, 0, 0);
    pump();
    EXPECT_FALSE(IsWindow(parent));
    EXPECT_FALSE(IsWindow(inner));
}

TEST_F(WinTest, MouseInputGoesToTheCaptureHolderAndMakesDoubleClicks) {
    recording_class(u"PlainRecorder", 0xFFFFFFFF);
    HWND h = top(100, 100, 50, 50);
    HWND plain = top(300, 100, 50, 50, WS_VISIBLE, 0, u"PlainRecorder");
    pump();
    g_log.clear();
    auto clicks = [](POINT at) {
        for (uint32_t m : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}) {
            mouse_input(m, at, 0);
            advance_clock(100);
        }
        return taken_messages();
    };
    EXPECT_EQ(clicks(POINT{110, 110}),
              (std::vector<uint32_t>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}));
    EXPECT_EQ(clicks(POINT{310, 110}), (std::vector<uint32_t>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}));
    EXPECT_EQ(GetActiveWindow(), plain);

    SetCapture(h);
    g_log.clear();
    mouse_input(WM_MOUSEMOVE, POINT{90, 80}, MK_LBUTTON);
    pump();
    ASSERT_EQ(logged(WM_MOUSEMOVE).size(), 1u);
    EXPECT_EQ(logged(WM_MOUSEMOVE)[0].hwnd, h);
    EXPECT_EQ(logged(WM_MOUSEMOVE)[0].lParam, point_lparam(-10, -20));
    ReleaseCapture();
    mouse_input(WM_MOUSEWHEEL, POINT{120, 120}, WHEEL_DELTA << 16);
    pump();
    ASSERT_EQ(logged(WM_MOUSEWHEEL).size(), 1u);
    EXPECT_EQ(logged(WM_MOUSEWHEEL)[0].hwnd, h);
    EXPECT_EQ(logged(WM_MOUSEWHEEL)[0].lParam, point_lparam(120, 120));
}

TEST_F(WinTest, LeavingATrackedWindowOrEnteringItsChildSendsMouseLeave) {
    HWND parent = top(100, 100, 60, 60);
    HWND inner = child(parent, 30, 30, 20, 20);
    pump();
    struct Row {
        POINT to;
        HWND leaves;  // 0: no WM_MOUSELEAVE
    };
    const Row rows[] = {{{105, 105}, 0}, {{135, 135}, parent}, {{300, 300}, inner}};
    HWND tracked = 0;
    for (const Row& row : rows) {
        g_log.clear();
        mouse_input(WM_MOUSEMOVE, row.to, 0);
        pump();
        auto leaves = logged(WM_MOUSELEAVE);
        ASSERT_EQ(leaves.size(), row.leaves ? 1u : 0u) << row.to.x;
        if (row.leaves) {
            EXPECT_EQ(leaves[0].hwnd, row.leaves);
        }
        auto moves = logged(WM_MOUSEMOVE);
        tracked = moves.empty() ? 0 : moves[0].hwnd;
        if (tracked) {
            TRACKMOUSEEVENT track;
            track.dwFlags = TME_LEAVE;
            track.hwndTrack = tracked;
            TrackMouseEvent(&track);
        }
    }
    EXPECT_EQ(tracked, 0u);
}

TEST_F(WinTest, TransparentHitPassesToTheWindowBeneath) {
    HWND parent = top(0, 0, 60, 60);
    HWND below = child(parent, 0, 0, 40, 40);
    HWND above = child(parent, 10, 10, 40, 40);
    g_answer = [above](HWND self, uint32_t m, intptr_t, intptr_t) -> std::optional<LRESULT> {
        return self == above && m == WM_NCHITTEST ? std::optional<LRESULT>(HTTRANSPARENT) : std::nullopt;
    };
    EXPECT_EQ(WindowFromPoint(POINT{20, 20}), below);
    EXPECT_EQ(WindowFromPoint(POINT{45, 45}), parent);
}

}  // namespace
}  // namespace nuv::test::win
