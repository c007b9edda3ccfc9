// Camera faces: the preview's place in the face's window at the frame's ratio, and a machine
// without capture devices. The frames themselves are the language table's (gui_camera.nuv) and
// the hand-over between the threads the scale test's (camera_hand_over_test.cpp).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "gui/backend/camera.h"
#include "gui/backend/classes.h"
#include "host/win/window.h"
#include "tests/unit/eval_support.h"
#include "tests/unit/gui_face_support.h"

namespace nuv::gui::backend {
namespace {

namespace win = host::win;
using test::eval_text;
using test::run;

class GuiCamera : public test::FaceWindowTest {
protected:
    void SetUp() override {
        start((std::string(test::kFaceProto) + "p: system/view/platform").c_str());
        holder_ = make_face("holder", "type: 'window size: 400x300");
    }
    void TearDown() override {
        unsetenv("NUV_TEST_CAMERA");
        test::FaceWindowTest::TearDown();
    }
    win::HWND holder_ = 0;
};

// The preview is as large as fits, centred; a portrait frame (ratio below 1) fits as a landscape
// one does.
TEST_F(GuiCamera, FitVideoCentresAtTheRatio) {
    struct Row {
        double ratio;
        int32_t width, height;
        win::RECT fit;
    };
    const Row rows[] = {
        {4.0 / 3, 160, 120, {0, 0, 160, 120}},  {4.0 / 3, 200, 120, {20, 0, 180, 120}},
        {4.0 / 3, 160, 200, {0, 40, 160, 160}}, {4.0 / 3, 101, 50, {17, 0, 84, 50}},
        {0.75, 120, 120, {15, 0, 105, 120}},    {0.75, 60, 200, {0, 60, 60, 140}},
        {1.0, 80, 40, {20, 0, 60, 40}},         {0, 80, 40, {0, 0, 80, 40}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.ratio) + " " + std::to_string(row.width) + "x" + std::to_string(row.height));
        const win::RECT at = camera::fit_video(row.ratio, row.width, row.height);
        EXPECT_EQ(at.left, row.fit.left);
        EXPECT_EQ(at.top, row.fit.top);
        EXPECT_EQ(at.right, row.fit.right);
        EXPECT_EQ(at.bottom, row.fit.bottom);
    }
}

// The preview child follows the face's size at the ratio of its own device's frames, whatever
// another camera opened since.
TEST_F(GuiCamera, PreviewStaysCentredWhenResized) {
    setenv("NUV_TEST_CAMERA", "48x64,64x48", 1);
    const win::HWND h = make_face("cam", "type: 'camera size: 200x120 selected: 1", holder_);
    ASSERT_NE(make_face("wide", "type: 'camera size: 200x120 selected: 2", holder_), 0u);
    ASSERT_NE(h, 0u);
    const win::HWND video = camera::preview_window(h);
    ASSERT_NE(video, 0u);
    EXPECT_EQ(win::GetParent(video), h);
    const auto placed = [&] {
        win::RECT outer, inner;
        win::GetWindowRect(h, &outer);
        win::GetWindowRect(video, &inner);
        return std::to_string(inner.left - outer.left) + "," + std::to_string(inner.top - outer.top) + " " +
               std::to_string(inner.width()) + "x" + std::to_string(inner.height());
    };
    EXPECT_EQ(placed(), "55,0 90x120");
    run("cam/size: 120x200 cam/state/2: 4 p/update-view cam");
    EXPECT_EQ(placed(), "0,20 120x160");
    // Released, the face has no preview; selected again, a new one at the face's size.
    run("cam/selected: none cam/state/2: 1024 p/update-view cam");
    EXPECT_EQ(camera::preview_window(h), 0u);
    EXPECT_FALSE(win::IsWindow(video));
    run("cam/selected: 1 cam/state/2: 1024 p/update-view cam");
    ASSERT_NE(camera::preview_window(h), 0u);
    EXPECT_EQ(eval_text("cam/data"), "[\"Test camera 1\" \"Test camera 2\"]");
}

// Without a device the line is printed, `data` stays as given, the face has no image, and a
// device asked for at creation or later raises cannot-open with its number.
TEST_F(GuiCamera, WithoutDevices) {
    unsetenv("NUV_TEST_CAMERA");
    for (int i = 0; i < 64; ++i)
        if (std::filesystem::exists("/dev/video" + std::to_string(i))) GTEST_SKIP() << "a capture device is present";
    test::Printed printed;
    const win::HWND h = make_face("cam", "type: 'camera data: [old]", holder_);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(printed.text(), "No video capture hardware\n");
    EXPECT_EQ(eval_text("reduce [cam/data cam/image to image! cam]"), "[[old] none none]");
    const char* raised = "reduce [e/type e/id e/arg1 e/arg2 (first split form e newline) = \"*** Access Error: cannot open: 1\"]";
    EXPECT_EQ(eval_text(std::string("e: try [cam/selected: 1 cam/state/2: 1024 p/update-view cam] ") + raised),
              "[access cannot-open 1 none true]");
    EXPECT_EQ(eval_text(std::string("e: try [p/make-view make face-proto [type: 'camera selected: 1] holder/state/1] ") +
                        raised),
              "[access cannot-open 1 none true]");
    printed.stop();
    EXPECT_EQ(printed.text(), "No video capture hardware\nNo video capture hardware\n");
}

}  // namespace
}  // namespace nuv::gui::backend
