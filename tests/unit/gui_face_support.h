// Fixture face windows for the GUI backend's tests: a face held by a global gets a window of a
// backend class with its resource slot as the creation parameter and in its window slot, and
// its state block holds the window, as face creation leaves them; the test's end destroys them
// (without raising `close`) and frees their slots. Runs on the model's manual clock.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/backend/window_proc.h"
#include "host/win/window.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/handle.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/resource_slots.h"
#include "tests/unit/eval_support.h"

namespace nuv::gui::backend {

// The face prototype in the backend's slot order.
inline constexpr const char* kFaceProto =
    "face-proto: object [type: 'base offset: 0x0 size: 100x100 text: image: color: menu: data: enabled?: "
    "visible?: selected: flags: options: parent: pane: state: rate: edge: para: font: actors: extra: draw: "
    "changed: deep-changed: tabs: line-spacing: handles: none] ";

inline Cell global(const char* name) { return *context::global_slot(symbol::make_cstr(name)); }

inline void run(const std::string& text) { ASSERT_EQ(test::eval_text(text + " true"), "true") << text; }

class FaceWindowTest : public ::testing::Test {
protected:
    void SetUp() override { host::win::use_manual_clock(true); }
    void TearDown() override {
        for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
            if (host::win::IsWindow(*it)) {
                host::win::GetWindowExtra(*it)->companion = kCloseWithoutEvent;
                host::win::DestroyWindow(*it);
            }
        for (int32_t slot : slots_) resource_slots::free(slot);
        host::win::MSG msg;
        while (host::win::PeekMessage(&msg, 0, 0, 0, host::win::PM_REMOVE)) {
        }
        host::win::use_manual_clock(false);
    }

    // Gives the face held by the global `name` a window of the class (a child under a parent).
    host::win::HWND show(const char* name, std::u16string_view cls, uint32_t style = 0, host::win::HWND parent = 0,
                         int32_t x = 0, int32_t y = 0, int32_t w = 100, int32_t h = 100, std::u16string_view text = u"") {
        const Cell face = global(name);
        const int32_t slot = resource_slots::store(&face);
        slots_.push_back(slot);
        const host::win::HWND hwnd =
            host::win::CreateWindowEx(0, cls, text, style | (parent ? uint32_t{host::win::WS_CHILD} : 0u), x, y, w, h,
                                      parent, 0, reinterpret_cast<void*>(static_cast<intptr_t>(slot)));
        EXPECT_NE(hwnd, 0u) << name;
        if (!hwnd) return 0;
        host::win::GetWindowExtra(hwnd)->face_slot = static_cast<uint32_t>(slot);
        windows_.push_back(hwnd);
        test::StackScope scope;
        context::set_global(symbol::make_cstr("hwnd"), handle::push(static_cast<int32_t>(hwnd), handle::Kind::Window));
        run(std::string(name) + "/state: reduce [hwnd 0 none false]");
        return hwnd;
    }

    std::vector<host::win::HWND> windows_;
    std::vector<int32_t> slots_;
};

}  // namespace nuv::gui::backend
