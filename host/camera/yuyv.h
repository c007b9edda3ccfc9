// Packed YUV 4:2:2 camera rows (bytes Y0 U Y1 V, two pixels to a group, full-range BT.601) to
// pixels: 32-bit BGRA words, opaque, rows from the top, stride width x 4.
#pragma once
#include <cstdint>

namespace nuv::host::camera {

// `height` rows of `width` pixels; a row holds (width + 1) / 2 groups, and an odd width's last
// group gives its first pixel only. Rows of another stride are converted one at a time.
void yuy2_to_bgra(int32_t width, int32_t height, const uint8_t* from, uint32_t* to);

}  // namespace nuv::host::camera
