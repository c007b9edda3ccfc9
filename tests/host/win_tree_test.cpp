// The window model's classes, tree and geometry: hit-testing by z-order, visibility and
// enabling; destruction order and stale ids; class names; superclasses; frames; positioning;
// focus, capture and activation, and activation handed on when the active window goes.
#include <algorithm>

#include "tests/host/win_support.h"

namespace nuv::test::win {
namespace {

// Collects the window of each logged message in log order, so the order in which a kind of message
// reached several windows can be compared as one vector.
std::vector<HWND> windows_of(const std::vector<Logged>& log) {
    std::vector<HWND> out;
    for (const Logged& l : log) out.push_back(l.hwnd);
    return out;
}

// A top-level window 300×200 at (100, 100) holding A at (10, 10) and B at (30, 30), both 50×50.
class Tree : public WinTest {
protected:
    // The base SetUp runs first so the clock, log and answer hook are reset before the windows are
    // made. b_ is made after a_, which puts it above a_ in z-order, as the first row of the hit
    // test expects.
    void SetUp() override {
        WinTest::SetUp();
        top_ = top(100, 100, 300, 200);
        a_ = child(top_, 10, 10, 50, 50);
        b_ = child(top_, 30, 30, 50, 50);
    }
    HWND top_ = 0, a_ = 0, b_ = 0;
};

// The rows change the tree one after another and never undo a change, so each row's expectations
// rest on all the changes before it. The top window has no frame, so screen point (135, 135) is
// client point (35, 35), which lies inside both A (10..60) and B (30..80).
TEST_F(Tree, PointFindsTheTopmostVisibleEnabledWindow) {
    struct Row {
        const char* step;
        std::function<void()> change;
        HWND* expected;
        HWND* child_expected;  // ChildWindowFromPointEx skipping hidden and disabled
    };
    HWND none = 0;
    const Row rows[] = {
        {"B is above A", [] {}, &b_, &b_},
        {"A raised", [&] { SetWindowPos(a_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }, &a_, &a_},
        {"A hidden", [&] { ShowWindow(a_, SW_HIDE); }, &b_, &b_},
        {"A shown, both disabled",
         [&] {
             ShowWindow(a_, SW_SHOW);
             EnableWindow(a_, false);
             EnableWindow(b_, false);
         },
         &top_, &top_},
    };
    // Row order matters here: the last row shows A again but leaves it raised above B from the
    // second row.
    for (const Row& row : rows) {
        row.change();
        EXPECT_EQ(WindowFromPoint(POINT{135, 135}), *row.expected) << row.step;
        EXPECT_EQ(ChildWindowFromPointEx(top_, POINT{35, 35}, CWP_SKIPINVISIBLE | CWP_SKIPDISABLED),
                  *row.child_expected)
            << row.step;
    }
    // With CWP_ALL, hidden and disabled windows still count, so the raised, disabled A is found at
    // the same point.
    EXPECT_EQ(ChildWindowFromPointEx(top_, POINT{35, 35}, CWP_ALL), a_);
    // Client x 350 lies past the parent's 300-pixel width, so no window is found there.
    EXPECT_EQ(ChildWindowFromPointEx(top_, POINT{350, 35}, CWP_ALL), none);
    // Screen (50, 50) lies above and left of the top window at (100, 100), and no other test
    // window covers it.
    EXPECT_EQ(WindowFromPoint(POINT{50, 50}), none);
}

TEST_F(Tree, DestroyGoesParentFirstAndEveryIdThenFails) {
    // Raising A makes the z-order differ from creation order. The WM_DESTROY order then checks
    // that the parent comes first and its children follow top-down.
    SetWindowPos(a_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    // Capture, focus and a timer are placed on the children so that destroying the parent must
    // clear each of them.
    SetCapture(b_);
    SetFocus(a_);
    SetTimer(a_, 1, 100, nullptr);
    // Only the destruction's own messages are kept for the order checks below.
    g_log.clear();
    ASSERT_TRUE(DestroyWindow(top_));
    EXPECT_EQ(windows_of(logged(WM_DESTROY)), (std::vector<HWND>{top_, a_, b_}));
    // WM_NCDESTROY runs in the opposite order to WM_DESTROY: children bottom-up first, and the
    // parent last.
    EXPECT_EQ(windows_of(logged(WM_NCDESTROY)), (std::vector<HWND>{b_, a_, top_}));
    EXPECT_EQ(GetCapture(), 0u);
    EXPECT_EQ(GetFocus(), 0u);
    g_log.clear();
    // Every call on a dead id must fail quietly. The empty log checked afterwards proves that none
    // of them reached a window procedure.
    for (HWND h : {top_, a_, b_}) {
        RECT r;
        POINT p;
        EXPECT_FALSE(IsWindow(h));
        EXPECT_FALSE(GetWindowRect(h, &r));
        EXPECT_FALSE(GetClientRect(h, &r));
        EXPECT_FALSE(ClientToScreen(h, &p));
        EXPECT_FALSE(SetWindowPos(h, HWND_TOP, 0, 0, 10, 10, 0));
        EXPECT_FALSE(ShowWindow(h, SW_SHOW));
        EXPECT_FALSE(IsWindowVisible(h));
        EXPECT_EQ(GetWindowExtra(h), nullptr);
        EXPECT_EQ(SendMessage(h, WM_USER, 0, 0), 0);
        EXPECT_FALSE(PostMessage(h, WM_USER, 0, 0));
        EXPECT_FALSE(InvalidateRect(h, nullptr, true));
        EXPECT_EQ(SetTimer(h, 1, 10, nullptr), 0u);
        EXPECT_EQ(GetDC(h), nullptr);
        EXPECT_FALSE(DestroyWindow(h));
    }
    EXPECT_TRUE(g_log.empty());
    // Nothing stays queued for the dead windows, not even the timer set before destruction.
    EXPECT_EQ(pump(), 0);
    HWND later = top(0, 0, 10, 10);
    // A window made later gets an id above every dead one, so a stale id never names a new window.
    EXPECT_GT(later, std::max({top_, a_, b_}));
}

// The counters count what happened: a window destroyed with its parent leaves the live count,
// and a creation its WM_CREATE refuses is made but never live.
TEST_F(Tree, WindowCountersFollowCreationAndDestruction) {
    // The baseline already includes the three windows SetUp made.
    const WindowCounters before = window_counters();
    HWND extra = child(top_, 0, 0, 5, 5);
    // Answering WM_CREATE with -1 refuses the creation, so the next child call returns 0.
    g_answer = [](HWND, uint32_t m, intptr_t, intptr_t) -> std::optional<LRESULT> {
        return m == WM_CREATE ? std::optional<LRESULT>(-1) : std::nullopt;
    };
    EXPECT_EQ(child(top_, 0, 0, 5, 5), 0u);
    g_answer = nullptr;
    // Both creations count as made, but only `extra` counts as live: made grows by 2, live by 1.
    EXPECT_EQ(window_counters().windows_made, before.windows_made + 2);
    EXPECT_EQ(window_counters().windows_live, before.windows_live + 1);
    ASSERT_TRUE(DestroyWindow(top_));
    EXPECT_EQ(window_counters().windows_made, before.windows_made + 2);
    // Destroying top_ also takes a_, b_ and extra, four live windows in all: before + 1 - 4 =
    // before - 3.
    EXPECT_EQ(window_counters().windows_live, before.windows_live - 3);
    EXPECT_FALSE(IsWindow(extra));
}

TEST_F(WinTest, ClassNamesIgnoreCase) {
    recording_class(u"NuvTabpanel", std::nullopt);
    WNDCLASS cls;
    cls.name = u"NUVTABPANEL";
    cls.proc = recording_proc;
    // The same name in another case counts as already registered.
    EXPECT_FALSE(RegisterClass(cls));
    HWND h = top(0, 0, 20, 20, WS_VISIBLE, 0, u"nuvtabpanel");
    ASSERT_NE(h, 0u);
    std::u16string name;
    ASSERT_TRUE(GetClassName(h, &name));
    // The lookup ignores case, but the name comes back spelled as it was registered.
    EXPECT_EQ(name, u"NuvTabpanel");
    EXPECT_EQ(CreateWindowEx(0, u"NoSuchClass", u"", 0, 0, 0, 10, 10, 0, 0, nullptr), 0u);
}

// The message ids each procedure received, in order. They are compared at the end of the
// superclass test.
std::vector<uint32_t> g_base_seen, g_super_seen;
// The base class's procedure as GetClassInfo reported it. super_proc forwards through it.
WNDPROC g_base_proc = nullptr;

LRESULT base_proc(HWND h, uint32_t m, intptr_t w, intptr_t l) {
    g_base_seen.push_back(m);
    // Answers WM_USER + 2 itself with 7 and hands every other message to the default procedure.
    return m == WM_USER + 2 ? 7 : DefWindowProc(h, m, w, l);
}

LRESULT super_proc(HWND h, uint32_t m, intptr_t w, intptr_t l) {
    g_super_seen.push_back(m);
    // Keeps WM_USER + 1 for itself (answering 42) and passes everything else to the base
    // procedure.
    return m == WM_USER + 1 ? 42 : CallWindowProc(g_base_proc, h, m, w, l);
}

TEST_F(WinTest, SuperclassSeesEveryMessageAndForwardsTheRest) {
    WNDCLASS base;
    base.name = u"SuperBase";
    base.proc = base_proc;
    ASSERT_TRUE(RegisterClass(base));
    WNDCLASS derived;
    // Looks the base class up in a different case. The copy carries its procedure, which is saved
    // before the copy is renamed and given super_proc.
    ASSERT_TRUE(GetClassInfo(u"SUPERBASE", &derived));
    g_base_proc = derived.proc;
    derived.name = u"SuperDerived";
    derived.proc = super_proc;
    ASSERT_TRUE(RegisterClass(derived));
    HWND h = top(0, 0, 40, 40, WS_VISIBLE, 0, u"superderived");
    ASSERT_NE(h, 0u);
    EXPECT_EQ(SendMessage(h, WM_USER + 1, 0, 0), 42);
    EXPECT_EQ(SendMessage(h, WM_USER + 2, 0, 0), 7);
    DestroyWindow(h);
    ASSERT_FALSE(g_super_seen.empty());
    EXPECT_EQ(g_super_seen.front(), WM_NCCREATE);
    EXPECT_EQ(g_super_seen.back(), WM_NCDESTROY);
    // The base must see exactly what the superclass saw, minus the one WM_USER + 1 it answered.
    // find erases that single occurrence, since it was sent once.
    std::vector<uint32_t> forwarded = g_super_seen;
    forwarded.erase(std::find(forwarded.begin(), forwarded.end(), WM_USER + 1));
    EXPECT_EQ(g_base_seen, forwarded);
}

TEST_F(WinTest, FrameNarrowsTheClient) {
    struct Row {
        uint32_t style, ex;
        bool menu;
        RECT client_in_window;  // the client rectangle of a 100×100 window, window coordinates
    };
    // In this model a caption with a thick frame takes nothing from the client. Worked example:
    // WS_BORDER (1) plus WS_EX_CLIENTEDGE (2) insets 3 on every side, giving 94×94 at (3, 3). A
    // vertical scroll bar takes 16 from the width (100 - 84), and a menu takes 20 from the top.
    const Row rows[] = {
        {WS_CAPTION | WS_THICKFRAME, 0, false, {0, 0, 100, 100}},
        {WS_POPUP | WS_BORDER, 0, false, {1, 1, 99, 99}},
        {0, WS_EX_CLIENTEDGE, false, {2, 2, 98, 98}},
        {WS_BORDER, WS_EX_CLIENTEDGE, false, {3, 3, 97, 97}},
        {WS_VSCROLL, 0, false, {0, 0, 84, 100}},
        {WS_VSCROLL | WS_HSCROLL, WS_EX_CLIENTEDGE, false, {2, 2, 82, 82}},
        {0, 0, true, {0, 20, 100, 100}},
    };
    for (const Row& row : rows) {
        // The window sits at (10, 20), and a nonzero menu argument gives it a menu. The client
        // origin on screen is therefore (10 + left, 20 + top).
        HWND h = CreateWindowEx(row.ex, recording_class(u"Recorder", 0xFFFFFFFF), u"", row.style, 10, 20, 100, 100,
                                0, row.menu ? 1 : 0, nullptr);
        made_.push_back(h);
        RECT client;
        ASSERT_TRUE(GetClientRect(h, &client));
        EXPECT_EQ(client.width(), row.client_in_window.width()) << std::hex << row.style << " " << row.ex;
        EXPECT_EQ(client.height(), row.client_in_window.height()) << std::hex << row.style << " " << row.ex;
        POINT origin{0, 0};
        ClientToScreen(h, &origin);
        EXPECT_EQ(origin.x, 10 + row.client_in_window.left);
        EXPECT_EQ(origin.y, 20 + row.client_in_window.top);
        // AdjustWindowRectEx adds no scroll bars, so growing the client back to 100×100 is checked
        // only for rows without them.
        const bool bars = row.style & (WS_VSCROLL | WS_HSCROLL);
        RECT grown = row.client_in_window;
        AdjustWindowRectEx(&grown, row.style, row.menu, row.ex);
        if (!bars) {
            EXPECT_EQ(grown.width(), 100) << std::hex << row.style;
            EXPECT_EQ(grown.height(), 100) << std::hex << row.style;
        }
    }
}

TEST_F(WinTest, FrameForADpi) {
    struct Row {
        uint32_t style, ex;
        bool menu;
        uint32_t dpi;
        RECT insets;  // left, top, right, bottom
    };
    // The table gives the frame's insets at each DPI. For a border, client edge and menu: 3, 23,
    // 3, 3 at 96 and 4, 34, 4, 4 at 144.
    const Row rows[] = {
        {WS_BORDER, WS_EX_CLIENTEDGE, true, 96, {3, 23, 3, 3}},
        {WS_BORDER, WS_EX_CLIENTEDGE, true, 144, {4, 34, 4, 4}},
        {WS_POPUP | WS_BORDER, 0, false, 192, {2, 2, 2, 2}},
        {WS_CAPTION | WS_THICKFRAME, 0, false, 144, {0, 0, 0, 0}},
        {0, 0, true, 144, {0, 30, 0, 0}},
    };
    for (const Row& row : rows) {
        RECT r{100, 100, 200, 150};
        ASSERT_TRUE(AdjustWindowRectExForDpi(&r, row.style, row.menu, row.ex, row.dpi));
        EXPECT_EQ(100 - r.left, row.insets.left) << row.dpi << " " << std::hex << row.style;
        EXPECT_EQ(100 - r.top, row.insets.top) << row.dpi << " " << std::hex << row.style;
        EXPECT_EQ(r.right - 200, row.insets.right) << row.dpi << " " << std::hex << row.style;
        EXPECT_EQ(r.bottom - 150, row.insets.bottom) << row.dpi << " " << std::hex << row.style;
        // Only at 96 DPI can the plain call be compared, since it uses the first display's DPI.
        if (row.dpi != 96) continue;
        RECT plain{100, 100, 200, 150};  // the first display's DPI, 96 here
        AdjustWindowRectEx(&plain, row.style, row.menu, row.ex);
        EXPECT_EQ(plain.left, r.left);
        EXPECT_EQ(plain.top, r.top);
    }
    RECT r{0, 0, 10, 10};
    // A DPI of 0 fails and leaves the rectangle as it was.
    EXPECT_FALSE(AdjustWindowRectExForDpi(&r, WS_BORDER, false, 0, 0));
    EXPECT_EQ(r.right, 10);
}

TEST_F(WinTest, PositionChangesSendTheirMessagesOnce) {
    HWND h = top(10, 10, 200, 100);
    // Answering WM_GETMINMAXINFO sets a minimum of 120×60. A requested width of 50 is raised to
    // 120, while a height of 300 is above 60 and is kept.
    g_answer = [](HWND, uint32_t m, intptr_t, intptr_t l) -> std::optional<LRESULT> {
        if (m != WM_GETMINMAXINFO) return std::nullopt;
        reinterpret_cast<MINMAXINFO*>(l)->ptMinTrackSize = POINT{120, 60};
        return 0;
    };
    g_log.clear();
    ASSERT_TRUE(SetWindowPos(h, 0, 0, 0, 50, 300, SWP_NOMOVE | SWP_NOZORDER));
    RECT r;
    GetWindowRect(h, &r);
    EXPECT_EQ(r.width(), 120);
    EXPECT_EQ(r.height(), 300);
    // One WM_SIZE carries the clamped size, not the requested one. SWP_NOMOVE means no WM_MOVE is
    // sent.
    ASSERT_EQ(logged(WM_SIZE).size(), 1u);
    EXPECT_EQ(logged(WM_SIZE)[0].lParam, point_lparam(120, 300));
    EXPECT_TRUE(logged(WM_MOVE).empty());
    ASSERT_EQ(logged(WM_WINDOWPOSCHANGED).size(), 1u);

    g_log.clear();
    // A pure move sends one WM_MOVE holding (40, 50) and no WM_SIZE.
    SetWindowPos(h, 0, 40, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ASSERT_EQ(logged(WM_MOVE).size(), 1u);
    EXPECT_EQ(logged(WM_MOVE)[0].lParam, point_lparam(40, 50));
    EXPECT_TRUE(logged(WM_SIZE).empty());

    g_log.clear();
    // Minimising sends one position change and one WM_SIZE marked SIZE_MINIMIZED, and parks the
    // window at x = -32000.
    ShowWindow(h, SW_MINIMIZE);
    ASSERT_EQ(logged(WM_WINDOWPOSCHANGED).size(), 1u);
    ASSERT_EQ(logged(WM_SIZE).size(), 1u);
    EXPECT_EQ(logged(WM_SIZE)[0].wParam, SIZE_MINIMIZED);
    GetWindowRect(h, &r);
    EXPECT_EQ(r.left, -32000);
    EXPECT_TRUE(IsIconic(h));
    g_log.clear();
    // Restoring brings back the last normal rectangle, the one at x 40 that is 120 wide, and sends
    // one WM_SIZE marked SIZE_RESTORED.
    ShowWindow(h, SW_RESTORE);
    GetWindowRect(h, &r);
    EXPECT_EQ(r.left, 40);
    EXPECT_EQ(r.width(), 120);
    ASSERT_EQ(logged(WM_SIZE).size(), 1u);
    EXPECT_EQ(logged(WM_SIZE)[0].wParam, SIZE_RESTORED);
}

// The move counters tell single moves from batched ones; showing and minimising are neither,
// and a failed batch carries no more moves.
TEST_F(WinTest, MovesAreCountedSingleOrDeferred) {
    const HWND h = top(10, 10, 200, 100);
    const HWND c = child(h, 0, 0, 20, 20);
    const MoveCounts before = move_counts();
    // The SetWindowPos and MoveWindow calls are the two single moves.
    SetWindowPos(c, 0, 5, 5, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    MoveWindow(c, 6, 6, 20, 20, false);
    HDWP batch = BeginDeferWindowPos(2);
    batch = DeferWindowPos(batch, c, 0, 7, 7, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // 0xFFFFFF names no window, so the batch fails and returns 0.
    batch = DeferWindowPos(batch, 0xFFFFFF, 0, 7, 7, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_EQ(batch, 0u);
    // Deferring into the zero batch moves nothing: c stays at 7 inside a parent at x 10, so its
    // left edge is 17.
    DeferWindowPos(batch, c, 0, 8, 8, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    RECT r;
    GetWindowRect(c, &r);
    EXPECT_EQ(r.left, 10 + 7);
    // Showing, minimising and hiding the parent add nothing to either count.
    ShowWindow(h, SW_SHOW);
    ShowWindow(h, SW_MINIMIZE);
    ShowWindow(h, SW_HIDE);
    const MoveCounts after = move_counts();
    EXPECT_EQ(after.single - before.single, 2u);
    EXPECT_EQ(after.deferred - before.deferred, 2u);
}

TEST_F(WinTest, StateChangesCarryTheirFlag) {
    HWND h = top(10, 10, 200, 100);
    std::vector<uint32_t> flags;
    g_answer = [&](HWND, uint32_t m, intptr_t, intptr_t l) -> std::optional<LRESULT> {
        // Records the WINDOWPOS flags of each WM_WINDOWPOSCHANGED. Maximising must carry
        // SWP_STATECHANGED, while a plain move of the maximised window must not clear its zoomed
        // state.
        if (m == WM_WINDOWPOSCHANGED) flags.push_back(reinterpret_cast<const WINDOWPOS*>(l)->flags);
        return std::nullopt;
    };
    ShowWindow(h, SW_SHOWMAXIMIZED);
    SetWindowPos(h, 0, 5, 5, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ASSERT_EQ(flags.size(), 2u);
    EXPECT_TRUE(flags[0] & SWP_STATECHANGED);
    EXPECT_FALSE(flags[1] & SWP_STATECHANGED);
    EXPECT_TRUE(IsZoomed(h));
}

TEST_F(WinTest, ActivationFocusAndCapture) {
    HWND first = top(0, 0, 50, 50);
    // The first visible top-level window made becomes active and takes the focus.
    EXPECT_EQ(GetActiveWindow(), first);
    EXPECT_EQ(GetFocus(), first);
    HWND inner = child(first, 0, 0, 10, 10);
    g_log.clear();
    HWND second = top(60, 0, 50, 50);
    EXPECT_EQ(GetActiveWindow(), second);
    // Creating `second` deactivates `first`, then activates `second`, in that order.
    ASSERT_EQ(logged(WM_ACTIVATE).size(), 2u);
    EXPECT_EQ(logged(WM_ACTIVATE)[0].hwnd, first);
    EXPECT_EQ(logged(WM_ACTIVATE)[0].wParam, WA_INACTIVE);
    EXPECT_EQ(logged(WM_ACTIVATE)[1].hwnd, second);
    EXPECT_EQ(logged(WM_ACTIVATE)[1].wParam, WA_ACTIVE);
    g_log.clear();
    // Focusing a child of the inactive `first` activates its top-level window as well.
    SetFocus(inner);
    EXPECT_EQ(GetActiveWindow(), first);
    EXPECT_EQ(GetFocus(), inner);
    ASSERT_FALSE(logged(WM_SETFOCUS, inner).empty());
    SetCapture(inner);
    g_log.clear();
    // WM_CAPTURECHANGED goes to the window losing capture (inner), not to the one taking it.
    SetCapture(second);
    ASSERT_EQ(logged(WM_CAPTURECHANGED).size(), 1u);
    EXPECT_EQ(logged(WM_CAPTURECHANGED)[0].hwnd, inner);
    SetCapture(inner);
    // The destroyed child held both capture and focus. Both end up empty, and focus does not
    // return to `first`.
    DestroyWindow(inner);
    EXPECT_EQ(GetCapture(), 0u);
    EXPECT_EQ(GetFocus(), 0u);
    EXPECT_EQ(GetAncestor(second, GA_ROOTOWNER), second);
}

// The active window hidden, minimised or destroyed hands activation on: to its owner when the
// owner can take it, else to the highest shown, enabled, unminimised top-level window, else to
// none. Four top-level windows, bottom first: low, owner, other, popup (owned by owner).
TEST_F(WinTest, ActivationPassesOnWhenTheActiveWindowGoes) {
    // Names double as indices into w[]. kNone (-1) is never used as an index and stands for no
    // successor.
    enum Name { kNone = -1, kLow, kOwner, kOther, kPopup };
    enum Action { kHide, kMinimise, kDestroy };
    struct Row {
        Name active;
        Action action;
        std::vector<Name> hidden, disabled, minimised;
        Name next;
    };
    // Worked row: with the popup active and its owner disabled, hiding the popup skips the owner
    // and goes to `other`, the highest eligible top-level window.
    const Row rows[] = {
        {kPopup, kHide, {}, {}, {}, kOwner},  // the owner before the higher `other`
        {kPopup, kMinimise, {}, {}, {}, kOwner},
        {kPopup, kDestroy, {}, {}, {}, kOwner},
        {kPopup, kHide, {}, {kOwner}, {}, kOther},
        {kPopup, kHide, {kOther}, {}, {kOwner}, kLow},
        {kOther, kHide, {kPopup}, {}, {}, kOwner},
        {kOwner, kDestroy, {}, {}, {}, kOther},  // its popup goes with it
        {kOther, kMinimise, {kPopup}, {kOwner}, {}, kLow},
        {kOther, kHide, {kPopup}, {kLow}, {kOwner}, kNone},
        {kOther, kDestroy, {kPopup}, {kLow}, {kOwner}, kNone},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(i);
        HWND w[4];
        w[kLow] = top(0, 0, 50, 50);
        w[kOwner] = top(60, 0, 50, 50);
        w[kOther] = top(120, 0, 50, 50);
        // The popup is created last, so it is the highest. It uses the "Recorder" class registered
        // by the top() calls just before.
        w[kPopup] = CreateWindowEx(0, u"Recorder", u"", WS_POPUP | WS_VISIBLE, 0, 60, 50, 50, w[kOwner], 0, nullptr);
        made_.push_back(w[kPopup]);
        for (Name n : row.hidden) ShowWindow(w[n], SW_HIDE);
        for (Name n : row.disabled) EnableWindow(w[n], false);
        // SW_SHOWMINNOACTIVE minimises a window without moving activation onto it.
        for (Name n : row.minimised) ShowWindow(w[n], SW_SHOWMINNOACTIVE);
        const HWND old = w[row.active], next = row.next == kNone ? 0 : w[row.next];
        // Each row starts from its own active window, and the focus is expected to follow it.
        SetActiveWindow(old);
        ASSERT_EQ(GetFocus(), old);
        g_log.clear();
        switch (row.action) {
        case kHide: ShowWindow(old, SW_HIDE); break;
        case kMinimise: ShowWindow(old, SW_MINIMIZE); break;
        case kDestroy: DestroyWindow(old); break;
        }
        EXPECT_EQ(GetActiveWindow(), next);
        EXPECT_EQ(GetFocus(), next);
        std::vector<Logged> activations = logged(WM_ACTIVATE);
        // Each WM_ACTIVATE names the other window in lParam: the old window is told of its
        // successor, and the successor is told of the old window.
        if (next) {
            ASSERT_EQ(activations.size(), 2u);
            EXPECT_EQ(activations[0].hwnd, old);
            EXPECT_EQ(activations[0].wParam, WA_INACTIVE);
            EXPECT_EQ(activations[0].lParam, intptr_t(next));
            EXPECT_EQ(activations[1].hwnd, next);
            EXPECT_EQ(activations[1].wParam, WA_ACTIVE);
            EXPECT_EQ(activations[1].lParam, intptr_t(old));
            EXPECT_FALSE(logged(WM_SETFOCUS, next).empty());
        } else if (row.action == kDestroy) {
            EXPECT_TRUE(activations.empty());  // cleared without a word to a window going away
        } else {
            ASSERT_EQ(activations.size(), 1u);
            EXPECT_EQ(activations[0].hwnd, old);
            EXPECT_EQ(activations[0].wParam, WA_INACTIVE);
            EXPECT_EQ(activations[0].lParam, 0);
        }
        // Every window of this row is destroyed and the list cleared, so the next row builds on an
        // empty model.
        for (HWND h : made_) DestroyWindow(h);
        made_.clear();
    }
}

TEST_F(WinTest, OwnersParentsAndSiblings) {
    HWND owner = top(0, 0, 50, 50);
    // Made without WS_VISIBLE, so the popup stays hidden, as checked below.
    HWND popup = CreateWindowEx(0, u"Recorder", u"", WS_POPUP, 0, 0, 10, 10, owner, 0, nullptr);
    HWND c1 = child(owner, 0, 0, 5, 5), c2 = child(owner, 0, 0, 5, 5);
    // For an owned popup, GetParent returns the owner. GA_ROOT stops at the popup itself, while
    // GA_ROOTOWNER follows ownership up to `owner`.
    EXPECT_EQ(GetParent(popup), owner);
    EXPECT_EQ(GetWindow(popup, GW_OWNER), owner);
    EXPECT_EQ(GetAncestor(popup, GA_ROOT), popup);
    EXPECT_EQ(GetAncestor(popup, GA_ROOTOWNER), owner);
    EXPECT_EQ(GetAncestor(c2, GA_PARENT), owner);
    // The child made last is topmost, so c2 comes first and c1 after it.
    EXPECT_EQ(GetWindow(owner, GW_CHILD), c2);
    EXPECT_EQ(GetWindow(c2, GW_HWNDNEXT), c1);
    EXPECT_EQ(GetWindow(c1, GW_HWNDPREV), c2);
    EXPECT_EQ(GetWindow(c1, GW_HWNDFIRST), c2);
    EXPECT_TRUE(IsChild(owner, c1));
    // SetParent returns the previous parent.
    EXPECT_EQ(SetParent(c1, popup), owner);
    EXPECT_EQ(GetParent(c1), popup);
    EXPECT_EQ(SetParent(owner, c1), 0u);  // no window goes inside its own tree
    EXPECT_FALSE(IsWindowVisible(popup));
    // Destroying the owner takes its owned popup with it, and with the popup goes c1, which now
    // lives under it.
    DestroyWindow(owner);
    EXPECT_FALSE(IsWindow(popup));
    EXPECT_FALSE(IsWindow(c1));
}

// A window that destroys itself on WM_CLOSE and reads itself afterwards, inside the same call.
TEST_F(WinTest, WindowDestroyedDuringItsCallStaysReadableUntilItReturns) {
    HWND h = top(0, 0, 50, 50);
    SetWindowText(h, u"title");
    // A value placed in the window's extra block so that it can be read back inside the closing
    // call.
    GetWindowExtra(h)->face_slot = 77;
    uint32_t slot_inside = 0;
    std::u16string text_inside;
    bool alive_inside = true;
    // Inside the WM_CLOSE handler, after DestroyWindow, IsWindow already reports false, yet the
    // extra block and the text are still readable.
    g_answer = [&](HWND self, uint32_t m, intptr_t, intptr_t) -> std::optional<LRESULT> {
        if (m != WM_CLOSE) return std::nullopt;
        DestroyWindow(self);
        alive_inside = IsWindow(self);
        slot_inside = GetWindowExtra(self)->face_slot;
        text_inside = GetWindowText(self);
        return 0;
    };
    // Posting the message makes pump deliver it, as its single message.
    PostMessage(h, WM_CLOSE, 0, 0);
    EXPECT_EQ(pump(), 1);
    EXPECT_FALSE(alive_inside);
    EXPECT_EQ(slot_inside, 77u);
    EXPECT_EQ(text_inside, u"title");
    // Once the handler has returned, the handle reads as empty.
    EXPECT_EQ(GetWindowExtra(h), nullptr);
    EXPECT_EQ(GetWindowText(h), u"");
    EXPECT_FALSE(IsWindow(h));
}

TEST_F(WinTest, SurfaceThatCannotBeMadeFailsCreationAndResize) {
    // A 40000-pixel-wide window gets no surface, so its creation returns 0.
    EXPECT_EQ(CreateWindowEx(0, recording_class(u"Recorder", 0xFFFFFFFF), u"", 0, 0, 0, 40000, 10, 0, 0, nullptr),
              0u);
    HWND h = child(top(0, 0, 50, 50), 0, 0, 30, 20);
    g_log.clear();
    // A failed resize keeps the old 20-pixel height and sends no WM_SIZE. The next, reasonable
    // resize still works.
    EXPECT_FALSE(SetWindowPos(h, 0, 0, 0, 30, 40000, SWP_NOMOVE | SWP_NOZORDER));
    RECT r;
    GetWindowRect(h, &r);
    EXPECT_EQ(r.height(), 20);
    EXPECT_TRUE(logged(WM_SIZE).empty());
    EXPECT_TRUE(SetWindowPos(h, 0, 0, 0, 30, 40, SWP_NOMOVE | SWP_NOZORDER));
}

TEST_F(WinTest, WindowTextGoesThroughMessages) {
    HWND h = top(0, 0, 10, 10);
    g_log.clear();
    EXPECT_TRUE(SetWindowText(h, u"héllo"));
    EXPECT_EQ(GetWindowText(h), u"héllo");
    // "héllo" is five UTF-16 units. Between the read and the length query, only one WM_GETTEXT is
    // logged.
    EXPECT_EQ(GetWindowTextLength(h), 5);
    EXPECT_EQ(logged(WM_SETTEXT).size(), 1u);
    EXPECT_EQ(logged(WM_GETTEXT).size(), 1u);
}

}  // namespace
}  // namespace nuv::test::win
