// Displays, metrics and colours, with the test hooks standing in for SDL's displays; and SDL2's
// one video start, shared with the clipboard (in child processes, whose libraries and starts are
// their own).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/maps_support.h"
#include "host/clipboard.h"
#include "host/win/displays.h"
#include "host/win/sdl.h"

namespace nuv::host::win {
namespace {

// Sets (or with nullptr unsets) an environment variable for the scope.
class Env {
public:
    // Records whether the variable was set, and copies its old value, before changing it. The copy
    // matters because the string that getenv returned may not survive the setenv or unsetenv that
    // follows.
    Env(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    // Puts the variable back as it was found, so two Env objects on the same name restore in
    // reverse order. name_ is kept as a pointer, so the name the caller passes must outlive the
    // object; every caller here passes a literal.
    ~Env() { had_ ? setenv(name_, old_.c_str(), 1) : unsetenv(name_); }

private:
    const char* name_;
    bool had_;
    std::string old_;
};

// Gives 0 when GetDpiForMonitor fails, which the query for first + second relies on. Test displays
// are expected to have the same DPI on both axes.
uint32_t dpi_of(HMONITOR monitor) {
    uint32_t x = 0, y = 0;
    if (!GetDpiForMonitor(monitor, &x, &y)) return 0;
    EXPECT_EQ(x, y);
    return x;
}

// The callback receives the vector's address through the intptr_t argument and appends each
// display's rectangle. It returns true so that enumeration goes on to the next display.
std::vector<RECT> monitors() {
    std::vector<RECT> found;
    EnumDisplayMonitors(
        [](HMONITOR, const RECT& r, intptr_t data) {
            reinterpret_cast<std::vector<RECT>*>(data)->push_back(r);
            return true;
        },
        reinterpret_cast<intptr_t>(&found));
    return found;
}

TEST(WinDisplays, TestScreensStandInForSdls) {
    // Two test displays, each written as WxH@DPI+X+Y: 1920x1080 at 144 DPI at the origin, and
    // 1280x1024 at 96 DPI whose left edge is x 1920.
    Env screens("NUV_TEST_SCREENS", "1920x1080@144,1280x1024@96+1920+0");
    Env dpi("NUV_TEST_DPI", nullptr);
    const int starts = sdl::video_starts();
    // Handles are the displays' own, not their places in the list.
    const HMONITOR first = MonitorFromPoint({0, 0}), second = MonitorFromPoint({1920, 0});
    ASSERT_NE(first, second);
    struct Row {
        POINT point;
        int want;
    };
    // Points outside every display go to the nearest one. For example, (2500,1050) lies below the
    // second display's bottom edge at 1024 and right of the first display's edge at 1920. It is 26
    // away from the second display and 580 from the first, so the second is chosen.
    const Row rows[] = {{{10, 10}, 0}, {{1919, 1079}, 0}, {{1920, 0}, 1}, {{5000, 500}, 1}, {{-100, -100}, 0}, {{2500, 1050}, 1}};
    for (const Row& row : rows)
        EXPECT_EQ(MonitorFromPoint(row.point), row.want ? second : first) << row.point.x << "," << row.point.y;
    EXPECT_EQ(dpi_of(first), 144u);
    EXPECT_EQ(dpi_of(second), 96u);
    EXPECT_EQ(dpi_of(first + second), 0u);
    // A rectangle goes to the display it overlaps most: here 20 pixels of it lie on the first
    // display and 180 on the second. The next rectangle splits 120 to 10 the other way, and the
    // third touches neither display, so the nearest one is chosen.
    EXPECT_EQ(MonitorFromRect({1900, 0, 2100, 100}), second);
    EXPECT_EQ(MonitorFromRect({1800, 0, 1930, 100}), first);
    EXPECT_EQ(MonitorFromRect({3300, 2000, 3400, 2100}), second);
    const std::vector<RECT> found = monitors();
    ASSERT_EQ(found.size(), 2u);
    // The second display's rectangle runs from x 1920, with y 0 plus height 1024 giving its bottom
    // edge.
    EXPECT_EQ(found[1].left, 1920);
    EXPECT_EQ(found[1].bottom, 1024);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
    EXPECT_EQ(GetSystemMetrics(SM_CXVSCROLL), 24);  // 16 at the first display's 144
    EXPECT_EQ(sdl::video_starts(), starts);         // no display query started video
}

// Each malformed value makes the whole list ignored. The single default display then takes its DPI
// from NUV_TEST_DPI, which is 120 here.
TEST(WinDisplays, BadTestScreensAreReportedAndIgnored) {
    Env dpi("NUV_TEST_DPI", "120");
    const char* bad[] = {"0x100", "100x", "100x100@", "100x100@0", "100x100+5", "100x100@96+1+2junk", "1920x1080,", "x"};
    for (const char* value : bad) {
        Env screens("NUV_TEST_SCREENS", value);
        // Both queries are captured, so one copy of the message in stderr shows that a bad value
        // is reported only once.
        testing::internal::CaptureStderr();
        EXPECT_EQ(dpi_of(MonitorFromPoint({0, 0})), 120u) << value;
        EXPECT_EQ(dpi_of(MonitorFromPoint({0, 0})), 120u) << value;  // reported once
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "nuv: NUV_TEST_SCREENS \"" + std::string(value) + "\" is not a list of WxH@DPI+X+Y; ignored\n");
    }
    Env screens("NUV_TEST_SCREENS", "800x600,640x480-640+0");  // each display's DPI from NUV_TEST_DPI
    // The second display spans x -640 to 0, so the point (-1,0) falls on it.
    const HMONITOR left = MonitorFromPoint({-1, 0});
    EXPECT_NE(left, MonitorFromPoint({0, 0}));
    EXPECT_EQ(dpi_of(left), 120u);
    // The 16-pixel scroll bar scaled by 120/96 gives 20.
    EXPECT_EQ(GetSystemMetrics(SM_CYHSCROLL), 20);
    Env bad_dpi("NUV_TEST_DPI", "12x");
    testing::internal::CaptureStderr();
    EXPECT_EQ(dpi_of(left), 96u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "nuv: NUV_TEST_DPI \"12x\" is not a number of dots per inch; 96 is used\n");
}

TEST(WinDisplays, SystemColors) {
    EXPECT_EQ(GetSysColor(COLOR_WINDOWTEXT), 0x000000u);
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), 0xFFFFFFu);
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), 0xF0F0F0u);
}

// Runs `check` in a fresh process (this binary run again for this one test) and expects it to
// end with status 0.
template <typename F>
void in_child(F check) {
    // The threadsafe style runs the binary again for the child. The child therefore starts with no
    // libraries or video starts left over from earlier tests. The child's return value becomes its
    // exit status, and the empty pattern accepts any stderr.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(check()), testing::ExitedWithCode(0), "");
}

TEST(WinDisplays, WithNoHookNothingIsLoaded) {
    in_child([] {
        unsetenv("NUV_TEST_SCREENS");
        unsetenv("NUV_TEST_DPI");
        const HMONITOR monitor = MonitorFromPoint({0, 0});
        POINT cursor{-1, -1};
        GetCursorPos(&cursor);
        // Without the screen hook there is one display with handle 1, at 96 DPI with 16-pixel
        // scroll bars, and the cursor sits at 0,0. Neither SDL2 nor cairo gets mapped, and video
        // is never started.
        const bool ok = monitor == 1 && dpi_of(monitor) == 96 && GetSystemMetrics(SM_CXVSCROLL) == 16 &&
                        cursor.x == 0 && cursor.y == 0 && !test::mapped("libSDL2") && !test::mapped("libcairo") &&
                        sdl::video_starts() == 0;
        return ok ? 0 : 1;
    });
}

TEST(WinDisplays, ClipboardAndDisplaysShareOneVideoStart) {
    in_child([] {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        unsetenv("NUV_TEST_SCREENS");
        // Each failed check adds 1, so the exit status counts failures. The clipboard write starts
        // video once, and the later display queries and the clipboard read reuse that start.
        int failures = sdl::video_starts() != 0;
        failures += !clipboard::write_text("shared");
        failures += sdl::video_starts() != 1;
        failures += monitors().empty();
        failures += GetSystemMetrics(SM_CXSCREEN) <= 0;
        std::string text;
        failures += !clipboard::read_text(&text) || text != "shared";
        failures += sdl::video_starts() != 1;
        return failures;
    });
}

}  // namespace
}  // namespace nuv::host::win
