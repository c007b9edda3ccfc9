// Pictures of windows and of the screen as kept pixels: a window printed whole with straight
// alpha, and the screen without an X server as the model's top-level windows over black.
#include <vector>

#include "host/win/capture.h"
#include "tests/host/win_support.h"

namespace nuv::test::win {
namespace {

// The blue, green, red, alpha bytes at a point of a picture `width` pixels wide.
std::vector<int> at(const std::vector<uint8_t>& bgra, int32_t width, int32_t x, int32_t y) {
    const uint8_t* p = &bgra[(static_cast<size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// A window's children are in its picture, and a translucent colour keeps its own channels (the
// surface's premultiplied ones would halve them).
TEST_F(WinTest, AWindowsPictureHasItsChildrenAndStraightAlpha) {
    HWND h = top(0, 0, 40, 30, WS_VISIBLE, WS_EX_LAYERED, recording_class(u"HalfRed", 0x80FF0000));
    child(h, 10, 10, 10, 10, WS_VISIBLE, 0, recording_class(u"Green", 0xFF00FF00));
    pump();
    std::vector<uint8_t> bgra(40 * 30 * 4, 7);
    ASSERT_TRUE(print_window_pixels(h, 40, 30, bgra.data()));
    EXPECT_EQ(at(bgra, 40, 2, 2), (std::vector<int>{0, 0, 255, 128}));
    EXPECT_EQ(at(bgra, 40, 15, 15), (std::vector<int>{0, 255, 0, 255}));
    DestroyWindow(h);
    EXPECT_FALSE(print_window_pixels(h, 40, 30, bgra.data()));
}

// Without an X server the screen is the visible top-level windows at their places, the one
// above last, over opaque black; a hidden one is not there.
TEST_F(WinTest, WithoutXTheScreenIsOurWindowsOverBlack) {
    top(10, 10, 30, 20, WS_VISIBLE, 0, recording_class(u"Red", 0xFFFF0000));
    top(30, 20, 30, 20, WS_VISIBLE, 0, recording_class(u"Green", 0xFF00FF00));
    top(0, 0, 5, 5, 0, 0, recording_class(u"Blue", 0xFF0000FF));
    pump();
    std::vector<uint8_t> bgra(80 * 50 * 4, 7);
    ASSERT_TRUE(capture_screen(80, 50, bgra.data()));
    const std::vector<int> black{0, 0, 0, 255}, red{0, 0, 255, 255}, green{0, 255, 0, 255};
    struct Case {
        int32_t x, y;
        std::vector<int> colour;
    };
    const Case cases[] = {{0, 0, black}, {15, 15, red}, {35, 25, green}, {55, 35, green}, {79, 49, black}, {5, 40, black}};
    for (const Case& c : cases) EXPECT_EQ(at(bgra, 80, c.x, c.y), c.colour) << c.x << "," << c.y;
}

}  // namespace
}  // namespace nuv::test::win
