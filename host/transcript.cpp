#include "host/transcript.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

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
    // A pair's halves come one at a time: the first waits for the second, and utf8_of makes
    // U+FFFD of a half alone.
    std::u16string units;
    if (g_high) units += static_cast<char16_t>(std::exchange(g_high, 0));
    if (unit >= 0xD800 && unit < 0xDC00) {
        g_high = unit;
    } else if (unit == '\r') {
        units += u'\n';
    } else if (unit >= 0x20 && unit != 0x7F) {
        units += static_cast<char16_t>(unit);
    }
    append(utf8_of(units));
}

}  // namespace nuv::host::transcript
