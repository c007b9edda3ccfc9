// Fixture faces for the GUI backend's tests: a face object (made from face!, held by a global)
// given a window of a backend class as face creation gives it one, with its resource slot as the
// creation parameter, so that a test drives the window procedures and the facet updates without
// making the view; and the fixture of the face-window tests: system/view/awake saved and put
// back, the model's manual clock, every window, slot and message gone after each test.
#pragma once
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/backend/classes.h"
#include "gui/backend/dispatch.h"
#include "gui/backend/faces.h"
#include "gui/backend/loop.h"
#include "gui/backend/window_proc.h"
#include "host/win/window.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/handle.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/output.h"
#include "runtime/resource_slots.h"
#include "tests/host/win_support.h"
#include "tests/unit/eval_support.h"
#include "tests/unit/gui_state_support.h"

namespace nuv::test {

// The face prototype: the booted face! with a rich-text face's fields, a base face of 100x100 at
// 0x0 whose other fields are none (set quietly) and whose change handlers do nothing, so that
// changing a fixture face runs nothing of the view.
inline constexpr const char* kFaceProto =
    "face-proto: make face! [type: 'base offset: 0x0 size: 100x100 on-change*: func [word old new][] "
    "on-deep-change*: func [owner word target action new index part][] tabs: line-spacing: handles: none] "
    "foreach word skip words-of face-proto 3 ["
    "unless function? get in face-proto word [set-quiet in face-proto word none]] ";

// Gives the face held by the global `name` a window of the class, child of `parent` (0: a
// top-level window), at the rectangle: the face's resource slot (appended to `slots`, for the
// test to free) is the creation parameter and the window's face slot, and the face's state
// becomes [window 0 none false]. 0 when the window cannot be made.
inline host::win::HWND give_face_window(const char* name, std::u16string_view cls, uint32_t style,
                                        host::win::HWND parent, const host::win::RECT& at,
                                        std::vector<int32_t>* slots, std::u16string_view text = u"") {
    namespace win = host::win;
    const Cell face = *context::global_slot(symbol::make_cstr(name));
    const int32_t slot = resource_slots::store(&face);
    slots->push_back(slot);
    const win::HWND hwnd =
        win::CreateWindowEx(0, cls, text, style | (parent ? uint32_t{win::WS_CHILD} : 0u), at.left, at.top,
                            at.width(), at.height(), parent, 0, reinterpret_cast<void*>(static_cast<intptr_t>(slot)));
    EXPECT_NE(hwnd, 0u) << name;
    if (!hwnd) return 0;
    win::GetWindowExtra(hwnd)->face_slot = static_cast<uint32_t>(slot);
    StackScope scope;
    context::set_global(symbol::make_cstr("hwnd"), handle::push(static_cast<int32_t>(hwnd), handle::Kind::Window));
    EXPECT_EQ(eval_text(std::string(name) + "/state: reduce [hwnd 0 none false] true"), "true") << name;
    return hwnd;
}

// Collects what the program prints from its making until stop() or its end.
class Printed {
public:
    Printed() : capture_(std::in_place, text_) {}
    void stop() { capture_.reset(); }
    const std::string& text() const { return text_; }

private:
    std::string text_;
    std::optional<output::Capture> capture_;
};

inline Cell global(const char* name) { return *context::global_slot(symbol::make_cstr(name)); }

inline void run(const std::string& text) { ASSERT_EQ(eval_text(text + " true"), "true") << text; }

class FaceWindowTest : public ::testing::Test {
protected:
    // Runs `setup` (the fixture's faces and awake) after saving the awake.
    void start(const char* setup) {
        ASSERT_EQ(eval_text("saved-awake: :system/view/awake true"), "true");
        run(setup);
        host::win::use_manual_clock(true);
    }
    void TearDown() override {
        namespace win = host::win;
        for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
            if (win::IsWindow(*it)) {
                // A camera window's companion slot holds its camera, which its close releases.
                std::u16string cls;
                if (!win::GetClassName(*it, &cls) || cls != gui::backend::kCameraClass)
                    win::GetWindowExtra(*it)->companion = gui::backend::kCloseWithoutEvent;
                win::DestroyWindow(*it);
            }
        for (int32_t slot : slots_) resource_slots::free(slot);
        win::ReleaseCapture();
        gui::dispatch::g_input.current_message = nullptr;
        win::MSG msg;
        while (win::PeekMessage(&msg, 0, 0, 0, win::PM_REMOVE)) {
        }
        eval_text("system/view/awake: :saved-awake true");
        win::use_manual_clock(false);
    }

    // Gives the face held by the global `name` a window of the class (give_face_window), kept for
    // the tear-down.
    host::win::HWND make_window(const char* name, std::u16string_view cls, uint32_t style, host::win::HWND parent,
                                int32_t x, int32_t y, int32_t w, int32_t h, std::u16string_view text = u"") {
        const host::win::HWND hwnd = give_face_window(name, cls, style, parent, {x, y, x + w, y + h}, &slots_, text);
        if (hwnd) windows_.push_back(hwnd);
        return hwnd;
    }
    // Makes the face held by the global `name` (first set to `make face-proto [spec]`) a window
    // under `parent` through make_view, kept in the face's state block as showing a face keeps it.
    host::win::HWND make_face(const char* name, const std::string& spec, host::win::HWND parent = 0) {
        run(std::string(name) + ": make face-proto [" + spec + "]");
        const Cell face = global(name);
        const host::win::HWND h = gui::backend::make_view(&face, parent);
        if (!h) return 0;
        windows_.push_back(h);
        StackScope scope;
        context::set_global(symbol::make_cstr("hwnd"), handle::push(static_cast<int32_t>(h), handle::Kind::Window));
        run(std::string(name) + "/state: reduce [hwnd 0 none false]");
        return h;
    }
    // The loop handles every message waiting.
    static void pump() {
        while (gui::loop::do_events(true)) {
        }
    }
    // The window painted again through the loop, and its pixels.
    static win::Snapshot painted(host::win::HWND hwnd, int32_t width, int32_t height) {
        host::win::InvalidateRect(hwnd, nullptr, true);
        pump();
        return win::Snapshot(hwnd, width, height);
    }
    static std::string logged() { return eval_text("log"); }

    std::vector<host::win::HWND> windows_;
    std::vector<int32_t> slots_;
    // The GUI as the test found it, the keys and buttons its input left down included.
    KeptGui kept_;
};

}  // namespace nuv::test
