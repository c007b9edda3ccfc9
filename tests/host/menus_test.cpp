// Menus: the item records, the bar and popup loops driven by keys and clicks fed one step each
// time the loop runs dry (then WM_QUIT, as when a replay runs out, so no loop can wait for
// ever), the owner's notifications in order, and the pixels of the bar and of a popup.
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>

#include "host/menus/menus.h"
#include "host/win/keys.h"
#include "host/win/model.h"
#include "host/win/replay.h"
#include "host/win/sdl_source.h"
#include "tests/host/process_support.h"
#include "tests/host/win_support.h"
#include "tests/temp_support.h"

namespace nuv::test::win {
namespace {

using namespace nuv::host::menus;

// The exit code script_idle posts with WM_QUIT once no step is left to run; the tests look at
// whether WM_QUIT came, not at this number.
constexpr int32_t kRanOut = 75;
// The wParam of the WM_MENUSELECT the owner receives as a menu closes; ending() and the dismissal
// tests search the notes for it.
constexpr intptr_t kClosed = 0xFFFF0000;

// Steps queued by a test, run front first by script_idle; SetUp, TearDown and the row loops clear
// it so leftover steps never reach another row or test.
std::deque<std::function<void()>> g_steps;

// Runs steps until one leaves a message waiting (input for a window destroyed meanwhile is
// dropped), else ends the loop as a replay running out does.
void script_idle() {
    MSG msg;
    while (!g_steps.empty()) {
        auto step = std::move(g_steps.front());
        g_steps.pop_front();
        // A step usually posts input, but it may post nothing, or post to a window a handler has
        // since destroyed; then the next step is tried.
        step();
        // PM_NOREMOVE only looks, leaving the message for the waiting loop to take, so exactly one
        // step's input is handled before the loop runs dry again.
        if (PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE)) return;
    }
    // Reached with no step left and nothing waiting, so a menu loop with no more input ends
    // instead of waiting; the rows marked quit in the dismissal test rely on this.
    PostQuitMessage(kRanOut);
}

// Only idle is set; SetUp installs this source so the loops draw their input from g_steps.
const EventSource kScript{.idle = script_idle};

// Posts a key message with the virtual key as wParam and lParam 0.
void key(HWND h, uint32_t message, intptr_t vk) { post_input(MSG{h, message, vk, 0, 0, {}}); }

// A letter key with the character it types (Alt held: the system pair).
void type(HWND h, char16_t c, bool alt = false) {
    // The key-down carries the upper-case letter as its virtual key, the char message the
    // character as typed: type(h, u'f', true) posts WM_SYSKEYDOWN with 'F', then WM_SYSCHAR with
    // 'f'. Characters outside a to z pass through unchanged.
    key(h, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, c >= u'a' && c <= u'z' ? c - u'a' + u'A' : c);
    key(h, alt ? WM_SYSCHAR : WM_CHAR, c);
}

void press(HWND h, intptr_t vk) { key(h, WM_KEYDOWN, vk); }

void alt(HWND h) {
    // Alt pressed and released with no other key between, which the rows use to put the bar into
    // its loop by keyboard.
    key(h, WM_SYSKEYDOWN, VK_MENU);
    key(h, WM_SYSKEYUP, VK_MENU);
}

// Integer mid-point: {10, 20, 30, 40} gives (20, 30).
POINT centre(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

void click(POINT p) {
    // The move comes first so the pointer is over the target when the button goes down; only the
    // down message carries MK_LBUTTON.
    mouse_input(WM_MOUSEMOVE, p, 0);
    mouse_input(WM_LBUTTONDOWN, p, MK_LBUTTON);
    mouse_input(WM_LBUTTONUP, p, 0);
}

// Clicks the item of a menu shown when the step runs.
std::function<void()> click_item(HMENU menu, uint32_t position) {
    // The rectangle is read when the step runs, not when it is queued, because the popup is shown
    // only once the loop has opened it.
    return [=] {
        RECT r;
        // An ASSERT here ends only this lambda, not the test that queued it.
        ASSERT_TRUE(GetMenuItemRect(0, menu, position, &r));
        click(centre(r));
    };
}

// The notifications notes() keeps; every other logged message is ignored.
bool menu_message(uint32_t m) {
    return m == WM_ENTERMENULOOP || m == WM_INITMENU || m == WM_INITMENUPOPUP || m == WM_MENUSELECT ||
           m == WM_EXITMENULOOP || m == WM_COMMAND;
}

// One owner notification as the tests compare it; the defaulted == checks all three fields.
struct Note {
    uint32_t message;
    intptr_t wParam, lParam;
    bool operator==(const Note&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Note& n) {
    // Hex makes handles and packed flags readable in a failed EXPECT_EQ; std::dec restores the
    // stream afterwards.
    return out << std::hex << "{0x" << n.message << ", 0x" << n.wParam << ", 0x" << n.lParam << "}" << std::dec;
}

std::vector<Note> notes(HWND owner) {
    // Keeps the log's order, so the want lists fix the order of notifications as well as their
    // content.
    std::vector<Note> out;
    for (const Logged& l : g_log)
        if (l.hwnd == owner && menu_message(l.message)) out.push_back(Note{l.message, l.wParam, l.lParam});
    return out;
}

// Packs a WM_MENUSELECT wParam: the item in the low 16 bits, the flags above. selected(5, 0x3)
// gives 0x30005.
intptr_t selected(uint32_t low, uint32_t flags) { return static_cast<intptr_t>(low | flags << 16); }

// The notes from the last highlight before the close on: what the menu ended with.
std::vector<Note> ending(HWND owner) {
    std::vector<Note> all = notes(owner);
    // Starts past the end, so a log with no close gives an empty tail.
    size_t from = all.size();
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].message == WM_MENUSELECT && all[i].wParam == kClosed) from = i > 0 ? i - 1 : i;
    return std::vector<Note>(all.begin() + static_cast<ptrdiff_t>(std::min(from, all.size())), all.end());
}

// Dispatches what waits, as pump does; answers whether WM_QUIT was among it.
bool pump_to_quit() {
    MSG msg;
    bool quit = false;
    // Drains everything waiting without ever blocking; WM_QUIT is dispatched like any other
    // message.
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
        // Once WM_QUIT is seen the answer stays true for the rest of the drain.
        quit = quit || msg.message == WM_QUIT;
        DispatchMessage(&msg);
    }
    return quit;
}

class MenuTest : public WinTest {
protected:
    // The script's source stands in for the screen while the test runs; the source chosen
    // before comes back after it.
    void SetUp() override {
        // Both fields are saved before set_event_source replaces the source; TearDown restores
        // them.
        saved_source_ = model::state().source;
        saved_chosen_ = model::state().source_chosen;
        set_event_source(&kScript);
        WinTest::SetUp();
        // Cleared after the base SetUp so no step queued earlier can run inside this test.
        g_steps.clear();
    }
    void TearDown() override {
        g_steps.clear();
        WinTest::TearDown();
        // Menus still attached to a window are destroyed with it first, and DestroyMenu on a
        // handle already gone answers false, as the item test checks.
        for (HMENU m : menus_) DestroyMenu(m);
        model::state().source = saved_source_;
        model::state().source_chosen = saved_chosen_;
    }
    const EventSource* saved_source_ = nullptr;
    bool saved_chosen_ = false;
    // "&File" with "&Open", a separator and "&Quit" (ids 101, 102), as a bar and its popup.
    void file_menu() {
        // Only top-level handles go through keep; a popup attached to another menu is destroyed
        // along with it.
        file_ = keep(CreatePopupMenu());
        AppendMenu(file_, MF_STRING, 101, u"&Open");
        // The separator takes position 1, so Quit sits at position 2.
        AppendMenu(file_, MF_SEPARATOR, 0, u"");
        AppendMenu(file_, MF_STRING, 102, u"&Quit\tCtrl+Q");
        bar_ = keep(CreateMenu());
        // With MF_POPUP the id argument carries the popup's handle.
        AppendMenu(bar_, MF_POPUP, static_cast<uintptr_t>(file_), u"&File");
    }
    HWND framed() {
        file_menu();
        HWND h = top(100, 100, 300, 200);
        // EXPECT rather than ASSERT, because an ASSERT cannot return from a function that returns
        // a value.
        EXPECT_TRUE(SetMenu(h, bar_));
        return h;
    }
    HMENU keep(HMENU m) {
        // Records the handle for TearDown to destroy and hands it back, so creation and keeping
        // fit in one expression.
        menus_.push_back(m);
        return m;
    }
    HMENU file_ = 0, bar_ = 0;
    std::vector<HMENU> menus_;
};

TEST_F(MenuTest, AClickOnTheBarThenOnQuitSelectsQuitThenSendsItsCommand) {
    HWND h = framed();
    RECT file;
    // The bar's rectangle is asked for through its window; popups are asked for with window 0.
    ASSERT_TRUE(GetMenuItemRect(h, bar_, 0, &file));
    // The click goes in before any step, so it opens the bar's loop inside pump_to_quit; the
    // queued step then clicks Quit in the open popup.
    click(centre(file));
    g_steps.push_back(click_item(file_, 2));
    // False: the command ended the loop, not input running out.
    EXPECT_FALSE(pump_to_quit());
    const std::vector<Note> want{
        {WM_ENTERMENULOOP, 0, 0},
        {WM_INITMENU, bar_, 0},
        {WM_MENUSELECT, selected(0, MF_POPUP | MF_HILITE | MF_MOUSESELECT), bar_},
        {WM_INITMENUPOPUP, file_, 0},
        {WM_MENUSELECT, selected(102, MF_HILITE | MF_MOUSESELECT), file_},
        {WM_MENUSELECT, kClosed, 0},
        {WM_EXITMENULOOP, 0, 0},
        {WM_COMMAND, 102, 0},
    };
    // MF_MOUSESELECT appears in both highlights because each came from the mouse.
    EXPECT_EQ(notes(h), want);
    // The loop must give up mouse capture whichever way it ends.
    EXPECT_EQ(GetCapture(), 0u);
}

TEST_F(MenuTest, EveryWayToQuitHighlightsQuitBeforeItsCommand) {
    struct Row {
        const char* name;
        std::function<void(HWND)> start;
        std::vector<std::function<void(HWND)>> steps;
    };
    // "Up round to the last": Down opens the popup with Open highlighted, Up wraps to Quit. The
    // second Down skips the separator at position 1.
    const std::vector<Row> rows{
        {"Alt, F, Q", alt, {[](HWND h) { type(h, u'f'); }, [](HWND h) { type(h, u'q'); }}},
        {"Alt+F, Q", [](HWND h) { type(h, u'f', true); }, {[](HWND h) { type(h, u'q'); }}},
        {"Alt, Down, Up round to the last, Enter",
         alt,
         {[](HWND h) { press(h, VK_DOWN); }, [](HWND h) { press(h, VK_UP); }, [](HWND h) { press(h, VK_RETURN); }}},
        {"Alt, Down, Down past the separator, Enter",
         alt,
         {[](HWND h) { press(h, VK_DOWN); }, [](HWND h) { press(h, VK_DOWN); }, [](HWND h) { press(h, VK_RETURN); }}},
    };
    // One window serves every row; g_log is cleared per row so each row's notes stand alone.
    HWND h = framed();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_log.clear();
        // The start input is posted at once; the following steps are fed one per dry spell.
        row.start(h);
        // Each step is wrapped to capture the window by value, since the row's step takes it as an
        // argument.
        for (const auto& step : row.steps) g_steps.push_back([=] { step(h); });
        EXPECT_FALSE(pump_to_quit());
        const std::vector<Note> want{
            {WM_MENUSELECT, selected(102, MF_HILITE), file_},
            {WM_MENUSELECT, kClosed, 0},
            {WM_EXITMENULOOP, 0, 0},
            {WM_COMMAND, 102, 0},
        };
        // Only the tail is compared: the routes to Quit differ, but every one must end with Quit
        // highlighted by keyboard, without MF_MOUSESELECT, then close, leave and send 102.
        EXPECT_EQ(ending(h), want);
    }
}

TEST_F(MenuTest, TheBarMovesToItsNeighbourWhileAPopupIsOpen) {
    HWND h = framed();
    // Not kept: it goes with bar_, which holds it.
    HMENU edit = CreatePopupMenu();
    AppendMenu(edit, MF_STRING, 201, u"&Copy");
    AppendMenu(bar_, MF_POPUP, static_cast<uintptr_t>(edit), u"&Edit");
    AppendMenu(bar_, MF_STRING, 301, u"&Help");  // a command on the bar itself
    // The bar is redrawn after the appends and before its item rectangles are read.
    DrawMenuBar(h);
    RECT file, edit_item, help;
    ASSERT_TRUE(GetMenuItemRect(h, bar_, 0, &file));
    ASSERT_TRUE(GetMenuItemRect(h, bar_, 1, &edit_item));
    ASSERT_TRUE(GetMenuItemRect(h, bar_, 2, &help));
    // Bar items sit side by side, Edit starting where File ends.
    EXPECT_EQ(edit_item.left, file.right);
    struct Row {
        const char* name;
        std::function<void()> start, step;
        uint32_t command;
    };
    const std::vector<Row> rows{
        {"a click on File, the pointer onto Edit", [&] { click(centre(file)); },
         [&] { mouse_input(WM_MOUSEMOVE, centre(edit_item), 0); }, 201},
        {"Alt+F, Right", [&] { type(h, u'f', true); }, [&] { press(h, VK_RIGHT); }, 201},
        {"Alt+E, Left, Left round to Help", [&] { type(h, u'e', true); },
         [&] {
             // From Edit, Left reaches File and a second Left wraps round to Help, the last item;
             // Enter on a bar command sends it directly.
             press(h, VK_LEFT);
             press(h, VK_LEFT);
             press(h, VK_RETURN);
         },
         301},
        {"a click on Help", [&] { click(centre(help)); }, [] {}, 301},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_log.clear();
        row.start();
        g_steps.push_back(row.step);
        // The rows that end in Edit's popup then choose Copy by its mnemonic.
        if (row.command == 201) g_steps.push_back([&] { type(h, u'c'); });
        EXPECT_FALSE(pump_to_quit());
        const std::vector<Logged> commands = logged(WM_COMMAND, h);
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands[0].wParam, row.command);
        if (row.command == 201) {
            const std::vector<Logged> popups = logged(WM_INITMENUPOPUP, h);
            ASSERT_FALSE(popups.empty());
            EXPECT_EQ(popups.back().wParam, edit);
            // lParam 1 is Edit's position on the bar.
            EXPECT_EQ(popups.back().lParam, 1);
        }
        // The Help click row's step does nothing, so any step a row leaves unused is dropped here.
        g_steps.clear();
    }
}

TEST_F(MenuTest, DismissingTheMenuClosesItWithoutACommand) {
    struct Row {
        const char* name;
        // A popup is opened at (150, 150) by TrackPopupMenuEx.
        bool bar;  // the window's bar, else a popup at (150, 150)
        std::function<void(HWND)> start;
        std::vector<std::function<void(HWND)>> steps;
        bool quit;  // the loop ended on WM_QUIT, which waits again for the loop outside
    };
    // (20, 20) lies outside both the popup at (150, 150) and the window at (100, 100).
    const std::vector<Row> rows{
        {"Escape on a popup", false, nullptr, {[](HWND h) { press(h, VK_ESCAPE); }}, false},
        {"a press outside the popup", false, nullptr, {[](HWND) { click(POINT{20, 20}); }}, false},
        {"input running out", false, nullptr, {}, true},
        {"Alt, Escape", true, alt, {[](HWND h) { press(h, VK_ESCAPE); }}, false},
        {"Alt twice", true, alt, {[](HWND h) { key(h, WM_SYSKEYDOWN, VK_MENU); }}, false},
        {"Alt+F, Escape, Escape",
         true,
         [](HWND h) { type(h, u'f', true); },
         {[](HWND h) { press(h, VK_ESCAPE); }, [](HWND h) { press(h, VK_ESCAPE); }},
         false},
        {"Alt+F, a press on File again",
         true,
         [](HWND h) { type(h, u'f', true); },
         {[this](HWND h) {
             RECT r;
             ASSERT_TRUE(GetMenuItemRect(h, bar_, 0, &r));
             // Only the button-down is sent: pressing on the open item again closes the menu
             // without waiting for the release.
             mouse_input(WM_LBUTTONDOWN, centre(r), MK_LBUTTON);
         }},
         false},
        {"Alt+F, a letter no item has, input running out",
         true,
         [](HWND h) { type(h, u'f', true); },
         {[](HWND h) { type(h, u'z'); }},
         true},
    };
    HWND h = framed();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_log.clear();
        // Steps are queued before the loop starts, because TrackPopupMenuEx runs its loop at once
        // and returns only when the menu closes.
        for (const auto& step : row.steps) g_steps.push_back([=] { step(h); });
        if (row.bar)
            row.start(h);
        else
            EXPECT_EQ(TrackPopupMenuEx(file_, TPM_RETURNCMD, 150, 150, h), 0);
        // True only for the rows that run out of input: the menu loop ends on WM_QUIT and leaves
        // it waiting for pump_to_quit.
        EXPECT_EQ(pump_to_quit(), row.quit);
        const std::vector<Note> all = notes(h);
        ASSERT_GE(all.size(), 2u);
        EXPECT_EQ(all[all.size() - 2], (Note{WM_MENUSELECT, kClosed, 0}));
        // WM_EXITMENULOOP carries 1 for a popup from TrackPopupMenuEx and 0 for the bar.
        EXPECT_EQ(all.back(), (Note{WM_EXITMENULOOP, row.bar ? 0 : 1, 0}));
        EXPECT_EQ(GetCapture(), 0u);
        // No window at all may receive a command, not only the owner.
        EXPECT_TRUE(logged(WM_COMMAND).empty());
        g_steps.clear();
    }
}

TEST_F(MenuTest, ReturnCmdAnswersTheIdInsteadOfPostingIt) {
    HWND h = framed();
    for (const uint32_t flags : {uint32_t{TPM_RETURNCMD}, uint32_t{TPM_LEFTBUTTON}}) {
        g_log.clear();
        // 'q' chooses Quit by its mnemonic in the popup opened at once.
        g_steps.push_back([=] { type(h, u'q'); });
        const int32_t answer = TrackPopupMenuEx(file_, flags, 150, 150, h);
        // Without TPM_RETURNCMD the command is posted, so it is dispatched here before the log is
        // read.
        pump();
        const std::vector<Logged> commands = logged(WM_COMMAND, h);
        if (flags & TPM_RETURNCMD) {
            EXPECT_EQ(answer, 102);
            EXPECT_TRUE(commands.empty());
        } else {
            // The answer without TPM_RETURNCMD is 1, and the id arrives in a posted WM_COMMAND
            // with lParam 0.
            EXPECT_EQ(answer, 1);
            ASSERT_EQ(commands.size(), 1u);
            EXPECT_EQ(commands[0].wParam, 102);
            EXPECT_EQ(commands[0].lParam, 0);
        }
        const std::vector<Note> start = notes(h);
        ASSERT_GE(start.size(), 3u);
        // A tracked popup announces itself as the menu in both WM_INITMENU and WM_INITMENUPOPUP.
        EXPECT_EQ(start[0], (Note{WM_ENTERMENULOOP, 1, 0}));
        EXPECT_EQ(start[1], (Note{WM_INITMENU, file_, 0}));
        EXPECT_EQ(start[2], (Note{WM_INITMENUPOPUP, file_, 0}));
    }
}

TEST_F(MenuTest, KeysWalkIntoASubmenuAndBack) {
    HWND h = top(100, 100, 300, 200);
    HMENU sub = CreatePopupMenu(), menu = keep(CreatePopupMenu());
    AppendMenu(sub, MF_STRING, 201, u"&Text");
    AppendMenu(sub, MF_STRING, 202, u"&Image");
    AppendMenu(menu, MF_POPUP, static_cast<uintptr_t>(sub), u"&New");
    AppendMenu(menu, MF_STRING, 203, u"&Close");
    // Down highlights New, Right opens its submenu on Text, Down moves to Image, Left closes the
    // submenu back onto New, Down reaches Close and Return chooses it.
    for (intptr_t vk : {VK_DOWN, VK_RIGHT, VK_DOWN, VK_LEFT, VK_DOWN, VK_RETURN})
        g_steps.push_back([=] { press(h, vk); });
    EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD, 150, 150, h), 203);
    const std::vector<Note> want{
        {WM_ENTERMENULOOP, 1, 0},
        {WM_INITMENU, menu, 0},
        {WM_INITMENUPOPUP, menu, 0},
        {WM_MENUSELECT, selected(0, MF_POPUP | MF_HILITE), menu},
        {WM_INITMENUPOPUP, sub, 0},
        {WM_MENUSELECT, selected(201, MF_HILITE), sub},
        {WM_MENUSELECT, selected(202, MF_HILITE), sub},
        {WM_MENUSELECT, selected(203, MF_HILITE), menu},
        {WM_MENUSELECT, kClosed, 0},
        {WM_EXITMENULOOP, 1, 0},
    };
    // No note is expected for the highlight returning to New after Left; the next note is Close's
    // highlight.
    EXPECT_EQ(notes(h), want);
}

TEST_F(MenuTest, GrayedItemsHighlightButAreNeverChosen) {
    HWND h = top(100, 100, 300, 200);
    HMENU menu = keep(CreatePopupMenu());
    AppendMenu(menu, MF_GRAYED, 301, u"&Gray");
    AppendMenu(menu, MF_STRING, 302, u"&Ok");
    // The click highlights Gray; then its mnemonic and Return still choose nothing, and Escape
    // closes with answer 0.
    g_steps.push_back(click_item(menu, 0));
    g_steps.push_back([=] { type(h, u'g'); });
    g_steps.push_back([=] { press(h, VK_RETURN); });
    g_steps.push_back([=] { press(h, VK_ESCAPE); });
    EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD, 150, 150, h), 0);
    const std::vector<Logged> selects = logged(WM_MENUSELECT, h);
    ASSERT_GE(selects.size(), 2u);
    // A grayed item reports MF_GRAYED and MF_DISABLED along with the highlight.
    EXPECT_EQ(selects[0].wParam, selected(301, MF_HILITE | MF_GRAYED | MF_DISABLED | MF_MOUSESELECT));
    EXPECT_EQ(selects.back().wParam, kClosed);
}

TEST_F(MenuTest, AMnemonicSharedByTwoItemsMovesBetweenThem) {
    HWND h = top(100, 100, 300, 200);
    HMENU menu = keep(CreatePopupMenu());
    AppendMenu(menu, MF_STRING, 1, u"&Save");
    AppendMenu(menu, MF_STRING, 2, u"&Send");
    AppendMenu(menu, MF_STRING, 3, u"Fish && &Chips");
    // Two items share S: the first 's' highlights Save, the second moves on to Send, and only
    // Return chooses.
    for (char16_t c : {u's', u's'}) g_steps.push_back([=] { type(h, c); });
    g_steps.push_back([=] { press(h, VK_RETURN); });
    EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD, 150, 150, h), 2);
    // "&&" is a literal ampersand, so C is the third item's only mnemonic; one item holding it is
    // chosen at once, and upper case matches too.
    g_steps.push_back([=] { type(h, u'C'); });
    EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD, 150, 150, h), 3);
}

TEST_F(MenuTest, APopupShowsAtThePointAndStaysOnTheDisplay) {
    HWND h = top(100, 100, 300, 200);
    file_menu();
    struct Row {
        POINT at;
        bool moved;
    };
    for (const Row& row : {Row{{150, 150}, false}, Row{{1915, 1075}, true}}) {
        RECT shown{};
        // Captured by reference: shown is filled while the popup is open, by finding the window
        // under the first item, and Escape then closes the popup.
        g_steps.push_back([&] {
            RECT item;
            ASSERT_TRUE(GetMenuItemRect(0, file_, 0, &item));
            GetWindowRect(WindowFromPoint(centre(item)), &shown);
            press(h, VK_ESCAPE);
        });
        TrackPopupMenuEx(file_, TPM_RETURNCMD, row.at.x, row.at.y, h);
        // A positive width shows the step ran and found the popup window.
        ASSERT_GT(shown.width(), 0);
        if (!row.moved) {
            EXPECT_EQ(shown.left, row.at.x);
            EXPECT_EQ(shown.top, row.at.y);
        }
        // The bounds expect a 1920 by 1080 display; the second row's point would run past both
        // edges, so that popup must be moved.
        EXPECT_LE(shown.right, 1920);
        EXPECT_LE(shown.bottom, 1080);
    }
}

TEST_F(MenuTest, AHandlerThatDestroysTheOwnerOrTheMenuEndsTheLoop) {
    struct Row {
        const char* name;
        uint32_t message;  // the notification whose handler destroys
        bool owner;        // the owner window, else the menu
    };
    for (const Row& row : {Row{"owner on WM_MENUSELECT", WM_MENUSELECT, true},
                           Row{"owner on WM_INITMENUPOPUP", WM_INITMENUPOPUP, true},
                           Row{"menu on WM_INITMENUPOPUP", WM_INITMENUPOPUP, false},
                           Row{"menu on WM_MENUSELECT", WM_MENUSELECT, false}}) {
        SCOPED_TRACE(row.name);
        // Made fresh each row, because an earlier row may have destroyed the menu.
        file_menu();
        HWND h = top(100, 100, 300, 200);
        const HMENU menu = file_;
        g_answer = [&](HWND hwnd, uint32_t m, intptr_t, intptr_t) -> std::optional<LRESULT> {
            // The destroy happens inside the handler, while the loop is still running.
            if (m == row.message) row.owner ? DestroyWindow(hwnd) : DestroyMenu(menu);
            return std::nullopt;
        };
        g_steps.push_back([=] { press(h, VK_DOWN); });
        g_steps.push_back([=] { press(h, VK_RETURN); });
        EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD, 150, 150, h), 0);
        // The handler is dropped before any later loop, which it would otherwise destroy too.
        g_answer = nullptr;
        g_steps.clear();
        EXPECT_EQ(IsWindow(h), !row.owner);
        EXPECT_EQ(GetCapture(), 0u);
        std::u16string under;
        // (160, 160) lies inside where the popup at (150, 150) was shown.
        GetClassName(WindowFromPoint(POINT{160, 160}), &under);
        EXPECT_NE(under, u"MenuPopup");  // no popup left behind
        // A new loop runs: the old one is over.
        HMENU again = keep(CreatePopupMenu());
        AppendMenu(again, MF_STRING, 7, u"&Again");
        // A fresh owner when the old one was destroyed; the new loop answering 7 shows the old
        // loop left nothing that blocks it.
        HWND owner = row.owner ? top(100, 100, 300, 200) : h;
        g_steps.push_back([=] { type(owner, u'a'); });
        EXPECT_EQ(TrackPopupMenuEx(again, TPM_RETURNCMD, 150, 150, owner), 7);
        g_steps.clear();
    }
}

// A top-level window's menu, with its popups, goes with the window; one taken off first stays.
TEST_F(MenuTest, ADestroyedWindowTakesItsMenuWithIt) {
    HWND h = framed();
    ASSERT_TRUE(DestroyWindow(h));
    // A window's bar and the popup the bar holds are destroyed with the window.
    EXPECT_FALSE(IsMenu(bar_));
    EXPECT_FALSE(IsMenu(file_));
    HWND other = top(100, 100, 300, 200);
    const HMENU kept = keep(CreateMenu());
    SetMenu(other, kept);
    // Taken off before the window goes, so the destroy leaves it alone.
    SetMenu(other, 0);
    ASSERT_TRUE(DestroyWindow(other));
    EXPECT_TRUE(IsMenu(kept));
}

TEST_F(MenuTest, OnlyOneMenuLoopRunsAtATime) {
    HWND h = framed();
    int32_t inner = -1;
    g_answer = [&](HWND hwnd, uint32_t m, intptr_t, intptr_t) -> std::optional<LRESULT> {
        // The inner < 0 guard runs the nested call only once; it answers 0 at once while the outer
        // loop is running.
        if (m == WM_INITMENUPOPUP && inner < 0) inner = TrackPopupMenuEx(file_, TPM_RETURNCMD, 10, 10, hwnd);
        return std::nullopt;
    };
    g_steps.push_back([=] { press(h, VK_ESCAPE); });
    EXPECT_EQ(TrackPopupMenuEx(file_, TPM_RETURNCMD, 150, 150, h), 0);
    EXPECT_EQ(inner, 0);
    // An owner handle and, below, a menu handle the test never created also answer 0.
    EXPECT_EQ(TrackPopupMenuEx(file_, TPM_RETURNCMD, 150, 150, 12345), 0);
    EXPECT_EQ(TrackPopupMenuEx(99, TPM_RETURNCMD, 150, 150, h), 0);
}

TEST_F(MenuTest, ItemsAreMadeReadAndChangedByPositionOrCommand) {
    HMENU menu = keep(CreatePopupMenu()), sub = CreatePopupMenu();
    ASSERT_TRUE(AppendMenu(sub, MF_STRING, 11, u"&Inner"));
    ASSERT_TRUE(AppendMenu(menu, MF_STRING | MF_CHECKED, 10, u"&Outer"));
    ASSERT_TRUE(AppendMenu(menu, MF_POPUP, static_cast<uintptr_t>(sub), u"&Sub"));
    MENUITEMINFO sep;
    sep.fMask = MIIM_FTYPE | MIIM_ID | MIIM_DATA;
    sep.fType = MFT_SEPARATOR;
    sep.dwItemData = static_cast<uintptr_t>(-1);
    // Inserted by position between Outer and Sub; the data value is read back at 598.
    ASSERT_TRUE(InsertMenuItem(menu, 1, true, sep));
    EXPECT_EQ(GetMenuItemCount(menu), 3);

    MENUITEMINFO data;
    data.fMask = MIIM_DATA;
    data.dwItemData = 0xBEEF;
    // Found by command although id 11 lives only in the submenu.
    EXPECT_TRUE(SetMenuItemInfo(menu, 11, false, data));  // found in the submenu
    MENUITEMINFO got;
    got.fMask = MIIM_DATA | MIIM_ID | MIIM_STRING | MIIM_STATE;
    ASSERT_TRUE(GetMenuItemInfo(sub, 0, true, &got));
    EXPECT_EQ(got.dwItemData, 0xBEEFu);
    EXPECT_EQ(got.wID, 11u);
    EXPECT_EQ(got.text, u"&Inner");
    got.fMask = MIIM_STATE | MIIM_FTYPE | MIIM_DATA;
    ASSERT_TRUE(GetMenuItemInfo(menu, 1, true, &got));
    EXPECT_EQ(got.fType, uint32_t{MFT_SEPARATOR});
    EXPECT_EQ(got.dwItemData, static_cast<uintptr_t>(-1));
    // Here 10 is a command, not a position: the last argument false says so.
    ASSERT_TRUE(GetMenuItemInfo(menu, 10, false, &got));
    EXPECT_EQ(got.fState, uint32_t{MFS_CHECKED});

    // Refused, with nothing changed.
    MENUITEMINFO text;
    text.fMask = MIIM_STRING | MIIM_ID;
    text.text = u"x";
    MENUITEMINFO self;
    self.fMask = MIIM_SUBMENU;
    self.hSubMenu = menu;
    MENUITEMINFO odd;
    odd.fMask = MIIM_FTYPE;
    // A type value the code refuses; with the inserts below it checks that a refused call changes
    // nothing.
    odd.fType = 0x100;
    // Position 4 is past the count of 3; position 3 is accepted further down.
    EXPECT_FALSE(InsertMenuItem(menu, 4, true, text));  // past the count
    EXPECT_FALSE(InsertMenuItem(menu, 99, false, text));  // no such command
    EXPECT_FALSE(SetMenuItemInfo(menu, 3, true, text));
    EXPECT_FALSE(GetMenuItemInfo(menu, 3, true, &got));
    // Giving sub the submenu menu would let menu hold itself through sub.
    EXPECT_FALSE(SetMenuItemInfo(sub, 0, true, self));  // the menu would hold itself
    EXPECT_FALSE(InsertMenuItem(menu, 0, true, self));
    EXPECT_FALSE(InsertMenuItem(menu, 0, true, odd));
    // 12345 was never returned by CreatePopupMenu, so no popup item is made with it.
    EXPECT_FALSE(AppendMenu(menu, MF_POPUP, 12345, u"stale"));
    EXPECT_FALSE(AppendMenu(54321, MF_STRING, 1, u"stale"));
    EXPECT_EQ(GetMenuItemCount(menu), 3);
    EXPECT_EQ(GetMenuItemCount(sub), 1);

    // A position equal to the count appends.
    EXPECT_TRUE(InsertMenuItem(menu, 3, true, text));  // the count appends
    // Inserting by command puts the new item before that item, in whichever menu holds it.
    EXPECT_TRUE(InsertMenuItem(menu, 11, false, text));  // before Inner, in the submenu
    EXPECT_EQ(GetMenuItemCount(sub), 2);

    EXPECT_TRUE(DestroyMenu(menu));
    EXPECT_FALSE(IsMenu(menu));
    EXPECT_FALSE(IsMenu(sub));  // with the menu that held it
    EXPECT_FALSE(DestroyMenu(menu));
    // A destroyed menu reports a count of -1.
    EXPECT_EQ(GetMenuItemCount(menu), -1);
}

// ---- Through the screen: the test kit's input script, replayed while the menu loop waits

// Runs a window with the bar "&File" ("&Open", "&Quit") as a program does while the script
// replays; WM_COMMAND ends it. The screen reads one script a process, when video starts: this
// runs in a new process.
void replay_on_bar(const char* script, intptr_t code, bool command) {
    // The screen reads its script once a process, when video starts, so each replay needs a
    // process of its own.
    nuv::test::in_new_process([=] {
        const char* test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        const std::string path = nuv::test::temp_path(std::string(test) + ".txt");
        std::ofstream(path) << script;
        // Set before any window exists, so the screen finds the script when it starts.
        setenv("NUV_TEST_INPUT", path.c_str(), 1);
        g_answer = [](HWND, uint32_t m, intptr_t, intptr_t) -> std::optional<LRESULT> {
            // The first command ends the message loop with code 0.
            if (m == WM_COMMAND) PostQuitMessage(0);
            return std::nullopt;
        };
        HMENU file = CreatePopupMenu(), bar = CreateMenu();
        AppendMenu(file, MF_STRING, 101, u"&Open");
        AppendMenu(file, MF_STRING, 102, u"&Quit");
        AppendMenu(bar, MF_POPUP, static_cast<uintptr_t>(file), u"&File");
        HWND h = CreateWindowEx(0, recording_class(u"Recorder", 0xFFFFFFFF), u"top", WS_VISIBLE, 0, 0, 300, 200, 0, 0,
                                nullptr);
        SetMenu(h, bar);
        MSG msg;
        // Runs as a program's own loop does, with TranslateMessage, so replayed keys go through
        // the same path real ones take.
        while (GetMessage(&msg, 0, 0, 0)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
        // WM_QUIT's code: 0 from the handler after a command, or kReplayRanOut when the script
        // ends first.
        EXPECT_EQ(msg.wParam, code);
        const std::vector<Logged> commands = logged(WM_COMMAND, h);
        ASSERT_EQ(commands.size(), command ? 1u : 0u);
        if (command) {
            EXPECT_EQ(commands[0].wParam, 102);
        }
        const std::vector<Logged> selects = logged(WM_MENUSELECT, h);
        ASSERT_GE(selects.size(), 2u);
        // The highlight before the close: Quit when it was chosen, else Open, which Alt+F
        // highlights on opening the popup.
        EXPECT_EQ(selects[selects.size() - 2].wParam, selected(command ? 102 : 101, MF_HILITE));
        EXPECT_EQ(selects.back().wParam, kClosed);
        DestroyWindow(h);
        // Destroying the bar also destroys the File popup it holds.
        DestroyMenu(bar);
    });
}

using MenuScreenTest = WinTest;

TEST_F(MenuScreenTest, AReplayedAltFQChoosesQuit) { replay_on_bar("key Left Alt\nkey f\nkey q\n", 0, true); }

TEST_F(MenuScreenTest, AReplayRunningOutInsideTheMenuEndsIt) {
    replay_on_bar("key Left Alt\nkey f\n", kReplayRanOut, false);
}

// ---- Pixels

uint32_t pixel(const Frame& f, int32_t x, int32_t y) {
    // Rows are stride bytes apart, so the row is found in bytes before indexing 32-bit pixels; the
    // cast to size_t is made before the multiply.
    return reinterpret_cast<const uint32_t*>(f.pixels + static_cast<size_t>(y) * f.stride)[x];
}

// Whether a row of the frame between two columns holds a dark (text) pixel.
bool dark_in(const Frame& f, int32_t y0, int32_t y1, int32_t x0, int32_t x1) {
    // Both ranges are half open: rows y0 to y1 - 1, columns x0 to x1 - 1.
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x)
            if ((pixel(f, x, y) & 0xFF) < 0x60) return true;
    return false;
}

TEST_F(MenuTest, TheBarAndThePopupAreDrawnWithTheHighlightedItem) {
    HWND h = framed();
    RECT window, file, quit, open;
    GetWindowRect(h, &window);
    ASSERT_TRUE(GetMenuItemRect(h, bar_, 0, &file));
    Frame f;
    ASSERT_TRUE(compose_frame(h, &f));
    // The frame covers the whole window, so screen rectangles are shifted by the window's top-left
    // corner.
    const int32_t fx = file.left - window.left, fy = file.top - window.top;
    EXPECT_TRUE(dark_in(f, fy, fy + file.height(), fx, fx + file.width()));  // "File"
    EXPECT_FALSE(dark_in(f, fy, fy + file.height(), fx + file.width(), f.width - 2));  // nothing after it
    // The bar's plain colour, checked again at the end, once the loop is over.
    EXPECT_EQ(pixel(f, fx + 2, fy + 2), 0xFFF0F0F0u);

    uint32_t bar_hot = 0, popup_hot = 0, popup_plain = 0;
    bool text_in_quit = false;
    // Alt+F is posted directly; the step below runs once the loop has opened the popup.
    type(h, u'f', true);
    g_steps.push_back([&] {
        Frame bar, popup;
        ASSERT_TRUE(compose_frame(h, &bar));
        bar_hot = pixel(bar, fx + 2, fy + 2);
        ASSERT_TRUE(GetMenuItemRect(0, file_, 0, &open));
        ASSERT_TRUE(GetMenuItemRect(0, file_, 2, &quit));
        const HWND shown = WindowFromPoint(centre(open));
        RECT r;
        GetWindowRect(shown, &r);
        ASSERT_TRUE(compose_frame(shown, &popup));
        // Open is the highlighted item, since Alt+F opens the popup with its first item
        // highlighted; Quit is sampled as the plain one.
        popup_hot = pixel(popup, open.left - r.left + 4, open.top - r.top + 2);
        popup_plain = pixel(popup, quit.left - r.left + 4, quit.top - r.top + 2);
        text_in_quit = dark_in(popup, quit.top - r.top, quit.bottom - r.top, quit.left - r.left, quit.right - r.left);
        // The first Escape closes the popup, the second leaves the bar.
        press(h, VK_ESCAPE);
        press(h, VK_ESCAPE);
    });
    // Dispatching Alt+F runs the whole menu loop, step included, before this returns.
    pump();
    EXPECT_EQ(bar_hot, 0xFFCCE8FFu);
    EXPECT_EQ(popup_hot, 0xFFCCE8FFu);
    EXPECT_EQ(popup_plain, 0xFFF2F2F2u);
    EXPECT_TRUE(text_in_quit);
    ASSERT_TRUE(compose_frame(h, &f));
    EXPECT_EQ(pixel(f, fx + 2, fy + 2), 0xFFF0F0F0u);  // the highlight goes with the loop
}

}  // namespace
}  // namespace nuv::test::win
