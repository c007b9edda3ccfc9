// Fixture faces for the GUI backend's tests: a face object given a window of a backend class as
// face creation gives it one, so that a test drives the window procedures and the facet updates
// without making the view.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "host/win/window.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/handle.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/resource_slots.h"
#include "tests/unit/eval_support.h"

namespace nuv::test {

// Gives the face held by the global `name` a window of the class, child of `parent` (0: a
// top-level window), at the rectangle: the face's resource slot (appended to `slots`, for the
// test to free) is the creation parameter and the window's face slot, and the face's state
// becomes [window 0 none false]. 0 when the window cannot be made.
inline host::win::HWND give_face_window(const char* name, std::u16string_view cls, uint32_t style,
                                        host::win::HWND parent, const host::win::RECT& at,
                                        std::vector<int32_t>* slots) {
    namespace win = host::win;
    const Cell face = *context::global_slot(symbol::make_cstr(name));
    const int32_t slot = resource_slots::store(&face);
    slots->push_back(slot);
    const win::HWND hwnd =
        win::CreateWindowEx(0, cls, u"", style | (parent ? uint32_t{win::WS_CHILD} : 0u), at.left, at.top,
                            at.width(), at.height(), parent, 0, reinterpret_cast<void*>(static_cast<intptr_t>(slot)));
    EXPECT_NE(hwnd, 0u) << name;
    if (!hwnd) return 0;
    win::GetWindowExtra(hwnd)->face_slot = static_cast<uint32_t>(slot);
    StackScope scope;
    context::set_global(symbol::make_cstr("hwnd"), handle::push(static_cast<int32_t>(hwnd), handle::Kind::Window));
    EXPECT_EQ(eval_text(std::string(name) + "/state: reduce [hwnd 0 none false] true"), "true") << name;
    return hwnd;
}

}  // namespace nuv::test
