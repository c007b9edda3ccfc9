#include "host/transcript.h"

#include <cstdio>
#include <cstdlib>

namespace nuv::host::transcript {

namespace {

FILE* g_file = nullptr;
bool g_tried = false;

}  // namespace

bool open() {
    if (g_tried) return g_file != nullptr;
    const char* path = std::getenv("NUV_TEST_TRANSCRIPT");
    if (!path || !*path) return false;
    g_tried = true;
    g_file = std::fopen(path, "ab");
    if (!g_file) std::fprintf(stderr, "nuv: NUV_TEST_TRANSCRIPT %s cannot be opened; no transcript is written\n", path);
    return g_file != nullptr;
}

bool on() { return g_file != nullptr; }

void append(std::string_view text) {
    if (!g_file || text.empty()) return;
    std::fwrite(text.data(), 1, text.size(), g_file);
    std::fflush(g_file);
}

}  // namespace nuv::host::transcript
