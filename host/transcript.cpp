#include "host/transcript.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/utf.h"

namespace nuv::host::transcript {

namespace {

FILE* g_file = nullptr;
bool g_tried = false;
uint32_t g_high = 0;  // a pair's first half, waiting for its second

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

void typed(uint32_t unit) {
    if (!g_file) return;
    const bool low = unit >= 0xDC00 && unit < 0xE000;
    if (g_high && !low) append("\xEF\xBF\xBD");  // a first half with no second
    if (unit >= 0xD800 && unit < 0xDC00) {
        g_high = unit;
        return;
    }
    char32_t code = unit;
    if (low) code = g_high ? 0x10000 + ((g_high - 0xD800) << 10) + (unit - 0xDC00) : 0xFFFD;
    g_high = 0;
    if (code == '\r') {
        append("\n");
        return;
    }
    if (code < 0x20 || code == 0x7F) return;
    std::string bytes;
    put_utf8(bytes, code);
    append(bytes);
}

}  // namespace nuv::host::transcript
