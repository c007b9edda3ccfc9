// Where the build put its programs and files, and where the sources are. Only build_paths.cpp
// is compiled with them, so every other test file compiles the same in any checkout (and a
// compiler cache serves a fresh clone); the names read as the paths they stand for.
#pragma once

namespace nuv::build_paths {
extern const char* const source_dir;     // the checkout
extern const char* const run_path;       // nuv-run
extern const char* const console_path;   // nuv
extern const char* const bootgen_path;   // nuv-bootgen
extern const char* const boot_image;     // the boot image the build wrote
extern const char* const generated_dir;  // what the build generated for the boot image
extern const char* const corpora_dir;    // the outside corpora beside the checkout
extern const char* const test_log_dir;   // where tests leave what a failure needs
extern const char* const test_home;      // the tests' own HOME
}  // namespace nuv::build_paths

#define NUV_SOURCE_DIR ::nuv::build_paths::source_dir
#define NUV_RUN_PATH ::nuv::build_paths::run_path
#define NUV_CONSOLE_PATH ::nuv::build_paths::console_path
#define NUV_BOOTGEN_PATH ::nuv::build_paths::bootgen_path
#define NUV_BOOT_IMAGE_PATH ::nuv::build_paths::boot_image
#define NUV_GENERATED_DIR ::nuv::build_paths::generated_dir
#define NUV_CORPORA_DIR ::nuv::build_paths::corpora_dir
#define NUV_TEST_LOG_DIR ::nuv::build_paths::test_log_dir
#define NUV_TEST_HOME ::nuv::build_paths::test_home
