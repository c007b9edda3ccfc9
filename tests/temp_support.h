// Scratch files for tests. The suite runs in parallel, and each test runs twice at once (plain and
// under the collector's stress), so a file name carries the process id to be a process's own.
// What a test names here is removed when it ends, whatever it left there (files and folders).
#pragma once
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

namespace nuv::test {

namespace temp_detail {

inline std::vector<std::string>& named() {
    static std::vector<std::string> paths;
    return paths;
}

}  // namespace temp_detail

// Removes every path the running test has named so far.
inline void remove_temp_files() {
    std::error_code ignored;
    for (const std::string& path : temp_detail::named()) std::filesystem::remove_all(path, ignored);
    temp_detail::named().clear();
}

// A path in the test temp directory that no other process running the suite uses; named from
// within a test, it is removed when the test ends.
inline std::string temp_path(const std::string& name) {
    struct Remover : ::testing::EmptyTestEventListener {
        void OnTestEnd(const ::testing::TestInfo&) override { remove_temp_files(); }
    };
    static const bool listening = [] {
        ::testing::UnitTest::GetInstance()->listeners().Append(new Remover);
        return true;
    }();
    (void)listening;
    std::string path = ::testing::TempDir() + "nuv_" + std::to_string(::getpid()) + "_" + name;
    if (::testing::UnitTest::GetInstance()->current_test_info()) temp_detail::named().push_back(path);
    return path;
}

}  // namespace nuv::test
