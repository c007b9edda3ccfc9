// Starts the runtime and its boot units once for the unit-test process, as a program starts:
// on the deep-stack thread a program runs on (so the frame limits bind before the machine
// stack runs out, sanitizers or not), with the collector switch on, then stress when
// NUV_GC_STRESS asks for it. What a test made stays a fresh root only until the test ends, so
// one test's values do not weigh on the collections of every later test in the same process.
// A program that runs its windows on a screen (an X server the test starts) says so with
// NUV_TEST_ON_SCREEN; every other runs them headless.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "boot/boot_units.h"
#include "runtime/memory.h"
#include "runtime/roots.h"
#include "runtime/evaluator/units.h"
#include "runtime/runtime.h"
#include "runtime/syntax/lexer.h"
#include "tests/unit/support.h"
#ifdef NUV_KEEPS_TEST_HOME
#include "tests/unit/build_paths.h"
#endif

namespace {
struct RuntimeEnvironment : ::testing::Environment {
    void SetUp() override {
        nuv::runtime::init();
        nuv::boot_units::run();
        nuv::boot_units::leave_console();  // the tests run as the runner does, without a console
        nuv::test::g_boot_lexer_runs = nuv::lexer::runs_started();
        nuv::test::g_boot_units_built = nuv::units::counters().built;
        nuv::roots::set_collector_on(true);
        nuv::roots::set_auto_root(false);
        nuv::memory::program_starts();
    }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new RuntimeEnvironment);

struct FreshPerTest : ::testing::EmptyTestEventListener {
    size_t base = 0;
    void OnTestStart(const ::testing::TestInfo&) override { base = nuv::memory::fresh_count(); }
    void OnTestEnd(const ::testing::TestInfo&) override { nuv::memory::drop_fresh(base); }
};
const bool g_fresh_per_test = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshPerTest);
    return true;
}();
}  // namespace

int main(int argc, char** argv) {
#ifndef NUV_TEST_ON_SCREEN
    // Windows are made and read back off screen whatever display the caller has: a window or
    // dialog that found a screen would wait there for a person.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
#endif
#ifdef NUV_KEEPS_TEST_HOME
    // The console's configuration and the download cache live under HOME: the tests keep theirs
    // in the build's own folder, never in the home of whoever runs them.
    mkdir(NUV_TEST_HOME, 0700);
    setenv("HOME", NUV_TEST_HOME, 1);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    // A death test's child runs this program anew rather than a fork of its two threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    return nuv::runtime::run_with_deep_stack([](void*) { return RUN_ALL_TESTS(); }, nullptr);
}
