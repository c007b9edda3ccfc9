// Packed YUV 4:2:2 to BGRA in 16-bit fixed point.
#include "host/camera/yuyv.h"

#include <algorithm>
#include <cstddef>

namespace nuv::host::camera {
namespace {

// Converts one luma sample with its group's chroma offsets, using BT.601 factors scaled by 65536
// (91881/65536 ≈ 1.402).
uint32_t yuv_pixel(int32_t y, int32_t d, int32_t e) {
    const int32_t r = y + ((91881 * e) >> 16);
    const int32_t g = y - ((21889 * d) >> 16) - ((46792 * e) >> 16);
    const int32_t b = y + ((116129 * d) >> 16);
    // Alpha is always opaque. Each channel is clamped to 0..255, e.g. y 250 with e 127 gives r =
    // 250 + 178 = 428, stored as 255.
    return 0xFF000000u | uint32_t(std::clamp(r, 0, 255)) << 16 | uint32_t(std::clamp(g, 0, 255)) << 8 |
           uint32_t(std::clamp(b, 0, 255));
}

}  // namespace

void yuy2_to_bgra(int32_t width, int32_t height, const uint8_t* from, uint32_t* to) {
    // Each group takes four bytes, so a width of 5 gives 3 groups, or 12 bytes a row.
    const size_t row_bytes = size_t((width + 1) / 2) * 4;
    for (int32_t row = 0; row < height; row++) {
        const uint8_t* s = from + size_t(row) * row_bytes;
        uint32_t* p = to + int64_t{row} * width;
        for (int32_t x = 0; x < width; x += 2, s += 4) {
            const int32_t d = s[1] - 128, e = s[3] - 128;
            p[x] = yuv_pixel(s[0], d, e);
            // An odd width's last group writes its first pixel only.
            if (x + 1 < width) p[x + 1] = yuv_pixel(s[2], d, e);
        }
    }
}

}  // namespace nuv::host::camera
