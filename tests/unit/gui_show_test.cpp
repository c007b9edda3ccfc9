// Showing faces and closing them through the view's own functions, counted by the backend and the
// window model: a window viewed and closed again and again leaves no window, resource slot, font
// or render target behind, and an actor's error is reported whole while the loop goes on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "gui/backend/render.h"
#include "host/gfx/fonts.h"
#include "host/win/window.h"
#include "runtime/resource_slots.h"
#include "tests/unit/eval_support.h"
#include "tests/unit/gui_face_support.h"
#include "tests/unit/gui_state_support.h"

namespace nuv::gui {
namespace {

using test::eval_text;
using test::run;

// Two test displays.
constexpr const char* kScreens =
    "set-env \"NUV_TEST_SCREENS\" \"1920x1080,1280x1024+1920+0\" system/view/platform/init";

// A closed window is destroyed as its posted close is taken from the queue.
constexpr const char* kDrain = "while [system/view/platform/do-event-loop true] []";

struct Counts {
    uint64_t windows;
    int32_t slots;
    int fonts;
    int32_t targets;
};

Counts counts() {
    return {host::win::window_counters().windows_live, resource_slots::in_use(), host::gfx::font_counters().live_fonts,
            backend::render_target_count()};
}

// A window of 100 faces, each with a font of its own and a draw block (so its paint makes a render
// target), viewed and closed 50 times: each close gives back what the view took, and once the
// faces are collected their fonts and targets are gone too. Between, all its faces changed while
// auto-sync? is off are shown by one update and one repaint. What is counted before is what
// stays after a collection: fonts that earlier work left unreachable are gone by then.
TEST(ViewScale, FiftyViewsOfAHundredFacesLeaveNothingBehind) {
    test::KeptGui kept;
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    run(kScreens);
    run(kDrain);
    run("recycle");
    const Counts before = counts();
    run("w: make face! [type: 'window offset: 10x10 size: 400x400 pane: collect [repeat i 100 [keep make face! ["
        "type: 'base offset: as-pair i // 10 * 40 i / 10 * 40 size: 30x30 font: make font! [size: 10] "
        "draw: [box 0x0 5x5]]]]]");
    run("view/no-wait w unview/only w");
    run("view/no-wait w");
    const Counts shown = counts();
    EXPECT_EQ(shown.windows, before.windows + 101);
    EXPECT_EQ(shown.slots, before.slots + 101);
    EXPECT_GT(shown.fonts, before.fonts);
    EXPECT_GT(shown.targets, before.targets);
    // With auto-sync? off, every face moved: the next show updates them in one call and repaints
    // the window once.
    run("calls: copy [] p: system/view/platform up: :p/update-view rw: :p/refresh-window "
        "p/update-view: func [face] [append calls either block? face [length? face] ['face] up face] "
        "p/refresh-window: func [h] [append calls 'refresh rw h] "
        "system/view/auto-sync?: false foreach k w/pane [k/offset: k/offset + 1x1] show w "
        "system/view/auto-sync?: true p/update-view: :up p/refresh-window: :rw");
    EXPECT_EQ(eval_text("calls"), "[100 refresh]");
    run("unview/only w");
    run("loop 49 [view/no-wait w unview/only w]");
    run(kDrain);
    const Counts closed = counts();
    EXPECT_EQ(closed.windows, before.windows);
    EXPECT_EQ(closed.slots, before.slots);
    EXPECT_EQ(eval_text("reduce [w/state length? system/view/screens/1/pane]"), "[none 0]");
    run("w: none recycle");
    const Counts collected = counts();
    EXPECT_EQ(collected.fonts, before.fonts);
    EXPECT_EQ(collected.targets, before.targets);
}

// An actor's error is printed as its whole report; the next event reaches the actor again.
TEST(GuiShow, AnActorsErrorIsReportedAndTheNextEventStillRuns) {
    run("hits: 0 clicker: object [actors: object [on-click: func [face event] [hits: hits + 1 if hits = 1 [1 / 0] "
        "hits]]]");
    test::Printed printed;
    EXPECT_EQ(eval_text("type? do-actor clicker none 'click"), "unset!");
    printed.stop();
    EXPECT_EQ(printed.text(),
              "*** Math Error: attempt to divide by zero\n*** Where: /\n*** Near : 1 / 0\n"
              "*** Stack: do-actor do-safe actor \n");
    EXPECT_EQ(eval_text("do-actor clicker none 'click"), "2");
}

}  // namespace
}  // namespace nuv::gui
