// Face capture through `to image!`: a face's window printed whole equals its snapshot, a base
// face's draw block gives what `draw` on an image gives, a face without a window gives none, and
// the screen face (no X server here) is our top-level windows over black. Also the message box
// of an error no try frame took, which nuv-run writes as a line and the console asks the host for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "gui/backend/classes.h"
#include "gui/backend/faces.h"
#include "gui/backend/loop.h"
#include "host/win/sdl.h"
#include "host/win/window.h"
#include "runtime/datatypes/image.h"
#include "tests/host/win_support.h"
#include "tests/temp_support.h"
#include "tests/unit/eval_support.h"
#include "tests/unit/gui_face_support.h"

namespace nuv::gui::backend {
namespace {

namespace win = host::win;
using test::eval_text;
using test::global;
using test::run;
using test::win::Snapshot;

class GuiCapture : public test::FaceWindowTest {
protected:
    void SetUp() override { start(test::kFaceProto); }
    // A visible window for the face, painted.
    win::HWND shown(const char* name, std::u16string_view cls, win::HWND parent, int32_t x, int32_t y, int32_t w,
                    int32_t h) {
        const win::HWND hwnd = make_window(name, cls, win::WS_VISIBLE, parent, x, y, w, h, u"OK");
        while (loop::do_events(true)) {
        }
        return hwnd;
    }
};

// The pixels of the image the global `name` holds, 0xAARRGGBB.
std::vector<uint32_t> image_pixels(const char* name) {
    const Cell value = global(name);
    std::vector<uint32_t> out;
    const image::Record* record = image::record_of(&value);
    if (!record) return out;
    for (int64_t i = 0; i < image::count(record); ++i) out.push_back(image::get(record, i));
    return out;
}

TEST_F(GuiCapture, AWindowFacesImageIsItsSnapshot) {
    run("w: make face-proto [type: 'window color: 200.30.30] ok: make face-proto [type: 'button text: \"OK\"]");
    const win::HWND top = shown("w", kWindowClass, 0, 0, 0, 120, 80);
    const win::HWND button = shown("ok", kButtonFaceClass, top, 20, 30, 60, 24);
    struct Case {
        const char* face;
        win::HWND window;
        int32_t width, height;
    };
    for (const Case& c : {Case{"w", top, 120, 80}, Case{"ok", button, 60, 24}}) {
        EXPECT_EQ(eval_text(std::string("shot: to image! ") + c.face + " shot/size"),
                  std::to_string(c.width) + "x" + std::to_string(c.height));
        const Snapshot snapshot(c.window, c.width, c.height);
        ASSERT_TRUE(snapshot.printed());
        const std::vector<uint32_t> shot = image_pixels("shot");
        ASSERT_EQ(shot.size(), static_cast<size_t>(c.width) * c.height) << c.face;
        int differing = 0;
        for (int32_t y = 0; y < c.height; ++y)
            for (int32_t x = 0; x < c.width; ++x) differing += shot[y * c.width + x] != snapshot.at(x, y);
        EXPECT_EQ(differing, 0) << c.face;
    }
    // The window's own colour and its button are both in its image.
    EXPECT_EQ(eval_text("shot: to image! w reduce [pick shot 5 * 120 + 6]"), "[200.30.30.0]");
}

TEST_F(GuiCapture, ABaseFaceWithDrawGivesWhatDrawOnAnImageGives) {
    run("w: make face-proto [type: 'window] "
        "b: make face-proto [type: 'base size: 40x30 draw: [pen red fill-pen blue box 5x5 30x20]] "
        "plain: make face-proto [type: 'base size: 20x10 color: 0.128.0]");
    const win::HWND top = shown("w", kWindowClass, 0, 0, 0, 100, 60);
    shown("b", kBaseClass, top, 10, 10, 40, 30);
    shown("plain", kBaseClass, top, 60, 10, 20, 10);
    EXPECT_EQ(eval_text("shot: to image! b img: make image! 40x30 system/view/platform/draw-image img b/draw "
                        "reduce [shot/size shot = img pick shot 10 * 40 + 11 pick shot 1]"),
              "[40x30 true 0.0.255.0 255.255.255.0]");
    // Without a draw block its face is drawn: here its colour.
    EXPECT_EQ(eval_text("shot: to image! plain reduce [shot/size pick shot 1 pick shot 200]"),
              "[20x10 0.128.0.0 0.128.0.0]");
}

TEST_F(GuiCapture, AFaceWithoutAWindowGivesNoneAndOtherObjectsStayErrors) {
    test::check_cases({
        {"to image! make face-proto [type: 'button]", "none"},
        {"to image! make face-proto [type: 'base draw: [box 0x0 5x5]]", "none"},
        {"e: try [to image! object [a: 1]] reduce [e/id e/arg1 type? e/arg2]", "[bad-to-arg image! object!]"},
        {"e: try [make image! object [type: 'base]] e/id", "bad-to-arg"},
    });
}

// No X server here: the screen is our top-level windows at their places over black, as large as
// the screen face's size.
TEST_F(GuiCapture, AScreenFaceIsOurWindowsOverBlack) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);  // a display named here would otherwise be read
    run("w: make face-proto [type: 'window color: 250.0.0]");
    shown("w", kWindowClass, 0, 200, 150, 40, 20);
    if (!host::sdl::video_running() || std::string_view(host::sdl::library()->current_video_driver()) != "offscreen")
        GTEST_SKIP() << "the screen is an X server's here";
    EXPECT_EQ(eval_text("shot: to image! make face-proto [type: 'screen size: 260x180] "
                        "reduce [shot/size pick shot 160 * 260 + 211 pick shot 175 * 260 + 251]"),
              "[260x180 250.0.0.0 0.0.0.0]");
}

// nuv-run writes the box as a line on standard error and never waits; the console asks the host
// for its box (here, with no display, it answers at once and says so on standard error too).
TEST(GuiMessageBox, ALineWithoutTheConsoleTheHostsBoxWithIt) {
    ::testing::internal::CaptureStderr();
    message_box("Nuv", "*** Error: out of memory");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Nuv: *** Error: out of memory\n");
    const std::string requests = test::temp_path("message_requests.txt");
    setenv("NUV_TEST_REQUESTS", requests.c_str(), 1);
    show_message_boxes(true);
    ::testing::internal::CaptureStderr();
    message_box("Nuv", "boom");
    const std::string said = ::testing::internal::GetCapturedStderr();
    show_message_boxes(false);
    unsetenv("NUV_TEST_REQUESTS");
    std::stringstream logged;
    logged << std::ifstream(requests).rdbuf();
    EXPECT_EQ(logged.str(), "message \"Nuv\" \"boom\" ok\n");
    EXPECT_EQ(said, "Nuv: boom\n");
}

}  // namespace
}  // namespace nuv::gui::backend
