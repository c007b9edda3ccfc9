// The hand-over of camera frames between a producer thread and the GUI thread: asks and give-ups
// against a producer at full speed, the give-up of a stopped camera, and camera windows destroyed
// while frames flow. Run once (scale): it takes seconds, and the sanitizer build runs it too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "gui/backend/camera.h"
#include "host/win/window.h"
#include "runtime/cell.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/symbol.h"
#include "tests/unit/eval_support.h"

namespace nuv::gui::backend::camera {
namespace {

namespace win = host::win;

constexpr std::u16string_view kClass = u"NuvCameraHandOver";

// Every green byte of the buffer is the first's: the buffer holds one whole frame.
bool one_frame(const Grabber& grabber) {
    const uint8_t green = grabber.pixels[1];
    for (size_t i = 1; i < grabber.bytes(); i += 4)
        if (grabber.pixels[i] != green) return false;
    return true;
}

void drain() {
    win::MSG msg;
    while (win::PeekMessage(&msg, 0, 0, 0, win::PM_REMOVE)) win::DispatchMessage(&msg);
}

class CameraHandOverScale : public ::testing::Test {
protected:
    void SetUp() override {
        win::WNDCLASS known;
        if (!win::GetClassInfo(kClass, &known)) {
            win::WNDCLASS cls;
            cls.proc = camera_window_procedure;
            cls.name = kClass;
            ASSERT_TRUE(win::RegisterClass(cls));
        }
        setenv("NUV_TEST_CAMERA", "64x48", 1);
        ASSERT_EQ(test::eval_text("cam: object [type: 'camera offset: 0x0 size: 64x48 text: image: color: menu: data: "
                                  "enabled?: none visible?: true selected: 1 flags: options: parent: pane: state: rate: "
                                  "edge: para: font: actors: extra: draw: none] true"),
                  "true");
    }
    void TearDown() override {
        drain();
        unsetenv("NUV_TEST_CAMERA");
    }
    // A camera window made as face creation makes it, its device running.
    static win::HWND open_camera() {
        const win::HWND h = win::CreateWindowEx(0, kClass, u"", 0, 0, 0, 64, 48, 0, 0, nullptr);
        if (!h) return 0;
        test::StackScope scope;
        const Cell face = *context::global_slot(symbol::make_cstr("cam"));
        create(h, &face);
        return h;
    }
};

// Asks and give-ups as a snapshot makes them, without its sleeps, against a producer handing
// over frames as fast as it can make them: every frame handed over is whole.
TEST_F(CameraHandOverScale, EveryAnswerIsOneWholeFrame) {
    const std::unique_ptr<Grabber> grabber = make_grabber(64, 48, 0);
    grabber->state.store(kIdle);
    std::atomic<bool> producing{true};
    std::thread producer([&] {
        std::vector<uint8_t> frame(grabber->bytes());
        for (uint32_t number = 0; producing.load(std::memory_order_relaxed); ++number) {
            for (size_t i = 0; i < frame.size(); i += 4) frame[i + 1] = static_cast<uint8_t>(number);
            frame_sink(grabber.get(), frame.data(), frame.size());
        }
    });
    int32_t answered = 0, torn = 0;
    for (int32_t i = 0; i < 10000; ++i) {
        ask(grabber.get());
        // Every other ask waits until the producer has taken it; the rest give up at once.
        if (i % 2)
            while (grabber->state.load(std::memory_order_acquire) == kWanted) std::this_thread::yield();
        if (give_up(grabber.get())) {
            ++answered;
            torn += !one_frame(*grabber);
        }
        grabber->state.store(kIdle, std::memory_order_release);
    }
    producing = false;
    producer.join();
    EXPECT_EQ(torn, 0);
    EXPECT_GE(answered, 5000);
    // The thread's queue held a message for each frame handed over, none for the rest.
    int32_t posted = 0;
    win::MSG msg;
    while (win::PeekMessage(&msg, 0, kFrameReady, kFrameReady, win::PM_REMOVE)) ++posted;
    EXPECT_EQ(posted, answered);
}

// A stopped camera gives no frame: the snapshot gives up after its 3 s, answering none.
TEST_F(CameraHandOverScale, StoppedCameraAnswersNone) {
    const win::HWND h = open_camera();
    ASSERT_NE(h, 0u);
    run(h, false);
    Cell out{};
    const auto began = std::chrono::steady_clock::now();
    snapshot(h, &out);
    EXPECT_TRUE(cell::is(&out, TypeId::None));
    EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::seconds(3));
    // Running again, the next frame comes.
    run(h, true);
    snapshot(h, &out);
    EXPECT_TRUE(cell::is(&out, TypeId::Image));
    EXPECT_TRUE(win::DestroyWindow(h));
}

// Destroyed while its producer hands over frames, a camera window takes its producer with it.
TEST_F(CameraHandOverScale, DestroyedWhileFramesFlow) {
    const uint64_t live = win::window_counters().windows_live;
    for (int32_t i = 0; i < 100; ++i) {
        const win::HWND h = open_camera();
        ASSERT_NE(h, 0u);
        ASSERT_NE(preview_window(h), 0u);
        // Half the windows go once a snapshot has been handed over, the rest at once.
        if (i % 2) {
            Cell out{};
            snapshot(h, &out);
            EXPECT_TRUE(cell::is(&out, TypeId::Image));
        }
        EXPECT_TRUE(win::DestroyWindow(h));
        drain();
    }
    EXPECT_EQ(win::window_counters().windows_live, live);
}

}  // namespace
}  // namespace nuv::gui::backend::camera
