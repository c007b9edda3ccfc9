// The build's paths, given to this file alone (tests/CMakeLists.txt).
#include "tests/unit/build_paths.h"

namespace nuv::build_paths {
// The NUV_PATH_ macros hold the build's strings, while the header's NUV_SOURCE_DIR and its
// siblings name these constants, so other files reach the paths only through these definitions at
// link time.
const char* const source_dir = NUV_PATH_SOURCE_DIR;
const char* const run_path = NUV_PATH_RUN;
const char* const console_path = NUV_PATH_CONSOLE;
const char* const bootgen_path = NUV_PATH_BOOTGEN;
const char* const boot_image = NUV_PATH_BOOT_IMAGE;
const char* const generated_dir = NUV_PATH_GENERATED_DIR;
const char* const corpora_dir = NUV_PATH_CORPORA_DIR;
const char* const test_log_dir = NUV_PATH_TEST_LOG_DIR;
const char* const test_home = NUV_PATH_TEST_HOME;
}  // namespace nuv::build_paths
