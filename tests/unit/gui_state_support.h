// The GUI as a test found it, put back when the test ends: system/view/awake, the message loop's
// and the event input's state, the keys and buttons the input queue holds down, and the displays
// the test kit stands in for SDL's (NUV_TEST_SCREENS and NUV_TEST_DPI, with the screens, DPI and
// metrics the platform's init makes of them). The unit tests also run one after another in one
// process, where what a test leaves is what the next one starts with.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "gui/backend/dispatch.h"
#include "gui/backend/loop.h"
#include "host/win/keys.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/resource_slots.h"
#include "tests/unit/eval_support.h"

namespace nuv::test {

class KeptGui {
public:
    KeptGui() : loop_(gui::loop::g_loop), input_(gui::dispatch::g_input), queue_(host::win::input()) {
        // Held in a slot of its own, so that one kept inside another puts back its own.
        EXPECT_EQ(eval_text("kept-gui-awake: :system/view/awake true"), "true");
        awake_ = resource_slots::store(context::global_slot(symbol::make_cstr("kept-gui-awake")));
        for (Setting& s : settings_) s.value = read(s.name);
    }
    ~KeptGui() {
        context::set_global(symbol::make_cstr("kept-gui-awake"), resource_slots::at(awake_));
        resource_slots::free(awake_);
        EXPECT_EQ(eval_text("system/view/awake: :kept-gui-awake unset 'kept-gui-awake true"), "true");
        gui::loop::g_loop = loop_;
        gui::dispatch::g_input = input_;
        host::win::input() = queue_;
        bool changed = false;
        for (const Setting& s : settings_) {
            if (read(s.name) == s.value) continue;
            changed = true;
            if (s.value)
                setenv(s.name, s.value->c_str(), 1);
            else
                unsetenv(s.name);
        }
        // The screens and the metrics are made again from the displays as they were.
        if (changed) {
            EXPECT_EQ(eval_text("system/view/platform/init true"), "true");
        }
    }
    KeptGui(const KeptGui&) = delete;
    KeptGui& operator=(const KeptGui&) = delete;

private:
    struct Setting {
        const char* name;
        std::optional<std::string> value;
    };
    static std::optional<std::string> read(const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }

    gui::loop::LoopState loop_;
    gui::dispatch::InputState input_;
    host::win::Input queue_;
    int32_t awake_ = 0;
    Setting settings_[2] = {{"NUV_TEST_SCREENS", {}}, {"NUV_TEST_DPI", {}}};
};

}  // namespace nuv::test
