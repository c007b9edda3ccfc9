// A requester opened from a base face's `down` handler: the release goes to the dialog, so the
// face must neither keep the mouse nor count the press as still held.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "gui/backend/classes.h"
#include "gui/backend/faces.h"
#include "gui/backend/view_object.h"
#include "host/win/window.h"
#include "tests/temp_support.h"
#include "tests/unit/gui_face_support.h"

namespace nuv::gui::backend {
namespace {

namespace win = host::win;
using test::eval_text;
using test::global;
using test::run;

// Awake opens a file requester on the first `down` only and logs the type of each press and
// release.
const std::string kSetup = std::string(test::kFaceProto) +
    "log: copy [] ask?: true "
    "system/view/awake: func [event /with face] [if find [down up] event/type [append log event/type] "
    "if all [event/type = 'down ask?] [ask?: false "
    "append log system/view/platform/request-file \"Pick\" none none false false]] true";

// The requester is answered cancel by the answer hook, which logs what was asked.
class GuiRequesters : public test::FaceWindowTest {
protected:
    void SetUp() override {
        answers_ = test::temp_path("requesters_answers");
        requests_ = test::temp_path("requesters_requests");
        std::ofstream(answers_) << "cancel\n";
        std::ofstream{requests_};
        setenv("NUV_TEST_ANSWERS", answers_.c_str(), 1);
        setenv("NUV_TEST_REQUESTS", requests_.c_str(), 1);
        start(kSetup.c_str());
    }
    void TearDown() override {
        unsetenv("NUV_TEST_ANSWERS");
        unsetenv("NUV_TEST_REQUESTS");
        test::FaceWindowTest::TearDown();
    }
    std::string requests() const {
        std::ifstream in(requests_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string answers_, requests_;
};

TEST_F(GuiRequesters, RequestFromDownLeavesTheFaceCapturingOnItsNextPress) {
    run("w: make face-proto [type: 'window] b: make face-proto [color: 255.255.255]");
    const win::HWND top = make_window("w", kWindowClass, win::WS_VISIBLE, 0, 0, 0, 100, 100);
    const win::HWND base = make_window("b", kBaseClass, win::WS_VISIBLE, top, 10, 10, 40, 40);
    const Cell face = global("b");
    init_base_window(base, top, &face, false, 0);
    const auto press = [&](uint32_t message) {
        win::PostMessage(base, message, message == win::WM_LBUTTONDOWN ? intptr_t{win::MK_LBUTTON} : 0, win::point_lparam(5, 5));
        pump();
    };
    const auto count = [&] { return win::GetWindowExtra(base)->gui_font; };
    // Answered cancel: the requester answers none, its release never comes.
    press(win::WM_LBUTTONDOWN);
    EXPECT_EQ(eval_text("log"), "[down none]");
    const std::string asked = requests();  // one request, its filters after the title
    EXPECT_EQ(asked.rfind("open \"Pick\" ", 0), 0u) << asked;
    EXPECT_EQ(std::count(asked.begin(), asked.end(), '\n'), 1) << asked;
    EXPECT_EQ(win::GetCapture(), 0u);
    EXPECT_EQ(count(), 0);
    press(win::WM_LBUTTONDOWN);
    EXPECT_EQ(win::GetCapture(), base);
    EXPECT_EQ(count(), 1);
    press(win::WM_LBUTTONUP);
    EXPECT_EQ(win::GetCapture(), 0u);
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(eval_text("log"), "[down none down up]");
}

}  // namespace
}  // namespace nuv::gui::backend
