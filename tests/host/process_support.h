// Checks of what a process does once: its first start of SDL video, the replay it reads when the
// screen comes up, a library loaded at its first use. Such checks run in a new process of the
// test program, which has started nothing yet, so that they hold whatever ran before them.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include "tests/temp_support.h"

namespace nuv::test {

// Runs `checks` in a new run of this program (the test is run again there up to this call); the
// child reports its own failures on standard output, and its exit status says whether it had any.
// What it named by temp_path is removed before it exits; checks that hang end it in 20 s.
template <class Checks>
void in_new_process(Checks checks) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            alarm(20);
            checks();
            remove_temp_files();
            std::fflush(stdout);
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "")
        << "the checks failed in the new process (its report is above)";
}

}  // namespace nuv::test
