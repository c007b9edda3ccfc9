// The displays over time: the walk that starts no video and assumes no display, handles that
// outlive changes of the list, and WM_DISPLAYCHANGE told to every top-level window when the list
// changes.
#include <cstdlib>
#include <string>
#include <vector>

#include "host/win/displays.h"
#include "host/win/sdl.h"
#include "tests/host/process_support.h"
#include "tests/host/win_support.h"

namespace nuv::test::win {
namespace {

struct Listed {
    HMONITOR handle;
    RECT bounds;
};

std::vector<Listed> walk(bool (*enumerate)(MONITORENUMPROC, intptr_t)) {
    std::vector<Listed> found;
    enumerate(
        [](HMONITOR m, const RECT& r, intptr_t data) {
            reinterpret_cast<std::vector<Listed>*>(data)->push_back({m, r});
            return true;
        },
        reinterpret_cast<intptr_t>(&found));
    return found;
}

std::vector<HMONITOR> handles() {
    std::vector<HMONITOR> out;
    for (const Listed& l : walk(EnumDisplayMonitors)) out.push_back(l.handle);
    return out;
}

void screens(const char* value) { value ? setenv("NUV_TEST_SCREENS", value, 1) : unsetenv("NUV_TEST_SCREENS"); }

using DisplaysTest = WinTest;

TEST_F(DisplaysTest, TheWalkThatStartsNoVideoAssumesNoDisplay) {
    nuv::test::in_new_process([] {
        screens(nullptr);
        EXPECT_TRUE(walk(enum_listed_displays).empty());
        EXPECT_FALSE(displays_up());
        // Its other callers keep the assumed display.
        const HMONITOR assumed = MonitorFromPoint({0, 0});
        uint32_t dpi = 0, unused;
        EXPECT_NE(assumed, 0u);
        EXPECT_TRUE(GetDpiForMonitor(assumed, &dpi, &unused));
        EXPECT_EQ(dpi, 96u);
        EXPECT_EQ(host::sdl::video_starts(), 0);
        screens("800x600@120,640x480+800+0");
        const std::vector<Listed> test = walk(enum_listed_displays);
        ASSERT_EQ(test.size(), 2u);
        EXPECT_EQ(test[1].bounds.left, 800);
        EXPECT_EQ(host::sdl::video_starts(), 0);
        screens(nullptr);
        EXPECT_TRUE(start_displays());
        EXPECT_TRUE(displays_up());
        EXPECT_EQ(walk(enum_listed_displays).size(), 1u);  // the driver's own display
    });
}

TEST_F(DisplaysTest, AHandleStaysWhileItsDisplayStays) {
    screens("2880x1620@144,1280x1024@96+2880+0,800x600+4160+0");
    const std::vector<HMONITOR> three = handles();
    ASSERT_EQ(three.size(), 3u);
    EXPECT_NE(three[0], three[1]);
    EXPECT_NE(three[1], three[2]);
    struct Row {
        const char* screens;
        std::vector<HMONITOR> want;
    };
    const Row rows[] = {
        {"1280x1024@96+2880+0,800x600+4160+0", {three[1], three[2]}},               // the first gone
        {"2880x1620@144,800x600+4160+0", {three[0], three[2]}},                     // the middle one gone
        {"2880x1620@192,1920x1080@96+2880+0,800x600+4160+0", three},                // new sizes and DPI
        {"800x600+4160+0,2880x1620@144", {three[2], three[0]}},                     // listed in another order
    };
    for (const Row& row : rows) {
        screens(row.screens);
        EXPECT_EQ(handles(), row.want) << row.screens;
    }
    // A display at a new place is a new display; a gone one's handle names nothing.
    screens("2880x1620@144+0+2000");
    const std::vector<HMONITOR> moved = handles();
    ASSERT_EQ(moved.size(), 1u);
    for (HMONITOR old : three) EXPECT_NE(moved[0], old);
    uint32_t dpi = 0, unused;
    EXPECT_FALSE(GetDpiForMonitor(three[1], &dpi, &unused));
    EXPECT_EQ(MonitorFromPoint({5000, 10}), moved[0]);
    screens(nullptr);
}

TEST_F(DisplaysTest, AChangedListIsToldToEveryTopLevelWindow) {
    screens("1920x1080,1280x1024+1920+0");
    HWND a = top(10, 10, 100, 100);
    HWND b = top(2000, 10, 100, 100, 0);  // hidden windows are told too
    HWND inner = child(a, 0, 0, 10, 10);
    MSG msg;
    auto drain = [&] {
        while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    };
    drain();
    g_log.clear();
    struct Row {
        const char* screens;
        size_t told;
        intptr_t size;
    };
    const Row rows[] = {
        {"1920x1080,1280x1024+1920+0", 0, 0},               // read again, the same
        {"1920x1080", 1, point_lparam(1920, 1080)},          // one gone
        {"1920x1080@144", 1, point_lparam(1920, 1080)},      // its DPI changed
        {"1600x900@144,1920x1080+1600+0", 1, point_lparam(1600, 900)},
    };
    for (const Row& row : rows) {
        screens(row.screens);
        drain();
        for (HWND h : {a, b}) {
            const std::vector<Logged> told = logged(WM_DISPLAYCHANGE, h);
            ASSERT_EQ(told.size(), row.told) << row.screens;
            if (row.told) {
                EXPECT_EQ(told[0].lParam, row.size) << row.screens;
            }
        }
        EXPECT_TRUE(logged(WM_DISPLAYCHANGE, inner).empty());
        g_log.clear();
    }
    // SDL's display event lists the displays again: no change, no message.
    SDL_Event e{};
    e.type = SDL_DISPLAYEVENT;
    e.display.event = SDL_DISPLAYEVENT_CONNECTED;
    ASSERT_TRUE(start_displays());
    host::sdl::library()->push_event(&e);
    drain();
    EXPECT_TRUE(logged(WM_DISPLAYCHANGE).empty());
    screens(nullptr);
    drain();
}

}  // namespace
}  // namespace nuv::test::win
