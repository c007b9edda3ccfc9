// Video capture devices: the list of them, and a device opened at its default size whose
// producer thread hands every frame, as pixels, to a callback. V4L2 nodes (/dev/videoN) taking
// YUYV frames, or MJPEG ones decoded by the JPEG library the image files load on first use.
// Pixels are four bytes each in memory order blue, green, red, alpha (alpha 255), rows from the
// top, row after row without gaps. No language values.
//
// NUV_TEST_CAMERA=WxH[,WxH...] replaces the devices by synthetic ones, "Test camera 1",
// "Test camera 2"..., of those sizes, whose producer makes 30 frames a second: red in the upper
// half, blue in the lower, and in every pixel's green byte the frame's number modulo 256.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nuv::host::camera {

// The most devices a camera face keeps; further ones are not listed.
inline constexpr size_t kMaxDevices = 8;

// The names of the capture devices (the driver's card text), in the order of their nodes: only
// nodes whose capabilities include video capture, at most kMaxDevices.
std::vector<std::string> devices();

// Called on the producer thread with each whole frame; `bytes` is width x height x 4 and the
// pixels stay valid only during the call.
using FrameSink = void (*)(void* user, const uint8_t* pixels, size_t bytes);

struct Device;  // an open device; owned by whoever opened it

// Opens device `index` (from 0, in devices() order) at its default size; nullptr when the index
// is out of range or the device cannot be opened or gives no frame format we read.
Device* open(size_t index);
int32_t width(const Device* device);
int32_t height(const Device* device);

// Starts the producer thread handing frames to `sink`; false when streaming cannot start. A
// started device is started again as it is. A device unplugged while streaming just gives no
// more frames.
bool start(Device* device, FrameSink sink, void* user);
// Stops streaming: the producer thread is joined, so `sink` is never called after this
// returns. Stopping a stopped device does nothing.
void stop(Device* device);
// Stops, then closes and frees the device. nullptr does nothing.
void close(Device* device);

}  // namespace nuv::host::camera
